// The page's view from a body, in Debian's Chromium, headless, as a person
// uses it: an address that stands on the Earth and looks at Mars, the keys
// y and / through the desktop's order, the two lists, the keys and buttons
// that end the standing, the link; the direction looked in against
// orrery-batch's positions, the trails as seen from the Earth, and Mars
// going backward between its 2020 stationary points, the dates of DE405
// (2020-09-09 22:15 and 2020-11-14 00:36 TDB, as tests/test_view_from.cpp
// reads them from DE405 itself). And the slow systems' starting rates.
// Every wait is for a condition (frames drawn, wall time passed for a
// rate), never a fixed sleep. Pictures go to build-web/screenshots.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { WEB_DIR, batchStates, framesOn, launchBrowser, look, measuredRate, openPage, requireBuilt, screenshotFolder } from './support.mjs';

requireBuilt();
const SHOTS = screenshotFolder();
// The Solar System's time unit (1/k, Gauss's constant) in days.
const SUN_DAYS_PER_UNIT = 1 / 0.01720209895;
const EARTH = 3;
const MARS = 4;
let browser;

before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const eye = (page) => page.evaluate(() => window.orrery.eye());
const sub = (a, b) => a.map((v, i) => v - b[i]);
const unit = (a) => a.map((v) => v / Math.hypot(...a));
const angle = (a, b) => {
  const u = unit(a);
  const v = unit(b);
  return Math.atan2(Math.hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]),
    u[0] * v[0] + u[1] * v[1] + u[2] * v[2]);
};
const position = (state, j) => (j === 0 ? [0, 0, 0] : [state[3 * j - 2], state[3 * j - 1], state[3 * j]]);

