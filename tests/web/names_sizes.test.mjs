// The names and the sizes on the page as a person uses them, in Debian's
// Chromium, headless: the Solar System from above shows its names apart, a
// name left out in a crowd comes back as the wheel brings the camera closer,
// z draws the planets at the window's enlarged radius and says so, and
// sizes=1 opens so and its link keeps it. Every wait is for frames drawn.
// Pictures go to build-web/screenshots.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { WEB_DIR, framesOn, launchBrowser, openPage, requireBuilt } from './support.mjs';

requireBuilt();
const SHOTS = join(WEB_DIR, 'screenshots');
mkdirSync(SHOTS, { recursive: true });
let browser;

before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const names = (page) => page.evaluate(() => window.orrery.names());
const meet = (a, b) => a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;

// The text blocks shown, in CSS pixels from the canvas's top left.
const panels = (page) => page.evaluate(() => {
  const frame = document.getElementById('orrery-canvas').getBoundingClientRect();
  return ['orrery-text', 'orrery-help', 'orrery-panel']
    .map((id) => document.getElementById(id))
    .filter((e) => !e.hidden)
    .map((e) => e.getBoundingClientRect())
    .map((r) => ({ left: r.left - frame.left, top: r.top - frame.top, width: r.width, height: r.height }));
});

test('the Solar System from above: its names apart and clear of the text; one left out comes back closer', async () => {
  const { page, errors } = await openPage(browser, '?view=above&paused=1');
  await framesOn(page, 2);
  const shown = await names(page);
  const bodies = await page.evaluate(() => window.orrery.bodies());
  assert.ok(shown.length >= 3, JSON.stringify(shown));
  for (let a = 0; a < shown.length; a++) {
    for (let b = a + 1; b < shown.length; b++) {
      assert.ok(!meet(shown[a], shown[b]), `${shown[a].label} and ${shown[b].label} meet`);
    }
    for (const box of await panels(page)) assert.ok(!meet(shown[a], box), `${shown[a].label} under a text block`);
  }
  // From above, all of it in view: the inner planets crowd round the Sun and some give way.
  const left = [];
  for (let j = 0; j <= bodies; j++) {
    if (!shown.some((n) => n.body === j)) left.push(j);
  }
  assert.ok(left.length > 0, `every name placed: ${shown.map((n) => n.label).join(', ')}`);
  assert.ok(shown.some((n) => n.body === 0), 'the star is named first');
  await page.screenshot({ path: join(SHOTS, 'names-from-above.png') });

  // The wheel over the picture flies toward the star, until the first left out is named.
  const lost = Math.min(...left.filter((j) => j > 0));
  const view = await page.$('#orrery-canvas');
  const box = await view.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  let back = false;
  for (let turn = 0; turn < 60 && !back; turn++) {
    await page.mouse.wheel({ deltaY: -240 });
    await framesOn(page, 2);
    const now = await names(page);
    back = now.some((n) => n.body === lost);
    for (let a = 0; a < now.length; a++) {
      for (let b = a + 1; b < now.length; b++) assert.ok(!meet(now[a], now[b]), `${now[a].label} and ${now[b].label} meet`);
    }
  }
  assert.ok(back, `body ${lost}'s name back after the wheel`);
  await page.screenshot({ path: join(SHOTS, 'names-closer.png') });
  assert.deepEqual(errors, []);
  await page.close();
});

