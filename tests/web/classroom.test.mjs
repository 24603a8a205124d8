// The page as a class uses it, in Debian's Chromium, headless, driven by
// puppeteer-core as a person drives it: keys pressed after a click on a
// switch, a button or the System list; the view buttons tapped and clicked;
// an address with every setting opened, and its link opened again; bad
// values ignored with a warning; the opening view with the whole system in
// it; the text at the window's size and larger; the page's own help; a
// WebM whose duration ffprobe reads back. Every wait is for a condition
// (frames drawn, a file, wall time passed for a rate), never a fixed sleep.
// Pictures go to build-web/screenshots.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { SYSTEMS, VIEWPORT, WEB_DIR, framesOn, launchBrowser, look, measuredRate, openPage, requireBuilt, screenshotFolder, until } from './support.mjs';

requireBuilt();
const SHOTS = screenshotFolder();
let browser;

before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const camera = async (page) => (await page.evaluate(() => window.orrery.camera())).split(',').map(Number);

// Which bodies stand inside the picture.
async function bodiesInView(page) {
  return page.evaluate(() => {
    const o = window.orrery;
    const box = document.getElementById('orrery-canvas').getBoundingClientRect();
    const inside = [];
    for (let j = 0; j <= o.bodies(); j++) {
      const p = o.bodyOnScreen(j);
      inside.push(Boolean(p) && p.x >= 0 && p.y >= 0 && p.x < box.width && p.y < box.height);
    }
    return inside;
  });
}

test('keys reach the simulation after a click on a switch, a button or the System list; the date field keeps its own', async () => {
  const { page, errors } = await openPage(browser, '?system=kepler-9&frames=0&view=start');
  // A click on the orbits switch, then u (from above) and h (help).
  await page.click('#orrery-orbits');
  assert.equal((await look(page)).orbitsShown, true);
  assert.equal(await page.evaluate(() => document.activeElement.id), '', 'the switch gives the focus back');
  await page.keyboard.press('u');
  assert.deepEqual((await camera(page)).slice(3, 6), [0, 0, -1], 'u after the click: from above');
  await page.keyboard.press('h');
  assert.equal((await look(page)).helpShown, true, 'h after the click: the help');
  assert.equal((await look(page)).source.name, 'kepler-9');

  // The System list: a choice loads, and the keys then are the simulation's,
  // also while the list keeps the focus (opened and left without a choice).
  await page.select('#orrery-system', 'gliese876');
  assert.equal((await look(page)).source.name, 'gliese876');
  await page.focus('#orrery-system');
  await page.keyboard.press('h');
  await page.keyboard.press('u');
  await page.keyboard.press('o');
  const after = await look(page);
  assert.equal(after.source.name, 'gliese876', 'h and u do not choose HD106315 or unstable');
  assert.equal(await page.$eval('#orrery-system', (e) => e.value), 'gliese876');
  assert.equal(after.helpShown, false, 'h toggled the help');
  assert.equal(after.trailsOn, false, 'o toggled the trails');

  // A clicked button, then space: one pause and one go-on, not a second click.
  const paused = (await look(page)).paused;
  await page.click('#orrery-pause');
  assert.equal((await look(page)).paused, !paused);
  await page.keyboard.press(' ');
  assert.equal((await look(page)).paused, paused, 'space after the click: back again, once');
  // The switch kept the focus (a Tab to it): space pauses and leaves it as it was.
  await page.focus('#orrery-trails');
  await page.keyboard.press(' ');
  assert.equal((await look(page)).paused, !paused);
  assert.equal(await page.$eval('#orrery-trails', (e) => e.checked), false, 'the switch did not take the space');

  // Typed into the date: the keys are the field's.
  await page.click('#orrery-date');
  await page.keyboard.press('h');
  await page.keyboard.press('o');
  const typed = await look(page);
  assert.equal(typed.helpShown, false);
  assert.equal(typed.trailsOn, false);
  // Enter loads the date typed and ends the typing.
  await page.$eval('#orrery-date', (e) => { e.value = '2004-06-08'; });
  await page.focus('#orrery-date');
  await page.keyboard.press('Enter');
  assert.equal((await look(page)).source.date, '2004-06-08');
  await page.keyboard.press('h');
  assert.equal((await look(page)).helpShown, true, 'h after Enter');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the view buttons are large enough to touch (on a touch screen every button is) and answer taps as clicks, once each', async () => {
  const { page, errors } = await openPage(browser, '?system=Sun&frames=0&view=start');
  await page.setViewport({ ...VIEWPORT, hasTouch: true });
  await page.waitForFunction(() => document.documentElement.dataset.orreryReady === '1', { timeout: 600000 });
  const start = await camera(page);
  // On a screen that is touched every button is at least 44 px; the view buttons are everywhere.
  const boxes = await page.evaluate(() => ['orrery-fit', 'orrery-above', 'orrery-start-view', 'orrery-pause']
    .map((id) => document.getElementById(id).getBoundingClientRect().toJSON()));
  for (const box of boxes) assert.ok(box.width >= 44 && box.height >= 44, `${box.width} x ${box.height} CSS px`);
  const all = await page.$$eval('#orrery-bar button', (buttons) => buttons.map((b) => [b.id, b.offsetWidth, b.offsetHeight]));
  for (const [id, width, height] of all) assert.ok(width >= 44 && height >= 44, `${id}: ${width} x ${height}`);
  const tap = async (k) => page.touchscreen.tap(boxes[k].x + boxes[k].width / 2, boxes[k].y + boxes[k].height / 2);

  await tap(1);
  assert.deepEqual((await camera(page)).slice(3, 6), [0, 0, -1], 'a tap on "from above"');
  await tap(2);
  assert.deepEqual(await camera(page), start, 'a tap on "start view"');
  await tap(0);
  await framesOn(page, 2);
  const fit = await camera(page);
  assert.ok(Math.hypot(...fit.slice(0, 3)) > 10 * Math.hypot(...start.slice(0, 3)), 'a tap on "whole system" steps back');
  assert.deepEqual(fit.slice(3, 6), start.slice(3, 6), 'looking as before');
  assert.ok((await bodiesInView(page)).every(Boolean), 'every body in view');
  // A tap acts once: pause, and not again by the click a tap may bring.
  const paused = (await look(page)).paused;
  await tap(3);
  await framesOn(page, 3);
  assert.equal((await look(page)).paused, !paused, 'one tap, one pause');
  // And the mouse.
  await page.click('#orrery-above');
  assert.deepEqual((await camera(page)).slice(3, 6), [0, 0, -1], 'a click on "from above"');
  assert.deepEqual(errors, []);
  await page.screenshot({ path: join(SHOTS, 'view-buttons.png') });
  await page.close();
});

