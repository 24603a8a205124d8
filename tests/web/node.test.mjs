// The page's simulation under node: the WebAssembly module the page carries,
// driven through the page's own wrapper (web/src/simulation.js), against
// orrery-batch. From the same State_Vector every frame is the desktop's to
// the bit; from the elements, the frame-0 state differs only where the C
// libraries' sin and cos differ in the last bit, which is measured and
// printed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openSimulation } from '../../web/src/simulation.js';
import { PLANETS_99, SYSTEMS, batchStates, compareStates, pageFiles, requireBuilt, wasmFactory } from './support.mjs';

requireBuilt();
const simulation = await openSimulation(wasmFactory(), await pageFiles());

test('every built-in system loads, with its Work File name and a state of 6N + 1 numbers', () => {
  for (const name of SYSTEMS) {
    const outcome = simulation.loadBuiltIn(name);
    assert.equal(outcome.ok, true, `${name}: ${outcome.message}`);
    assert.equal(simulation.systemName(), name);
    assert.equal(simulation.state().length, 6 * simulation.bodies() + 1);
  }
});

// The frames after N from orrery-batch's own frame-0 state: bit for bit.
const FRAMES = { HD106315: 400, 'kepler-9': 400, gliese876: 400, Sun: 400, unstable: 400, user_program: 400 };
for (const name of [...SYSTEMS, 'planets99']) {
  test(`${name}: from orrery-batch's frame-0 state, frames equal orrery-batch's to the bit`, () => {
    const frames = FRAMES[name] ?? 40;
    const every = Math.max(1, frames / 4);
    const file = name === 'planets99' ? PLANETS_99 : name;
    const batch = batchStates([file, String(frames), '--every', String(every)]);
    const outcome = name === 'planets99' ? simulation.loadWorkFile('planets99.txt', readFileSync(PLANETS_99)) : simulation.loadBuiltIn(name);
    assert.equal(outcome.ok, true, outcome.message);
    const masses = Array.from({ length: simulation.bodies() + 1 }, (_, j) => simulation.mass(j));
    const loaded = simulation.fromState(masses, batch[0], simulation.stepSize(), simulation.stepsPerFrame());
    assert.equal(loaded.ok, true, loaded.message);
    assert.deepEqual(compareStates(simulation.state(), batch[0]).differing, 0, 'the start is the one given');
    let done = 0;
    for (const frame of Object.keys(batch).map(Number).sort((a, b) => a - b)) {
      if (frame === 0) continue;
      simulation.advance(frame - done);
      done = frame;
      const { differing, worst } = compareStates(simulation.state(), batch[frame]);
      assert.equal(differing, 0, `frame ${frame}: ${differing} numbers differ, by up to ${worst} ulps`);
    }
    assert.equal(simulation.frame(), frames);
  });
}

// One planet, 200000 steps a frame: every frame takes many parts of half a
// millisecond (a step costs far more than 2.5 ns).
const LONG_FRAMES = `number of planets= 1
step= 0.0001
steps per frame= 200000
star mass= 1.0
bodies=
1e-3 1.0 0.05 3 40 20 10 0.03
period= 365
frames= 1000
`;

