// The page in a real browser: Debian's Chromium, headless, with WebGL through
// SwiftShader, driven by puppeteer-core. It loads from disk and from a web
// server without a console error; every built-in system draws a picture; the
// keys, a drag and the wheel move the view; Work Files come in through the
// file input and by drag and drop, and a bad one is refused in words; frames
// are orrery-batch's to the bit; the Solar System on a date is DE405's within
// 30"; a click opens a body's panel; PNG, WebM and the view's link work.
// A frame of two billion steps leaves the page answering and says so;
// frames made in parts are whole frames to the bit; frame counts beyond 32
// bits are counted or refused in words; names that cannot be shown are
// named in words; `chromium --dump-dom` gets the dump every time.
// Every wait is for a condition (frames drawn, an element, a file), never
// for a time. Pictures of the page go to build-web/screenshots.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import {
  CHROMIUM, PAGE, PLANETS_99, SOURCE_DIR, SYSTEMS, WEB_DIR, arcseconds, batchStates, compareStates, framesOn,
  launchBrowser, openPage, requireBuilt, serveFolder, until,
} from './support.mjs';

requireBuilt();
const SHOTS = join(WEB_DIR, 'screenshots');
mkdirSync(SHOTS, { recursive: true });
let browser;
let served;

before(async () => {
  browser = await launchBrowser();
  served = await serveFolder(WEB_DIR);
});
after(async () => {
  await browser?.close();
  served?.server.close();
});

// What the canvas shows: the spread of its brightness, and the colour at a point.
async function picture(page, at = null) {
  return page.evaluate((point) => {
    const canvas = document.getElementById('orrery-canvas');
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const paint = copy.getContext('2d');
    paint.drawImage(canvas, 0, 0);
    const pixels = paint.getImageData(0, 0, copy.width, copy.height).data;
    let sum = 0;
    let squares = 0;
    const count = pixels.length / 4;
    for (let p = 0; p < pixels.length; p += 4) {
      const y = 0.299 * pixels[p] + 0.587 * pixels[p + 1] + 0.114 * pixels[p + 2];
      sum += y;
      squares += y * y;
    }
    const mean = sum / count;
    let colour = null;
    if (point) {
      const scale = canvas.width / canvas.getBoundingClientRect().width;
      const k = 4 * (Math.round(point.y * scale) * copy.width + Math.round(point.x * scale));
      colour = [pixels[k], pixels[k + 1], pixels[k + 2]];
    }
    return { mean, spread: Math.sqrt(Math.max(0, squares / count - mean * mean)), colour };
  }, at);
}

test('the page loads from disk and from a web server with no console error', async () => {
  for (const base of [null, served.base]) {
    const { page, errors } = await openPage(browser, '?system=kepler-9&frames=5', base);
    await framesOn(page, 3);
    assert.deepEqual(errors, [], `${base ?? 'file://'}: ${errors.join('\n')}`);
    assert.equal(await page.$eval('#orrery-error', (e) => e.hidden), true);
    assert.equal(await page.evaluate(() => window.orrery.frame()), 5);
    await page.close();
  }
});

test('the page opened without a system shows the Solar System on today, running', async () => {
  const { page, errors } = await openPage(browser);
  const frame = await page.evaluate(() => window.orrery.frame());
  await framesOn(page, 5);
  assert.deepEqual(errors, []);
  const look = await page.evaluate(() => window.orrery.look());
  assert.equal(look.source.kind, 'solar-system');
  assert.equal(look.source.date, new Date().toISOString().slice(0, 10));
  assert.ok((await page.evaluate(() => window.orrery.frame())) > frame, 'time runs');
  await page.close();
});

for (const name of SYSTEMS) {
  test(`${name} draws the sky, the lit star and its bodies, with the state text`, async () => {
    const { page, errors } = await openPage(browser, `?system=${name}&frames=30&view=start`);
    await framesOn(page, 2);
    const star = await page.evaluate(() => window.orrery.bodyOnScreen(0));
    const shown = await picture(page, star);
    assert.ok(shown.spread > 8, `${name}: a flat picture (spread ${shown.spread.toFixed(2)})`);
    // The star is drawn unlit at full brightness: its middle is bright.
    assert.ok(Math.max(...shown.colour) > 120, `${name}: the star's middle is ${shown.colour}`);
    const text = await page.$eval('#orrery-text', (e) => e.textContent);
    assert.match(text, new RegExp(`^${name}\\nframe 30\\n`));
    assert.match(text, /paused/);
    // g: the osculating orbits as well, for the picture kept.
    await page.keyboard.press('g');
    await framesOn(page, 2);
    assert.equal((await page.evaluate(() => window.orrery.look())).orbitsShown, true);
    assert.deepEqual(errors, []);
    await page.screenshot({ path: join(SHOTS, `${name}.png`) });
    await page.close();
  });
}

