// Pictures and videos of the page: the canvas with the overlay (names,
// scale bar) and the text blocks painted on one canvas, saved as a PNG (p)
// or recorded as a WebM video with the browser's MediaRecorder (v).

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
    paint.font = '12px monospace';
    paint.textBaseline = 'top';
    const block = (lines, x, y, alignRight) => {
      if (lines.length === 0) return;
      const w = Math.max(...lines.map((line) => paint.measureText(line).width)) + 16;
      const h = lines.length * 16 + 10;
      const left = alignRight ? still.width - 8 - w : x;
      const top = y < 0 ? still.height - 8 - h : y;
      paint.fillStyle = 'rgba(0,0,0,0.55)';
      paint.fillRect(left, top, w, h);
      paint.fillStyle = '#fff';
      lines.forEach((line, k) => paint.fillText(line, left + 8, top + 6 + 16 * k));
    };
    block(overlay.blocks.text, 8, 8, false);
    block(overlay.blocks.help, 0, 8, true);
    block(overlay.blocks.panel, 8, -1, false);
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
    recorder.onstop = () => {
      download(new Blob(pieces, { type: 'video/webm' }), 'orrery.webm');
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
