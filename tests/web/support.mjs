// What the page's tests and its benchmark share: where the page, its
// WebAssembly module and orrery-batch are, orrery-batch's states, comparing
// doubles by their bits, and the browser the page is tested in.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { unpackFiles } from '../../web/src/simulation.js';
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const SOURCE_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const WEB_DIR = process.env.ORRERY_WEB_DIR || join(SOURCE_DIR, 'build-web');
export const PAGE = join(WEB_DIR, 'orrery.html');
export const BATCH = process.env.ORRERY_BATCH || join(SOURCE_DIR, 'build', 'orrery-batch');

export function requireBuilt() {
  for (const file of [PAGE, join(WEB_DIR, 'orrery-wasm.js')]) {
    if (!existsSync(file)) throw new Error(`${file} is missing: run scripts/build-web.sh`);
  }
  if (!existsSync(BATCH)) throw new Error(`${BATCH} is missing: build orrery-batch (or set ORRERY_BATCH)`);
}

// The WebAssembly module's factory, as the page's first script defines it.
export function wasmFactory() {
  return createRequire(import.meta.url)(join(WEB_DIR, 'orrery-wasm.js'));
}

// The files the page carries, unpacked as the page unpacks them.
export async function pageFiles() {
  const script = readFileSync(join(WEB_DIR, 'orrery-files.js'), 'utf8');
  const packed = new Function(`${script}; return Orrery_Files;`)();
  return unpackFiles(packed);
}

// The systems the page is built with, and a 99-body one for the largest model.
export const SYSTEMS = ['HD106315', 'kepler-9', 'gliese876', 'Sun', 'unstable', 'user_program'];
export const PLANETS_99 = join(SOURCE_DIR, 'bench', 'planets99.txt');

// orrery-batch's rows: { frame: state } for frame 0, every K-th and the last.
export function batchStates(args) {
  const out = execFileSync(BATCH, args, { cwd: SOURCE_DIR, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 28 });
  const rows = {};
  for (const line of out.split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const numbers = line.trim().split(/\s+/);
    rows[Number(numbers[0])] = Float64Array.from(numbers.slice(1), Number);
  }
  return rows;
}

// A double's place in the ordered line of doubles: two doubles are that many
// units in the last place apart.
function ordered(x) {
  const bits = new BigInt64Array(new Float64Array([x]).buffer)[0];
  return bits < 0n ? -(bits & 0x7fffffffffffffffn) : bits;
}
export function ulps(a, b) {
  if (Number.isNaN(a) || Number.isNaN(b)) return Number.isNaN(a) && Number.isNaN(b) ? 0 : Infinity;
  const d = ordered(a) - ordered(b);
  return Number(d < 0n ? -d : d);
}

// How many numbers of two states differ in any bit, and by how many ulps at most.
export function compareStates(page, batch) {
  let differing = 0;
  let worst = 0;
  for (let i = 0; i < Math.max(page.length, batch.length); i++) {
    const u = i < page.length && i < batch.length ? ulps(page[i], batch[i]) : Infinity;
    if (u !== 0 || !Object.is(page[i], batch[i])) differing += 1;
    worst = Math.max(worst, u);
  }
  return { differing, worst, count: batch.length };
}

// ---- The browser: Debian's Chromium, headless, WebGL through SwiftShader ----------

export const CHROMIUM = process.env.ORRERY_CHROMIUM || '/usr/bin/chromium';

// puppeteer-core as web/package-lock.json locks it (web/node_modules).
export function puppeteer() {
  return createRequire(join(SOURCE_DIR, 'web', 'package.json'))('puppeteer-core');
}

export const VIEWPORT = { width: 1200, height: 760 };

export async function launchBrowser() {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: run scripts/setup.sh`);
  return puppeteer().launch({
    executablePath: CHROMIUM,
    headless: true,
    defaultViewport: VIEWPORT,
    // No sandbox: the tests run as root in containers, where it cannot start.
    // SwiftShader is the WebGL there is without a GPU; Chromium asks for it
    // by name. A hidden tab must still draw: the tests wait for its frames.
    args: [
      '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--mute-audio',
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
      '--disable-backgrounding-occluded-windows', `--window-size=${VIEWPORT.width},${VIEWPORT.height}`,
    ],
    protocolTimeout: 600000,
  });
}

// A new tab. Right after a tab that was busy is closed, Chromium sometimes
// answers the request for a new one with "Session with given id not found"
// (seen about one run in three of the whole file, never with a page of
// ours at fault): the request is made again.
async function newPage(browser) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await browser.newPage();
    } catch (error) {
      if (attempt >= 5 || !/Session with given id not found/.test(String(error))) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100 * attempt));
    }
  }
}

// The page at `query` ("?system=Sun&frames=3"), from disk or from `base`
// (a server's address), once it has started; with what it said as errors.
export async function openPage(browser, query = '', base = null) {
  const page = await newPage(browser);
  const errors = [];
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(String(error)));
  const address = base ? `${base}/orrery.html${query}` : `${pathToFileURL(PAGE).href}${query}`;
  await page.goto(address, { timeout: 600000 });
  await page.waitForFunction(() => document.documentElement.dataset.orreryReady === '1', { timeout: 600000 });
  return { page, errors };
}

// Waits until the page has drawn `more` further frames.
export async function framesOn(page, more) {
  const now = await page.evaluate(() => window.orrery.framesDrawn());
  await page.waitForFunction((until) => window.orrery.framesDrawn() >= until, { timeout: 600000 }, now + more);
}

// A static web server of the folder on a free port of 127.0.0.1.
export async function serveFolder(folder) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.png': 'image/png' };
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '');
    const path = join(folder, name);
    if (name.includes('..') || !existsSync(path)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[extname(path)] || 'application/octet-stream' });
    response.end(readFileSync(path));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { server, base: `http://127.0.0.1:${server.address().port}` };
}

// Until `ready()` is true, asking every tenth of a second (for files the
// browser writes, which the page cannot be asked about).
export async function until(ready, what, seconds = 600) {
  const end = Date.now() + 1000 * seconds;
  while (!ready()) {
    if (Date.now() > end) throw new Error(`still waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 100));
  }
}

// The angle in arcseconds between two directions.
export function arcseconds(a, b) {
  const cross = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  return (Math.atan2(Math.hypot(...cross), dot) * 180 * 3600) / Math.PI;
}

// Where the tests leave the screenshots they take, to be looked at.
export function screenshotFolder() {
  const folder = join(WEB_DIR, 'screenshots');
  mkdirSync(folder, { recursive: true });
  return folder;
}

// The page's settings as they stand (window.orrery.look()).
export const look = (page) => page.evaluate(() => window.orrery.look());

// Simulated days a second over two seconds of the page's own clock.
export async function measuredRate(page) {
  return page.evaluate(async () => {
    const o = window.orrery;
    const t0 = o.state()[0];
    const w0 = performance.now();
    await new Promise((done) => {
      const wait = () => (performance.now() - w0 >= 2000 ? done() : requestAnimationFrame(wait));
      requestAnimationFrame(wait);
    });
    return ((o.state()[0] - t0) * o.timeUnitDays()) / ((performance.now() - w0) / 1000);
  });
}