test('held keys fly the camera, a drag turns it about the star, the wheel comes closer', async () => {
  const { page } = await openPage(browser, '?system=gliese876&frames=0&view=start');
  const camera = async () => (await page.evaluate(() => window.orrery.camera())).split(',').map(Number);
  const distance = (c) => Math.hypot(c[0], c[1], c[2]);
  const start = await camera();
  await page.keyboard.down('w');
  await page.waitForFunction((before) => window.orrery.camera() !== before, { timeout: 600000 }, start.join(','));
  await page.keyboard.up('w');
  const flown = await camera();
  assert.ok(distance(flown) < distance(start), 'w flies forward, toward the star it looks at');

  const box = await page.$eval('#orrery-canvas', (e) => e.getBoundingClientRect().toJSON());
  await page.mouse.move(box.x + 300, box.y + 300);
  await page.mouse.down();
  await page.mouse.move(box.x + 420, box.y + 340, { steps: 6 });
  await page.mouse.up();
  const turned = await camera();
  assert.notDeepEqual(turned.slice(0, 3), flown.slice(0, 3), 'the drag moves the eye');
  assert.ok(Math.abs(distance(turned) - distance(flown)) < 1e-4 * distance(flown), 'about the star');

  await page.mouse.move(box.x + 600, box.y + 300);
  await page.mouse.wheel({ deltaY: -120 });
  await page.waitForFunction((before) => window.orrery.camera() !== before, { timeout: 600000 }, turned.join(','));
  assert.ok(distance(await camera()) < distance(turned), 'the wheel comes toward the star');

  await page.keyboard.press('u');
  const above = await camera();
  assert.deepEqual(above.slice(3, 6), [0, 0, -1], 'u: looking straight down');
  await page.keyboard.press('r');
  assert.deepEqual(await camera(), start, 'r: the start view again');
  await page.close();
});

test('space, n, b and 0 run, step, reverse and restart time', async () => {
  const { page } = await openPage(browser, '?system=kepler-9&frames=4');
  const frame = () => page.evaluate(() => window.orrery.frame());
  const start = await page.evaluate(() => Array.from(window.orrery.state()));
  await page.keyboard.press('n');
  await page.waitForFunction(() => window.orrery.frame() === 5, { timeout: 600000 });
  await page.keyboard.press('b');
  await page.keyboard.press('n');
  await page.waitForFunction(() => window.orrery.frame() === 4, { timeout: 600000 });
  assert.deepEqual(await page.evaluate(() => Array.from(window.orrery.state())), start, 'frame 4 as it was');
  await page.keyboard.press('b');
  await page.keyboard.press(' ');
  await page.waitForFunction(() => window.orrery.frame() > 8, { timeout: 600000 });
  await page.keyboard.press('0');
  assert.equal(await frame(), 0);
  assert.equal((await page.evaluate(() => window.orrery.look())).paused, true);
  await page.close();
});

const GOOD_FILE = `number of planets= 2
step= 0.001
steps per frame= 10
star mass= 1.0
bodies=
1e-3 1.0 0.01 0 0 0 0 0.03
2e-3 1.6 0.02 1 90 0 0 0.04
period= 365
frames= 1000
`;

