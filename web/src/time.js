// Time on the page: the frames each display makes (framesPerDisplay of
// them, one at a time while paused, or at a rate in days a second as many
// as the wall time since the display before owes), each display's within
// DISPLAY_BUDGET_MS and in parts when a frame takes longer; advance()'s
// frames, made at once or in tasks between which the page draws and
// answers; and the line that says what takes longer than a display.

// The milliseconds a display gives the simulation, and a task of advance()'s
// frames; the work advance() does at once before it returns (pair terms:
// steps times the bodies squared, some 0.3 s of 99 bodies), beyond which it
// makes its frames in parts and returns a Promise.
const DISPLAY_BUDGET_MS = 10;
const TASK_BUDGET_MS = 20;
const AT_ONCE_PAIR_TERMS = 2 ** 23;
// The most frames counted exactly: a double's whole numbers go that far.
const MOST_FRAMES = Number.MAX_SAFE_INTEGER;
// At a rate in days a second, the most wall time one display makes up for
// (after a hidden tab or a long stall the page goes on, it does not race).
const MOST_PACED_SECONDS = 0.25;
// The most displays a frame the state text counts (a day a day is some
// ten thousand displays a frame of the Solar System).
const MOST_DISPLAYS_PER_FRAME = 1000000;
// The displays a second assumed before any are measured.
export const NOMINAL_DISPLAYS_PER_SECOND = 60;
// The rates, in days a second, at which the slow built-in systems start when
// no pace is asked (rate=, + or -): at a frame a display their planets would
// crawl. kepler-9's b goes round in 9.6 s and c in 19.5 s, gliese876's c in
// 5 s and e in 21 s, as the desktop's --rate 2 and --rate 6 run them.
export const STARTING_RATES = { 'kepler-9': 2, gliese876: 6 };
export function startingRate(source) {
  return source.kind === 'built-in' && Object.hasOwn(STARTING_RATES, source.name) ? STARTING_RATES[source.name] : null;
}

export function makeTime(app) {
  const { simulation, look, element } = app;
  let countMade = 0; // frames the displays made since madeSince() last asked

  // The frames a second a rate in days a second asks for; 0 without a rate
  // or for a Work File that gives no time unit.
  const daysPerFrame = () => simulation.timeUnitDays() * simulation.stepSize() * simulation.stepsPerFrame();
  function rateFramesPerSecond() {
    const days = daysPerFrame();
    return look.rate !== null && days > 0 ? look.rate / days : 0;
  }
  // At a rate, each display makes the frames that the wall time since the
  // one before owes (the fraction carried on); frames the display's budget
  // leaves unmade are not owed again.
  let owed = 0;
  let pacedAt = null;
  function pacedFrames(now, perSecond) {
    const seconds = pacedAt === null ? 0 : Math.min(MOST_PACED_SECONDS, Math.max(0, now - pacedAt) / 1000);
    pacedAt = now;
    owed += seconds * perSecond;
    const frames = Math.min(Math.floor(owed), MOST_FRAMES);
    owed -= frames;
    return frames;
  }

  // Each display makes its frames within DISPLAY_BUDGET_MS, in parts when one
  // takes longer: the page draws the last finished frame and answers
  // meanwhile, and says so (showProgress).
  function advanceDisplay(now) {
    look.framesShort = null;
    look.frameOutlastsDisplay = false;
    const perSecond = rateFramesPerSecond();
    if (perSecond === 0 || look.paused || jobs.length > 0) {
      owed = 0;
      pacedAt = null;
    }
    if (jobs.length > 0) return; // advance()'s frames come first
    let frames = look.framesPerDisplay;
    if (look.paused) frames = look.singleFrames > 0 ? 1 : 0;
    else if (perSecond > 0) frames = pacedFrames(now, perSecond);
    if (frames === 0) return;
    const made = simulation.framesWithin(look.backward ? -1 : 1, frames, DISPLAY_BUDGET_MS);
    countMade += made;
    if (made < frames && perSecond === 0) look.framesShort = made;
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
        app.draw();
        app.refreshText();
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

  // The frames the displays made since the last call.
  function madeSince() {
    const made = countMade;
    countMade = 0;
    return made;
  }

  // How the displays run of late, for the state text: at a rate, the frames
  // a display makes (as asked, until measured) as a whole number of frames a
  // display or of displays a frame; else the frames a display asked for.
  function pace(framesDrawnPerSecond, framesMadePerSecond) {
    const perSecond = rateFramesPerSecond();
    if (perSecond === 0) return { framesPerDisplay: look.framesPerDisplay, displaysPerFrame: 1 };
    const displays = framesDrawnPerSecond > 0 ? framesDrawnPerSecond : NOMINAL_DISPLAYS_PER_SECOND;
    const perDisplay = (framesMadePerSecond > 0 ? framesMadePerSecond : perSecond) / displays;
    const displaysPerFrame = perDisplay < 1 ? Math.min(MOST_DISPLAYS_PER_FRAME, Math.max(1, Math.round(1 / perDisplay))) : 1;
    return { framesPerDisplay: Math.max(1, Math.round(perDisplay)), displaysPerFrame };
  }

  return { advanceDisplay, advanceFrames, frameCountProblem, showProgress, jobs, daysPerFrame, rateFramesPerSecond, madeSince, pace };
}
