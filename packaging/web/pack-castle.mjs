// Lays a castle out for the page: every file the game reads under castle/,
// gzipped where that makes it smaller, and castle/manifest.json, which names
// them in the order the page fetches them.
//
// The page fetches the game file, the title, the game-over picture and the
// sounds first (the game reads them before the title shows or at any event),
// then the views (each description before its picture) in the order a
// player can reach them: the start room's,
// then the rooms by walking distance over the map. The order is all the map
// is read for here; a game file this reading does not follow still plays,
// its views only come in the folder's order.
//
// The pixel rows of true-colour BMPs are turned into differences before
// gzip, as PNG does: each byte less the one a row above, or a pixel to the
// left, or both, whichever gzips smallest. The page adds them back and has
// the very bytes of the file again; every packed file is checked for that
// here.
//
// gzip's format is made by zopfli where it is installed, which finds about
// a tenth smaller encodings of the same bytes than gzip -9, but takes about
// a second for each picture; its output is kept by what it packed in
// DRUSK_WEB_PACK_CACHE, so only changed files cost that again.
//
// Usage: node pack-castle.mjs CASTLE_DIR PROGRAM_DIR OUT_DIR
// PROGRAM_DIR holds drusk.wasm and drusk.js as the compiler wrote them.
import { execFile } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

const mapColumns = 6;
const mapRows = 8;
const facings = "nwse";
// Hosts for game pages take files up to this size.
const largestFile = 25 * 1024 * 1024;
// A file gzip saves less than this much of is sent as it is: the page would
// spend the time on nothing.
const smallestSaving = 0.03;
// Needed before the title, in this order; the sounds follow them.
const first = ["game.txt", "img/titlecard.bmp", "img/gameover.bmp"];
// The program and its loader, packed beside the castle: they count in the
// page's progress before the title too.
const programFiles = ["drusk.wasm", "drusk.js"];

