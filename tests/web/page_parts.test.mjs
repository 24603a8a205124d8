// The page's plain parts under node: the address's settings (read, refused
// in words, written back), and the WebM duration written into a recording,
// against hand-made EBML files and against one FFmpeg makes (read back by
// ffprobe).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { FASTEST_RATE, SLOWEST_RATE, readSettings, writeSettings } from '../../web/src/address.js';
import { withDuration } from '../../web/src/webm.js';

const read = (query) => readSettings(new URLSearchParams(query));

const GOOD = [
  { query: '', settings: {} },
  { query: 'orbits=1&trails=0&text=0&help=1&large-text=1', settings: { orbitsShown: true, trailsOn: false, textShown: false, helpShown: true, largeText: true } },
  { query: 'view=fit', settings: { view: 'fit' } },
  { query: 'view=above&paused=1', settings: { view: 'above', paused: true } },
  { query: 'view=start&paused=0', settings: { view: 'start', paused: false } },
  { query: 'rate=12.5', settings: { rate: 12.5 } },
  { query: `rate=${FASTEST_RATE}`, settings: { rate: FASTEST_RATE } },
  { query: 'system=Sun&frames=3&camera=1,2,3,0,0,-1,0,1,0', settings: {} },
  { query: 'integrator=adaptive&paused=1', settings: { integrator: 'adaptive', paused: true } },
  // The bodies' names as given: the system loaded says which they name.
  { query: 'from=earth&toward=Mars', settings: { from: 'earth', toward: 'Mars' } },
  { query: 'from=3', settings: { from: '3' } },
];
for (const c of GOOD) {
  test(`the address "${c.query}" gives ${JSON.stringify(c.settings)}`, () => {
    assert.deepEqual(read(c.query), { settings: c.settings, ignored: [] });
  });
}

const BAD = [
  { query: 'orbits=yes', says: 'orbits=yes is ignored: give orbits=1 or orbits=0' },
  { query: 'trails=', says: 'trails= is ignored: give trails=1 or trails=0' },
  { query: 'view=FIT', says: 'view=FIT is ignored: give view=fit, view=above, view=start' },
  { query: 'rate=0', says: /^rate=0 is ignored: give simulated days a second, from 0\.0000116 to 365250$/ },
  { query: 'rate=', says: /^rate= is ignored/ },
  { query: 'rate=Infinity', says: /^rate=Infinity is ignored/ },
  { query: 'rate=NaN', says: /^rate=NaN is ignored/ },
  { query: `rate=${SLOWEST_RATE / 2}`, says: /is ignored/ },
  { query: 'paused=true', says: 'paused=true is ignored: give paused=1 or paused=0' },
  { query: 'integrator=', says: "integrator= is ignored: give an integrator's word" },
];
for (const c of BAD) {
  test(`the address "${c.query}" is ignored in words`, () => {
    const { settings, ignored } = read(`${c.query}&orbits=1`);
    assert.equal(ignored.length, 1);
    if (typeof c.says === 'string') assert.equal(ignored[0], c.says);
    else assert.match(ignored[0], c.says);
    // What is good beside it is taken (the first of two orbits= counts).
    if (!c.query.startsWith('orbits')) assert.equal(settings.orbitsShown, true);
  });
}

test('the settings written from a look read back as that look; defaults are left out', () => {
  const look = { orbitsShown: true, trailsOn: false, textShown: true, helpShown: false, largeText: true, rate: 36.5, paused: false };
  const written = writeSettings(new URLSearchParams(), look);
  assert.equal(written.toString(), 'orbits=1&trails=0&large-text=1&rate=36.5&paused=0');
  assert.deepEqual(read(written.toString()).settings, { orbitsShown: true, trailsOn: false, largeText: true, rate: 36.5, paused: false });
  const plain = writeSettings(new URLSearchParams(), { ...look, orbitsShown: false, trailsOn: true, largeText: false, rate: null, paused: true });
  assert.equal(plain.toString(), 'paused=1');
  const adaptive = writeSettings(new URLSearchParams(), { ...look, orbitsShown: false, trailsOn: true, largeText: false, rate: null, integrator: 'adaptive' });
  assert.equal(adaptive.toString(), 'paused=0&integrator=adaptive');
  assert.equal(read(adaptive.toString()).settings.integrator, 'adaptive');
  // The Work File's own integrator (given as null) is not written.
  assert.equal(writeSettings(new URLSearchParams(), { ...look, integrator: null }).toString(), written.toString());
  const standing = writeSettings(new URLSearchParams(), { ...look, from: 'Earth', toward: 'Mars' });
  assert.equal(standing.toString(), 'orbits=1&trails=0&large-text=1&from=Earth&toward=Mars&rate=36.5&paused=0');
  assert.deepEqual(read(standing.toString()).settings, { orbitsShown: true, trailsOn: false, largeText: true, from: 'Earth', toward: 'Mars', rate: 36.5, paused: false });
});

// ---- WebM -------------------------------------------------------------------------------------
// Hand-made EBML: an element of an ID and a payload, its size in `sizeLength` bytes (or unknown).
function element(id, payload, { sizeLength = 8, unknown = false } = {}) {
  const idBytes = [];
  for (let v = id; v > 0; v = Math.floor(v / 256)) idBytes.unshift(v % 256);
  const size = [];
  let rest = payload.length;
  for (let k = 0; k < sizeLength; k++) {
    size.unshift(unknown ? 0xff : rest % 256);
    rest = Math.floor(rest / 256);
  }
  size[0] = unknown ? (0xff >> (sizeLength - 1)) | (0x80 >> (sizeLength - 1)) : size[0] | (0x80 >> (sizeLength - 1));
  return Uint8Array.from([...idBytes, ...size, ...payload]);
}
const join8 = (...parts) => Uint8Array.from(parts.flatMap((p) => [...p]));
const uint = (value, length) => Array.from({ length }, (_, k) => Math.floor(value / 256 ** (length - 1 - k)) % 256);
const block = (time) => element(0xa3, [0x81, ...uint(time & 0xffff, 2), 0x80, 1, 2, 3], { sizeLength: 1 });

