// What the page writes over the picture: the state text (t), the help (h)
// and the selected body's panel as text blocks, and, drawn on the overlay
// canvas, the bodies' names and the scale bar. The words are the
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

  // The names beside their bodies and the scale bar at the star's distance.
  function draw() {
    const width = overlay.width;
    const height = overlay.height;
    ink.clearRect(0, 0, width, height);
    if (!look.textShown) return;
    const size = textPixels();
    const k = size / BASE_TEXT_PIXELS;
    ink.font = `${size}px system-ui, sans-serif`;
    ink.textBaseline = 'middle';
    ink.lineWidth = 3;
    ink.strokeStyle = 'rgba(0,0,0,0.85)';
    ink.fillStyle = '#fff';
    for (let j = 0; j <= simulation.bodies(); j++) {
      const label = simulation.label(j);
      if (label === '') continue;
      const p = scene.project(j, width, height);
      if (!p || p.x < 0 || p.x >= width || p.y < 0 || p.y >= height) continue;
      const gap = p.radius < 2 ? 6 * k : p.radius + 4 * k;
      ink.strokeText(label, p.x + gap, p.y);
      ink.fillText(label, p.x + gap, p.y);
    }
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

  return { canvas: overlay, blocks, refreshBlocks, resize, draw, textPixels, helpPixels };
}