test('a Work File through the file input and by drag and drop loads; a bad one is refused in words', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'orrery-web-'));
  try {
    const { page } = await openPage(browser, '?system=Sun&frames=0');
    const input = await page.$('#orrery-file');
    const good = join(folder, 'two_planets.txt');
    writeFileSync(good, GOOD_FILE);
    await input.uploadFile(good);
    await page.waitForFunction(() => window.orrery.look().source.name === 'two_planets.txt', { timeout: 600000 });
    assert.equal(await page.evaluate(() => window.orrery.bodies()), 2);
    assert.equal(await page.$eval('#orrery-error', (e) => e.hidden), true);

    const bad = join(folder, 'broken.txt');
    writeFileSync(bad, GOOD_FILE.replace('planets= 2', 'planets= 300'));
    await input.uploadFile(bad);
    await page.waitForFunction(() => !document.getElementById('orrery-error').hidden, { timeout: 600000 });
    const said = await page.$eval('#orrery-error', (e) => e.textContent);
    assert.match(said, /Read_Config error -\d+: \w+/);
    assert.equal(await page.evaluate(() => window.orrery.bodies()), 2, 'the shown system stays');

    await page.evaluate((text) => {
      const carried = new DataTransfer();
      carried.items.add(new File([text], 'dropped.txt', { type: 'text/plain' }));
      const view = document.getElementById('orrery-view');
      view.dispatchEvent(new DragEvent('dragover', { dataTransfer: carried, bubbles: true, cancelable: true }));
      view.dispatchEvent(new DragEvent('drop', { dataTransfer: carried, bubbles: true, cancelable: true }));
    }, GOOD_FILE.replace('planets= 2', 'planets= 1'));
    await page.waitForFunction(() => window.orrery.look().source.name === 'dropped.txt', { timeout: 600000 });
    assert.equal(await page.evaluate(() => window.orrery.bodies()), 1);
    assert.equal(await page.$eval('#orrery-error', (e) => e.hidden), true, 'a good file clears the error');
    await page.close();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

// The table of typos the other programs are tested with: each case's Work
// File and the check's line for it.
function typoCases() {
  const fixtures = join(SOURCE_DIR, 'tests', 'fixtures');
  const base = readFileSync(join(fixtures, 'numbered_labels.txt'), 'utf8');
  return readFileSync(join(fixtures, 'typos.txt'), 'utf8')
    .split('\n')
    .filter((line) => line.trim() !== '' && !line.startsWith('#'))
    .map((line) => {
      const [name, from, to, message] = line.split(' | ');
      const unescape = (text) => text.replaceAll('\\n', '\n');
      assert.ok(base.includes(unescape(from)), name);
      return { name, text: base.replace(unescape(from), unescape(to)), message };
    });
}

test('each typo of the table is told over the picture, in the words the desktop uses', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'orrery-web-'));
  try {
    const { page, errors } = await openPage(browser, '?system=Sun&frames=0');
    assert.equal(await page.$eval('#orrery-warning', (e) => e.hidden), true, 'the Solar System says nothing');
    const cases = typoCases();
    assert.ok(cases.length >= 10);
    for (const c of cases) {
      const said = await page.evaluate((text) => {
        window.orrery.loadWorkFile('typo.txt', text);
        return { lines: window.orrery.warnings(), box: document.getElementById('orrery-warning').textContent };
      }, c.text);
      assert.ok(said.lines.includes(c.message), `${c.name}: ${said.lines.join(' / ')}`);
      assert.ok(said.box.split('\n').includes(`warning: ${c.message}`), `${c.name}: ${said.box}`);
    }
    // The step typed with a letter O, through the file input, as a teacher loads it: over the picture.
    const typo = join(folder, 'typo.txt');
    writeFileSync(typo, cases[0].text);
    const input = await page.$('#orrery-file');
    await input.uploadFile(typo);
    await page.waitForFunction(() => !document.getElementById('orrery-warning').hidden, { timeout: 600000 });
    await framesOn(page, 2);
    const shown = await page.$eval('#orrery-warning', (e) => {
      const box = e.getBoundingClientRect();
      const view = document.getElementById('orrery-canvas').getBoundingClientRect();
      return { text: e.textContent, inside: box.top >= view.top && box.bottom <= view.bottom && box.width > 0 };
    });
    assert.ok(shown.text.includes('time will not move'), shown.text);
    assert.ok(shown.inside, 'the warning stands over the picture');
    await page.screenshot({ path: join(SHOTS, 'typo-warning.png') });
    // A file that makes orbits takes the warning away.
    await page.evaluate(() => window.orrery.load('user_program'));
    assert.equal(await page.$eval('#orrery-warning', (e) => e.hidden), true);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("from orrery-batch's frame-0 state the page's frames are orrery-batch's to the bit", async () => {
  const { page } = await openPage(browser, '?system=Sun&frames=0');
  for (const name of [...SYSTEMS, 'planets99']) {
    const frames = name === 'planets99' ? 20 : 200;
    const batch = batchStates([name === 'planets99' ? PLANETS_99 : name, String(frames)]);
    const text = name === 'planets99' ? readFileSync(PLANETS_99, 'utf8') : null;
    const state = await page.evaluate(
      (system, work, start, count) => {
        if (work === null) window.orrery.load(system);
        else window.orrery.loadWorkFile('planets99.txt', work);
        const o = window.orrery;
        o.from_state(o.masses(), new Float64Array(start), o.step(), o.stepsPerFrame());
        o.advance(count);
        return Array.from(o.state());
      },
      name, text, Array.from(batch[0]), frames,
    );
    const { differing, worst } = compareStates(Float64Array.from(state), batch[frames]);
    assert.equal(differing, 0, `${name}, frame ${frames}: ${differing} numbers differ, by up to ${worst} ulps`);
  }
  await page.close();
});

test("the integrator choice: a Work File's item sets it, the bar switches it, and the adaptive frames are orrery-batch's", async () => {
  const { page } = await openPage(browser, '?system=unstable&frames=0');
  assert.equal(await page.$eval('#orrery-integrator', (e) => e.value), 'yoshida6');
  const frames = 300;
  const batch = batchStates(['--integrator', 'adaptive', 'unstable', String(frames)]);
  await page.evaluate((start) => {
    const o = window.orrery;
    o.from_state(o.masses(), new Float64Array(start), o.step(), o.stepsPerFrame());
  }, Array.from(batch[0]));
  await page.select('#orrery-integrator', 'adaptive');
  assert.equal(await page.evaluate(() => window.orrery.integrator()), 'adaptive');
  const state = await page.evaluate((count) => {
    window.orrery.advance(count);
    return Array.from(window.orrery.state());
  }, frames);
  const { differing, worst } = compareStates(Float64Array.from(state), batch[frames]);
  assert.equal(differing, 0, `frame ${frames}: ${differing} numbers differ, by up to ${worst} ulps`);
  const work = readFileSync(join(SOURCE_DIR, 'unstable.txt'), 'utf8') + 'Integrator =\nadaptive\n';
  await page.evaluate((text) => window.orrery.loadWorkFile('adaptive.txt', text), work);
  assert.equal(await page.$eval('#orrery-integrator', (e) => e.value), 'adaptive');
  await page.select('#orrery-integrator', 'yoshida6');
  assert.equal(await page.evaluate(() => window.orrery.integrator()), 'yoshida6');
  await page.close();
});

test("the view's link carries an integrator that is not the Work File's own, and opens with it: orrery-batch's frames", async () => {
  const frames = 60;
  const batch = batchStates(['--integrator', 'adaptive', 'unstable', String(frames)]);
  const { page } = await openPage(browser, '?system=unstable&frames=0');
  assert.doesNotMatch(await page.evaluate(() => window.orrery.link()), /integrator=/, "the Work File's own is not written");
  await page.select('#orrery-integrator', 'adaptive');
  const link = await page.evaluate(() => window.orrery.link());
  assert.match(link, /[?&]system=unstable&frames=0&.*&integrator=adaptive$/);
  await page.close();
  const again = await openPage(browser, link.slice(link.indexOf('?')));
  assert.equal(await again.page.evaluate(() => window.orrery.integrator()), 'adaptive');
  assert.equal(await again.page.$eval('#orrery-integrator', (e) => e.value), 'adaptive');
  assert.equal((await again.page.evaluate(() => window.orrery.look())).paused, true);
  const state = await again.page.evaluate(async (count) => {
    await window.orrery.advance(count);
    return Array.from(window.orrery.state());
  }, frames);
  const { differing, worst } = compareStates(Float64Array.from(state), batch[frames]);
  assert.equal(differing, 0, `frame ${frames}: ${differing} numbers differ, by up to ${worst} ulps`);
  // Switched back to the Work File's own, the link leaves it out again.
  await again.page.select('#orrery-integrator', 'yoshida6');
  assert.doesNotMatch(await again.page.evaluate(() => window.orrery.link()), /integrator=/);
  await again.page.close();
});

test('the trails are drawn from the rows of the shared rule after [, ], c and time run backward', async () => {
  const { page } = await openPage(browser, '?system=Sun&frames=40');
  const rows = () => page.evaluate(() => window.orrery.trailRows());
  const key = async (name, frame = null) => {
    await page.keyboard.press(name);
    if (frame !== null) await page.waitForFunction((f) => window.orrery.frame() === f, { timeout: 600000 }, frame);
    return rows();
  };
  // Frame 40: rows 0 .. 39 recorded, the trails from row 1 (row 0 is the start).
  assert.deepEqual(await rows(), { first: 1, end: 40 });
  // [ halves the 39 rows shown: 19, then 9; ] doubles 9 to 18 (less than the 39 of the whole).
  assert.deepEqual(await key('['), { first: 21, end: 40 });
  assert.deepEqual(await key('['), { first: 31, end: 40 });
  assert.deepEqual(await key(']'), { first: 22, end: 40 });
  // c starts them at the frame shown; three frames on, they hold those three.
  assert.deepEqual(await key('c'), { first: 40, end: 40 });
  await key('n', 41);
  await key('n', 42);
  assert.deepEqual(await key('n', 43), { first: 40, end: 43 });
  // ] with 18 against the 3 rows of the whole: the whole again.
  assert.deepEqual(await key(']'), { first: 40, end: 43 });
  // Backward: the trails end at the frame shown, and before the row c started them at, they are empty.
  await key('b');
  assert.deepEqual(await key('n', 42), { first: 40, end: 42 });
  await key('n', 41);
  await key('n', 40);
  assert.deepEqual(await key('n', 39), { first: 39, end: 39 });
  // [ in the review: the 0 rows shown halve to the shortest, 4 frames, which c's start still cuts.
  assert.deepEqual(await key('['), { first: 39, end: 39 });
  // Forward again to the recorded frame 41: from c's row on.
  await key('b');
  await key('n', 40);
  assert.deepEqual(await key('n', 41), { first: 40, end: 41 });
  // Back to the start: a new recording, the trails from row 1 again, 4 frames long.
  await key('0');
  assert.deepEqual(await rows(), { first: 0, end: 0 });
  await key('n', 1);
  for (let f = 2; f <= 10; f++) await key('n', f);
  assert.deepEqual(await rows(), { first: 6, end: 10 });
  // Another system keeps the length the reader chose, and starts its trails afresh.
  await page.evaluate(() => window.orrery.load('unstable'));
  await page.evaluate(() => window.orrery.advance(12));
  assert.deepEqual(await rows(), { first: 8, end: 12 });
  await page.close();
});

test('system=NAME&frames=N&dump=1 writes the state as orrery-batch prints it', async () => {
  for (const name of SYSTEMS) {
    const frames = 50;
    const batch = batchStates([name, String(frames)]);
    const { page } = await openPage(browser, `?system=${name}&frames=${frames}&dump=1`);
    const lines = (await page.$eval('#orrery-state', (e) => e.textContent)).trim().split('\n');
    const start = await openPage(browser, `?system=${name}&frames=0&dump=1`);
    const first = (await start.page.$eval('#orrery-state', (e) => e.textContent)).trim().split('\n');
    await start.page.close();
    await page.close();
    assert.equal(lines.length, batch[frames].length, name);
    lines.forEach((line, i) => assert.match(line, /^-?[0-9.e+-]+$/, `${name} line ${i}`));
    // Where the two C libraries' sin and cos gave the same frame 0 (all but a
    // number or two of the Sun's; see docs/web.md) the frames are the same.
    if (compareStates(Float64Array.from(first, Number), batch[0]).differing === 0) {
      assert.equal(compareStates(Float64Array.from(lines, Number), batch[frames]).differing, 0, name);
    }
  }
});

const DATES = ['1961-04-12', '2003-08-27T09:30', '2059-12-25'];
test(`the Solar System on ${DATES.join(', ')} is within 30" of DE405`, async () => {
  const worst = [];
  for (const date of DATES) {
    const { page, errors } = await openPage(browser, `?solar-system=${date}&frames=0`);
    const state = await page.evaluate(() => Array.from(window.orrery.state()));
    await page.close();
    assert.deepEqual(errors, []);
    const truth = batchStates(['--solar-system', date, '0'])[0];
    assert.equal(state.length, truth.length);
    let largest = 0;
    for (let j = 1; j <= 8; j++) {
      const at = (s) => [s[3 * j - 2], s[3 * j - 1], s[3 * j]];
      largest = Math.max(largest, arcseconds(at(state), at(truth)));
    }
    worst.push(`${date} ${largest.toFixed(3)}"`);
    assert.ok(largest < 30, `${date}: ${largest}"`);
  }
  console.log(`the Solar System against DE405, worst planet on each date: ${worst.join(', ')}`);
});

test("a click on a body opens its panel, in the desktop's words; a click on the sky closes it", async () => {
  const { page } = await openPage(browser, '?system=Sun&frames=0');
  await page.keyboard.press('u');
  await framesOn(page, 2);
  // A body whose pick circle no other body's touches.
  const target = await page.evaluate(() => {
    const o = window.orrery;
    const places = [];
    for (let j = 0; j <= o.bodies(); j++) places.push(o.bodyOnScreen(j));
    const box = document.getElementById('orrery-canvas').getBoundingClientRect();
    for (let j = 1; j <= o.bodies(); j++) {
      const p = places[j];
      if (!p || p.x < 20 || p.y < 20 || p.x > box.width - 20 || p.y > box.height - 20) continue;
      const alone = places.every((q, k) => k === j || !q || Math.hypot(q.x - p.x, q.y - p.y) > 20 + q.radius + p.radius);
      if (alone) return { j, x: box.x + p.x, y: box.y + p.y, label: o.label(j) };
    }
    return null;
  });
  assert.ok(target, 'a body stands alone on the screen');
  await page.mouse.click(target.x, target.y);
  await page.waitForFunction(() => !document.getElementById('orrery-panel').hidden, { timeout: 600000 });
  const panel = (await page.$eval('#orrery-panel', (e) => e.textContent)).split('\n');
  assert.equal(panel[0], target.label);
  assert.match(panel[1], /^mass /);
  assert.ok(panel.some((line) => / au$/.test(line)), panel.join('\n'));
  await page.screenshot({ path: join(SHOTS, 'panel.png') });
  const corner = await page.$eval('#orrery-canvas', (e) => e.getBoundingClientRect().toJSON());
  await page.mouse.click(corner.x + corner.width - 4, corner.y + 4);
  await page.waitForFunction(() => document.getElementById('orrery-panel').hidden, { timeout: 600000 });
  await page.close();
});

test('p saves the picture as a PNG and v records the canvas as a WebM video', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'orrery-downloads-'));
  try {
    const { page, errors } = await openPage(browser, '?system=gliese876&frames=0');
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
    const saved = (name) => readdirSync(folder).includes(name);
    await page.keyboard.press('p');
    await until(() => saved('orrery-frame-0.png'), 'the PNG');
    const png = readFileSync(join(folder, 'orrery-frame-0.png'));
    assert.deepEqual([...png.subarray(1, 4)], [0x50, 0x4e, 0x47], 'a PNG');

    await page.keyboard.press(' ');
    await page.keyboard.press('v');
    await page.waitForFunction(() => document.getElementById('orrery-video').textContent === 'stop', { timeout: 600000 });
    await framesOn(page, 30);
    await page.keyboard.press('v');
    await until(() => saved('orrery.webm'), 'the video');
    await until(() => readFileSync(join(folder, 'orrery.webm')).length > 1000, 'the whole video');
    const webm = readFileSync(join(folder, 'orrery.webm'));
    assert.deepEqual([...webm.subarray(0, 4)], [0x1a, 0x45, 0xdf, 0xa3], 'a WebM (EBML) file');
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("the view's link brings back the system, the frame and the camera", async () => {
  const { page } = await openPage(browser, '?solar-system=1999-08-11&frames=12');
  await page.keyboard.press('f');
  await page.keyboard.press('n');
  await page.waitForFunction(() => window.orrery.frame() === 13, { timeout: 600000 });
  const link = await page.evaluate(() => window.orrery.link());
  // The bar's link is written with the next display after the frame moved.
  await page.waitForFunction(() => document.getElementById('orrery-link').href === window.orrery.link(),
    { timeout: 600000 });
  assert.equal(await page.$eval('#orrery-link', (e) => e.href), link);
  const was = await page.evaluate(() => ({ camera: window.orrery.camera(), state: Array.from(window.orrery.state()) }));
  const again = await openPage(browser, link.slice(link.indexOf('?')));
  const now = await again.page.evaluate(() => ({ camera: window.orrery.camera(), state: Array.from(window.orrery.state()) }));
  assert.match(link, /solar-system=1999-08-11&frames=13&camera=/);
  assert.deepEqual(now.state, was.state, 'the same frame to the bit');
  const a = was.camera.split(',').map(Number);
  now.camera.split(',').map(Number).forEach((v, i) => assert.ok(Math.abs(v - a[i]) <= 1e-5 * (1 + Math.abs(a[i])), now.camera));
  await again.page.screenshot({ path: join(SHOTS, 'solar-system.png') });
  await again.page.close();
  await page.close();
  assert.ok(existsSync(join(SHOTS, 'solar-system.png')));
});

// A Work File of one planet with `steps` steps a frame, and names if given.
const stepsFile = (steps, names = '') => `number of planets= 1
step= 0.000001
steps per frame= ${steps}
star mass= 1.0
bodies=
1e-3 1.0 0.05 3 40 20 10 0.03
period= 365
frames= 1000
${names}`;

// Waits until the progress line is shown and says what `pattern` matches; its text.
async function progressSays(page, pattern) {
  await page.waitForFunction((source) => {
    const box = document.getElementById('orrery-progress');
    return !box.hidden && box.getBoundingClientRect().height > 0 && new RegExp(source).test(box.textContent);
  }, { timeout: 600000 }, pattern.source);
  return page.$eval('#orrery-progress', (e) => e.textContent);
}

test('two billion steps a frame: the page answers and draws, makes the frame in parts and says so', async () => {
  const { page, errors } = await openPage(browser, '?system=Sun&frames=0');
  await page.evaluate((text) => {
    window.orrery.loadWorkFile('huge.txt', text);
    window.orrery.pause(false);
  }, stepsFile(2000000000));
  // Displays go on while frame 1 is made: before, the first display held the page for hours.
  await framesOn(page, 5);
  const said = await progressSays(page, /^a frame takes longer than a display: frame 1 is [0-9.]+% made \(\d+ of 2000000000 steps\); frame 0 is shown$/);
  await framesOn(page, 5);
  assert.equal(await page.evaluate(() => window.orrery.frame()), 0);
  await page.waitForFunction(() => /\(0 made\)/.test(document.getElementById('orrery-text').textContent), { timeout: 600000 });
  await page.screenshot({ path: join(SHOTS, 'frame-longer-than-a-display.png') });
  // Keys are answered: space pauses, and the line goes.
  await page.keyboard.press(' ');
  await page.waitForFunction(() => window.orrery.look().paused && document.getElementById('orrery-progress').hidden, { timeout: 600000 });
  assert.deepEqual(errors, []);
  console.log(`a frame of 2000000000 steps: ${said}`);
  await page.close();
});

test("frames made in parts across displays, by keys and by advance(), are orrery-batch's to the bit", async () => {
  const folder = mkdtempSync(join(tmpdir(), 'orrery-parts-'));
  try {
    // 100000 steps a frame: each takes many displays of 10 ms.
    const text = stepsFile(100000);
    writeFileSync(join(folder, 'long.txt'), text);
    const batch = batchStates([join(folder, 'long.txt'), '24', '--every', '1']);
    const { page, errors } = await openPage(browser, '?system=Sun&frames=0');
    const start = (from) => page.evaluate((work, state) => {
      const o = window.orrery;
      o.loadWorkFile('long.txt', work);
      o.from_state(o.masses(), new Float64Array(state), o.step(), o.stepsPerFrame());
      window.progressSeen = [];
      new MutationObserver(() => window.progressSeen.push(document.getElementById('orrery-progress').textContent))
        .observe(document.getElementById('orrery-progress'), { childList: true, characterData: true, subtree: true });
    }, text, Array.from(from));
    // n twice: two frames, each made over many displays.
    await start(batch[0]);
    await page.keyboard.press('n');
    await page.keyboard.press('n');
    await page.waitForFunction(() => window.orrery.frame() === 2, { timeout: 600000 });
    const seen = await page.evaluate(() => window.progressSeen);
    for (const frame of [1, 2]) {
      assert.ok(seen.some((line) => line.startsWith(`a frame takes longer than a display: frame ${frame} is`)), seen.join('\n'));
    }
    const keyed = Float64Array.from(await page.evaluate(() => Array.from(window.orrery.state())));
    assert.equal(compareStates(keyed, batch[2]).differing, 0, 'frame 2 by n');

    // advance(24): more than the page makes at once, so a Promise; the page draws meanwhile.
    await start(batch[0]);
    const advanced = await page.evaluate(async () => {
      const o = window.orrery;
      const drawn = o.framesDrawn();
      const made = o.advance(24);
      const promised = made instanceof Promise;
      return { promised, made: await made, drawn: o.framesDrawn() - drawn, frame: o.frame(), state: Array.from(o.state()) };
    });
    assert.equal(advanced.promised, true);
    assert.equal(advanced.made, 24);
    assert.equal(advanced.frame, 24);
    assert.ok(advanced.drawn > 0, 'displays while the frames were made');
    assert.equal(compareStates(Float64Array.from(advanced.state), batch[24]).differing, 0, 'frame 24 by advance');
    const told = await page.evaluate(() => window.progressSeen);
    assert.ok(told.some((line) => /^making frames: \d+ of 24 made, [0-9.]+% of frame \d+'s 100000 steps; frame \d+ is shown$/.test(line)), told.join('\n'));
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('from_state with two billion steps a frame: advance(1) is made in parts while the page answers', async () => {
  const { page, errors } = await openPage(browser, '?system=Sun&frames=0');
  const promised = await page.evaluate(() => {
    const o = window.orrery;
    o.from_state([1, 1e-3], [0, 1, 0, 0, 0, 1, 0], 1e-6, 2000000000);
    const made = o.advance(1);
    window.outcome = made.then((frames) => `made ${frames}`, (error) => error.message);
    return made instanceof Promise;
  });
  assert.equal(promised, true);
  await framesOn(page, 5);
  await progressSays(page, /^making frames: 0 of 1 made, [0-9.]+% of frame 1's 2000000000 steps; frame 0 is shown$/);
  assert.equal(await page.evaluate(() => window.orrery.frame()), 0);
  // A new system stops them, in words.
  await page.evaluate(() => window.orrery.load('kepler-9'));
  assert.match(await page.evaluate(() => window.outcome), /^advance\(1\) stopped after 0 frames: the system was restarted$/);
  await page.waitForFunction(() => document.getElementById('orrery-progress').hidden, { timeout: 600000 });
  const refused = await page.evaluate(() => {
    try {
      window.orrery.from_state([1, 1e-3], [0, 1, 0, 0, 0, 1, 0], 1e-6, 4294967297);
      return 'taken';
    } catch (error) {
      return error.message;
    }
  });
  assert.match(refused, /steps per frame are a whole number up to 2147483647, not 4294967297/);
  assert.deepEqual(errors, []);
  await page.close();
});

// frames= and advance(): counted to 2^53 - 1 (beyond 32 bits), or refused in words.
const COUNTS = [
  { frames: '1e20', refused: /^frames=1e20: more frames than the page counts exactly \(at most 9007199254740991\)$/ },
  { frames: '9007199254740993', refused: /more frames than the page counts exactly/ },
  { frames: '-3', refused: /^frames=-3: give a whole number of frames, 0 or more$/ },
  { frames: '2.5', refused: /give a whole number of frames/ },
  { frames: '4294967297', counted: 4294967297 },
  { frames: '1e12', counted: 1e12 },
  { frames: '2147483648', counted: 2147483648 },
];
for (const count of COUNTS) {
  test(`frames=${count.frames}&dump=1 is ${count.refused ? 'refused in words, on the page and in the dump' : 'counted, and no other frame dumped'}`, async () => {
    const { page, errors } = await openPage(browser, `?system=kepler-9&frames=${count.frames}&dump=1`);
    if (count.refused) {
      assert.match(await page.$eval('#orrery-error', (e) => (e.hidden ? '' : e.textContent)), count.refused);
      assert.match(await page.$eval('#orrery-state', (e) => e.textContent), count.refused);
    } else {
      await progressSays(page, new RegExp(`^making frames: \\d+ of ${count.counted} made; frame \\d+ is shown$`));
      // Beyond the frame a wrapped count would have stopped at, and nothing dumped meanwhile.
      await page.waitForFunction(() => window.orrery.frame() > 2, { timeout: 600000 });
      assert.equal(await page.$eval('#orrery-state', (e) => e.textContent), '');
      assert.equal(await page.$eval('#orrery-error', (e) => e.hidden), true);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('advance() counts beyond 32 bits and refuses in words what it cannot count', async () => {
  const { page } = await openPage(browser, '?system=kepler-9&frames=0');
  const said = await page.evaluate(() => {
    const o = window.orrery;
    const refusal = (frames) => {
      try {
        o.advance(frames);
        return 'taken';
      } catch (error) {
        return error.message;
      }
    };
    const refusals = [refusal(2 ** 53), refusal(1.5), refusal(-1), refusal('twelve')];
    o.advance(4294967297).catch(() => {});
    return refusals;
  });
  assert.match(said[0], /^advance\(9007199254740992\): more frames than the page counts exactly \(at most 9007199254740991\)$/);
  for (const words of said.slice(1)) assert.match(words, /give a whole number of frames, 0 or more/);
  await progressSays(page, /^making frames: \d+ of 4294967297 made; frame \d+ is shown$/);
  await page.waitForFunction(() => window.orrery.frame() > 2, { timeout: 600000 });
  await page.close();
});

// Names that cannot be shown: the whole list is ignored, in words that name
// the body and show the name's bytes as text; a name that looks like HTML is text.
const NAMES = [
  { what: 'a NUL byte', bytes: Buffer.from('Names =\nStar\nEa\0rth\n', 'latin1'), says: /the names are ignored: a name holds a character that cannot be shown \(printable ASCII only\): body 1's, "Ea\\x00rth"/ },
  { what: 'bytes that are no UTF-8', bytes: Buffer.from('Names =\nSt\xff\xfear\nEarth\n', 'latin1'), says: /the names are ignored: .*: the central body's, "St\\xff\\xfear"/ },
];
for (const name of NAMES) {
  test(`a name with ${name.what} is named in words on the page, and the bodies are shown unnamed`, async () => {
    const folder = mkdtempSync(join(tmpdir(), 'orrery-names-'));
    try {
      const file = join(folder, 'named.txt');
      writeFileSync(file, Buffer.concat([Buffer.from(stepsFile(10)), name.bytes]));
      const { page, errors } = await openPage(browser, '?system=Sun&frames=0');
      await (await page.$('#orrery-file')).uploadFile(file);
      await page.waitForFunction(() => window.orrery.look().source.name === 'named.txt', { timeout: 600000 });
      const box = await page.$eval('#orrery-error', (e) => ({ hidden: e.hidden, text: e.textContent, children: e.children.length }));
      assert.equal(box.hidden, false, 'the words are shown');
      assert.match(box.text, name.says);
      assert.equal(box.children, 0, 'as text');
      assert.equal(await page.evaluate(() => window.orrery.label(1)), 'body 1');
      assert.deepEqual(errors, []);
      await page.close();
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
}

test('a name that looks like HTML is shown as the text it is', async () => {
  const { page } = await openPage(browser, '?system=Sun&frames=0');
  await page.evaluate((text) => window.orrery.loadWorkFile('html.txt', text), stepsFile(10, 'Names =\nStar\n<b>bold</b>\n'));
  assert.equal(await page.evaluate(() => window.orrery.label(1)), '<b>bold</b>');
  assert.equal(await page.$eval('#orrery-error', (e) => e.hidden), true);
  await page.keyboard.press('u');
  await framesOn(page, 2); // the camera's matrices follow the key at the next display
  const body = await page.evaluate(() => window.orrery.bodyOnScreen(1));
  const box = await page.$eval('#orrery-canvas', (e) => e.getBoundingClientRect().toJSON());
  await page.mouse.click(box.x + body.x, box.y + body.y);
  await page.waitForFunction(() => !document.getElementById('orrery-panel').hidden, { timeout: 600000 });
  assert.equal((await page.$eval('#orrery-panel', (e) => e.textContent)).split('\n')[0], '<b>bold</b>');
  assert.equal(await page.evaluate(() => document.querySelectorAll('b').length), 0);
  await page.close();
});

// The form docs/web.md gives for scripts, run as it says: a fresh browser
// each time (as root, as the tests run, with --no-sandbox), the dump every time.
const DUMP_RUNS = 20;
test(`chromium --headless --dump-dom --virtual-time-budget=1000 gets the dump ${DUMP_RUNS} times in ${DUMP_RUNS}`, async () => {
  const run = promisify(execFile);
  const cases = [{ frames: 50 }, { frames: 200000 }]; // at once, and in tasks
  for (const c of cases) c.batch = batchStates(['kepler-9', String(c.frames)])[c.frames];
  const dumps = [];
  const one = async (k) => {
    const c = cases[k % cases.length];
    const profile = mkdtempSync(join(tmpdir(), 'orrery-dump-'));
    try {
      const address = `${pathToFileURL(PAGE).href}?system=kepler-9&frames=${c.frames}&dump=1`;
      const { stdout } = await run(CHROMIUM, ['--headless', '--no-sandbox', `--user-data-dir=${profile}`, '--dump-dom',
        '--virtual-time-budget=1000', address], { maxBuffer: 1 << 26, timeout: 600000 });
      const pre = /<pre id="orrery-state"[^>]*>([^<]*)<\/pre>/.exec(stdout);
      const numbers = pre ? pre[1].trim().split('\n').filter((line) => line !== '').map(Number) : [];
      dumps.push({ frames: c.frames, same: numbers.length > 0 && compareStates(Float64Array.from(numbers), c.batch).differing === 0 });
    } finally {
      rmSync(profile, { recursive: true, force: true });
    }
  };
  // Four browsers at a time, as a loaded machine runs them.
  for (let k = 0; k < DUMP_RUNS; k += 4) await Promise.all([0, 1, 2, 3].map((i) => one(k + i)));
  const missing = dumps.filter((d) => !d.same);
  assert.deepEqual(missing, [], `${missing.length} of ${DUMP_RUNS} dumps missing or not orrery-batch's frame`);
});
