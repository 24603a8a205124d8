// The page's address beyond the system and its frames: what is shown
// (orbits=, trails=, text=, help=, large-text=, sizes=, each 0 or 1), the view
// (view=fit|above|start), the view from a body (from=BODY, toward=BODY: the
// page reads the names once the system is loaded), the pace (rate=DAYS,
// simulated days a second), whether time runs (paused=0|1), and the
// integrator (integrator=WORD, a word the simulation knows, checked as it
// is set). readSettings() takes what is good and says in words what it
// ignores; writeSettings() writes a look back, so that the view's link opens
// the page as it stands. Plain functions of
// URLSearchParams and plain objects, for the page and for node's tests.

// Each switch: its parameter, its name in the page's look and its default.
export const SWITCHES = [
  { parameter: 'orbits', name: 'orbitsShown', initial: false },
  { parameter: 'trails', name: 'trailsOn', initial: true },
  { parameter: 'text', name: 'textShown', initial: true },
  { parameter: 'help', name: 'helpShown', initial: false },
  { parameter: 'large-text', name: 'largeText', initial: false },
  { parameter: 'sizes', name: 'sizesEnlarged', initial: false },
];
export const VIEWS = ['fit', 'above', 'start'];
// The rates a person can mean, in days a second: from a day a day to a
// thousand years a second.
export const SLOWEST_RATE = 1 / 86400;
export const FASTEST_RATE = 365250;

function flag(parameters, name, ignored) {
  if (!parameters.has(name)) return undefined;
  const value = parameters.get(name);
  if (value === '1') return true;
  if (value === '0') return false;
  ignored.push(`${name}=${value} is ignored: give ${name}=1 or ${name}=0`);
  return undefined;
}

// The settings the address gives ({ orbitsShown, ..., view, rate, paused },
// each only where given and good) and the words for what it ignores.
export function readSettings(parameters) {
  const settings = {};
  const ignored = [];
  for (const { parameter, name } of SWITCHES) {
    const value = flag(parameters, parameter, ignored);
    if (value !== undefined) settings[name] = value;
  }
  const paused = flag(parameters, 'paused', ignored);
  if (paused !== undefined) settings.paused = paused;
  if (parameters.has('view')) {
    const view = parameters.get('view');
    if (VIEWS.includes(view)) settings.view = view;
    else ignored.push(`view=${view} is ignored: give view=${VIEWS.join(', view=')}`);
  }
  // Names or numbers, as given: which body they name is the system's to say.
  for (const name of ['from', 'toward']) {
    if (parameters.has(name)) settings[name] = parameters.get(name);
  }
  if (parameters.has('rate')) {
    const text = parameters.get('rate');
    const rate = text.trim() === '' ? NaN : Number(text);
    if (Number.isFinite(rate) && rate >= SLOWEST_RATE && rate <= FASTEST_RATE) settings.rate = rate;
    else ignored.push(`rate=${text} is ignored: give simulated days a second, from ${SLOWEST_RATE.toPrecision(3)} to ${FASTEST_RATE}`);
  }
  if (parameters.has('integrator')) {
    const word = parameters.get('integrator');
    if (word !== '') settings.integrator = word;
    else ignored.push('integrator= is ignored: give an integrator\'s word');
  }
  return { settings, ignored };
}

// The look's settings into `parameters`: each switch away from its default,
// the bodies stood on and looked at (from, toward) when given, the rate when
// one is set, whether time runs, and the integrator when one is given (the
// page gives it when it is not the Work File's own).
export function writeSettings(parameters, look) {
  for (const { parameter, name, initial } of SWITCHES) {
    if (Boolean(look[name]) !== initial) parameters.set(parameter, look[name] ? '1' : '0');
  }
  for (const name of ['from', 'toward']) {
    if (look[name] !== undefined && look[name] !== null) parameters.set(name, String(look[name]));
  }
  if (look.rate !== null && look.rate !== undefined) parameters.set('rate', String(Number(look.rate.toPrecision(6))));
  parameters.set('paused', look.paused ? '1' : '0');
  if (look.integrator) parameters.set('integrator', look.integrator);
  return parameters;
}
