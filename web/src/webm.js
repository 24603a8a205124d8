// A WebM file's duration, written into it. A browser's MediaRecorder writes
// its WebM as it goes and so never knows the duration: its Segment Info has
// none, and players cannot seek. withDuration() reads the file's own block
// timestamps and writes the Info's Duration element (an EBML float, in
// TimecodeScale units): in place where one is there, else added at the end
// of the Info, whose size (and the Segment's, where known) grows to match.
// A file it cannot walk whole, or one with an index (SeekHead, Cues) whose
// places an added element would move, is handed back unchanged, with why.
// Every read is checked against the file's end.

const EBML = 0x1a45dfa3;
const SEGMENT = 0x18538067;
const INFO = 0x1549a966;
const TIMECODE_SCALE = 0x2ad7b1;
const DURATION = 0x4489;
const CLUSTER = 0x1f43b675;
const CLUSTER_TIMECODE = 0xe7;
const SIMPLE_BLOCK = 0xa3;
const BLOCK_GROUP = 0xa0;
const BLOCK = 0xa1;
const SEEK_HEAD = 0x114d9b74;
const CUES = 0x1c53bb6b;
// The Segment's children: where an unknown-sized Cluster ends, one begins.
const TOP_LEVEL = [SEEK_HEAD, INFO, 0x1654ae6b, CLUSTER, CUES, 0x1043a770, 0x1254c367, 0x1941a469];
const DEFAULT_TIMECODE_SCALE = 1000000; // ns a tick: ticks are milliseconds

class Malformed extends Error {}

// An element's ID (its marker bits kept) at `at`: { id, length }.
function readId(bytes, at) {
  if (at >= bytes.length) throw new Malformed(`it ends at byte ${at}, inside an element`);
  const first = bytes[at];
  let length = 1;
  while (length <= 4 && !(first & (0x80 >> (length - 1)))) length += 1;
  if (length > 4 || at + length > bytes.length) throw new Malformed(`no element ID at byte ${at}`);
  let id = 0;
  for (let k = 0; k < length; k++) id = id * 256 + bytes[at + k];
  return { id, length };
}

// A variable-length number at `at` (an element's size, a block's track):
// { value, length, unknown } (unknown: all its bits set, "the size is not known").
function readNumber(bytes, at) {
  if (at >= bytes.length) throw new Malformed(`it ends at byte ${at}, inside an element`);
  const first = bytes[at];
  let length = 1;
  while (length <= 8 && !(first & (0x80 >> (length - 1)))) length += 1;
  if (length > 8 || at + length > bytes.length) throw new Malformed(`no element size at byte ${at}`);
  let value = first & (0xff >> length);
  let allOnes = value === 0xff >> length;
  for (let k = 1; k < length; k++) {
    value = value * 256 + bytes[at + k];
    if (bytes[at + k] !== 0xff) allOnes = false;
  }
  return { value, length, unknown: allOnes };
}

// The element at `at`: where it starts, its ID, where its size and its
// data are, and where it ends (the file's end for an unknown size).
function readElement(bytes, at, end) {
  const { id, length } = readId(bytes, at);
  const size = readNumber(bytes, at + length);
  const data = at + length + size.length;
  const stop = size.unknown ? end : data + size.value;
  if (stop > end) throw new Malformed(`an element at byte ${at} runs past its end`);
  return { at, id, sizeAt: at + length, sizeLength: size.length, unknown: size.unknown, data, size: size.value, end: stop };
}

function readUnsigned(bytes, from, to) {
  let value = 0;
  for (let k = from; k < to; k++) value = value * 256 + bytes[k];
  return value;
}

// `value` as a size of exactly `length` bytes, or null where it does not fit.
function sizeBytes(value, length) {
  if (value >= 2 ** (7 * length) - 1) return null;
  const out = new Uint8Array(length);
  let rest = value;
  for (let k = length - 1; k >= 0; k--) {
    out[k] = rest % 256;
    rest = Math.floor(rest / 256);
  }
  out[0] |= 0x80 >> (length - 1);
  return out;
}

// A block's time relative to its cluster (a signed 16-bit count of ticks).
function blockTime(bytes, data, end) {
  const track = readNumber(bytes, data);
  const at = data + track.length;
  if (at + 2 > end) throw new Malformed(`a block at byte ${data} is too short`);
  const raw = bytes[at] * 256 + bytes[at + 1];
  return raw >= 0x8000 ? raw - 0x10000 : raw;
}