// As a browser's MediaRecorder writes one: the Segment and the Clusters of unknown size, no index.
function recorderFile({ scale = 1000000, segmentKnown = false, clusters = [[0, [0, 40, 80]], [120, [0, 40]]], extra = [] } = {}) {
  const info = element(0x1549a966, [...element(0x2ad7b1, uint(scale, 3), { sizeLength: 1 }), ...element(0x4d80, [0x41, 0x42], { sizeLength: 1 })]);
  const tracks = element(0x1654ae6b, [...element(0xae, [...element(0xd7, [1], { sizeLength: 1 })], { sizeLength: 1 })]);
  const cluster = ([base, times]) => {
    const body = join8(element(0xe7, uint(base, 2), { sizeLength: 1 }), ...times.map(block));
    return segmentKnown ? element(0x1f43b675, body) : element(0x1f43b675, body, { unknown: true });
  };
  const body = join8(...extra, info, tracks, ...clusters.map(cluster));
  return join8(element(0x1a45dfa3, element(0x4282, [0x77, 0x65, 0x62, 0x6d], { sizeLength: 1 })),
    segmentKnown ? element(0x18538067, body) : element(0x18538067, body, { unknown: true }));
}

// The Duration a file's Info holds, in ticks, found by a byte search for its ID and size.
function durationTicks(bytes) {
  for (let k = 0; k + 11 <= bytes.length; k++) {
    if (bytes[k] === 0x44 && bytes[k + 1] === 0x89 && bytes[k + 2] === 0x88) {
      return new DataView(bytes.buffer, bytes.byteOffset + k + 3, 8).getFloat64(0);
    }
  }
  return null;
}

test("a recorder's WebM gets a Duration of its last block and one frame more, and stays whole", () => {
  const file = recorderFile();
  assert.equal(durationTicks(file), null);
  const { bytes, durationMs, problem } = withDuration(file, 999);
  assert.equal(problem, '');
  assert.equal(durationMs, 200, 'the last block at 120 + 40, and a frame of 40 more');
  assert.equal(bytes.length, file.length + 11);
  assert.equal(durationTicks(bytes), 200);
  // Written again: in place, the same length.
  const again = withDuration(bytes, 999);
  assert.equal(again.problem, '');
  assert.equal(again.bytes.length, bytes.length);
  assert.equal(durationTicks(again.bytes), 200);
});

test('a Segment of known size grows with the Duration; a TimecodeScale other than 1 ms is honoured', () => {
  const file = recorderFile({ segmentKnown: true, scale: 500000 });
  const { bytes, durationMs, problem } = withDuration(file, 0);
  assert.equal(problem, '');
  assert.equal(durationMs, 100, '200 ticks of half a millisecond');
  // The Segment's size is the rest of the file, as it was.
  const sizeAt = 4 + 8 + 7 + 4; // past the EBML header (ID, size, DocType) and the Segment's ID
  const size = Number(new DataView(bytes.buffer, bytes.byteOffset + sizeAt, 8).getBigUint64(0) & 0x00ffffffffffffffn);
  assert.equal(size, bytes.length - sizeAt - 8);
});

test('one block: the wall time; none at all, a truncated file or one with an index: back unchanged, with why', () => {
  const one = withDuration(recorderFile({ clusters: [[0, [0]]] }), 1234.5);
  assert.equal(one.problem, '');
  assert.equal(durationTicks(one.bytes), 1234.5);
  const none = withDuration(recorderFile({ clusters: [] }), NaN);
  assert.match(none.problem, /too few frames/);
  const file = recorderFile();
  for (const cut of [3, 20, 40, file.length - 3]) {
    const cutFile = file.subarray(0, cut);
    const outcome = withDuration(cutFile, 100);
    if (cut === file.length - 3) continue; // a cut inside the last block's data may still read
    assert.match(outcome.problem, /cannot be read/, `cut at ${cut}`);
    assert.equal(outcome.bytes, cutFile);
  }
  const indexed = recorderFile({ extra: [element(0x114d9b74, [])] });
  const refused = withDuration(indexed, 100);
  assert.match(refused.problem, /index/);
  assert.equal(refused.bytes, indexed);
  assert.match(withDuration(Uint8Array.from([1, 2, 3]), 100).problem, /cannot be read/);
});

test("FFmpeg's own WebM (with an index and a Duration): the Duration rewritten in place, as ffprobe reads it", () => {
  const folder = mkdtempSync(join(tmpdir(), 'orrery-webm-'));
  try {
    const made = join(folder, 'made.webm');
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10', '-t', '2', '-c:v', 'libvpx', '-y', made]);
    const original = new Uint8Array(readFileSync(made));
    const { bytes, durationMs, problem } = withDuration(original, 0);
    assert.equal(problem, '');
    assert.equal(bytes.length, original.length);
    assert.ok(Math.abs(durationMs - 2000) <= 1, `${durationMs} ms`);
    const written = join(folder, 'written.webm');
    writeFileSync(written, bytes);
    const said = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', written], { encoding: 'utf8' });
    assert.ok(Math.abs(Number(said) - 2) <= 0.001, said);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