test('?from=Earth&toward=Mars opens on the Earth looking at Mars, in the direction orrery-batch gives, and its link brings it back', async () => {
  const { page, errors } = await openPage(browser, '?system=Sun&from=earth&toward=MARS&frames=40');
  await framesOn(page, 2);
  const seen = await eye(page);
  assert.deepEqual([seen.standingBody, seen.lookedAtBody], [EARTH, MARS], 'names in any case');
  const batch = batchStates(['Sun', '80', '--every', '1']);
  // At frames 40, 60 and 80: the eye on the Earth, looking along the Earth->Mars direction of orrery-batch.
  for (const frame of [40, 60, 80]) {
    if (frame > 40) await page.evaluate((n) => window.orrery.advance(n), 20);
    const at = await eye(page);
    const state = batch[frame];
    const towards = sub(position(state, MARS), position(state, EARTH));
    const off = angle(at.forward, towards);
    console.log(`frame ${frame}: the page looks ${off.toExponential(2)} rad from orrery-batch's Earth->Mars`);
    assert.ok(off < 1e-9, `frame ${frame}: ${off} rad`);
    assert.ok(angle(at.position, position(state, EARTH)) < 1e-12 && Math.abs(Math.hypot(...at.position) / Math.hypot(...position(state, EARTH)) - 1) < 1e-12);
    // The state text says it, with the longitude and latitude of that direction.
    const text = await page.$eval('#orrery-text', (e) => e.textContent);
    assert.match(text, /^standing on Earth, looking at Mars$/m);
    const said = text.match(/^ {2}Mars at longitude ([0-9.]+), latitude (-?[0-9.]+) degrees, /m);
    assert.ok(said, text);
    const longitude = ((Math.atan2(towards[1], towards[0]) * 180) / Math.PI + 360) % 360;
    const latitude = (Math.asin(towards[2] / Math.hypot(...towards)) * 180) / Math.PI;
    assert.ok(Math.abs(Number(said[1]) - longitude) <= 0.0051 && Math.abs(Number(said[2]) - latitude) <= 0.0051, `${said[0]} / ${longitude} ${latitude}`);
  }
  // Mars in the middle of the picture; the Earth not drawn, nor named.
  const box = await page.$eval('#orrery-canvas', (e) => e.getBoundingClientRect().toJSON());
  const mars = await page.evaluate((j) => window.orrery.bodyOnScreen(j), MARS);
  assert.ok(Math.abs(mars.x - box.width / 2) < 1 && Math.abs(mars.y - box.height / 2) < 1, JSON.stringify(mars));
  assert.equal(await page.evaluate((j) => window.orrery.bodyOnScreen(j), EARTH), null, 'the eye is inside the Earth');
  await page.screenshot({ path: join(SHOTS, 'from-earth-toward-mars.png') });
  // The centre of the picture is Mars's colour, not the black sky.
  const centre = await page.evaluate(() => {
    const canvas = document.getElementById('orrery-canvas');
    const gl = canvas.getContext('webgl2') || canvas.getContext('webgl');
    const pixel = new Uint8Array(4);
    gl.readPixels(Math.floor(canvas.width / 2), Math.floor(canvas.height / 2), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    return Array.from(pixel);
  });
  assert.ok(centre[0] > 40 && centre[0] > centre[2], `Mars's reddish pixel at the centre: ${centre}`);

  // The link: from= and toward= by name, and the same view again.
  const link = await page.evaluate(() => window.orrery.link());
  assert.match(link, /[?&]from=Earth&toward=Mars(&|$)/);
  const before = await eye(page);
  const again = await openPage(browser, link.slice(link.indexOf('?')));
  await framesOn(again.page, 2);
  const back = await eye(again.page);
  assert.deepEqual([back.standingBody, back.lookedAtBody], [EARTH, MARS]);
  assert.ok(angle(back.forward, before.forward) < 1e-12, 'looking the same way');
  assert.deepEqual(back.position, before.position, 'on the same Earth, at the same frame');
  assert.deepEqual([...errors, ...again.errors], []);
  await again.page.close();
  await page.close();
});

test('the trails are drawn as seen from the Earth: each point in the direction the body had from it then, the Sun\'s too', async () => {
  const { page, errors } = await openPage(browser, '?system=Sun&from=3&toward=4&frames=30');
  await framesOn(page, 2);
  const batch = batchStates(['Sun', '30', '--every', '1']);
  const now = position(batch[30], EARTH);
  for (const j of [0, 1, MARS, 5]) {
    const points = await page.evaluate((k) => window.orrery.trailPoints(k), j);
    assert.equal(points.length, 3 * 29, `body ${j}: rows 1 to 29`); // row 0, the start, is not drawn
    let worst = 0;
    for (let r = 1; r < 30; r++) {
      const drawn = sub(points.slice(3 * (r - 1), 3 * r), now);
      worst = Math.max(worst, angle(drawn, sub(position(batch[r], j), position(batch[r], EARTH))));
    }
    assert.ok(worst < 1e-6, `body ${j}: a point ${worst} rad off the direction it had`); // the trails are single precision
  }
  assert.deepEqual(await page.evaluate((k) => window.orrery.trailPoints(k), EARTH), [], "the eye's own trail is not drawn");
  // Standing nowhere: the trails where the bodies were, the Sun's none.
  await page.keyboard.press('u');
  await framesOn(page, 2);
  const plain = await page.evaluate((k) => window.orrery.trailPoints(k), MARS);
  assert.ok(angle(plain.slice(0, 3), position(batch[1], MARS)) < 1e-6);
  assert.deepEqual(await page.evaluate(() => window.orrery.trailPoints(0)), []);
  assert.deepEqual(errors, []);
  await page.close();
});

test('y and / step as on the desktop; the lists stand and look and give the focus back; r, f, u and the view buttons end the standing', async () => {
  const { page, errors } = await openPage(browser, '?system=Sun&frames=0');
  const pressed = async (key) => {
    await page.keyboard.press(key);
    const shown = await look(page);
    return [shown.standingBody, shown.lookedAtBody];
  };
  // y: each body from the first, then none; looking at the star.
  for (let j = 1; j <= 8; j++) assert.deepEqual(await pressed('y'), [j, 0]);
  assert.deepEqual(await pressed('y'), [0, 0]);
  for (let j = 1; j <= EARTH; j++) await pressed('y');
  // /: each body but the Earth, then a free look, then the star.
  const order = [1, 2, 4, 5, 6, 7, 8, -1, 0];
  for (const toward of order) assert.deepEqual(await pressed('/'), [EARTH, toward]);
  // y onto the body looked at: one does not look at the body one stands on.
  for (const toward of [1, 2, MARS]) assert.deepEqual(await pressed('/'), [EARTH, toward]);
  assert.deepEqual(await pressed('y'), [MARS, 5]);
  assert.deepEqual(await pressed('/'), [MARS, 6]);

  // The lists: as large as the view buttons; a choice, and the keys go on.
  for (const id of ['orrery-stand-on', 'orrery-look-at']) {
    const size = await page.$eval(`#${id}`, (e) => [e.offsetWidth, e.offsetHeight]);
    assert.ok(size[0] >= 44 && size[1] >= 44, `${id}: ${size}`);
  }
  await page.select('#orrery-stand-on', String(EARTH));
  assert.equal(await page.evaluate(() => document.activeElement.id), '', 'the list gives the focus back');
  assert.equal((await look(page)).standingBody, EARTH);
  assert.equal(await page.$eval(`#orrery-look-at option[value="${EARTH}"]`, (e) => e.disabled), true, 'not the body stood on');
  await page.select('#orrery-look-at', String(MARS));
  assert.deepEqual((await look(page)).lookedAtBody, MARS);
  assert.equal(await page.evaluate(() => document.activeElement.id), '');
  assert.deepEqual(await pressed('/'), [EARTH, 5], '/ after the list');
  await page.select('#orrery-look-at', String(MARS));
  await framesOn(page, 2);
  const mars = await page.evaluate((j) => window.orrery.bodyOnScreen(j), MARS);
  const box = await page.$eval('#orrery-canvas', (e) => e.getBoundingClientRect().toJSON());
  assert.ok(Math.hypot(mars.x - box.width / 2, mars.y - box.height / 2) < 1, 'Mars in the middle');
  assert.equal(await page.$eval('#orrery-stand-on option:checked', (e) => e.textContent), 'Earth');
  assert.equal(await page.$eval('#orrery-look-at option:checked', (e) => e.textContent), 'Mars');
  // A free look keeps the standing and the camera's own turns.
  await page.select('#orrery-look-at', '-1');
  assert.match(await page.$eval('#orrery-text', (e) => e.textContent), /^standing on Earth, looking freely$/m);

  // r, f, u and the buttons end it; the help has the keys.
  for (const end of ['r', 'f', 'u', '#orrery-fit', '#orrery-above', '#orrery-start-view']) {
    await page.select('#orrery-stand-on', String(EARTH));
    if (end.startsWith('#')) await page.click(end);
    else await page.keyboard.press(end);
    assert.equal((await look(page)).standingBody, 0, end);
    assert.equal(await page.$eval('#orrery-stand-on', (e) => e.value), '0', `${end}: the list says so`);
    assert.doesNotMatch(await page.$eval('#orrery-text', (e) => e.textContent), /standing on/);
  }
  await page.keyboard.press('h');
  const help = await page.$eval('#orrery-help', (e) => e.textContent);
  assert.match(help, /^ {2}y {11}stand on the next body \(then none\)$/m);
  assert.match(help, /^ {2}\/ {11}look at the next body \(then look freely\)$/m);
  assert.match(help, /stand on, look at/);
  // Another date: still on the Earth, looking at Mars, as on the desktop.
  await page.select('#orrery-stand-on', String(EARTH));
  await page.select('#orrery-look-at', String(MARS));
  await page.$eval('#orrery-date', (e) => { e.value = '2004-06-08'; });
  await page.focus('#orrery-date');
  await page.keyboard.press('Enter');
  await framesOn(page, 2);
  assert.equal((await look(page)).source.date, '2004-06-08');
  assert.deepEqual([(await look(page)).standingBody, (await look(page)).lookedAtBody], [EARTH, MARS]);
  const there = await page.evaluate((j) => window.orrery.bodyOnScreen(j), MARS);
  assert.ok(Math.hypot(there.x - box.width / 2, there.y - box.height / 2) < 1, 'Mars in the middle on the new date');
  // Another system fills the lists with its bodies; one without a body of
  // that number ends the standing.
  await page.select('#orrery-system', 'kepler-9');
  await framesOn(page, 2);
  const names = await page.$$eval('#orrery-stand-on option', (options) => options.map((o) => o.textContent));
  assert.equal(names.length, 1 + (await page.evaluate(() => window.orrery.bodies())));
  assert.deepEqual([(await look(page)).standingBody, (await look(page)).lookedAtBody], [3, 0], "kepler-9's third body, and its star");
  await page.select('#orrery-system', 'HD106315');
  await framesOn(page, 2);
  assert.equal((await look(page)).standingBody, 0, 'HD106315 has no third body');
  assert.equal(await page.$eval('#orrery-stand-on', (e) => e.value), '0');
  assert.deepEqual(errors, []);
  await page.close();
});

test('from= and toward= the page cannot take are ignored with one warning each', async () => {
  const cases = [
    { query: 'from=Pluto', says: /from=Pluto is ignored: no body of that name or number/, stand: [0, 0] },
    { query: 'from=Sun', says: /from=Sun is ignored: the eye stands on a body, not on the star/, stand: [0, 0] },
    { query: 'from=9', says: /from=9 is ignored/, stand: [0, 0] },
    { query: 'toward=Mars', says: /toward=Mars is ignored: it goes with from=BODY/, stand: [0, 0] },
    { query: 'from=Earth&toward=earth', says: /toward=earth is ignored: that is the body stood on/, stand: [EARTH, 0] },
    { query: 'from=Earth&toward=Vulcan', says: /toward=Vulcan is ignored: no body/, stand: [EARTH, 0] },
  ];
  for (const c of cases) {
    const page = await browser.newPage();
    const warnings = [];
    page.on('console', (message) => { if (message.type() === 'warn') warnings.push(message.text()); });
    await page.goto(`file://${join(WEB_DIR, 'orrery.html')}?system=Sun&${c.query}`, { timeout: 600000 });
    await page.waitForFunction(() => document.documentElement.dataset.orreryReady === '1', { timeout: 600000 });
    assert.equal(warnings.length, 1, `${c.query}: ${warnings.join(' / ')}`);
    assert.match(warnings[0], c.says);
    const shown = await look(page);
    assert.deepEqual([shown.standingBody, shown.lookedAtBody], c.stand, c.query);
    await page.close();
  }
});

// The turns of a sampled longitude (a change of sign of its steps), each
// refined by the parabola through three equally spaced samples.
function turns(t, longitude) {
  const found = [];
  for (let k = 1; k + 1 < t.length; k++) {
    const a = longitude[k] - longitude[k - 1];
    const b = longitude[k + 1] - longitude[k];
    if (a > 0 === b > 0) continue;
    found.push(t[k] + ((t[k] - t[k - 1]) * (a + b)) / (2 * (a - b)));
  }
  return found;
}

test('from the Earth, Mars goes backward between its stationary points of 2020, on the dates of DE405', async () => {
  const { page, errors } = await openPage(browser, '?system=Sun&frames=0');
  // The Solar System on 2020-07-01 through the date field, then y y y and / / / as on the desktop.
  await page.$eval('#orrery-date', (e) => { e.value = '2020-07-01'; });
  await page.focus('#orrery-date');
  await page.keyboard.press('Enter');
  assert.equal((await look(page)).source.date, '2020-07-01');
  assert.equal((await look(page)).paused, true, 'frames=0 leaves it paused: the frames are the test\'s');
  for (const key of ['y', 'y', 'y', '/', '/', '/']) await page.keyboard.press(key);
  assert.deepEqual([(await look(page)).standingBody, (await look(page)).lookedAtBody], [EARTH, MARS]);
  const JD_START = 2459031.5; // 2020-07-01 00:00
  const JD_END = 2459245.5; // 2021-01-31
  const sampled = await page.evaluate((daysPerUnit, span) => {
    const o = window.orrery;
    const t0 = o.state()[0];
    const t = [];
    const longitude = [];
    o.advance(0); // drawn once: the camera on the Earth since the keys
    while ((o.state()[0] - t0) * daysPerUnit < span) {
      const forward = o.eye().forward;
      let l = (Math.atan2(forward[1], forward[0]) * 180) / Math.PI;
      if (longitude.length > 0) l += 360 * Math.round((longitude[longitude.length - 1] - l) / 360);
      t.push((o.state()[0] - t0) * daysPerUnit);
      longitude.push(l);
      o.advance(1);
    }
    return { t, longitude };
  }, SUN_DAYS_PER_UNIT, JD_END - JD_START);
  const found = turns(sampled.t, sampled.longitude).map((d) => JD_START + d);
  const stops = sampled.longitude.filter((l, k) => k > 0 && k + 1 < sampled.t.length &&
    (l - sampled.longitude[k - 1] > 0) !== (sampled.longitude[k + 1] - l > 0));
  console.log(`Mars stops at longitudes ${stops.map((l) => (((l % 360) + 360) % 360).toFixed(2)).join(' and ')} degrees`);
  assert.equal(found.length, 2, `Mars turns twice: ${found}`);
  // DE405's stationary points (tests/test_view_from.cpp reads them from DE405).
  const reference = [2459102.4271, 2459167.525]; // 2020-09-09 22:15, 2020-11-14 00:36 TDB
  for (let k = 0; k < 2; k++) {
    console.log(`stationary ${k + 1}: DE405 JD ${reference[k]}, seen from the page's Earth JD ${found[k].toFixed(3)} (${(found[k] - reference[k]).toFixed(3)} days)`);
    assert.ok(Math.abs(found[k] - reference[k]) < 0.1, `${found[k]} against ${reference[k]}`);
  }
  // Backward between the two, forward before and after.
  for (let k = 1; k < sampled.t.length; k++) {
    const jd = JD_START + sampled.t[k];
    const step = sampled.longitude[k] - sampled.longitude[k - 1];
    if (jd < found[0] - 0.5 || (jd > found[1] + 0.5)) assert.ok(step > 0, `forward on JD ${jd}`);
    if (jd > found[0] + 0.5 && jd < found[1] - 0.5) assert.ok(step < 0, `backward on JD ${jd}`);
  }
  await page.keyboard.press('t');
  await page.keyboard.press('t');
  await framesOn(page, 2);
  await page.screenshot({ path: join(SHOTS, 'mars-loop-page.png') });
  assert.deepEqual(errors, []);
  await page.close();
  // The lesson's address (docs/web.md, README).
  const lesson = await openPage(browser, '?solar-system=2020-07-01&from=Earth&toward=Mars&rate=20');
  const shown = await look(lesson.page);
  assert.deepEqual([shown.standingBody, shown.lookedAtBody, shown.rate, shown.source.date], [EARTH, MARS, 20, '2020-07-01']);
  assert.match(await lesson.page.$eval('#orrery-text', (e) => e.textContent), /^standing on Earth, looking at Mars$/m);
  assert.deepEqual(lesson.errors, []);
  await lesson.page.close();
});


test('kepler-9 and gliese876 start at 2 and 6 days a second; rate= wins; the other systems start as before', async () => {
  for (const [name, rate, planet, period] of [['kepler-9', 2, 'b', 19.246], ['gliese876', 6, 'c', 30.1]]) {
    // Paused, the bar says the rate asked (running, the one measured).
    const still = await openPage(browser, `?system=${name}&paused=1`);
    assert.equal((await look(still.page)).rate, rate, name);
    assert.match(await still.page.$eval('#orrery-rate', (e) => e.textContent), new RegExp(`^${rate} days a second$`));
    await still.page.close();
    const { page, errors } = await openPage(browser, `?system=${name}`);
    await framesOn(page, 5);
    assert.equal((await look(page)).rate, rate, name);
    // Against the wall clock: as asked where the displays keep up; a display
    // makes up for at most a quarter of a second, so a loaded machine's
    // pace may fall short, but to less than a quarter of it only at less
    // than a display a second. A frame a display, as before, is 0.24 (kepler-9)
    // and 0.38 (gliese876) days a second at 60 displays a second.
    const measured = await measuredRate(page);
    console.log(`${name}: ${measured.toFixed(2)} simulated days a second measured (asked ${rate}: ${planet} round in ${(period / measured).toFixed(1)} s)`);
    assert.ok(measured < 1.15 * rate && measured > 0.25 * rate, `${name}: ${measured} days a second`);
    assert.deepEqual(errors, []);
    await page.close();
  }
  const asked = await openPage(browser, '?system=kepler-9&rate=5');
  assert.equal((await look(asked.page)).rate, 5, 'the address wins');
  await asked.page.close();
  const { page } = await openPage(browser, '?system=Sun');
  assert.equal((await look(page)).rate, null, 'the Sun as before');
  await page.select('#orrery-system', 'gliese876');
  assert.equal((await look(page)).rate, 6, 'chosen from the list');
  await page.select('#orrery-system', 'HD106315');
  assert.deepEqual([(await look(page)).rate, (await look(page)).framesPerDisplay], [null, 1], 'HD106315 as before');
  await page.select('#orrery-system', 'kepler-9');
  await page.keyboard.press('+');
  await page.select('#orrery-system', 'Sun');
  assert.equal((await look(page)).rate, 4, 'a rate the person asked for stays');
  await page.close();
});
