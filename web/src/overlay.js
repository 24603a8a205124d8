// What the page writes over the picture: the state text (t), the help (h)
// and the selected body's panel as text blocks, and, drawn on the overlay
// canvas, the bodies' names (placed apart as the window places them) and
// the scale bar. The words are the
// simulation's but for the help's lines on the mouse, touch and the bar,
// which are the page's own (the desktop's are about its window and menu).
// All of it is as large as the style sheet makes the text blocks: larger
// with the window, and larger again with the large-text setting.

// The size everything over the picture was first drawn at, in CSS pixels.
export const BASE_TEXT_PIXELS = 12;

// What the page has beside the keys.
const PAGE_HELP = [
  'Mouse and touch',
  '  click, tap  select a body (the sky: none)',
  '  drag        turn the view',
  '  shift-drag  move the view sideways (also',
  '              right-drag, or two fingers)',
  '  wheel       fly toward / away from the star',
  '  pinch       the same, with two fingers',
  'The bar',
  '  System      restart with a built-in system',
  '  whole system, from above, start view: f, u, r',
  '  stand on, look at: a body\'s view, y and /',
  '  link to this view: the page as it stands',
  'The keys work unless a date is being typed',
];

// The help: the desktop's key lines, then the page's own.
export function pageHelp(desktopLines) {
  const mouse = desktopLines.indexOf('Mouse');
  return [...(mouse >= 0 ? desktopLines.slice(0, mouse) : desktopLines), ...PAGE_HELP];
}