function castleFiles(castle) {
  const names = [];
  if (fs.existsSync(path.join(castle, "game.txt"))) names.push("game.txt");
  function walk(folder) {
    const full = path.join(castle, folder);
    if (!fs.existsSync(full) || !fs.statSync(full).isDirectory()) return;
    for (const entry of fs.readdirSync(full, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      // Hidden files are a build's or an editor's, not the castle's.
      if (entry.name.startsWith(".")) continue;
      const name = `${folder}/${entry.name}`;
      if (entry.isDirectory()) walk(name);
      else if (entry.isFile()) names.push(name);
    }
  }
  walk("img");
  walk("sfx");
  return names;
}

// The rooms ("row,column") and the start, or null.
function readMap(castle) {
  let text;
  try {
    text = fs.readFileSync(path.join(castle, "game.txt"), "latin1");
  } catch {
    return null;
  }
  const numbers = (text.match(/-?\d+/g) ?? []).slice(0, mapColumns * mapRows + 3).map(Number);
  if (numbers.length < mapColumns * mapRows + 3) return null;
  const rooms = new Set();
  for (let r = 0; r < mapRows; ++r)
    for (let c = 0; c < mapColumns; ++c) if (numbers[r * mapColumns + c] !== 0) rooms.add(`${r},${c}`);
  const [column, row, facing] = numbers.slice(mapColumns * mapRows);
  return { rooms, row, column, facing };
}

function viewOrder(castle) {
  const map = readMap(castle);
  if (!map) return [];
  const start = `${map.row},${map.column}`;
  const distance = new Map([[start, 0]]);
  const queue = [[map.row, map.column]];
  while (queue.length > 0) {
    const [r, c] = queue.shift();
    for (const [dr, dc] of [[-1, 0], [1, 0], [0, -1], [0, 1]]) {
      const near = `${r + dr},${c + dc}`;
      if (map.rooms.has(near) && !distance.has(near)) {
        distance.set(near, distance.get(`${r},${c}`) + 1);
        queue.push([r + dr, c + dc]);
      }
    }
  }
  const names = [];
  for (const [cell] of [...distance].sort((a, b) => a[1] - b[1])) {
    const [r, c] = cell.split(",").map(Number);
    let order = [0, 1, 2, 3];
    if (cell === start && map.facing >= 0 && map.facing < 4) order = [map.facing, ...order.filter((f) => f !== map.facing)];
    // A view's words (for players who hear the game) come just before its
    // picture: a few hundred bytes, wanted at the same moment.
    for (const f of order) names.push(`img/${r}_${c}_${facings[f]}.txt`, `img/${r}_${c}_${facings[f]}.bmp`);
  }
  return names;
}

// Where the pixel rows of an uncompressed true-colour BMP are, or null.
function pixelRows(bytes) {
  if (bytes.length < 54 || bytes[0] !== 0x42 || bytes[1] !== 0x4d) return null;
  const offset = bytes.readUInt32LE(10);
  const width = bytes.readInt32LE(18);
  const height = Math.abs(bytes.readInt32LE(22));
  const bitCount = bytes.readUInt16LE(28);
  const compression = bytes.readUInt32LE(30);
  if ((bitCount !== 24 && bitCount !== 32) || (compression !== 0 && compression !== 3) || width <= 0) return null;
  const stride = Math.floor((width * bitCount + 31) / 32) * 4;
  const end = offset + stride * height;
  if (end > bytes.length || height < 2) return null;
  return { from: offset, to: end, stride, pixel: bitCount / 8 };
}

// Each byte from `from + distance` on less the one `distance` before it,
// in place; later bytes first, so each takes the original.
function subtract(bytes, from, to, distance) {
  for (let i = to - 1; i >= from + distance; --i) bytes[i] = (bytes[i] - bytes[i - distance]) & 0xff;
}
// What the page does.
function add(bytes, from, to, distance) {
  for (let i = from + distance; i < to; ++i) bytes[i] = (bytes[i] + bytes[i - distance]) & 0xff;
}

function withDeltas(data, rows, deltas) {
  const copy = Buffer.from(data);
  for (const distance of deltas) subtract(copy, rows.from, rows.to, distance);
  return copy;
}

// The bytes to gzip: the file, its rows as differences where that gzips
// smaller.
function prepared(data) {
  const rows = pixelRows(data);
  let best = { input: data, size: zlib.gzipSync(data, { level: 9 }).length, deltas: null };
  if (!rows) return best;
  for (const distances of [[rows.stride], [rows.pixel], [rows.stride, rows.pixel]]) {
    const input = withDeltas(data, rows, distances);
    const size = zlib.gzipSync(input, { level: 9 }).length;
    if (size < best.size) best = { input, size, deltas: { from: rows.from, to: rows.to, distances } };
  }
  return best;
}

const zopfliCommand = "zopfli";
const packCache = process.env.DRUSK_WEB_PACK_CACHE ?? "";

// zopfli reads only files it can seek in: the input goes through one.
function runZopfli(input) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "drusk-pack-"));
  const file = path.join(folder, "input");
  fs.writeFileSync(file, input);
  return new Promise((resolve) => {
    execFile(zopfliCommand, ["--gzip", "--i1", "-c", file], { encoding: "buffer", maxBuffer: 1 << 30 }, (error, stdout) => {
      fs.rmSync(folder, { recursive: true, force: true });
      resolve(error ? null : stdout);
    });
  });
}

function unpacksTo(body, input) {
  try {
    return zlib.gunzipSync(body).equals(input);
  } catch {
    return false;
  }
}

// gzip of the input: zopfli's, kept by the input's hash, or gzip -9's
// where zopfli is not there or does no better.
async function gzipped(input) {
  const kept = packCache && path.join(packCache, `${crypto.createHash("sha256").update(input).digest("hex")}.gz`);
  if (kept && fs.existsSync(kept)) return fs.readFileSync(kept);
  const plain = zlib.gzipSync(input, { level: 9 });
  const made = await runZopfli(input);
  const usable = made && made.length < plain.length && unpacksTo(made, input);
  const body = usable ? made : plain;
  if (kept) {
    fs.mkdirSync(packCache, { recursive: true });
    fs.writeFileSync(`${kept}.part`, body);
    fs.renameSync(`${kept}.part`, kept);
  }
  return body;
}

