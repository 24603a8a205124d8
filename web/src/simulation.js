// The simulation behind the page: the desktop's C++ compiled to WebAssembly
// (web/orrery_web.cpp), wrapped in plain functions. Everything it says
// (the state text, a body's panel, the help, the scale bar's label, the
// reader's errors) comes from that C++, never from a copy here. Used by the
// page and, unchanged, by the tests under node.

// The six built-in Work Files, in the desktop's order, each known by its
// Work File's name everywhere on the page (the list, the text, the address).
export const BUILT_IN_SYSTEMS = [
  { name: 'HD106315' },
  { name: 'kepler-9' },
  { name: 'gliese876' },
  { name: 'Sun' },
  { name: 'unstable' },
  { name: 'user_program' },
];

const DATA_FOLDER = '/orrery';
const UPLOAD_FOLDER = '/uploads';
const SOLAR_TABLE = '/orrery/solar-system.bin';

// The files the simulation reads, as the build packs them (Orrery_Files:
// [path, gzipped data in base64] pairs), unpacked: [path, bytes] pairs.
export async function unpackFiles(packed) {
  return Promise.all(
    packed.map(async ([path, data]) => {
      const zipped = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const stream = new Blob([zipped]).stream().pipeThrough(new DecompressionStream('gzip'));
      return [path, new Uint8Array(await new Response(stream).arrayBuffer())];
    }),
  );
}

