// The page: the simulation (WebAssembly, simulation.js), its picture
// (scene.js), the camera (camera.js), what the person does (controls.js),
// the text over the picture (overlay.js), pictures and videos
// (recording.js), time (time.js: frames a display and advance()'s frames in
// parts) and window.orrery for scripts and tests (api.js). Here: the look
// shared by them, loading, trails and following, the address and the view's
// link, and the display loop.
//
// URL parameters:
//   ?system=NAME             one of the six built-in systems (default: the
//                            Solar System today)
//   ?solar-system=DATE       the Solar System on DATE (YYYY-MM-DD[THH:MM[:SS]], UTC)
//   &frames=N                N frames on, then paused (N to 2^53 - 1; more
//                            than the page makes at once are made in parts
//                            while it answers, and it says how far it is)
//   &dump=1                  with frames: the State_Vector, one %.17g number a
//                            line, into <pre id="orrery-state">, once they are
//                            made; or, when they cannot be, why, in words
//   &camera=x,y,z,fx,fy,fz,ux,uy,uz   the camera (as the view's link gives it)
//   &view=fit|above|start    the whole system in view (the page opens so
//                            without camera= or view=), from above, or the
//                            desktop's start view
//   &orbits= &trails= &text= &help= &large-text=   0 or 1: what is shown
//   &from=BODY&toward=BODY   stand on BODY and look at the other (a name in
//                            any case or a number; toward= the star without)
//   &rate=DAYS               simulated days a second of wall time (kepler-9
//                            and gliese876 start at 2 and 6 without it)
//   &paused=0|1              time stands or runs (after frames= too)
//   &integrator=WORD         yoshida6 or adaptive, from frame 0 on (the
//                            link gives it when not the Work File's own)
// A value the page cannot take is ignored with a warning on the console.
import { openSimulation, unpackFiles } from './simulation.js';
import { makeScene } from './scene.js';
import * as cameras from './camera.js';
import { installControls } from './controls.js';
import { makeOverlay } from './overlay.js';
import { makeRecording } from './recording.js';
import { makeApi } from './api.js';
import { readSettings, writeSettings } from './address.js';
import { NOMINAL_DISPLAYS_PER_SECOND, makeTime, startingRate } from './time.js';
import { makeStanding } from './standing.js';
import * as THREE from 'three';

const element = (id) => document.getElementById(id);

