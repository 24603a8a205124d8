// Frames a second of the web page in Debian's headless Chromium, WebGL
// through SwiftShader (the processor draws): the Sun system as it starts,
// and 99 bodies (bench/planets99.txt) with trails and orbits shown. Run on
// demand, after scripts/build-web.sh:
//
//   node bench/web/frames_per_second.mjs [FRAMES]
//
// Each case runs 60 frames to settle, then counts the time the page's own
// clock gives for FRAMES more (default 300). The browser draws at most at
// the display's rate, 60 a second. Not a test: the figures depend on the
// machine and its load.
import { readFileSync } from 'node:fs';
import { PLANETS_99, launchBrowser, openPage } from '../../tests/web/support.mjs';

const frames = Number(process.argv[2] ?? 300);
if (!Number.isInteger(frames) || frames < 1) {
  console.error('usage: node bench/web/frames_per_second.mjs [FRAMES]');
  process.exit(2);
}

// Each case in the desktop's start view (view=start; r after a load, which
// shows the whole system), as the figures kept were measured.
const CASES = [
  { name: 'Sun, trails', query: '?system=Sun&view=start', keys: [] },
  { name: 'Sun, trails and orbits', query: '?system=Sun&view=start', keys: ['g'] },
  { name: '99 bodies, trails and orbits', query: '?system=Sun&view=start', file: PLANETS_99, keys: ['r', 'g'] },
];

async function measure(page, count) {
  return page.evaluate(
    (n) =>
      new Promise((done) => {
        const o = window.orrery;
        const settle = o.framesDrawn() + 60;
        let start = null;
        function tick(now) {
          if (start === null && o.framesDrawn() >= settle) start = { now, drawn: o.framesDrawn() };
          if (start !== null && o.framesDrawn() >= start.drawn + n) {
            done({ seconds: (now - start.now) / 1000, drawn: o.framesDrawn() - start.drawn, frame: o.frame() });
            return;
          }
          requestAnimationFrame(tick);
        }
        requestAnimationFrame(tick);
      }),
    count,
  );
}

const browser = await launchBrowser();
try {
  const renderer = await (async () => {
    const { page } = await openPage(browser, '?system=Sun&frames=0');
    const name = await page.evaluate(() => {
      const gl = document.createElement('canvas').getContext('webgl2');
      const info = gl && gl.getExtension('WEBGL_debug_renderer_info');
      return info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : 'unknown';
    });
    await page.close();
    return name;
  })();
  console.log(`# ${renderer}; ${frames} frames a case, 1200 x 760`);
  console.log('case,frames_per_second,frames_drawn,seconds');
  for (const c of CASES) {
    const { page } = await openPage(browser, c.query);
    if (c.file) await page.evaluate((text) => window.orrery.loadWorkFile('planets99.txt', text), readFileSync(c.file, 'utf8'));
    for (const key of c.keys) await page.keyboard.press(key);
    const result = await measure(page, frames);
    console.log(`${c.name},${(result.drawn / result.seconds).toFixed(1)},${result.drawn},${result.seconds.toFixed(2)}`);
    await page.close();
  }
} finally {
  await browser.close();
}