// Makes the WebAssembly module from its factory (Orrery_Wasm), writes the
// files ([path, bytes] pairs) into its file system and returns the
// simulation. A load's messages come back from the C++ with its code.
export async function openSimulation(factory, files) {
  const wasm = await factory({});
  for (const [path, bytes] of files) {
    const folders = path.split('/').slice(1, -1);
    for (let k = 1; k <= folders.length; k++) {
      const folder = `/${folders.slice(0, k).join('/')}`;
      if (!wasm.FS.analyzePath(folder).exists) wasm.FS.mkdir(folder);
    }
    wasm.FS.writeFile(path, bytes);
  }
  if (!wasm.FS.analyzePath(DATA_FOLDER).exists) wasm.FS.mkdir(DATA_FOLDER);
  if (!wasm.FS.analyzePath(UPLOAD_FOLDER).exists) wasm.FS.mkdir(UPLOAD_FOLDER);
  wasm.FS.chdir(DATA_FOLDER);

  function withString(text, use) {
    const size = wasm.lengthBytesUTF8(text) + 1;
    const pointer = wasm._malloc(size);
    wasm.stringToUTF8(text, pointer, size);
    try {
      return use(pointer);
    } finally {
      wasm._free(pointer);
    }
  }

  function withDoubles(values, use) {
    const pointer = wasm._malloc(8 * Math.max(1, values.length));
    wasm.HEAPF64.set(values, pointer / 8);
    try {
      return use(pointer);
    } finally {
      wasm._free(pointer);
    }
  }

  const text = (pointer) => wasm.UTF8ToString(pointer);
  const lines = (pointer) => {
    const all = text(pointer);
    return all === '' ? [] : all.split('\n');
  };

  // A load's outcome: the code (0 on success) and, on failure, what the
  // reader said followed by what the code means.
  function outcome(load) {
    const code = load();
    const words = lines(wasm._Web_Said()).filter((line) => line.trim() !== '');
    // Of a file that loaded: what the reader ignored, and why; and what the
    // plausibility check found in it.
    if (code === 0) return { ok: true, code, message: '', said: words, warnings: lines(wasm._Web_Warnings()) };
    words.push(text(wasm._Web_Message()));
    return { ok: false, code, message: words.join('\n'), warnings: [] };
  }

  function doubles(pointer, count) {
    if (pointer === 0) return new Float64Array(0);
    return new Float64Array(wasm.HEAPF64.buffer, pointer, count).slice();
  }

  const simulation = {
    loadBuiltIn(name) {
      const known = BUILT_IN_SYSTEMS.find((system) => system.name === name);
      if (!known) {
        const names = BUILT_IN_SYSTEMS.map((system) => system.name).join(', ');
        return { ok: false, code: -100, message: `no built-in system ${name} (there are ${names})`, warnings: [] };
      }
      return outcome(() => withString(`${DATA_FOLDER}/${name}.txt`, (path) => wasm._Web_Load_Work_File(path)));
    },
    // A Work File of the user's, by its file name and its bytes.
    loadWorkFile(fileName, bytes) {
      const base = String(fileName).replace(/[\\/]/g, '_') || 'work_file.txt';
      const path = `${UPLOAD_FOLDER}/${base}`;
      wasm.FS.writeFile(path, typeof bytes === 'string' ? bytes : new Uint8Array(bytes));
      try {
        return outcome(() => withString(path, (pointer) => wasm._Web_Load_Work_File(pointer)));
      } finally {
        wasm.FS.unlink(path);
      }
    },
    loadSolarSystem(date) {
      return outcome(() =>
        withString(SOLAR_TABLE, (table) => withString(String(date), (day) => wasm._Web_Load_Solar_System(table, day))),
      );
    },
    fromState(masses, state, step, stepsPerFrame) {
      const bodies = masses.length - 1;
      if (bodies < 0 || state.length !== 6 * bodies + 1) {
        return {
          ok: false,
          code: -1,
          message: `a state of ${6 * bodies + 1} numbers is needed for ${bodies} bodies, not ${state.length}`,
          warnings: [],
        };
      }
      // The steps per frame are a 32-bit count, as a Work File's: no other
      // number may reach the simulation wrapped to another.
      if (!Number.isInteger(stepsPerFrame) || stepsPerFrame > 2147483647) {
        return { ok: false, code: -1, message: `the steps per frame are a whole number up to 2147483647, not ${stepsPerFrame}`, warnings: [] };
      }
      return outcome(() =>
        withDoubles(masses, (m) => withDoubles(state, (s) => wasm._Web_From_State(bodies, m, s, step, stepsPerFrame))),
      );
    },
    // `frames` whole frames on from the live state, however long they take.
    advance: (frames) => wasm._Web_Advance(frames),
    // One whole frame on (1) or back (-1) from the frame shown.
    step: (direction) => wasm._Web_Frames_Within(direction, 1, Infinity),
    // Up to `frames` frames on or back within `budgetMs` milliseconds: the
    // frames made; a frame the budget ends in goes on with the next call.
    // The live frame shown again (time backward leaves the past).
    goLive: () => wasm._Web_Go_Live(),
    framesWithin: (direction, frames, budgetMs) => wasm._Web_Frames_Within(direction, frames, budgetMs),
    // The steps made of the frame in progress (0 when none is), and whether
    // the latest framesWithin ended before it had made a frame's steps.
    partSteps: () => wasm._Web_Part_Steps(),
    frameOutlastsCall: () => wasm._Web_Frame_Outlasts_Call() === 1,
    backToStart: () => wasm._Web_Back_To_Start(),
    // The integrator: 'yoshida6' or 'adaptive'; a change takes over at the next frame.
    integrator: () => text(wasm._Web_Integrator()),
    setIntegrator: (word) => withString(String(word), (pointer) => wasm._Web_Set_Integrator(pointer)) === 1,
    frame: () => wasm._Web_Frame(),
    state: () => doubles(wasm._Web_State(), wasm._Web_State_Length()),
    // The state as orrery-batch prints it: one %.17g number a line (C's printf).
    stateText: () => text(wasm._Web_State_Text()),
    // The drawn state without a copy: valid until the simulation next runs.
    stateView() {
      const pointer = wasm._Web_State();
      return pointer === 0 ? new Float64Array(0) : new Float64Array(wasm.HEAPF64.buffer, pointer, wasm._Web_State_Length());
    },
    bodies: () => wasm._Web_Bodies(),
    mass: (j) => wasm._Web_Mass(j),
    radius: (j) => wasm._Web_Radius(j),
    // Body j's radius drawn with sizes enlarged from an eye at `eye` ([x, y, z]).
    enlargedRadius: (j, eye) => wasm._Web_Enlarged_Radius(j, eye[0], eye[1], eye[2]),
    // The names placed apart as the window places them: `bodies` { body,
    // distance, x, y, edge, width, above, below }, `panels` { left, bottom,
    // right, top }, in pixels with y upward on a width x height screen. For
    // each body given, its baseline's start { x, y }, or null: left out.
    placeLabels(bodies, panels, width, height, scale) {
      const numbers = bodies.flatMap((b) => [b.body, b.distance, b.x, b.y, b.edge, b.width, b.above, b.below]);
      const boxes = panels.flatMap((p) => [p.left, p.bottom, p.right, p.top]);
      const out = wasm._malloc(4 * 3 * Math.max(1, bodies.length));
      try {
        return withDoubles(numbers, (b) => withDoubles(boxes, (p) => {
          wasm._Web_Place_Labels(bodies.length, b, panels.length, p, width, height, scale, out);
          const placed = new Int32Array(wasm.HEAPU8.buffer, out, 3 * bodies.length).slice();
          return bodies.map((_, i) => (placed[3 * i] === 1 ? { x: placed[3 * i + 1], y: placed[3 * i + 2] } : null));
        }));
      } finally {
        wasm._free(out);
      }
    },
    stepSize: () => wasm._Web_Step_Size(),
    stepsPerFrame: () => wasm._Web_Steps_Per_Frame(),
    // Days in the Work File's time unit (0: it names none).
    timeUnitDays: () => wasm._Web_Time_Unit_Days(),
    systemName: () => text(wasm._Web_System_Name()),
    label: (j) => text(wasm._Web_Body_Label(j)),
    // The body a name (any case) or a number names, as the desktop's --from
    // takes it: 0 the star, 1 to N, or -1 for none.
    bodyOfName: (name) => withString(String(name), (pointer) => wasm._Web_Body_Of_Name(pointer)),
    image: (j) => text(wasm._Web_Body_Image(j)),
    reach: () => wasm._Web_System_Reach(),
    historyRows: () => wasm._Web_History_Rows(),
    historyGeneration: () => wasm._Web_History_Generation(),
    // The history rows the trails show, first .. end - 1 (the window's rule),
    // and [ ] c on them.
    trailRows: () => ({ first: wasm._Web_Trail_First(), end: wasm._Web_Trail_End() }),
    shortenTrail: () => wasm._Web_Shorten_Trail(),
    lengthenTrail: () => wasm._Web_Lengthen_Trail(),
    clearTrail: () => wasm._Web_Clear_Trail(),
    // Row r of the recorded frames, without a copy (valid until the next run).
    historyRowView(r) {
      const pointer = wasm._Web_History_Row(r);
      return pointer === 0 ? null : new Float64Array(wasm.HEAPF64.buffer, pointer, wasm._Web_State_Length());
    },
    orbitPoints(j, count) {
      const pointer = wasm._malloc(24 * count);
      try {
        const made = wasm._Web_Orbit_Points(j, count, pointer);
        return doubles(pointer, 3 * made);
      } finally {
        wasm._free(pointer);
      }
    },
    describeState(facts) {
      wasm._Web_Set_Displays_Per_Frame(facts.displaysPerFrame ?? 1);
      wasm._Web_Set_Standing(facts.standingBody ?? 0, facts.lookedAtBody ?? 0);
      wasm._Web_Set_Sizes_Enlarged(facts.sizesEnlarged ? 1 : 0);
      return lines(
        wasm._Web_Describe_State(
          facts.paused ? 1 : 0,
          facts.backward ? 1 : 0,
          facts.framesPerDisplay,
          facts.framesMade ?? facts.framesPerDisplay,
          facts.framesDrawnPerSecond,
          facts.cameraStep,
          facts.trailsOn ? 1 : 0,
          facts.followedBody,
        ),
      );
    },
    // The rate measured while it runs; `measured` false: what the frames a
    // display would run at (the rate asked, for the bar in rate mode).
    rateText: (framesPerDisplay, framesDrawnPerSecond, measured = true) =>
      text(wasm._Web_Rate_Text(framesPerDisplay, framesDrawnPerSecond, measured ? 1 : 0)),
    describeBody: (j) => lines(wasm._Web_Describe_Body(j)),
    help: () => lines(wasm._Web_Help()),
    scaleBar(pixelsPerUnit, maxPixels) {
      const length = wasm._Web_Scale_Bar(pixelsPerUnit, maxPixels);
      return { length, label: text(wasm._Web_Text()) };
    },
    dateOf: (t) => text(wasm._Web_Date_Of(t)),
    // An image by the name Body_Image gives ("images/earth.tga"): RGBA
    // pixels, bottom row first; null when it cannot be read.
    decodeImage(path) {
      const pointer = withString(path, (p) => wasm._Web_Decode_Image(p));
      if (pointer === 0) return null;
      const width = wasm._Web_Image_Width();
      const height = wasm._Web_Image_Height();
      return { width, height, pixels: new Uint8Array(wasm.HEAPU8.buffer, pointer, 4 * width * height).slice() };
    },
  };
  return simulation;
}
