// window.orrery: the page for scripts and tests. Loads, frames on from the
// live state (advance), and what is shown and how it runs; every function
// works on the same simulation and look as the person at the page.
import * as cameras from './camera.js';

export function makeApi(app) {
  const { simulation, scene, camera, canvas, look } = app;
  const loaded = (outcome) => {
    if (!outcome.ok) throw new Error(outcome.message);
    app.draw();
    return true;
  };
  return {
    // Loads a built-in system by its Work File's name ("Sun", "kepler-9", ...).
    load: (name) => loaded(app.loadBuiltIn(name)),
    loadSolarSystem: (date) => loaded(app.loadSolarSystem(date)),
    // A Work File by name and text; throws the reader's message on failure.
    loadWorkFile: (name, text) => loaded(app.loadWorkFile(name, text)),
    from_state(masses, state, step, stepsPerFrame) {
      const outcome = app.afterLoad(simulation.fromState(Array.from(masses), Array.from(state), step, stepsPerFrame), {
        kind: 'state',
      });
      if (!outcome.ok) throw new Error(outcome.message);
      look.paused = true;
      app.draw();
      return true;
    },
    // `frames` frames on from the live state, whatever the display does:
    // the frames made, or, for more than the page makes at once, a Promise
    // of them (await serves both). A count it cannot count is refused.
    advance(frames) {
      const count = typeof frames === 'number' ? frames : Number(frames); // "12" and 12n as before
      const problem = app.frameCountProblem(count);
      if (problem) throw new Error(`advance(${frames}): ${problem}`);
      const made = app.advanceFrames(count);
      if (typeof made === 'number') {
        app.draw();
        app.refreshText();
      }
      return made;
    },
    // A Promise that is settled once every frame asked for (advance(),
    // frames=) is made or stopped.
    done: () => Promise.allSettled(app.jobs.map((job) => job.promise)).then(() => undefined),
    state: () => simulation.state(),
    frame: () => simulation.frame(),
    integrator: () => simulation.integrator(),
    masses: () => Array.from({ length: simulation.bodies() + 1 }, (_, j) => simulation.mass(j)),
    bodies: () => simulation.bodies(),
    label: (j) => simulation.label(j),
    step: () => simulation.stepSize(),
    stepsPerFrame: () => simulation.stepsPerFrame(),
    // Days in the Work File's time unit (0: it names none).
    timeUnitDays: () => simulation.timeUnitDays(),
    pause(paused = true) {
      look.paused = paused;
      app.refreshText();
    },
    // What is shown and how it runs, for tests.
    look: () => ({ ...look, source: { ...look.source } }),
    camera: () => cameras.cameraToText(camera),
    // The camera's place and directions to the last bit (camera() rounds
    // them for a link), and the bodies stood on and looked at.
    eye: () => ({
      position: camera.position.toArray(), forward: camera.forward.toArray(), up: camera.up.toArray(),
      standingBody: look.standingBody, lookedAtBody: look.lookedAtBody,
    }),
    // Body j's trail (0 the star's) as drawn: x y z of each point.
    trailPoints: (j) => scene.trailPoints(j),
    framesDrawn: () => app.framesDrawn(),
    // Where body j is on the canvas (CSS pixels from the canvas's top left), or null.
    bodyOnScreen(j) {
      const p = scene.project(j, canvas.width, canvas.height);
      if (!p) return null;
      const box = canvas.getBoundingClientRect();
      return { x: (p.x * box.width) / canvas.width, y: (p.y * box.height) / canvas.height, radius: p.radius };
    },
    // The names drawn: { body, label, left, top, width, height }, CSS pixels from the canvas's top left.
    names: () => app.overlay.names(),
    // The radius body j (1..N) is drawn with now, and the shared rule's with sizes enlarged.
    drawnRadius: (j) => scene.drawnScale(j),
    enlargedRadius: (j) => simulation.enlargedRadius(j, camera.position.toArray()),
    link: () => app.viewLink(),
    // The history rows the trails are drawn from: { first, end } (rows first .. end - 1).
    trailRows: () => app.trailRows(),
    // The plausibility check's lines of the system loaded.
    warnings: () => app.warnings(),
  };
}
