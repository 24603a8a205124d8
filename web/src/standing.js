// The view from a body, as the desktop has it (y, /, --from, --toward): the
// eye stands at a body's centre and looks at another body, at the star, or
// freely, against the stars; the body stood on is not drawn, and the trails
// are drawn as seen from it (scene.js). Here: which body is stood on and
// which looked at (the look's standingBody, 0 for none, and lookedAtBody, 0
// for the star, -1 for a free look), the keys' and the lists' steps through
// them by the desktop's rules, the camera put on the body each display, and
// the address's from= and toward=, whose names the simulation reads as the
// desktop reads its options (a name in any case, or a number from 1).
import * as THREE from 'three';
import * as cameras from './camera.js';

export function makeStanding(app) {
  const { simulation, camera, look } = app;

  // y: the next body, then none.
  function standOnNext() {
    standOn(look.standingBody < simulation.bodies() ? look.standingBody + 1 : 0);
  }

  // Body j stood on (0: none); following stops, and one does not look at
  // the body one stands on.
  function standOn(j) {
    look.standingBody = j >= 1 && j <= simulation.bodies() ? j : 0;
    look.followedBody = 0;
    if (look.standingBody > 0 && look.lookedAtBody === look.standingBody) lookAtNext();
  }

  // /: the star, then each body but the one stood on, then a free look.
  function lookAtNext() {
    const bodies = simulation.bodies();
    let next = look.lookedAtBody;
    do {
      next = next < 0 ? 0 : next < bodies ? next + 1 : -1;
    } while (next > 0 && next === look.standingBody);
    look.lookedAtBody = next;
  }

  // Body j looked at (0 the star, -1 a free look); not the one stood on.
  function lookAt(j) {
    if (j >= -1 && j <= simulation.bodies() && (j <= 0 || j !== look.standingBody)) look.lookedAtBody = j;
  }

  // Each display: the eye at the body's centre, aimed at the body looked at
  // (in double precision: the direction is the simulation's to its last
  // bits). A free look keeps the camera's own turns.
  function stand() {
    const bodies = simulation.bodies();
    if (look.standingBody > bodies) look.standingBody = 0; // a smaller system was loaded
    if (look.lookedAtBody > bodies) look.lookedAtBody = 0;
    const s = look.standingBody;
    const state = simulation.stateView();
    if (s === 0 || state.length === 0) return;
    camera.position.set(state[3 * s - 2], state[3 * s - 1], state[3 * s]);
    const t = look.lookedAtBody;
    if (t < 0 || t === s) return;
    const target = t === 0 ? new THREE.Vector3(0, 0, 0) : new THREE.Vector3(state[3 * t - 2], state[3 * t - 1], state[3 * t]);
    cameras.lookAt(camera, target);
  }

  // The address's from= and toward= (as read, or undefined) for the system
  // shown: stood on and looked at where they name bodies; the words for
  // each that is ignored.
  function fromAddress(from, toward) {
    const ignored = [];
    const bodies = simulation.bodies();
    const range = bodies > 0 ? `a name or a number from 1 to ${bodies}` : 'a body, and this system has none';
    if (from === undefined) {
      if (toward !== undefined) ignored.push(`toward=${toward} is ignored: it goes with from=BODY, the body stood on`);
      return ignored;
    }
    const s = simulation.bodyOfName(from);
    if (s < 1) {
      ignored.push(`from=${from} is ignored: ${s === 0 ? 'the eye stands on a body, not on the star' : `no body of that name or number (give ${range})`}`);
      if (toward !== undefined) ignored.push(`toward=${toward} is ignored: it goes with a from= that names a body`);
      return ignored;
    }
    look.lookedAtBody = 0;
    standOn(s);
    if (toward === undefined) return ignored;
    const t = simulation.bodyOfName(toward);
    if (t < 0) ignored.push(`toward=${toward} is ignored: no body of that name or number (give the star's name, 0, or ${range})`);
    else if (t === s) ignored.push(`toward=${toward} is ignored: that is the body stood on`);
    else lookAt(t);
    return ignored;
  }

  // A body's word for the address: its name where the name reads back as
  // it, else its number.
  function addressName(j) {
    const name = simulation.label(j);
    return name !== '' && simulation.bodyOfName(name) === j ? name : String(j);
  }

  // What the view's link writes: from= while standing, toward= while
  // looking at a body (the star is what from= alone looks at).
  function linkSettings() {
    if (look.standingBody === 0) return {};
    const settings = { from: addressName(look.standingBody) };
    if (look.lookedAtBody > 0) settings.toward = addressName(look.lookedAtBody);
    return settings;
  }

  return { standOnNext, standOn, lookAtNext, lookAt, stand, fromAddress, linkSettings };
}
