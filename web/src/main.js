// The page: the simulation (WebAssembly, simulation.js), its picture
// (scene.js), the camera (camera.js), the desktop's keys, the mouse and
// touch, the bar of controls, the text blocks, recording, and the
// window.orrery interface for scripts and tests.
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
import { BUILT_IN_SYSTEMS, openSimulation, unpackFiles } from './simulation.js';
import { makeScene } from './scene.js';
import * as cameras from './camera.js';
import * as THREE from 'three';

const MAX_FRAMES_PER_DISPLAY = 64;
// The milliseconds a display gives the simulation, and a task of advance()'s
// frames; the work advance() does at once before it returns (pair terms:
// steps times the bodies squared, some 0.3 s of 99 bodies), beyond which it
// makes its frames in parts and returns a Promise.
const DISPLAY_BUDGET_MS = 10;
const TASK_BUDGET_MS = 20;
const AT_ONCE_PAIR_TERMS = 2 ** 23;
// The most frames counted exactly: a double's whole numbers go that far.
const MOST_FRAMES = Number.MAX_SAFE_INTEGER;
const MIN_TRAIL = 4;
const PICK_RADIUS = 6;
const WHEEL_FACTOR = 1.6;

const element = (id) => document.getElementById(id);

async function start() {
  const simulation = await openSimulation(window.Orrery_Wasm, await unpackFiles(window.Orrery_Files));
  const canvas = element('orrery-canvas');
  const overlay = element('orrery-overlay');
  const ink = overlay.getContext('2d');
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
    trailLength: 0, // 0: the whole recording
    trailStartRow: 1,
    trailGeneration: -1,
    source: { kind: 'none' },
  };
  const held = new Set();
  let framesDrawn = 0;
  let framesDrawnPerSecond = 0;
  let countSince = performance.now();
  let countFrames = 0;
  let recorder = null;
  let followAnchor = null;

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
    look.trailStartRow = 1;
    look.trailGeneration = -1;
    followAnchor = null;
    scene.setSystem();
    cameras.lookAt(camera, new THREE.Vector3(0, 0, 0));
    const select = element('orrery-system');
    select.value = source.kind === 'built-in' ? source.name : '';
    if (source.kind === 'solar-system') element('orrery-date').value = String(source.date).slice(0, 10);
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

  // ---- Time ----------------------------------------------------------------------------
  // Each display makes its frames within DISPLAY_BUDGET_MS, in parts when one
  // takes longer: the page draws the last finished frame and answers
  // meanwhile, and says so (showProgress).
  function advanceDisplay() {
    look.framesShort = null;
    look.frameOutlastsDisplay = false;
    if (jobs.length > 0) return; // advance()'s frames come first
    let frames = look.framesPerDisplay;
    if (look.paused) frames = look.singleFrames > 0 ? 1 : 0;
    if (frames === 0) return;
    const made = simulation.framesWithin(look.backward ? -1 : 1, frames, DISPLAY_BUDGET_MS);
    if (made < frames) look.framesShort = made;
    look.frameOutlastsDisplay = simulation.frameOutlastsCall();
    if (look.paused) look.singleFrames = Math.max(0, look.singleFrames - made);
  }

  // advance(): frames on from the live state, whatever the display does.
  // What fits in AT_ONCE_PAIR_TERMS is made at once (the frames made are
  // returned); more are made in tasks of TASK_BUDGET_MS, between which the
  // page draws and answers, and a Promise of the frames made is returned.
  // The display makes no frames of its own until they are made; a new
  // system or the start again stops them (the Promise is rejected).
  const jobs = [];
  const tasks = new MessageChannel();
  let taskQueued = false;
  function queueTask() {
    if (taskQueued) return;
    taskQueued = true;
    tasks.port2.postMessage(0);
  }
  tasks.port1.onmessage = () => {
    taskQueued = false;
    const job = jobs[0];
    if (!job) return;
    if (job.loads !== look.loads || job.generation !== simulation.historyGeneration()) {
      jobs.shift();
      job.reject(new Error(`advance(${job.frames}) stopped after ${job.made} frames: the system was restarted`));
    } else {
      if (!job.begun) simulation.goLive();
      job.begun = true;
      const made = simulation.framesWithin(1, job.frames - job.made, TASK_BUDGET_MS);
      job.made += made;
      job.outlasts = simulation.frameOutlastsCall();
      // Nothing made and the budget not spent: nothing can advance.
      if (job.made >= job.frames || (made === 0 && !job.outlasts)) {
        jobs.shift();
        job.resolve(job.made);
        draw();
        refreshText();
      }
    }
    showProgress();
    if (jobs.length > 0) queueTask();
  };
  const pairTerms = (frames) => frames * Math.max(1, simulation.stepsPerFrame()) * (simulation.bodies() + 1) ** 2;
  function advanceFrames(frames) {
    if (jobs.length === 0 && pairTerms(frames) <= AT_ONCE_PAIR_TERMS) return simulation.advance(frames);
    const job = { frames, made: 0, begun: false, outlasts: false, loads: look.loads, generation: simulation.historyGeneration() };
    job.promise = new Promise((resolve, reject) => {
      job.resolve = resolve;
      job.reject = reject;
    });
    jobs.push(job);
    queueTask();
    showProgress();
    return job.promise;
  }
  // A count of frames: a whole number from 0 to MOST_FRAMES, or why not.
  function frameCountProblem(frames) {
    if (typeof frames !== 'number' || !Number.isInteger(frames) || frames < 0) return 'give a whole number of frames, 0 or more';
    if (frames > MOST_FRAMES) return `more frames than the page counts exactly (at most ${MOST_FRAMES})`;
    return '';
  }

  // What the page is doing that takes longer than a display, in words.
  function progressText() {
    const steps = simulation.stepsPerFrame();
    const done = simulation.partSteps();
    const part = done > 0 && steps > 0 ? `, ${(100 * done / steps).toFixed(1)}% of frame ${simulation.frame() + 1}'s ${steps} steps` : '';
    if (jobs.length > 0) {
      const job = jobs[0];
      return `making frames: ${job.made} of ${job.frames} made${job.begun ? part : ''}; frame ${simulation.frame()} is shown`;
    }
    if (!look.frameOutlastsDisplay) return '';
    const next = simulation.frame() + (look.backward ? -1 : 1);
    const made = done > 0 && steps > 0 ? `${(100 * done / steps).toFixed(1)}% made (${done} of ${steps} steps)` : 'begun';
    return `a frame takes longer than a display: frame ${next} is ${made}; frame ${simulation.frame()} is shown`;
  }
  function showProgress() {
    const box = element('orrery-progress');
    const text = progressText();
    if (box.textContent !== text) box.textContent = text;
    box.hidden = text === '';
  }

  function backToStart() {
    simulation.backToStart();
    look.paused = true;
    look.singleFrames = 0;
    look.backward = false;
  }

  // ---- Trails (the desktop's rules for [ ] and c) -------------------------------------
  function trailRows() {
    let end = simulation.historyRows();
    const frame = simulation.frame();
    if (frame < end) end = Math.max(0, frame);
    let first = 1;
    if (look.trailGeneration === simulation.historyGeneration() && look.trailStartRow > first) first = look.trailStartRow;
    if (look.trailLength > 0 && end - look.trailLength > first) first = end - look.trailLength;
    return { first: Math.min(first, end), end };
  }
  function shortenTrails() {
    const { first, end } = trailRows();
    look.trailLength = Math.max(Math.floor((end - first) / 2), MIN_TRAIL);
  }
  function lengthenTrails() {
    if (look.trailLength === 0) return;
    const length = look.trailLength;
    look.trailLength = 0;
    const whole = trailRows();
    look.trailLength = length;
    const twice = length * 2;
    look.trailLength = twice + 1 >= whole.end - whole.first ? 0 : twice;
  }
  function clearTrails() {
    look.trailStartRow = trailRows().end;
    look.trailGeneration = simulation.historyGeneration();
  }

  // ---- The camera ---------------------------------------------------------------------
  function pivot() {
    const state = simulation.stateView();
    const j = look.followedBody;
    if (j > 0 && j <= simulation.bodies()) return new THREE.Vector3(state[3 * j - 2], state[3 * j - 1], state[3 * j]);
    return new THREE.Vector3(0, 0, 0);
  }

  function applyHeldKeys() {
    const moves = {
      w: () => cameras.move(camera, 'forward', camera.step),
      s: () => cameras.move(camera, 'forward', -camera.step),
      a: () => cameras.move(camera, 'right', -camera.step),
      d: () => cameras.move(camera, 'right', camera.step),
      q: () => cameras.yaw(camera, 1),
      e: () => cameras.yaw(camera, -1),
      k: () => cameras.pitch(camera, 1),
      i: () => cameras.pitch(camera, -1),
      j: () => cameras.roll(camera, 1),
      l: () => cameras.roll(camera, -1),
    };
    for (const key of held) moves[key]?.();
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
  }

  function pixelsPerUnitAtPivot() {
    const p = scene.project(0, canvas.width, canvas.height);
    const distance = camera.position.distanceTo(pivot());
    return canvas.height / 2 / (Math.tan((35 * Math.PI) / 180) * Math.max(distance, 1e-9)) || (p ? p.pixelsPerUnit : 0);
  }

  // ---- Keys: the desktop's, in lower case only -------------------------------------------
  const actions = {
    ',': () => { if (camera.step > 1e-6) camera.step /= 2; },
    '.': () => { if (camera.step < 1) camera.step *= 2; },
    o: () => { look.trailsOn = !look.trailsOn; },
    ' ': () => { look.paused = !look.paused; look.singleFrames = 0; },
    n: () => { if (look.paused && look.singleFrames < 1000) look.singleFrames += 1; },
    '+': () => { look.framesPerDisplay = Math.min(MAX_FRAMES_PER_DISPLAY, look.framesPerDisplay * 2); },
    '=': () => actions['+'](),
    '-': () => { look.framesPerDisplay = Math.max(1, Math.floor(look.framesPerDisplay / 2)); },
    h: () => { look.helpShown = !look.helpShown; },
    t: () => { look.textShown = !look.textShown; },
    x: () => { look.followedBody = look.followedBody < simulation.bodies() ? look.followedBody + 1 : 0; followAnchor = null; },
    r: () => { cameras.resetCamera(camera); look.followedBody = 0; },
    f: () => frameSystem(false),
    u: () => frameSystem(true),
    p: () => savePng(),
    v: () => toggleVideo(),
    g: () => { look.orbitsShown = !look.orbitsShown; },
    '[': () => shortenTrails(),
    ']': () => lengthenTrails(),
    c: () => clearTrails(),
    b: () => { look.backward = !look.backward; },
    0: () => backToStart(),
  };
  const HELD_KEYS = 'wsadqekijl';

  function typing(event) {
    const target = event.target;
    return target instanceof HTMLInputElement || target instanceof HTMLSelectElement || target instanceof HTMLTextAreaElement;
  }

  window.addEventListener('keydown', (event) => {
    if (typing(event) || event.ctrlKey || event.metaKey || event.altKey) return;
    const key = event.key;
    if (HELD_KEYS.includes(key)) {
      held.add(key);
      event.preventDefault();
      return;
    }
    if (actions[key]) {
      actions[key]();
      event.preventDefault();
      refreshText();
    }
  });
  window.addEventListener('keyup', (event) => held.delete(event.key));
  window.addEventListener('blur', () => held.clear());

  // ---- Mouse and touch: orbit, pan, pinch, wheel, click to pick ---------------------------
  const view = element('orrery-view');
  const pointers = new Map();
  let pressed = null; // the press that may still be a click
  let pinch = null;

  function canvasPoint(event) {
    const box = canvas.getBoundingClientRect();
    return { x: ((event.clientX - box.left) * canvas.width) / box.width, y: ((event.clientY - box.top) * canvas.height) / box.height };
  }

  canvas.addEventListener('pointerdown', (event) => {
    canvas.setPointerCapture(event.pointerId);
    pointers.set(event.pointerId, canvasPoint(event));
    pressed = pointers.size === 1 ? { ...canvasPoint(event), moved: false, button: event.button } : null;
    pinch = null;
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!pointers.has(event.pointerId)) return;
    const before = pointers.get(event.pointerId);
    const now = canvasPoint(event);
    pointers.set(event.pointerId, now);
    const dx = now.x - before.x;
    const dy = now.y - before.y;
    if (pressed && Math.hypot(now.x - pressed.x, now.y - pressed.y) > 3) pressed.moved = true;
    if (pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      const spread = Math.hypot(a.x - b.x, a.y - b.y);
      const middle = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
      if (pinch && spread > 0) {
        cameras.zoom(camera, pivot(), pinch.spread / spread);
        cameras.pan(camera, middle.x - pinch.middle.x, middle.y - pinch.middle.y, pixelsPerUnitAtPivot());
      }
      pinch = { spread, middle };
      return;
    }
    if (pointers.size !== 1) return;
    if (event.buttons & 2 || event.buttons & 4 || event.shiftKey) cameras.pan(camera, dx, dy, pixelsPerUnitAtPivot());
    else cameras.orbit(camera, pivot(), dx, dy);
  });
  function release(event) {
    if (pressed && !pressed.moved && pressed.button === 0 && pointers.size === 1) pick(pressed.x, pressed.y);
    pointers.delete(event.pointerId);
    pressed = null;
    pinch = null;
  }
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', (event) => {
    pointers.delete(event.pointerId);
    pressed = null;
    pinch = null;
  });
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());
  canvas.addEventListener(
    'wheel',
    (event) => {
      event.preventDefault();
      const notches = Math.sign(event.deltaY);
      if (notches !== 0) cameras.zoom(camera, pivot(), notches < 0 ? 1 / WHEEL_FACTOR : WHEEL_FACTOR);
    },
    { passive: false },
  );

  // The body under a point: the nearest whose sphere (at least PICK_RADIUS
  // pixels) covers it; the sky selects nothing.
  function bodyAt(x, y) {
    let best = -1;
    let bestDepth = 2;
    for (let j = 0; j <= simulation.bodies(); j++) {
      const p = scene.project(j, canvas.width, canvas.height);
      if (!p) continue;
      const reach = Math.max(p.radius, PICK_RADIUS);
      if (Math.hypot(x - p.x, y - p.y) <= reach && p.depth < bestDepth) {
        best = j;
        bestDepth = p.depth;
      }
    }
    return best;
  }
  function pick(x, y) {
    look.selectedBody = bodyAt(x, y);
    refreshText();
    return look.selectedBody;
  }

  // ---- Files: the picker and drag and drop ---------------------------------------------------
  element('orrery-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) loadFile(file);
    event.target.value = '';
  });
  const drop = element('orrery-drop');
  view.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.hidden = false;
  });
  view.addEventListener('dragleave', () => { drop.hidden = true; });
  view.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.hidden = true;
    const file = event.dataTransfer.files[0];
    if (file) loadFile(file);
  });
  element('orrery-error').addEventListener('click', () => showError(''));
  element('orrery-warning').addEventListener('click', () => {
    element('orrery-warning').hidden = true;
  });

  // ---- The bar --------------------------------------------------------------------------------
  const select = element('orrery-system');
  select.append(new Option('(choose a system)', ''));
  for (const system of BUILT_IN_SYSTEMS) select.append(new Option(system.title, system.name));
  select.addEventListener('change', () => { if (select.value) loadBuiltIn(select.value); });
  const integratorChoice = element('orrery-integrator');
  integratorChoice.addEventListener('change', () => {
    simulation.setIntegrator(integratorChoice.value);
    integratorChoice.value = simulation.integrator();
    refreshText();
  });
  const dateField = element('orrery-date');
  dateField.value = new Date().toISOString().slice(0, 10);
  element('orrery-date-go').addEventListener('click', () => loadSolarSystem(dateField.value));
  dateField.addEventListener('keydown', (event) => { if (event.key === 'Enter') loadSolarSystem(dateField.value); });
  const buttons = {
    'orrery-start': '0', 'orrery-backward': 'b', 'orrery-pause': ' ', 'orrery-step': 'n',
    'orrery-slower': '-', 'orrery-faster': '+', 'orrery-shorter': '[', 'orrery-longer': ']',
    'orrery-clear': 'c', 'orrery-png': 'p', 'orrery-video': 'v',
  };
  for (const [id, key] of Object.entries(buttons)) {
    element(id).addEventListener('click', () => {
      if (id === 'orrery-step' && !look.paused) look.paused = true;
      actions[key]();
      refreshText();
    });
  }
  const switches = { 'orrery-orbits': 'orbitsShown', 'orrery-trails': 'trailsOn', 'orrery-text-shown': 'textShown', 'orrery-help-shown': 'helpShown' };
  for (const [id, name] of Object.entries(switches)) {
    element(id).addEventListener('change', (event) => {
      look[name] = event.target.checked;
      refreshText();
    });
  }

  // ---- Text: the state (t), the help (h), the selected body's panel ---------------------------
  function facts() {
    return {
      paused: look.paused,
      backward: look.backward,
      framesPerDisplay: look.framesPerDisplay,
      // While advance()'s frames are made the display makes none of its own.
      framesMade: jobs.length > 0 ? 0 : look.framesShort ?? look.framesPerDisplay,
      framesDrawnPerSecond,
      cameraStep: camera.step,
      trailsOn: look.trailsOn,
      followedBody: look.followedBody,
    };
  }
  const blocks = { text: [], help: [], panel: [] };
  function refreshText() {
    blocks.text = look.textShown ? simulation.describeState(facts()) : [];
    blocks.help = look.helpShown ? simulation.help() : [];
    blocks.panel = look.selectedBody >= 0 ? simulation.describeBody(look.selectedBody) : [];
    const show = (id, lines) => {
      const box = element(id);
      const text = lines.join('\n');
      if (box.textContent !== text) box.textContent = text;
      box.hidden = lines.length === 0;
    };
    show('orrery-text', blocks.text);
    show('orrery-help', blocks.help);
    show('orrery-panel', blocks.panel);
    for (const [id, name] of Object.entries(switches)) element(id).checked = look[name];
    element('orrery-pause').classList.toggle('on', look.paused);
    element('orrery-backward').classList.toggle('on', look.backward);
    element('orrery-video').classList.toggle('on', recorder !== null);
    element('orrery-video').textContent = recorder ? 'stop' : 'record';
    // The rate at the nominal 60 displays a second while paused or before
    // any is measured, so that the bar says what space would run at.
    const rate = simulation.rateText(look.framesPerDisplay, framesDrawnPerSecond > 0 ? framesDrawnPerSecond : 60);
    const backward = look.backward ? ' backward' : '';
    element('orrery-rate').textContent = `${look.framesPerDisplay}× ${rate || 'frames'}${backward}`;
    const state = simulation.stateView();
    element('orrery-when').textContent = state.length > 0 ? simulation.dateOf(state[0]) : '';
    element('orrery-link').href = viewLink();
  }

  // ---- The overlay: names and the scale bar, with the text --------------------------------------
  function drawOverlay() {
    const width = overlay.width;
    const height = overlay.height;
    ink.clearRect(0, 0, width, height);
    if (!look.textShown) return;
    ink.font = '12px system-ui, sans-serif';
    ink.textBaseline = 'middle';
    ink.lineWidth = 3;
    ink.strokeStyle = 'rgba(0,0,0,0.85)';
    ink.fillStyle = '#fff';
    for (let j = 0; j <= simulation.bodies(); j++) {
      const label = simulation.label(j);
      if (label === '') continue;
      const p = scene.project(j, width, height);
      if (!p || p.x < 0 || p.x >= width || p.y < 0 || p.y >= height) continue;
      const gap = p.radius < 2 ? 6 : p.radius + 4;
      ink.strokeText(label, p.x + gap, p.y);
      ink.fillText(label, p.x + gap, p.y);
    }
    // The scale bar at the star's distance, bottom right.
    const star = scene.project(0, width, height);
    if (!star) return;
    const room = Math.min(width / 3, 300);
    const bar = simulation.scaleBar(star.pixelsPerUnit, room);
    if (bar.length === 0) return;
    const pixels = Math.round(bar.length * star.pixelsPerUnit);
    const x1 = width - 16;
    const x0 = x1 - pixels;
    const y = height - 16;
    ink.fillStyle = '#000';
    ink.fillRect(x0 - 1, y - 5, pixels + 2, 12);
    ink.fillStyle = '#fff';
    ink.fillRect(x0, y, pixels, 2);
    ink.fillRect(x0, y - 4, 1, 10);
    ink.fillRect(x1 - 1, y - 4, 1, 10);
    ink.textAlign = 'right';
    ink.strokeText(bar.label, x1, y - 12);
    ink.fillText(bar.label, x1, y - 12);
    ink.textAlign = 'left';
  }

  // ---- Pictures and videos: the canvas with the overlay and the text blocks --------------------
  const still = document.createElement('canvas');
  function composite() {
    still.width = canvas.width;
    still.height = canvas.height;
    const paint = still.getContext('2d');
    paint.drawImage(canvas, 0, 0);
    paint.drawImage(overlay, 0, 0);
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
    block(blocks.text, 8, 8, false);
    block(blocks.help, 0, 8, true);
    block(blocks.panel, 8, -1, false);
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
      showError('this browser cannot record video (it has no MediaRecorder)');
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
      refreshText();
    };
    recorder.start(1000);
    refreshText();
  }

  // ---- A link to this view ----------------------------------------------------------------------
  function viewLink() {
    const parameters = new URLSearchParams();
    const source = look.source;
    if (source.kind === 'built-in') parameters.set('system', source.name);
    else if (source.kind === 'solar-system') parameters.set('solar-system', source.date);
    parameters.set('frames', String(Math.max(0, simulation.frame())));
    parameters.set('camera', cameras.cameraToText(camera));
    return `${location.href.split(/[?#]/)[0]}?${parameters}`;
  }

  // ---- The display loop -----------------------------------------------------------------------------
  function resize() {
    const box = view.getBoundingClientRect();
    const width = Math.max(1, Math.round(box.width));
    const height = Math.max(1, Math.round(box.height));
    if (canvas.width !== width || canvas.height !== height) {
      scene.resize(width, height);
      canvas.width = width;
      canvas.height = height;
      overlay.width = width;
      overlay.height = height;
    }
  }

  function draw() {
    resize();
    follow();
    const { first, end } = trailRows();
    scene.draw(camera, { trailsOn: look.trailsOn, orbitsShown: look.orbitsShown, trailFirst: first, trailEnd: end });
    drawOverlay();
    if (recorder) composite();
    framesDrawn += 1;
  }

  let lastText = 0;
  function display(now) {
    applyHeldKeys();
    advanceDisplay();
    draw();
    showProgress();
    countFrames += 1;
    if (now - countSince >= 500) {
      framesDrawnPerSecond = (1000 * countFrames) / (now - countSince);
      countSince = now;
      countFrames = 0;
    }
    if (now - lastText > 100) {
      refreshText();
      lastText = now;
    }
    requestAnimationFrame(display);
  }

  // ---- Scripts and tests: window.orrery -------------------------------------------------------------
  const orrery = {
    // Loads a built-in system by its Work File's name ("Sun", "kepler-9", ...).
    load(name) {
      const outcome = loadBuiltIn(name);
      if (!outcome.ok) throw new Error(outcome.message);
      draw();
      return true;
    },
    loadSolarSystem(date) {
      const outcome = loadSolarSystem(date);
      if (!outcome.ok) throw new Error(outcome.message);
      draw();
      return true;
    },
    // A Work File by name and text; throws the reader's message on failure.
    loadWorkFile(name, text) {
      const outcome = loadWorkFile(name, text);
      if (!outcome.ok) throw new Error(outcome.message);
      draw();
      return true;
    },
    from_state(masses, state, step, stepsPerFrame) {
      const outcome = afterLoad(simulation.fromState(Array.from(masses), Array.from(state), step, stepsPerFrame), {
        kind: 'state',
      });
      if (!outcome.ok) throw new Error(outcome.message);
      look.paused = true;
      draw();
      return true;
    },
    // `frames` frames on from the live state, whatever the display does:
    // the frames made, or, for more than the page makes at once, a Promise
    // of them (await serves both). A count it cannot count is refused.
    advance(frames) {
      const count = typeof frames === 'number' ? frames : Number(frames); // "12" and 12n as before
      const problem = frameCountProblem(count);
      if (problem) throw new Error(`advance(${frames}): ${problem}`);
      const made = advanceFrames(count);
      if (typeof made === 'number') {
        draw();
        refreshText();
      }
      return made;
    },
    // A Promise that is settled once every frame asked for (advance(),
    // frames=) is made or stopped.
    done: () => Promise.allSettled(jobs.map((job) => job.promise)).then(() => undefined),
    state: () => simulation.state(),
    frame: () => simulation.frame(),
    integrator: () => simulation.integrator(),
    masses: () => Array.from({ length: simulation.bodies() + 1 }, (_, j) => simulation.mass(j)),
    bodies: () => simulation.bodies(),
    label: (j) => simulation.label(j),
    step: () => simulation.stepSize(),
    stepsPerFrame: () => simulation.stepsPerFrame(),
    pause(paused = true) {
      look.paused = paused;
      refreshText();
    },
    // What is shown and how it runs, for tests.
    look: () => ({ ...look, source: { ...look.source } }),
    camera: () => cameras.cameraToText(camera),
    framesDrawn: () => framesDrawn,
    // Where body j is on the canvas (CSS pixels from the canvas's top left), or null.
    bodyOnScreen(j) {
      const p = scene.project(j, canvas.width, canvas.height);
      if (!p) return null;
      const box = canvas.getBoundingClientRect();
      return { x: (p.x * box.width) / canvas.width, y: (p.y * box.height) / canvas.height, radius: p.radius };
    },
    link: () => viewLink(),
    // The plausibility check's lines of the system loaded.
    warnings: () => [...warnings],
  };
  window.orrery = orrery;

  // ---- Start: the URL says what ------------------------------------------------------------------------
  const parameters = new URLSearchParams(location.search);
  let first;
  if (parameters.has('system')) first = loadBuiltIn(parameters.get('system'));
  else if (parameters.has('solar-system')) first = loadSolarSystem(parameters.get('solar-system'));
  else first = loadSolarSystem(dateField.value);
  if (parameters.has('camera') && !cameras.cameraFromText(camera, parameters.get('camera'))) {
    showError(`the camera ${parameters.get('camera')} is not nine numbers x,y,z,forward,up`);
  }
  // With dump=1 a script reads <pre id="orrery-state">: the state, or why
  // there is none.
  const dump = (text) => {
    if (parameters.get('dump') === '1') element('orrery-state').textContent = text;
  };
  if (!first.ok) dump(first.message);
  if (first.ok && parameters.has('frames')) {
    const asked = parameters.get('frames');
    const frames = Number(asked);
    const problem = frameCountProblem(frames);
    if (problem === '') {
      look.paused = true;
      const made = advanceFrames(frames);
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
