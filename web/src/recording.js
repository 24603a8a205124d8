// Pictures and videos of the page: the canvas with the overlay (names,
// scale bar) and the text blocks painted on one canvas, saved as a PNG (p)
// or recorded as a WebM video with the browser's MediaRecorder (v), whose
// file is given its duration when the recording stops (webm.js), so that a
// player can seek in it.
import { BASE_TEXT_PIXELS } from './overlay.js';
import { withDuration } from './webm.js';

export function makeRecording(app, overlay) {
  const { simulation, canvas } = app;
  const still = document.createElement('canvas');
  let recorder = null;

  function composite() {
    still.width = canvas.width;
    still.height = canvas.height;
    const paint = still.getContext('2d');
    paint.drawImage(canvas, 0, 0);
    paint.drawImage(overlay.canvas, 0, 0);
    // The blocks at the size they are shown at (12 px at the least; the
    // help smaller where it would not fit).
    paint.textBaseline = 'top';
    const block = (lines, x, y, alignRight, size = overlay.textPixels()) => {
      if (lines.length === 0) return;
      const px = (v) => Math.round((v * size) / BASE_TEXT_PIXELS);
      paint.font = `${size}px monospace`;
      const w = Math.max(...lines.map((line) => paint.measureText(line).width)) + px(16);
      const h = lines.length * px(16) + px(10);
      const left = alignRight ? still.width - px(8) - w : x;
      const top = y < 0 ? still.height - px(8) - h : y;
      paint.fillStyle = 'rgba(0,0,0,0.55)';
      paint.fillRect(left, top, w, h);
      paint.fillStyle = '#fff';
      lines.forEach((line, k) => paint.fillText(line, left + px(8), top + px(6) + px(16) * k));
    };
    const margin = Math.round((8 * overlay.textPixels()) / BASE_TEXT_PIXELS);
    block(overlay.blocks.text, margin, margin, false);
    block(overlay.blocks.help, 0, margin, true, overlay.helpPixels());
    block(overlay.blocks.panel, margin, -1, false);
    return still;
  }

  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  function savePng() {
    composite().toBlob((blob) => download(blob, `orrery-frame-${simulation.frame()}.png`), 'image/png');
  }

  function toggleVideo() {
    if (recorder) {
      recorder.stop();
      return;
    }
    if (typeof MediaRecorder === 'undefined') {
      app.showError('this browser cannot record video (it has no MediaRecorder)');
      return;
    }
    composite();
    const type = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'].find((t) => MediaRecorder.isTypeSupported(t));
    const pieces = [];
    recorder = new MediaRecorder(still.captureStream(60), type ? { mimeType: type } : undefined);
    recorder.ondataavailable = (event) => { if (event.data.size > 0) pieces.push(event.data); };
    const startedAt = performance.now();
    recorder.onstop = async () => {
      const recorded = new Uint8Array(await new Blob(pieces).arrayBuffer());
      const { bytes, problem } = withDuration(recorded, performance.now() - startedAt);
      if (problem) console.warn(`orrery: the video is saved without its duration: ${problem}`);
      download(new Blob([bytes], { type: 'video/webm' }), 'orrery.webm');
      recorder = null;
      app.refreshText();
    };
    recorder.start(1000);
    app.refreshText();
  }

  // Each drawn display goes into the video while one is recorded.
  function afterDraw() {
    if (recorder) composite();
  }

  return { savePng, toggleVideo, afterDraw, recording: () => recorder !== null };
}