// The blocks' times in one cluster (pushed onto `times`); where the cluster ends.
function clusterTimes(bytes, cluster, times) {
  let base = 0;
  const relative = [];
  let at = cluster.data;
  while (at < cluster.end) {
    const { id } = readId(bytes, at);
    if (cluster.unknown && TOP_LEVEL.includes(id)) break;
    const child = readElement(bytes, at, cluster.end);
    if (child.unknown) throw new Malformed(`an element of unknown size inside a cluster at byte ${at}`);
    if (child.id === CLUSTER_TIMECODE) base = readUnsigned(bytes, child.data, child.end);
    else if (child.id === SIMPLE_BLOCK) relative.push(blockTime(bytes, child.data, child.end));
    else if (child.id === BLOCK_GROUP) {
      for (let k = child.data; k < child.end;) {
        const inner = readElement(bytes, k, child.end);
        if (inner.id === BLOCK) relative.push(blockTime(bytes, inner.data, inner.end));
        k = inner.end;
      }
    }
    at = child.end;
  }
  for (const t of relative) times.push(base + t);
  return at;
}

// The file's layout: its Segment, its Info, whether it has an index, and its blocks' times in ticks.
function survey(bytes) {
  const header = readElement(bytes, 0, bytes.length);
  if (header.id !== EBML) throw new Malformed('it does not begin with an EBML header');
  const segment = readElement(bytes, header.end, bytes.length);
  if (segment.id !== SEGMENT) throw new Malformed('no Segment follows the EBML header');
  let info = null;
  let indexed = false;
  const times = [];
  let at = segment.data;
  while (at < segment.end) {
    const child = readElement(bytes, at, segment.end);
    if (child.id === INFO) info = child;
    if (child.id === SEEK_HEAD || child.id === CUES) indexed = true;
    if (child.id === CLUSTER) {
      at = clusterTimes(bytes, child, times);
      continue;
    }
    if (child.unknown) throw new Malformed(`an element of unknown size at byte ${at}`);
    at = child.end;
  }
  if (info === null || info.unknown) throw new Malformed('it has no Segment Info of known size');
  return { segment, info, indexed, times };
}

// The bytes with the Duration written: { bytes, durationMs, problem }, where
// `problem` says why the bytes are handed back as they were. The duration
// is the last block's time and one frame more (the gap before it); with
// fewer than two blocks, `fallbackMs`.
export function withDuration(bytes, fallbackMs) {
  let layout;
  try {
    layout = survey(bytes);
  } catch (error) {
    if (error instanceof Malformed) return { bytes, durationMs: NaN, problem: `it cannot be read: ${error.message}` };
    throw error;
  }
  const { segment, info, indexed, times } = layout;
  let scale = DEFAULT_TIMECODE_SCALE;
  let durationAt = null;
  for (let at = info.data; at < info.end;) {
    const child = readElement(bytes, at, info.end);
    if (child.id === TIMECODE_SCALE) scale = readUnsigned(bytes, child.data, child.end) || DEFAULT_TIMECODE_SCALE;
    if (child.id === DURATION) durationAt = child;
    at = child.end;
  }
  const sorted = [...new Set(times)].sort((a, b) => a - b);
  let ticks;
  if (sorted.length >= 2) ticks = 2 * sorted[sorted.length - 1] - sorted[sorted.length - 2];
  else if (Number.isFinite(fallbackMs) && fallbackMs > 0) ticks = (fallbackMs * 1e6) / scale;
  else return { bytes, durationMs: NaN, problem: 'it has too few frames to tell how long it is' };
  const durationMs = (ticks * scale) / 1e6;

  if (durationAt !== null && (durationAt.size === 4 || durationAt.size === 8)) {
    const out = bytes.slice();
    const view = new DataView(out.buffer, out.byteOffset + durationAt.data, durationAt.size);
    if (durationAt.size === 8) view.setFloat64(0, ticks);
    else view.setFloat32(0, ticks);
    return { bytes: out, durationMs, problem: '' };
  }
  if (durationAt !== null) return { bytes, durationMs, problem: `its Duration is ${durationAt.size} bytes long, not 4 or 8` };
  if (indexed) return { bytes, durationMs, problem: 'it has an index whose places an added Duration would move' };

  const element = new Uint8Array(11);
  element.set([0x44, 0x89, 0x88]);
  new DataView(element.buffer).setFloat64(3, ticks);
  const infoSize = sizeBytes(info.size + element.length, info.sizeLength);
  const segmentSize = segment.unknown ? null : sizeBytes(segment.size + element.length, segment.sizeLength);
  if (infoSize === null || (!segment.unknown && segmentSize === null)) {
    return { bytes, durationMs, problem: 'its sizes leave no room for an added Duration' };
  }
  const out = new Uint8Array(bytes.length + element.length);
  out.set(bytes.subarray(0, info.end));
  out.set(element, info.end);
  out.set(bytes.subarray(info.end), info.end + element.length);
  out.set(infoSize, info.sizeAt);
  if (segmentSize !== null) out.set(segmentSize, segment.sizeAt);
  return { bytes: out, durationMs, problem: '' };
}