test('frames made in parts within a budget are whole frames to the bit, forward, backward and finished whole', () => {
  const folder = mkdtempSync(join(tmpdir(), 'orrery-parts-'));
  try {
    const file = join(folder, 'long.txt');
    writeFileSync(file, LONG_FRAMES);
    const batch = batchStates([file, '3', '--every', '1']);
    assert.equal(simulation.loadWorkFile('long.txt', LONG_FRAMES).ok, true);
    const masses = [simulation.mass(0), simulation.mass(1)];
    assert.equal(simulation.fromState(masses, batch[0], simulation.stepSize(), simulation.stepsPerFrame()).ok, true);
    let made = 0;
    let calls = 0;
    while (made < 3) {
      const now = simulation.framesWithin(1, 3 - made, 0.5);
      calls += 1;
      if (now === 0) {
        assert.equal(simulation.frameOutlastsCall(), true, 'a call that made no frame ran out of its budget');
        assert.ok(simulation.partSteps() > 0 && simulation.partSteps() < 200000, `${simulation.partSteps()} steps`);
        assert.equal(simulation.frame(), made, 'the last finished frame is shown meanwhile');
      }
      made += now;
      const { differing, worst } = compareStates(simulation.state(), batch[simulation.frame()]);
      assert.equal(differing, 0, `frame ${simulation.frame()}: ${differing} numbers differ, by up to ${worst} ulps`);
    }
    assert.ok(calls > 3, `${calls} calls for 3 frames`);
    assert.equal(simulation.partSteps(), 0);

    // Backward past the start, in parts and whole.
    simulation.backToStart();
    while (simulation.framesWithin(-1, 1, 0.5) === 0) assert.equal(simulation.frame(), 0);
    assert.equal(simulation.frame(), -1);
    const inParts = simulation.state();
    simulation.backToStart();
    assert.equal(simulation.step(-1), 1);
    assert.equal(compareStates(inParts, simulation.state()).differing, 0, 'frame -1 in parts is frame -1 whole');

    // A frame left part way is finished by a whole-frame advance, the same bits.
    simulation.backToStart();
    assert.equal(simulation.framesWithin(1, 1, 0.5), 0);
    assert.ok(simulation.partSteps() > 0);
    assert.equal(simulation.advance(2), 2);
    assert.equal(compareStates(simulation.state(), batch[2]).differing, 0, 'frame 2');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
// The adaptive steps decide with + - * / alone: the page's are the desktop's
// to the bit, through the unstable planets' encounters and for 99 bodies.
for (const [name, frames] of [['unstable', 1600], ['planets99', 20]]) {
  test(`${name}: the adaptive steps from orrery-batch's frame-0 state are orrery-batch's to the bit`, () => {
    const file = name === 'planets99' ? PLANETS_99 : name;
    const batch = batchStates(['--integrator', 'adaptive', file, String(frames), '--every', String(frames / 4)]);
    const outcome = name === 'planets99' ? simulation.loadWorkFile('planets99.txt', readFileSync(PLANETS_99)) : simulation.loadBuiltIn(name);
    assert.equal(outcome.ok, true, outcome.message);
    const masses = Array.from({ length: simulation.bodies() + 1 }, (_, j) => simulation.mass(j));
    assert.equal(simulation.fromState(masses, batch[0], simulation.stepSize(), simulation.stepsPerFrame()).ok, true);
    assert.equal(simulation.integrator(), 'yoshida6');
    assert.equal(simulation.setIntegrator('rk4'), false);
    assert.equal(simulation.setIntegrator('adaptive'), true);
    assert.equal(simulation.integrator(), 'adaptive');
    let done = 0;
    for (const frame of Object.keys(batch).map(Number).sort((a, b) => a - b)) {
      if (frame === 0) continue;
      simulation.advance(frame - done);
      done = frame;
      const { differing, worst } = compareStates(simulation.state(), batch[frame]);
      assert.equal(differing, 0, `frame ${frame}: ${differing} numbers differ, by up to ${worst} ulps`);
    }
  });
}

test('frame 0 from the elements: the numbers that differ from orrery-batch, and by how many ulps', () => {
  const report = [];
  for (const name of [...SYSTEMS, 'planets99']) {
    const outcome = name === 'planets99' ? simulation.loadWorkFile('planets99.txt', readFileSync(PLANETS_99)) : simulation.loadBuiltIn(name);
    assert.equal(outcome.ok, true, outcome.message);
    const batch = batchStates([name === 'planets99' ? PLANETS_99 : name, '0'])[0];
    const { differing, worst, count } = compareStates(simulation.state(), batch);
    report.push(`${name.padEnd(13)} ${String(differing).padStart(3)} of ${String(count).padStart(3)} differ, at most ${worst} ulps`);
    // sin and cos differ by an ulp at most; the products and sums of the
    // conversion carry that to a few ulps, never further.
    assert.ok(worst <= 64, `${name}: ${worst} ulps`);
  }
  console.log(`frame 0 from the elements, the page against orrery-batch:\n  ${report.join('\n  ')}`);
});

test('the state text is %.17g a line, and reads back to the very numbers', () => {
  simulation.loadBuiltIn('gliese876');
  simulation.advance(3);
  const lines = simulation.stateText().trim().split('\n');
  const state = simulation.state();
  assert.equal(lines.length, state.length);
  lines.forEach((line, i) => assert.ok(Object.is(Number(line), state[i]), `line ${i}: ${line}`));
});

test('time goes backward over the recorded frames exactly, and before the start by reversed steps', () => {
  simulation.loadBuiltIn('kepler-9');
  const start = simulation.state();
  simulation.advance(5);
  const fifth = simulation.state();
  for (let k = 0; k < 5; k++) assert.equal(simulation.step(-1), 1);
  assert.equal(simulation.frame(), 0);
  assert.deepEqual(simulation.state(), start);
  assert.equal(simulation.step(-1), 1);
  assert.equal(simulation.frame(), -1);
  assert.notDeepEqual(simulation.state(), start);
  for (let k = 0; k < 6; k++) simulation.step(1);
  assert.equal(simulation.frame(), 5);
  assert.deepEqual(simulation.state(), fifth);
  simulation.backToStart();
  assert.equal(simulation.frame(), 0);
  assert.deepEqual(simulation.state(), start);
});

// With the adaptive steps, a frame before the start is made by adaptive
// steps backward, to the time the reversed fixed steps reach: one adaptive
// frame forward from it comes back to the start, to round-off.
test('time goes backward before the start by reversed adaptive steps', () => {
  simulation.loadBuiltIn('unstable');
  const fixedBack = (() => { simulation.step(-1); return simulation.state(); })();
  simulation.loadBuiltIn('unstable');
  assert.equal(simulation.setIntegrator('adaptive'), true);
  const start = simulation.state();
  assert.equal(simulation.step(-1), 1);
  assert.equal(simulation.frame(), -1);
  const back = simulation.state();
  assert.equal(back[0], fixedBack[0], 'the frame starts where the reversed fixed steps start it');
  assert.notDeepEqual(back, fixedBack, 'made by the adaptive steps, not the fixed ones');
  const masses = Array.from({ length: simulation.bodies() + 1 }, (_, j) => simulation.mass(j));
  assert.equal(simulation.fromState(masses, back, simulation.stepSize(), simulation.stepsPerFrame()).ok, true);
  simulation.setIntegrator('adaptive');
  simulation.advance(1);
  const again = simulation.state();
  let worst = 0;
  for (let k = 1; k < start.length; k++) worst = Math.max(worst, Math.abs(again[k] - start[k]) / Math.max(1e-3, Math.abs(start[k])));
  assert.ok(worst < 1e-12, `one frame forward from the frame before the start misses it by ${worst}`);
});

// The largest energy error the text gives belongs to the system shown: a
// system loaded after another one ran starts its own watch, though both
// recordings have begun once.
test("the text's largest energy error is the shown system's own, not the one before's", () => {
  const facts = { paused: false, backward: false, framesPerDisplay: 1, framesMade: 1, framesDrawnPerSecond: 60, cameraStep: 0.005, trailsOn: true, followedBody: 0 };
  const largest = () => {
    const line = simulation.describeState(facts).find((l) => l.includes('largest |dE/E0|'));
    return Number(line.split('largest |dE/E0| ')[1]);
  };
  simulation.loadBuiltIn('Sun');
  assert.equal(simulation.advance(10), 10);
  const sun = largest();
  simulation.loadBuiltIn('kepler-9');
  assert.equal(simulation.advance(10), 10);
  const kepler = largest();
  simulation.loadBuiltIn('kepler-9');
  assert.equal(simulation.advance(10), 10);
  assert.ok(sun < 1e-9 && kepler < 1e-9, `Sun ${sun}, then kepler-9 ${kepler}`);
  assert.equal(largest(), kepler, 'the same ten frames, the same error');
  assert.ok(!simulation.describeState(facts).some((l) => l.includes('too coarse')));
});

// The rate the bar and the text give is measured from the frames the calls
// within a budget (the displays) made, by the page's clock, not assumed
// from a display rate: a system run at whatever pace the loop makes says
// the days a second it ran at; stopped for a second, it says again what
// its frames a display would run at.
test('the rate shown is the one the displays ran at', async () => {
  simulation.loadBuiltIn('Sun');
  assert.equal(simulation.rateText(1, 60), '14 days a second', 'before it runs: 60 displays of a frame');
  // Calls for a second and a little: every other one makes no frame, and
  // the rate shown is measured over the very span they took.
  const startTime = simulation.state()[0];
  const start = performance.now();
  let frames = 0;
  for (let call = 0; performance.now() - start < 1001; call++) frames += simulation.framesWithin(1, call % 2, 10);
  frames += simulation.framesWithin(1, 1, 10);
  const ran = ((simulation.state()[0] - startTime) * 58.1324409) / ((performance.now() - start) / 1000);
  const [number, unit] = simulation.rateText(1, 60).split(' ');
  const shown = Number(number) * (unit === 'years' ? 365.25 : 1);
  assert.ok(frames > 10, `${frames} frames`);
  assert.ok(Math.abs(shown - ran) / ran < 0.05, `shown ${shown} days a second, ran ${ran.toFixed(3)} (${frames} frames)`);
  await new Promise((resolve) => setTimeout(resolve, 1100));
  assert.equal(simulation.rateText(1, 60), '14 days a second', 'stopped: what it would run at');
});

const BAD_FILES = [
  { what: 'no = at all', text: 'nothing here\n', code: -1, says: /Read_Config error -1/ },
  { what: 'a word in a body line', text: 'n=1\nh=0.001\nk=10\nm0=1\nbodies=\n1e-3 1.0 0.0 zero 0 0 0 0.05\np=1\ne=1\n', code: -10, says: /Read_Config error -10/ },
  { what: 'a negative mass', text: 'n=1\nh=0.001\nk=10\nm0=-1\nbodies=\n1e-3 1 0 0 0 0 0 0.05\np=1\ne=1\n', code: -102, says: /negative/ },
  { what: 'too many bodies', text: 'n=200\nh=0.001\nk=10\nm0=1\n', code: -104, says: /Read_Config error -104/ },
];
for (const bad of BAD_FILES) {
  test(`a Work File with ${bad.what} is refused in words and the shown system stays`, () => {
    simulation.loadBuiltIn('Sun');
    const before = simulation.state();
    const outcome = simulation.loadWorkFile('bad.txt', bad.text);
    assert.equal(outcome.ok, false);
    assert.equal(outcome.code, bad.code);
    assert.match(outcome.message, bad.says);
    assert.equal(simulation.systemName(), 'Sun');
    assert.deepEqual(simulation.state(), before);
  });
}

test('a state of the wrong length, a date outside the table and a wrong date are refused in words', () => {
  assert.match(simulation.fromState([1, 1e-3], [0, 1, 0], 0.01, 1).message, /7 numbers is needed for 1 bodies/);
  assert.match(simulation.loadSolarSystem('1959-12-31').message, /1960/);
  assert.match(simulation.loadSolarSystem('2061-03-01').message, /2060/);
  assert.match(simulation.loadSolarSystem('yesterday').message, /not a date/);
  assert.equal(simulation.loadSolarSystem('2000-01-01').ok, true);
});