async function start() {
  const simulation = await openSimulation(window.Orrery_Wasm, await unpackFiles(window.Orrery_Files));
  const canvas = element('orrery-canvas');
  const scene = makeScene(canvas, simulation);
  const camera = cameras.makeCamera();

  // What the viewer shows and how it runs (the desktop's switches).
  const look = {
    paused: false,
    backward: false,
    framesPerDisplay: 1,
    singleFrames: 0,
    framesShort: null, // the frames the latest display made when fewer than it asked
    frameOutlastsDisplay: false,
    loads: 0, // systems shown so far: advance()'s frames belong to one
    trailsOn: true,
    orbitsShown: false,
    textShown: true,
    helpShown: false,
    selectedBody: -1,
    followedBody: 0,
    standingBody: 0, // y: the body the eye stands on (0: none)
    lookedAtBody: 0, // /: while standing, the body looked at (0 the star, -1 a free look)
    source: { kind: 'none' },
    ownIntegrator: 'yoshida6', // the integrator the system shown came with
    rate: null, // simulated days a second of wall time (rate=, then + and -), or null: framesPerDisplay frames a display
    rateFromStart: false, // the rate is the slow system's starting one, not one asked
    largeText: false,
    sizesEnlarged: false, // z: the planets drawn at least 0.01 radian in radius (no more than half their distance from the star)
  };
  let framesDrawn = 0;
  let framesDrawnPerSecond = 0;
  let countSince = performance.now();
  let countFrames = 0;
  let framesMadePerSecond = 0;
  let followAnchor = null;

  // What the modules share: the simulation, the picture, the camera, the
  // look, and the functions below (each module adds none of its own here).
  const app = { simulation, scene, camera, canvas, look, element };

  // ---- Loading --------------------------------------------------------------------
  function showError(message) {
    const box = element('orrery-error');
    box.textContent = message;
    box.hidden = message === '';
  }

  // The plausibility check's lines of the system loaded, over the picture
  // until clicked or another system loads, in the desktop's words.
  let warnings = [];
  function showWarnings(lines) {
    warnings = lines;
    const box = element('orrery-warning');
    box.textContent = lines.map((line) => `warning: ${line}`).join('\n');
    box.hidden = lines.length === 0;
  }

  function afterLoad(outcome, source) {
    if (!outcome.ok) {
      showError(outcome.message);
      return outcome;
    }
    showError((outcome.said || []).join('\n'));
    showWarnings(outcome.warnings || []);
    look.loads += 1;
    look.source = source;
    look.selectedBody = -1;
    look.followedBody = 0;
    look.backward = false;
    followAnchor = null;
    // The slow systems start at a rate a class can watch, unless a pace was asked.
    if (look.rateFromStart || (look.rate === null && look.framesPerDisplay === 1)) {
      look.rate = startingRate(source);
      look.rateFromStart = look.rate !== null;
    }
    scene.setSystem();
    // The new system whole, seen as the camera looked: a camera left where
    // the last one stood shows a small system as a dot, a large one cut off.
    // Standing on a body goes on from the same body, as on the desktop, and
    // ends where the new system has none of that number: here, before the
    // bar is drawn, so that its lists never name a body the system lacks.
    const standingBody = look.standingBody;
    frameSystem(false);
    look.standingBody = standingBody <= simulation.bodies() ? standingBody : 0;
    if (look.lookedAtBody > simulation.bodies()) look.lookedAtBody = 0;
    const select = element('orrery-system');
    select.value = source.kind === 'built-in' ? source.name : '';
    if (source.kind === 'solar-system') element('orrery-date').value = String(source.date).slice(0, 10);
    look.ownIntegrator = simulation.integrator(); // the Work File's own, which the link need not give
    element('orrery-integrator').value = simulation.integrator();
    refreshText();
    return outcome;
  }

  const loadBuiltIn = (name) => afterLoad(simulation.loadBuiltIn(name), { kind: 'built-in', name });
  const loadSolarSystem = (date) => afterLoad(simulation.loadSolarSystem(date), { kind: 'solar-system', date });
  const loadWorkFile = (name, bytes) => afterLoad(simulation.loadWorkFile(name, bytes), { kind: 'file', name });

  async function loadFile(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    return loadWorkFile(file.name, bytes);
  }

  function backToStart() {
    simulation.backToStart();
    look.paused = true;
    look.singleFrames = 0;
    look.backward = false;
  }

  // ---- Trails (the desktop's rules for [ ] and c, in the shared playback) ----------------
  const trailRows = () => simulation.trailRows();
  const shortenTrails = () => simulation.shortenTrail();
  const lengthenTrails = () => simulation.lengthenTrail();
  const clearTrails = () => simulation.clearTrail();

  // ---- The camera ---------------------------------------------------------------------
  function pivot() {
    const state = simulation.stateView();
    const j = look.standingBody > 0 ? look.standingBody : look.followedBody; // standing: turn about the eye
    if (j > 0 && j <= simulation.bodies()) return new THREE.Vector3(state[3 * j - 2], state[3 * j - 1], state[3 * j]);
    return new THREE.Vector3(0, 0, 0);
  }

  // The camera keeps its offset from the body it follows.
  function follow() {
    const j = look.followedBody;
    if (j > simulation.bodies()) look.followedBody = 0;
    if (look.followedBody === 0) {
      followAnchor = null;
      return;
    }
    const here = pivot();
    if (followAnchor && followAnchor.generation === simulation.historyGeneration()) {
      camera.position.add(here.clone().sub(followAnchor.at));
    }
    followAnchor = { at: here, generation: simulation.historyGeneration() };
  }

  function frameSystem(fromAbove) {
    cameras.frameSystem(camera, simulation.reach(), canvas.width / Math.max(1, canvas.height), fromAbove);
    look.followedBody = 0;
    look.standingBody = 0;
  }

  function pixelsPerUnitAtPivot() {
    const p = scene.project(0, canvas.width, canvas.height);
    const distance = camera.position.distanceTo(pivot());
    return canvas.height / 2 / (Math.tan((35 * Math.PI) / 180) * Math.max(distance, 1e-9)) || (p ? p.pixelsPerUnit : 0);
  }

  // ---- Text: the state (t), the help (h), the selected body's panel, and the bar --------------
  function facts() {
    const { framesPerDisplay, displaysPerFrame } = time.pace(framesDrawnPerSecond, framesMadePerSecond);
    return {
      paused: look.paused,
      backward: look.backward,
      framesPerDisplay,
      displaysPerFrame,
      // While advance()'s frames are made the display makes none of its own.
      framesMade: time.jobs.length > 0 ? 0 : look.framesShort ?? framesPerDisplay,
      framesDrawnPerSecond,
      cameraStep: camera.step,
      trailsOn: look.trailsOn,
      followedBody: look.followedBody,
      standingBody: look.standingBody,
      lookedAtBody: look.lookedAtBody,
      sizesEnlarged: look.sizesEnlarged,
    };
  }
  function refreshText() {
    overlay.refreshBlocks();
    controls.refreshBar();
  }

  // ---- A link to this view ----------------------------------------------------------------------
  function viewLink() {
    const parameters = new URLSearchParams();
    const source = look.source;
    if (source.kind === 'built-in') parameters.set('system', source.name);
    else if (source.kind === 'solar-system') parameters.set('solar-system', source.date);
    parameters.set('frames', String(Math.max(0, simulation.frame())));
    parameters.set('camera', cameras.cameraToText(camera));
    // The pace as a rate: the one set, or the frames a display at the
    // nominal displays a second.
    let rate = look.rate;
    if (rate === null && look.framesPerDisplay !== 1 && time.daysPerFrame() > 0) {
      rate = look.framesPerDisplay * NOMINAL_DISPLAYS_PER_SECOND * time.daysPerFrame();
    }
    const integrator = simulation.integrator() !== look.ownIntegrator ? simulation.integrator() : null;
    writeSettings(parameters, { ...look, rate, integrator, ...standing.linkSettings() });
    return `${location.href.split(/[?#]/)[0]}?${parameters}`;
  }

  Object.assign(app, {
    showError, afterLoad, loadBuiltIn, loadSolarSystem, loadWorkFile, loadFile, backToStart, trailRows, shortenTrails,
    lengthenTrails, clearTrails, pivot, frameSystem, pixelsPerUnitAtPivot, facts, refreshText, viewLink, draw,
    forgetFollow: () => { followAnchor = null; },
    warnings: () => [...warnings],
    framesDrawn: () => framesDrawn,
    framesDrawnPerSecond: () => framesDrawnPerSecond,
  });
  const time = makeTime(app);
  Object.assign(app, {
    jobs: time.jobs, advanceFrames: time.advanceFrames, frameCountProblem: time.frameCountProblem,
    rateFramesPerSecond: time.rateFramesPerSecond,
  });
  const standing = makeStanding(app);
  app.standing = standing;
  const overlay = makeOverlay(app);
  app.overlay = overlay;
  const recording = makeRecording(app, overlay);
  const controls = installControls(app, recording);

  // ---- The display loop -----------------------------------------------------------------------------
  const view = element('orrery-view');
  function resize() {
    const box = view.getBoundingClientRect();
    const width = Math.max(1, Math.round(box.width));
    const height = Math.max(1, Math.round(box.height));
    if (canvas.width !== width || canvas.height !== height) {
      scene.resize(width, height);
      canvas.width = width;
      canvas.height = height;
      overlay.resize(width, height);
    }
  }

  function draw() {
    resize();
    follow();
    standing.stand();
    const { first, end } = trailRows();
    scene.draw(camera, {
      trailsOn: look.trailsOn, orbitsShown: look.orbitsShown, trailFirst: first, trailEnd: end, standingBody: look.standingBody,
      sizesEnlarged: look.sizesEnlarged,
    });
    overlay.draw();
    recording.afterDraw();
    framesDrawn += 1;
  }

  let lastText = 0;
  function display(now) {
    controls.applyHeldKeys();
    time.advanceDisplay(now);
    draw();
    time.showProgress();
    countFrames += 1;
    if (now - countSince >= 500) {
      framesDrawnPerSecond = (1000 * countFrames) / (now - countSince);
      framesMadePerSecond = (1000 * time.madeSince()) / (now - countSince);
      countSince = now;
      countFrames = 0;
    }
    if (now - lastText > 100) {
      refreshText();
      lastText = now;
    }
    requestAnimationFrame(display);
  }

  window.orrery = makeApi(app);

  // ---- Start: the URL says what ------------------------------------------------------------------------
  const parameters = new URLSearchParams(location.search);
  resize(); // the picture's shape, for the view of the first system
  let first;
  if (parameters.has('system')) first = loadBuiltIn(parameters.get('system'));
  else if (parameters.has('solar-system')) first = loadSolarSystem(parameters.get('solar-system'));
  else first = loadSolarSystem(controls.dateField.value);
  const { settings, ignored } = readSettings(parameters);
  const ignore = (words) => console.warn(`orrery: ${words}`);
  ignored.forEach(ignore);
  for (const name of ['orbitsShown', 'trailsOn', 'textShown', 'helpShown', 'largeText', 'sizesEnlarged']) {
    if (settings[name] !== undefined) look[name] = settings[name];
  }
  // The integrator before any frame is made: frames= is made by it.
  if (first.ok && settings.integrator !== undefined) {
    if (simulation.setIntegrator(settings.integrator)) element('orrery-integrator').value = simulation.integrator();
    else {
      const words = Array.from(element('orrery-integrator').options, (option) => `integrator=${option.value}`);
      ignore(`integrator=${settings.integrator} is ignored: give ${words.join(' or ')}`);
    }
  }
  if (settings.rate !== undefined) {
    look.rate = settings.rate;
    look.rateFromStart = false;
    if (first.ok && time.rateFramesPerSecond() === 0) {
      ignore(`rate=${settings.rate} is ignored: ${simulation.systemName()} gives no time unit, so no days`);
      look.rate = null;
    }
  }
  // The view: the camera given, or the one named, or else the whole system (as loaded).
  if (parameters.has('camera')) {
    if (!cameras.cameraFromText(camera, parameters.get('camera'))) {
      showError(`the camera ${parameters.get('camera')} is not nine numbers x,y,z,forward,up`);
    }
    if (settings.view !== undefined) ignore(`view=${settings.view} is ignored: camera= gives the view`);
  } else if (settings.view === 'above') {
    frameSystem(true);
  } else if (settings.view === 'start') {
    // The desktop's start view, aimed at the star, as the page opened before.
    cameras.resetCamera(camera);
    cameras.lookAt(camera, new THREE.Vector3(0, 0, 0));
  }
  // Standing on a body: its camera wins over camera= and view=.
  if (first.ok) standing.fromAddress(settings.from, settings.toward).forEach(ignore);
  // With dump=1 a script reads <pre id="orrery-state">: the state, or why
  // there is none.
  const dump = (text) => {
    if (parameters.get('dump') === '1') element('orrery-state').textContent = text;
  };
  if (!first.ok) dump(first.message);
  if (first.ok && parameters.has('frames')) {
    const asked = parameters.get('frames');
    const frames = Number(asked);
    const problem = time.frameCountProblem(frames);
    if (problem === '') {
      look.paused = true;
      const made = time.advanceFrames(frames);
      if (typeof made === 'number') dump(simulation.stateText());
      else {
        made.then(() => dump(simulation.stateText()), (error) => {
          showError(error.message);
          dump(error.message);
        });
      }
    } else {
      showError(`frames=${asked}: ${problem}`);
      dump(`frames=${asked}: ${problem}`);
    }
  }
  if (settings.paused !== undefined) look.paused = settings.paused;
  resize();
  draw();
  refreshText();
  document.documentElement.dataset.orreryReady = '1';
  requestAnimationFrame(display);
}

// The page has started (or failed to): the tasks web/page.html keeps
// queued for headless Chromium's virtual time are no longer needed; the
// frames of frames= are made at once or in advance()'s tasks, which hold it
// on as well (the clock stands within a task there, so each makes its most).
const started = start();
const release = () => {
  if (window.Orrery_Hold) window.Orrery_Hold.on = false;
};
started.then(release, release);

started.catch((error) => {
  const box = element('orrery-error');
  box.textContent = `the page could not start: ${error && error.message ? error.message : error}`;
  box.hidden = false;
  console.error(error);
});