test('z draws the planets at the enlarged radius and says so; sizes=1 opens so and its link keeps it', async () => {
  const { page, errors } = await openPage(browser, '?view=above&paused=1');
  await framesOn(page, 2);
  const bodies = await page.evaluate(() => window.orrery.bodies());
  const own = await page.evaluate((n) => Array.from({ length: n }, (_, i) => window.orrery.drawnRadius(i + 1)), bodies);
  const radii = await page.evaluate((n) => Array.from({ length: n }, (_, i) => window.orrery.enlargedRadius(i + 1)), bodies);
  assert.equal((await page.evaluate(() => window.orrery.look())).sizesEnlarged, false);
  assert.ok(!(await page.$eval('#orrery-text', (e) => e.textContent)).includes('sizes enlarged'));
  await page.mouse.click(5, 300);
  await page.keyboard.press('z');
  await framesOn(page, 2);
  assert.equal((await page.evaluate(() => window.orrery.look())).sizesEnlarged, true);
  const drawn = await page.evaluate((n) => Array.from({ length: n }, (_, i) => window.orrery.drawnRadius(i + 1)), bodies);
  const rule = await page.evaluate((n) => Array.from({ length: n }, (_, i) => window.orrery.enlargedRadius(i + 1)), bodies);
  // The camera has not moved: the rule's radius as drawn, larger than each planet's own from this far.
  assert.deepEqual(drawn, rule);
  assert.deepEqual(rule, radii, 'the rule does not hang on the switch');
  for (let j = 0; j < bodies; j++) assert.ok(drawn[j] > own[j], `planet ${j + 1}: ${drawn[j]} against its own ${own[j]}`);
  // At least 0.01 radian from the eye, never more than half the way to the star.
  const geometry = await page.evaluate(() => ({ eye: window.orrery.eye().position, state: Array.from(window.orrery.state()) }));
  for (let j = 1; j <= bodies; j++) {
    const p = geometry.state.slice(3 * j - 2, 3 * j + 1);
    const fromEye = Math.hypot(p[0] - geometry.eye[0], p[1] - geometry.eye[1], p[2] - geometry.eye[2]);
    const expected = Math.max(own[j - 1], Math.min(0.01 * fromEye, 0.5 * Math.hypot(...p)));
    assert.ok(Math.abs(drawn[j - 1] - expected) <= 1e-12 * expected, `planet ${j}: ${drawn[j - 1]} against ${expected}`);
  }
  await page.waitForFunction(() => document.getElementById('orrery-text').textContent.includes('sizes enlarged'), { timeout: 600000 });
  await page.screenshot({ path: join(SHOTS, 'sizes-enlarged.png') });
  const link = await page.evaluate(() => window.orrery.link());
  assert.match(link, /[?&]sizes=1(&|$)/);
  await page.keyboard.press('z');
  await framesOn(page, 2);
  assert.deepEqual(await page.evaluate((n) => Array.from({ length: n }, (_, i) => window.orrery.drawnRadius(i + 1)), bodies), own);
  assert.doesNotMatch(await page.evaluate(() => window.orrery.link()), /sizes=/, 'off: not in the link');

  const again = await openPage(browser, link.slice(link.indexOf('?')));
  await framesOn(again.page, 2);
  assert.equal((await again.page.evaluate(() => window.orrery.look())).sizesEnlarged, true);
  assert.match(await again.page.evaluate(() => window.orrery.link()), /[?&]sizes=1(&|$)/);
  assert.ok((await again.page.evaluate(() => window.orrery.drawnRadius(1))) > own[0]);
  assert.deepEqual([...errors, ...again.errors], []);
  await again.page.close();
  await page.close();
});

test('a bad sizes= is ignored with a warning; the help lists z', async () => {
  const page = await browser.newPage();
  const warnings = [];
  page.on('console', (message) => { if (message.type() === 'warn') warnings.push(message.text()); });
  await page.goto(`file://${join(WEB_DIR, 'orrery.html')}?system=gliese876&sizes=big`, { timeout: 600000 });
  await page.waitForFunction(() => document.documentElement.dataset.orreryReady === '1', { timeout: 600000 });
  assert.ok(warnings.some((w) => /sizes=big is ignored: give sizes=1 or sizes=0/.test(w)), warnings.join(' / '));
  assert.equal((await page.evaluate(() => window.orrery.look())).sizesEnlarged, false);
  await page.mouse.click(5, 300);
  await page.keyboard.press('h');
  await framesOn(page, 2);
  assert.match(await page.$eval('#orrery-help', (e) => e.textContent), /\n {2}z {11}bodies enlarged from far away, or true\n/);
  await page.close();
});