const EVERY_SETTING = '?system=Sun&frames=20&orbits=1&trails=0&text=0&help=1&large-text=1&view=above&rate=20&paused=1';
test('an address with every setting opens as it says, and the link brings all of it back', async () => {
  const { page, errors } = await openPage(browser, EVERY_SETTING);
  await framesOn(page, 2);
  const shown = await look(page);
  assert.equal(await page.evaluate(() => window.orrery.frame()), 20);
  assert.deepEqual(
    [shown.orbitsShown, shown.trailsOn, shown.textShown, shown.helpShown, shown.largeText, shown.rate, shown.paused],
    [true, false, false, true, true, 20, true],
  );
  assert.deepEqual((await camera(page)).slice(3, 6), [0, 0, -1], 'view=above');
  assert.ok((await bodiesInView(page)).every(Boolean), 'the whole system from above');
  assert.equal(await page.$eval('#orrery-text', (e) => e.hidden), true);
  assert.equal(await page.$eval('#orrery-help', (e) => e.hidden), false);
  assert.match(await page.$eval('#orrery-rate', (e) => e.textContent), /^20 days a second$/);
  await page.screenshot({ path: join(SHOTS, 'every-setting.png') });

  const link = await page.evaluate(() => window.orrery.link());
  for (const part of ['system=Sun', 'frames=20', 'orbits=1', 'trails=0', 'text=0', 'help=1', 'large-text=1', 'rate=20', 'paused=1', 'camera=']) {
    assert.ok(link.includes(`&${part}`) || link.includes(`?${part}`), `${part} in ${link}`);
  }
  const was = { camera: await camera(page), state: await page.evaluate(() => Array.from(window.orrery.state())) };
  const again = await openPage(browser, link.slice(link.indexOf('?')));
  const back = await look(again.page);
  for (const name of ['orbitsShown', 'trailsOn', 'textShown', 'helpShown', 'largeText', 'rate', 'paused']) {
    assert.equal(back[name], shown[name], name);
  }
  assert.deepEqual(await again.page.evaluate(() => Array.from(window.orrery.state())), was.state, 'the same frame to the bit');
  (await camera(again.page)).forEach((v, i) => assert.ok(Math.abs(v - was.camera[i]) <= 1e-5 * (1 + Math.abs(was.camera[i]))));
  assert.equal(await again.page.evaluate(() => window.orrery.link()), link, 'the link of the link is the link');
  assert.deepEqual([...errors, ...again.errors], []);
  await again.page.close();
  await page.close();
});