export function makeOverlay(app) {
  const { simulation, scene, look, element } = app;
  const overlay = element('orrery-overlay');
  const ink = overlay.getContext('2d');

  // The lines each block shows now (what the PNG and the video copy).
  const blocks = { text: [], help: [], panel: [] };

  function show(id, lines) {
    const box = element(id);
    const text = lines.join('\n');
    if (box.textContent !== text) box.textContent = text;
    box.hidden = lines.length === 0;
  }

  function refreshBlocks() {
    blocks.text = look.textShown ? simulation.describeState(app.facts()) : [];
    blocks.help = look.helpShown ? pageHelp(simulation.help()) : [];
    blocks.panel = look.selectedBody >= 0 ? simulation.describeBody(look.selectedBody) : [];
    show('orrery-text', blocks.text);
    show('orrery-help', blocks.help);
    show('orrery-panel', blocks.panel);
    fitHelp();
  }

  // The help is the longest block: where it is taller than the picture (large
  // text in a low window) it is made smaller until it fits, not cut off.
  function fitHelp() {
    const help = element('orrery-help');
    if (help.hidden) return;
    const room = element('orrery-view').clientHeight - 16;
    help.style.fontSize = ''; // measured at the size of the other blocks (no paint comes between)
    const natural = help.offsetHeight;
    if (natural > room && room > 0) help.style.fontSize = `${Math.max(6, (textPixels() * room) / natural).toFixed(2)}px`;
  }

  // The text blocks' size as the style sheet has it now.
  function textPixels() {
    const size = parseFloat(getComputedStyle(element('orrery-text')).fontSize);
    return size > 0 ? size : BASE_TEXT_PIXELS;
  }

  function resize(width, height) {
    overlay.width = width;
    overlay.height = height;
  }

  // The names placed (what the page's tests read): each body's number, its
  // name and its box with the outline, in CSS pixels from the canvas's top left.
  let names = [];

  // The text blocks shown, as boxes on the overlay in its pixels, y upward.
  function panelBoxes(width, height) {
    const frame = overlay.getBoundingClientRect();
    if (!(frame.width > 0 && frame.height > 0)) return [];
    const sx = width / frame.width;
    const sy = height / frame.height;
    const boxes = [];
    for (const id of ['orrery-text', 'orrery-help', 'orrery-panel']) {
      const block = element(id);
      if (block.hidden) continue;
      const r = block.getBoundingClientRect();
      if (!(r.width > 0 && r.height > 0)) continue;
      boxes.push({
        left: Math.floor((r.left - frame.left) * sx),
        right: Math.ceil((r.right - frame.left) * sx),
        bottom: Math.floor(height - (r.bottom - frame.top) * sy),
        top: Math.ceil(height - (r.top - frame.top) * sy),
      });
    }
    return boxes;
  }

  // The names apart, as the window places them (the shared rule, in
  // upward pixels): nearest the star first, right of the body, else left,
  // above or below, else left out until the camera comes closer.
  function drawNames(width, height, size, k) {
    const scale = Math.max(1, Math.round(k));
    const metrics = ink.measureText('Mg');
    const above = Math.ceil(metrics.fontBoundingBoxAscent ?? 0.8 * size);
    const below = Math.ceil(metrics.fontBoundingBoxDescent ?? 0.2 * size);
    const state = simulation.stateView();
    const given = [];
    const labels = [];
    for (let j = 0; j <= simulation.bodies(); j++) {
      const label = simulation.label(j);
      if (label === '') continue;
      const p = scene.project(j, width, height);
      if (!p) continue;
      const distance = j === 0 ? -1 : Math.hypot(state[3 * j - 2], state[3 * j - 1], state[3 * j]);
      given.push({
        body: j, distance, x: p.x, y: height - p.y, edge: p.radius,
        width: Math.ceil(ink.measureText(label).width), above, below,
      });
      labels.push(label);
    }
    const places = simulation.placeLabels(given, panelBoxes(width, height), width, height, scale);
    const frame = overlay.getBoundingClientRect();
    const cx = frame.width > 0 ? frame.width / width : 1;
    const cy = frame.height > 0 ? frame.height / height : 1;
    names = [];
    ink.textBaseline = 'alphabetic';
    places.forEach((place, i) => {
      if (!place) return;
      const b = given[i];
      const x = place.x;
      const y = height - place.y;
      ink.strokeText(labels[i], x, y);
      ink.fillText(labels[i], x, y);
      const top = y - b.above - scale;
      names.push({
        body: b.body, label: labels[i], left: (x - scale) * cx, top: top * cy,
        width: (b.width + 2 * scale) * cx, height: (b.above + b.below + 2 * scale) * cy,
      });
    });
    ink.textBaseline = 'middle';
  }

  // The names beside their bodies and the scale bar at the star's distance;
  // with the text hidden, "sizes enlarged" while it is so.
  function draw() {
    const width = overlay.width;
    const height = overlay.height;
    ink.clearRect(0, 0, width, height);
    names = [];
    const size = textPixels();
    const k = size / BASE_TEXT_PIXELS;
    ink.font = `${size}px system-ui, sans-serif`;
    ink.textBaseline = 'middle';
    ink.lineWidth = 3;
    ink.strokeStyle = 'rgba(0,0,0,0.85)';
    ink.fillStyle = '#fff';
    if (!look.textShown) {
      if (look.sizesEnlarged) {
        // The picture is not to scale: said at the bottom centre, as the
        // window says it (the state text says it while it is shown).
        ink.textAlign = 'center';
        ink.strokeText('sizes enlarged', width / 2, height - Math.round(16 * k));
        ink.fillText('sizes enlarged', width / 2, height - Math.round(16 * k));
        ink.textAlign = 'left';
      }
      return;
    }
    drawNames(width, height, size, k);
    // The scale bar at the star's distance, bottom right.
    const star = scene.project(0, width, height);
    if (!star) return;
    const room = Math.min(width / 3, 300 * k);
    const bar = simulation.scaleBar(star.pixelsPerUnit, room);
    if (bar.length === 0) return;
    const pixels = Math.round(bar.length * star.pixelsPerUnit);
    const px = (v) => Math.round(v * k);
    const x1 = width - px(16);
    const x0 = x1 - pixels;
    const y = height - px(16);
    const line = Math.max(1, px(1));
    ink.fillStyle = '#000';
    ink.fillRect(x0 - line, y - px(5), pixels + 2 * line, px(12));
    ink.fillStyle = '#fff';
    ink.fillRect(x0, y, pixels, px(2));
    ink.fillRect(x0, y - px(4), line, px(10));
    ink.fillRect(x1 - line, y - px(4), line, px(10));
    ink.textAlign = 'right';
    ink.strokeText(bar.label, x1, y - px(12));
    ink.fillText(bar.label, x1, y - px(12));
    ink.textAlign = 'left';
  }

  const helpPixels = () => parseFloat(getComputedStyle(element('orrery-help')).fontSize) || textPixels();

  return { canvas: overlay, blocks, refreshBlocks, resize, draw, textPixels, helpPixels, names: () => names };
}