// What the page will do with the body: the file's bytes again, or the
// packing is wrong.
function checkUnpacks(body, deltas, data) {
  const back = zlib.gunzipSync(body);
  if (deltas)
    for (const distance of [...deltas.distances].reverse()) add(back, deltas.from, deltas.to, distance);
  if (!back.equals(data)) throw new Error("a packed file does not unpack to its bytes");
}

// The largest file node reads into memory at once.
const largestReadable = 2 ** 31 - 1;

// A file that cannot be packed ends the run with one line that names it.
class PackingError extends Error {}

function readCastleFile(castle, name) {
  const file = path.join(castle, name);
  const size = fs.statSync(file).size;
  if (size > largestReadable) {
    throw new PackingError(`${name} is ${size} bytes, too large to pack (at most ${largestReadable}; hosts take 25 MiB)`);
  }
  try {
    return fs.readFileSync(file);
  } catch (error) {
    throw new PackingError(`${name} cannot be read: ${error.message}`);
  }
}

async function pack(castle, out, name) {
  const data = readCastleFile(castle, name);
  const { input, deltas } = prepared(data);
  let body = await gzipped(input);
  const isGzipped = body.length < data.length * (1 - smallestSaving);
  if (isGzipped) checkUnpacks(body, deltas, data);
  else body = data;
  const href = `castle/${name}${isGzipped ? ".gz" : ""}`;
  if (body.length > largestFile) {
    throw new PackingError(`${name} is ${body.length} bytes even packed, over the 25 MiB hosts take`);
  }
  fs.mkdirSync(path.dirname(path.join(out, href)), { recursive: true });
  fs.writeFileSync(path.join(out, href), body);
  const entry = { name, href, size: data.length, bytes: body.length, gzip: isGzipped };
  if (isGzipped && deltas) entry.deltas = deltas;
  return entry;
}

// As many packed at once as there are processor cores.
async function packAll(castle, out, names) {
  const entries = new Array(names.length);
  let next = 0;
  async function worker() {
    while (next < names.length) {
      const i = next++;
      entries[i] = await pack(castle, out, names[i]);
    }
  }
  await Promise.all(Array.from({ length: Math.max(1, os.cpus().length) }, worker));
  return entries;
}

async function main() {
  if (process.argv.length !== 5) {
    console.error("usage: node pack-castle.mjs CASTLE_DIR PROGRAM_DIR OUT_DIR");
    process.exit(2);
  }
  const [castle, programDir, out] = process.argv.slice(2);
  const program = [];
  for (const name of programFiles) {
    const body = await gzipped(fs.readFileSync(path.join(programDir, name)));
    fs.writeFileSync(path.join(out, `${name}.gz`), body);
    program.push({ href: `${name}.gz`, bytes: body.length });
  }
  const names = castleFiles(castle);
  const present = new Set(names);
  const before = [...first.filter((n) => present.has(n)), ...names.filter((n) => n.startsWith("sfx/"))];
  const views = viewOrder(castle).filter((n) => present.has(n) && !before.includes(n));
  const rest = names.filter((n) => !before.includes(n) && !views.includes(n));
  const ordered = [...before, ...views, ...rest];
  const files = (await packAll(castle, out, ordered)).map((entry, i) => ({ ...entry, first: i < before.length }));
  fs.mkdirSync(path.join(out, "castle"), { recursive: true });
  fs.writeFileSync(path.join(out, "castle/manifest.json"), JSON.stringify({ files, program }));
}

try {
  await main();
} catch (error) {
  // The author is told which file, not where in the packer.
  if (!(error instanceof PackingError)) throw error;
  console.error(`web-castle: ${error.message}`);
  process.exit(1);
}