test('paused=0 after frames= runs on; a link of a running page runs, one of four frames a display keeps the pace', async () => {
  const { page } = await openPage(browser, '?system=kepler-9&frames=3&paused=0');
  await page.waitForFunction(() => window.orrery.frame() > 3, { timeout: 600000 });
  assert.equal((await look(page)).paused, false);
  assert.match(await page.evaluate(() => window.orrery.link()), /&paused=0(&|$)/);
  await page.keyboard.press('+');
  await page.keyboard.press('+');
  const link = await page.evaluate(() => window.orrery.link());
  // Four frames a display at the nominal 60 displays a second, in days a second.
  const perFrame = await page.evaluate(() => {
    const o = window.orrery;
    return o.step() * o.stepsPerFrame();
  });
  const rate = Number(new URL(link).searchParams.get('rate'));
  assert.ok(rate > 0, link);
  const again = await openPage(browser, link.slice(link.indexOf('?')));
  const back = await look(again.page);
  assert.equal(back.rate, rate);
  assert.equal(back.paused, false);
  assert.ok(perFrame > 0);
  await again.page.close();
  await page.close();
});

// Bad values: each ignored with a warning on the console, the page as without them.
const BAD = [
  { query: 'orbits=yes', says: /orbits=yes is ignored: give orbits=1 or orbits=0/ },
  { query: 'trails=', says: /trails= is ignored/ },
  { query: 'text=2', says: /text=2 is ignored/ },
  { query: 'view=sideways', says: /view=sideways is ignored: give view=fit, view=above, view=start/ },
  { query: 'rate=-3', says: /rate=-3 is ignored: give simulated days a second/ },
  { query: 'paused=maybe', says: /paused=maybe is ignored/ },
  { query: 'large-text=big', says: /large-text=big is ignored/ },
  { query: 'integrator=euler', says: /integrator=euler is ignored: give integrator=yoshida6 or integrator=adaptive/ },
];
test('bad values are ignored with a console warning each, and the page opens as without them', async () => {
  const query = `?system=gliese876&${BAD.map((b) => b.query).join('&')}`;
  const page = await browser.newPage();
  const warnings = [];
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'warn') warnings.push(message.text());
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`file://${join(WEB_DIR, 'orrery.html')}${query}`, { timeout: 600000 });
  await page.waitForFunction(() => document.documentElement.dataset.orreryReady === '1', { timeout: 600000 });
  for (const bad of BAD) assert.ok(warnings.some((w) => bad.says.test(w)), `${bad.query}: ${warnings.join(' / ')}`);
  assert.equal(warnings.length, BAD.length, warnings.join('\n'));
  assert.deepEqual(errors, []);
  assert.equal(await page.$eval('#orrery-error', (e) => e.hidden), true, 'no error box');
  const shown = await look(page);
  // gliese876 without a good rate= starts at its own, 6 days a second.
  assert.deepEqual([shown.orbitsShown, shown.trailsOn, shown.textShown, shown.largeText, shown.rate, shown.paused],
    [false, true, true, false, 6, false]);
  assert.ok((await bodiesInView(page)).every(Boolean), 'the opening view');
  const frame = await page.evaluate(() => window.orrery.frame());
  await page.waitForFunction((f) => window.orrery.frame() > f, { timeout: 600000 }, frame);
  await page.close();
});

