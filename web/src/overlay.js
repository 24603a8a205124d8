// What the page writes over the picture: the state text (t), the help (h)
// and the selected body's panel as text blocks, and, drawn on the overlay
// canvas, the bodies' names and the scale bar. The words are the
// simulation's; this module only places them.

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
    blocks.help = look.helpShown ? simulation.help() : [];
    blocks.panel = look.selectedBody >= 0 ? simulation.describeBody(look.selectedBody) : [];
    show('orrery-text', blocks.text);
    show('orrery-help', blocks.help);
    show('orrery-panel', blocks.panel);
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
    ink.font = '12px system-ui, sans-serif';
    ink.textBaseline = 'middle';
    ink.lineWidth = 3;
    ink.strokeStyle = 'rgba(0,0,0,0.85)';
    ink.fillStyle = '#fff';
    for (let j = 0; j <= simulation.bodies(); j++) {
      const label = simulation.label(j);
      if (label === '') continue;
      const p = scene.project(j, width, height);
      if (!p || p.x < 0 || p.x >= width || p.y < 0 || p.y >= height) continue;
      const gap = p.radius < 2 ? 6 : p.radius + 4;
      ink.strokeText(label, p.x + gap, p.y);
      ink.fillText(label, p.x + gap, p.y);
    }
    // The scale bar at the star's distance, bottom right.
    const star = scene.project(0, width, height);
    if (!star) return;
    const room = Math.min(width / 3, 300);
    const bar = simulation.scaleBar(star.pixelsPerUnit, room);
    if (bar.length === 0) return;
    const pixels = Math.round(bar.length * star.pixelsPerUnit);
    const x1 = width - 16;
    const x0 = x1 - pixels;
    const y = height - 16;
    ink.fillStyle = '#000';
    ink.fillRect(x0 - 1, y - 5, pixels + 2, 12);
    ink.fillStyle = '#fff';
    ink.fillRect(x0, y, pixels, 2);
    ink.fillRect(x0, y - 4, 1, 10);
    ink.fillRect(x1 - 1, y - 4, 1, 10);
    ink.textAlign = 'right';
    ink.strokeText(bar.label, x1, y - 12);
    ink.fillText(bar.label, x1, y - 12);
    ink.textAlign = 'left';
  }

  return { canvas: overlay, blocks, refreshBlocks, resize, draw };
}
