// What the person at the page does: the desktop's keys (held keys fly the
// camera, the others switch what is shown and how time runs), the mouse and
// touch on the picture (orbit, pan, pinch, wheel, click to pick a body), a
// Work File through the picker or dropped on the picture, and the bar of
// controls above the picture (with the lists that stand on a body and look
// at another, standing.js), whose state refreshBar() brings up to date.
// The keys reach the simulation whatever has the focus but a field being
// typed in (the date); a button, a switch or a list that was clicked gives
// the focus back, so that the next key is the simulation's again. Every
// button answers a tap as a click.
import * as cameras from './camera.js';
import { BUILT_IN_SYSTEMS } from './simulation.js';
import { FASTEST_RATE, SLOWEST_RATE } from './address.js';

const MAX_FRAMES_PER_DISPLAY = 64;
const PICK_RADIUS = 6;
const WHEEL_FACTOR = 1.6;
const HELD_KEYS = 'wsadqekijl';
// Inputs that take no typing: the keys go on to the simulation.
const UNTYPED_INPUTS = ['checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'range', 'color', 'image'];

export function installControls(app, recording) {
  const { simulation, scene, camera, canvas, look, element } = app;
  const held = new Set();

  // ---- Keys: the desktop's, in lower case only -------------------------------------------
  const actions = {
    ',': () => { if (camera.step > 1e-6) camera.step /= 2; },
    '.': () => { if (camera.step < 1) camera.step *= 2; },
    o: () => { look.trailsOn = !look.trailsOn; },
    ' ': () => { look.paused = !look.paused; look.singleFrames = 0; },
    n: () => { if (look.paused && look.singleFrames < 1000) look.singleFrames += 1; },
    // With a rate in days a second (rate=), + and - double and halve it.
    '+': () => {
      look.rateFromStart = false; // the pace is the person's now, kept for the next system
      if (look.rate !== null) look.rate = Math.min(FASTEST_RATE, look.rate * 2);
      else look.framesPerDisplay = Math.min(MAX_FRAMES_PER_DISPLAY, look.framesPerDisplay * 2);
    },
    '=': () => actions['+'](),
    '-': () => {
      look.rateFromStart = false;
      if (look.rate !== null) look.rate = Math.max(SLOWEST_RATE, look.rate / 2);
      else look.framesPerDisplay = Math.max(1, Math.floor(look.framesPerDisplay / 2));
    },
    h: () => { look.helpShown = !look.helpShown; },
    t: () => { look.textShown = !look.textShown; },
    x: () => { look.followedBody = look.followedBody < simulation.bodies() ? look.followedBody + 1 : 0; app.forgetFollow(); },
    r: () => { cameras.resetCamera(camera); look.followedBody = 0; look.standingBody = 0; },
    f: () => app.frameSystem(false),
    u: () => app.frameSystem(true),
    p: () => recording.savePng(),
    v: () => recording.toggleVideo(),
    g: () => { look.orbitsShown = !look.orbitsShown; },
    z: () => { look.sizesEnlarged = !look.sizesEnlarged; },
    '[': () => app.shortenTrails(),
    ']': () => app.lengthenTrails(),
    c: () => app.clearTrails(),
    b: () => { look.backward = !look.backward; },
    0: () => app.backToStart(),
    y: () => app.standing.standOnNext(),
    '/': () => app.standing.lookAtNext(),
  };

  // A field the keys type into: text and dates, not a switch, a button or a list.
  function typing(event) {
    const target = event.target;
    if (target instanceof HTMLTextAreaElement || target?.isContentEditable) return true;
    return target instanceof HTMLInputElement && !UNTYPED_INPUTS.includes(target.type);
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
      // The focused control does nothing more with the key (a list does not
      // choose by it, a switch or a button does not take a space).
      actions[key]();
      event.preventDefault();
      app.refreshText();
    }
  });
  const giveFocusBack = (control) => { if (document.activeElement === control) control.blur(); };
  window.addEventListener('keyup', (event) => held.delete(event.key));
  window.addEventListener('blur', () => held.clear());

  // Once a display, the camera operation of every key held.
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
        cameras.zoom(camera, app.pivot(), pinch.spread / spread);
        cameras.pan(camera, middle.x - pinch.middle.x, middle.y - pinch.middle.y, app.pixelsPerUnitAtPivot());
      }
      pinch = { spread, middle };
      return;
    }
    if (pointers.size !== 1) return;
    if (event.buttons & 2 || event.buttons & 4 || event.shiftKey) cameras.pan(camera, dx, dy, app.pixelsPerUnitAtPivot());
    else cameras.orbit(camera, app.pivot(), dx, dy);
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
      if (notches !== 0) cameras.zoom(camera, app.pivot(), notches < 0 ? 1 / WHEEL_FACTOR : WHEEL_FACTOR);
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
    app.refreshText();
    return look.selectedBody;
  }

  // ---- Files: the picker and drag and drop ---------------------------------------------------
  element('orrery-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) app.loadFile(file);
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
    if (file) app.loadFile(file);
  });
  element('orrery-error').addEventListener('click', () => app.showError(''));
  element('orrery-warning').addEventListener('click', () => {
    element('orrery-warning').hidden = true;
  });

  // ---- The bar --------------------------------------------------------------------------------
  // A button's press: a click, or a tap. A tap that ends on the button acts
  // at once and takes the click the browser would make of it after a delay
  // (or not at all, where touches make no clicks).
  function press(button, act) {
    button.addEventListener('click', () => {
      act();
      giveFocusBack(button);
    });
    button.addEventListener('touchend', (event) => {
      const touch = event.changedTouches[0];
      const box = button.getBoundingClientRect();
      const inside = touch && touch.clientX >= box.left && touch.clientX <= box.right &&
        touch.clientY >= box.top && touch.clientY <= box.bottom;
      if (!inside || event.touches.length > 0) return;
      event.preventDefault();
      act();
    });
  }
  const select = element('orrery-system');
  select.append(new Option('(choose a system)', ''));
  for (const system of BUILT_IN_SYSTEMS) select.append(new Option(system.name, system.name));
  select.addEventListener('change', () => {
    if (select.value) app.loadBuiltIn(select.value);
    giveFocusBack(select);
  });
  const integratorChoice = element('orrery-integrator');
  integratorChoice.addEventListener('change', () => {
    simulation.setIntegrator(integratorChoice.value);
    integratorChoice.value = simulation.integrator();
    app.refreshText();
    giveFocusBack(integratorChoice);
  });
  const dateField = element('orrery-date');
  dateField.value = new Date().toISOString().slice(0, 10);
  press(element('orrery-date-go'), () => app.loadSolarSystem(dateField.value));
  // Enter ends the typing: the date loads and the keys are the simulation's again.
  dateField.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    app.loadSolarSystem(dateField.value);
    giveFocusBack(dateField);
  });
  const buttons = {
    'orrery-start': '0', 'orrery-backward': 'b', 'orrery-pause': ' ', 'orrery-step': 'n',
    'orrery-slower': '-', 'orrery-faster': '+', 'orrery-shorter': '[', 'orrery-longer': ']',
    'orrery-clear': 'c', 'orrery-png': 'p', 'orrery-video': 'v',
    'orrery-fit': 'f', 'orrery-above': 'u', 'orrery-start-view': 'r',
  };
  for (const [id, key] of Object.entries(buttons)) {
    press(element(id), () => {
      if (id === 'orrery-step' && !look.paused) look.paused = true;
      actions[key]();
      app.refreshText();
    });
  }
  const switches = {
    'orrery-orbits': 'orbitsShown', 'orrery-trails': 'trailsOn', 'orrery-text-shown': 'textShown',
    'orrery-help-shown': 'helpShown', 'orrery-large-text': 'largeText',
  };
  for (const [id, name] of Object.entries(switches)) {
    const box = element(id);
    box.addEventListener('change', () => {
      look[name] = box.checked;
      app.refreshText();
      giveFocusBack(box);
    });
  }

  // The view from a body: "stand on" (nothing, or a body) and "look at"
  // (the star, a body but the one stood on, or freely), each refilled when
  // another system is shown.
  const standOn = element('orrery-stand-on');
  const lookAt = element('orrery-look-at');
  let listed = null; // the system the two lists name the bodies of
  function fillBodyLists() {
    const key = `${look.loads}:${simulation.bodies()}`;
    if (listed === key) return;
    listed = key;
    standOn.replaceChildren(new Option('nothing', '0'));
    lookAt.replaceChildren(new Option(`${simulation.label(0) || 'the star'}`, '0'));
    for (let j = 1; j <= simulation.bodies(); j++) {
      standOn.append(new Option(simulation.label(j), String(j)));
      lookAt.append(new Option(simulation.label(j), String(j)));
    }
    lookAt.append(new Option('freely', '-1'));
  }
  standOn.addEventListener('change', () => {
    app.standing.standOn(Number(standOn.value));
    app.refreshText();
    giveFocusBack(standOn);
  });
  lookAt.addEventListener('change', () => {
    app.standing.lookAt(Number(lookAt.value));
    app.refreshText();
    giveFocusBack(lookAt);
  });

  // The bar as the look stands: the switches, the buttons that stay on, the
  // rate, the date shown and the link.
  function refreshBar() {
    for (const [id, name] of Object.entries(switches)) element(id).checked = look[name];
    element('orrery-pause').classList.toggle('on', look.paused);
    element('orrery-backward').classList.toggle('on', look.backward);
    element('orrery-video').classList.toggle('on', recording.recording());
    element('orrery-video').textContent = recording.recording() ? 'stop' : 'record';
    // The rate at the nominal 60 displays a second while paused or before
    // any is measured, so that the bar says what space would run at.
    const perSecond = app.framesDrawnPerSecond();
    const backward = look.backward ? ' backward' : '';
    const asked = app.rateFramesPerSecond();
    if (asked > 0) element('orrery-rate').textContent = `${simulation.rateText(1, asked, false)}${backward}`;
    else {
      const rate = simulation.rateText(look.framesPerDisplay, perSecond > 0 ? perSecond : 60);
      element('orrery-rate').textContent = `${look.framesPerDisplay}× ${rate || 'frames'}${backward}`;
    }
    document.documentElement.classList.toggle('orrery-large-text', look.largeText);
    const state = simulation.stateView();
    element('orrery-when').textContent = state.length > 0 ? simulation.dateOf(state[0]) : '';
    fillBodyLists();
    standOn.value = String(look.standingBody);
    lookAt.value = String(look.lookedAtBody);
    for (const option of lookAt.options) option.disabled = option.value !== '0' && option.value === String(look.standingBody);
    element('orrery-link').href = app.viewLink();
  }

  return { applyHeldKeys, refreshBar, dateField };
}