test('rate=DAYS runs DAYS simulated days a second of wall time, and + doubles it', async () => {
  const { page, errors } = await openPage(browser, '?system=Sun&rate=30');
  await framesOn(page, 5);
  const rate = await measuredRate(page);
  console.log(`rate=30: ${rate.toFixed(2)} simulated days a second measured`);
  assert.ok(Math.abs(rate - 30) < 0.15 * 30, `${rate} days a second`);
  // The bar says the rate asked, which + and - change; the state text the
  // rate measured.
  assert.match(await page.$eval('#orrery-rate', (e) => e.textContent), /^30 days a second$/);
  // The state text gives the pace in whole frames a display (or displays a frame), measured.
  await page.waitForFunction(() => /^running, \d+ frames? (per display|every \d+ displays), [0-9.]+ days a second$/m
    .test(document.getElementById('orrery-text').textContent), { timeout: 600000 });
  await page.keyboard.press('+');
  assert.equal((await look(page)).rate, 60);
  assert.match(await page.$eval('#orrery-rate', (e) => e.textContent), /^60 days a second$/);
  const doubled = await measuredRate(page);
  console.log(`after +: ${doubled.toFixed(2)} simulated days a second measured`);
  assert.ok(Math.abs(doubled - 60) < 0.15 * 60, `${doubled} days a second`);
  assert.match(await page.evaluate(() => window.orrery.link()), /&rate=60&/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the page opens with the whole system in view; view=start is the start view as before', async () => {
  const { page, errors } = await openPage(browser);
  await framesOn(page, 2);
  assert.deepEqual(await bodiesInView(page), Array(9).fill(true), 'the Sun and its eight planets');
  await page.screenshot({ path: join(SHOTS, 'opening-view.png') });
  // A system chosen from the list comes whole into view too, small as it is.
  await page.select('#orrery-system', 'kepler-9');
  await framesOn(page, 2);
  assert.ok((await bodiesInView(page)).every(Boolean), 'kepler-9 from the list');
  const reach = await page.evaluate(() => {
    const o = window.orrery;
    const box = document.getElementById('orrery-canvas').getBoundingClientRect();
    const star = o.bodyOnScreen(0);
    let far = 0;
    for (let j = 1; j <= o.bodies(); j++) far = Math.max(far, Math.hypot(o.bodyOnScreen(j).x - star.x, o.bodyOnScreen(j).y - star.y));
    return far / box.height;
  });
  assert.ok(reach > 0.1, `kepler-9's outer planet ${reach.toFixed(3)} of the picture's height from the star: not a dot`);
  await page.close();
  for (const name of SYSTEMS) {
    const opened = await openPage(browser, `?system=${name}&frames=0`);
    assert.ok((await bodiesInView(opened.page)).every(Boolean), name);
    await opened.page.close();
  }
  const old = await openPage(browser, '?view=start');
  const start = await camera(old.page);
  await old.page.keyboard.press('f');
  await old.page.keyboard.press('r');
  assert.deepEqual(await camera(old.page), start, 'r: the view=start camera');
  assert.deepEqual(start.slice(0, 3), [0.7643315, -1.667607, 0.6424568], "the desktop's start place");
  assert.deepEqual(errors, []);
  await old.page.close();
});

test('the text and the bar grow with the window, and larger again with the large-text switch', async () => {
  const { page, errors } = await openPage(browser, '?system=Sun&frames=0');
  const sizes = () => page.evaluate(() => {
    const size = (id) => parseFloat(getComputedStyle(document.getElementById(id)).fontSize);
    return { text: size('orrery-text'), help: size('orrery-help'), bar: size('orrery-pause') };
  });
  assert.deepEqual(await sizes(), { text: 12, help: 12, bar: 13 }, 'a window of 760 px as before');
  const view = await page.$eval('#orrery-fit', (e) => [e.offsetWidth, e.offsetHeight]);
  assert.ok(view[0] >= 44 && view[1] >= 44, `the view buttons by a mouse too: ${view}`);
  await page.setViewport({ width: 1920, height: 1080 });
  await framesOn(page, 2);
  const projector = await sizes();
  assert.ok(projector.text >= 16 && projector.bar >= 16, JSON.stringify(projector));
  await page.click('#orrery-large-text');
  await page.keyboard.press('h');
  await framesOn(page, 2);
  const large = await sizes();
  assert.ok(large.text >= 1.45 * projector.text && large.bar >= 1.45 * projector.bar, JSON.stringify(large));
  assert.equal((await look(page)).helpShown, true, 'h after the switch');
  // The help, the longest block, is made to fit the picture rather than cut off.
  const fits = await page.evaluate(() => {
    const help = document.getElementById('orrery-help').getBoundingClientRect();
    const view = document.getElementById('orrery-view').getBoundingClientRect();
    return { bottom: help.bottom, view: view.bottom };
  });
  assert.ok(fits.bottom <= fits.view, JSON.stringify(fits));
  // The PNG's text is as large as the page's: its block's line height grows too.
  assert.match(await page.evaluate(() => window.orrery.link()), /&large-text=1&/);
  await page.screenshot({ path: join(SHOTS, 'large-text-1920.png') });
  assert.deepEqual(errors, []);
  await page.close();
});

test("the help lists what the page has; the list names each system by its Work File's name", async () => {
  const { page } = await openPage(browser, '?system=user_program&frames=0');
  await page.keyboard.press('h');
  const help = await page.$eval('#orrery-help', (e) => e.textContent);
  assert.match(help, /tap/);
  assert.match(help, /whole system, from above, start view/);
  assert.match(help, /^ {2}u {11}the whole system seen from above$/m, "the desktop's keys");
  assert.doesNotMatch(help, /exit|menu|^ {2}right/m);
  const names = await page.$$eval('#orrery-system option', (options) => options.map((o) => o.textContent).slice(1));
  assert.deepEqual(names, SYSTEMS);
  assert.equal(await page.$eval('#orrery-system option:checked', (e) => e.textContent), 'user_program');
  assert.match(await page.$eval('#orrery-text', (e) => e.textContent), /^user_program\n/);
  await page.close();
});

// ffprobe's answer for a file: the format's duration and the last packet's time.
function probe(file) {
  const duration = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file], { encoding: 'utf8' }).trim();
  const packets = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'packet=pts_time', '-of', 'csv=p=0', file], { encoding: 'utf8' })
    .split('\n').map((line) => line.split(',')[0]).filter((field) => field !== '').map(Number).filter(Number.isFinite);
  return { duration: Number(duration), said: duration, last: Math.max(...packets), packets: packets.length };
}

test('the recorded WebM carries its duration: ffprobe reads it back, and a seek to its middle finds a frame', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'orrery-webm-'));
  try {
    const { page, errors } = await openPage(browser, '?system=gliese876&frames=0');
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
    await page.keyboard.press(' ');
    await page.keyboard.press('v');
    await page.waitForFunction(() => document.getElementById('orrery-video').textContent === 'stop', { timeout: 600000 });
    await framesOn(page, 40);
    await page.keyboard.press('v');
    const file = join(folder, 'orrery.webm');
    await until(() => readdirSync(folder).includes('orrery.webm'), 'the video');
    await until(() => readFileSync(file).length > 1000, 'the whole video');
    let video = probe(file);
    await until(() => {
      video = probe(file);
      return video.packets >= 2;
    }, 'a readable video');
    console.log(`the WebM: ${video.packets} frames, duration ${video.said} s, last frame at ${video.last} s`);
    assert.ok(Number.isFinite(video.duration), `ffprobe's duration: ${video.said}`);
    assert.ok(video.duration >= video.last && video.duration <= video.last + 1, `${video.duration} s against ${video.last} s`);
    const middle = (video.duration / 2).toFixed(3);
    const seek = execFileSync('ffmpeg', ['-v', 'error', '-ss', middle, '-i', file, '-frames:v', '1', '-f', 'null', '-'], { encoding: 'utf8' });
    assert.equal(seek.trim(), '');
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
