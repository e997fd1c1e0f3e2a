// How the sample castle's page arrives and runs, measured as a player on an
// ordinary line gets it: headless Chromium, cache off, the network emulated
// at 20 Mbit/s down and 40 ms latency. The page this tree builds is measured
// beside the page as it was before it streamed (built in the same run from
// the same castle, with that revision's own tools), and both sets of figures
// and their ratios are printed and written to web-bench.json in the build.
// This tree's page is measured on a phone's good mobile connection too, 10
// Mbit/s and 100 ms. Every load is a first visit: the page's offline worker
// is kept out, as it would answer the later loads from what it kept.
//
// On an emulated iPhone 13 it also measures the time from a tap on the
// touch controls to the frame the tap brings, over a walk to the library.
//
// A benchmark, not a test: it fails only when a page does not play.
//
// Needs the native build (DRUSK_BUILD_DIR, default build/) with the sample
// castle. DRUSK_WEB_BENCH_RUNS sets the loads of this tree's page (default
// 3, the median is given), DRUSK_WEB_BENCH_REFERENCE_RUNS those of the
// reference (default 1: it is slow, and its figures are the line's), and
// DRUSK_WEB_REFERENCE the reference revision ("none" leaves it out; its
// first build takes a few minutes).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { KnownDevices } from "puppeteer-core";

import { launchChromium, startStaticServer, waitFor } from "./web_support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const build = path.resolve(process.env.DRUSK_BUILD_DIR ?? path.join(repo, "build"));
const chromium = process.env.DRUSK_CHROMIUM ?? "/usr/bin/chromium";
// The last page that packed the whole castle into one file and showed
// nothing until all of it was in.
const referenceRevision = process.env.DRUSK_WEB_REFERENCE ?? "1bba9f6";
const runs = Number(process.env.DRUSK_WEB_BENCH_RUNS ?? 3);
const referenceRuns = Number(process.env.DRUSK_WEB_BENCH_REFERENCE_RUNS ?? 1);
const ordinaryLine = { offline: false, latency: 40, downloadThroughput: 20e6 / 8, uploadThroughput: 5e6 / 8 };
const mobileLine = { offline: false, latency: 100, downloadThroughput: 10e6 / 8, uploadThroughput: 5e6 / 8 };
const pictureBytes = 32 + 480 * 640 * 4;  // one decoded 640 by 480 picture
const mib = 1024 * 1024;
const patienceMs = 120_000;
const quietMs = 3000;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "drusk-web-bench-"));
const site = path.join(scratch, "site");

function copyCastle(from, to) {
  fs.mkdirSync(to, { recursive: true });
  for (const name of ["game.txt", "img", "sfx"]) fs.cpSync(path.join(from, name), path.join(to, name), { recursive: true });
  return to;
}

const referenceCache = path.join(process.env.XDG_CACHE_HOME ?? path.join(os.homedir(), ".cache"), "drusk-web-reference");

// The reference revision's own tools build its page. Its sources and build
// stay in a folder of their own beside this tree's builds, always at the
// same place and with the revision's file dates, so a later run only checks
// that nothing changed.
function publishReference(castle, out) {
  const kept = path.join(repo, "build-web-reference");
  const tree = path.join(kept, "source");
  fs.rmSync(tree, { recursive: true, force: true });
  fs.mkdirSync(tree, { recursive: true });
  execFileSync("sh", ["-c", `git -C "${repo}" archive "${referenceRevision}" | tar -x -C "${tree}"`]);
  execFileSync(path.join(tree, "tools/web-castle"), ["--title", "Reference", castle, out], {
    stdio: ["ignore", "ignore", "inherit"],
    // Its libraries' recipe is its own: in the shared cache it would take the
    // place of this tree's, which later stages build with again.
    env: { ...process.env, DRUSK_WEB_BUILD_DIR: path.join(kept, "build"), DRUSK_WEB_CACHE: referenceCache },
  });
}

// In the page from its first moment: when the canvas first shows anything
// (the title), when the last input of the kind `inputEvent` came (a key or a
// touch) and when the canvas next changed after it.
function watchCanvas(inputEvent) {
  window.druskBench = { titleMs: null, inputMs: null, frameMs: null };
  let last = null;
  function look() {
    const canvas = document.getElementById("canvas");
    if (canvas && canvas.width > 0) {
      const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      let sum = 0;
      for (let i = 0; i < data.length; i += 7) sum = (sum * 31 + data[i]) | 0;
      let lit = false;
      for (let i = 0; i < data.length && !lit; i += 4) lit = data[i] | data[i + 1] | data[i + 2];
      const now = performance.now();
      const bench = window.druskBench;
      if (lit && bench.titleMs === null) bench.titleMs = now;
      if (last !== null && sum !== last && bench.inputMs !== null && bench.frameMs === null) bench.frameMs = now;
      last = sum;
    }
    requestAnimationFrame(look);
  }
  requestAnimationFrame(look);
  window.addEventListener(inputEvent, () => {
    window.druskBench.inputMs = performance.now();
    window.druskBench.frameMs = null;
  }, true);
}

// The browser offers the page no worker: nothing is kept between loads.
function withoutOfflineWorker() {
  Object.defineProperty(Navigator.prototype, "serviceWorker", { get: () => undefined, configurable: true });
}

// Resources by when they were in; the page itself included.
function transfers(page) {
  return page.evaluate(() => performance.getEntriesByType("navigation").concat(performance.getEntriesByType("resource"))
    .map((entry) => ({ name: entry.name, end: entry.responseEnd, bytes: entry.transferSize })));
}

const wasmMemoryBytes = (page) => page.evaluate(() => (typeof wasmMemory === "undefined" ? 0 : wasmMemory.buffer.byteLength));

async function measure(browser, url, line) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800, deviceScaleFactor: 1 });
  await page.setCacheEnabled(false);
  const session = await page.createCDPSession();
  await session.send("Network.enable");
  await session.send("Network.emulateNetworkConditions", line);
  await page.evaluateOnNewDocument(withoutOfflineWorker);
  await page.evaluateOnNewDocument(watchCanvas, "keydown");
  await page.goto(url);
  const bench = () => page.evaluate(() => window.druskBench);
  if (!(await waitFor(async () => (await bench()).titleMs !== null, patienceMs))) throw new Error(`${url}: no title`);
  const titleMs = (await bench()).titleMs;
  // Everything is in once nothing new has come for a while: longer than
  // any one file takes on the line.
  let list = [];
  let seen = -1;
  let sameSince = Date.now();
  await waitFor(async () => {
    list = await transfers(page);
    if (list.length !== seen) {
      seen = list.length;
      sameSince = Date.now();
    }
    return Date.now() - sameSince > quietMs;
  }, patienceMs);
  const allFilesMs = Math.max(...list.map((entry) => entry.end));
  const bytesBeforeTitle = list.filter((entry) => entry.end <= titleMs).reduce((sum, entry) => sum + entry.bytes, 0);
  const pageBytes = list.reduce((sum, entry) => sum + entry.bytes, 0);
  // The pictures are decoded in the game's waits: memory settles.
  let memory = 0;
  await waitFor(async () => {
    const now = await wasmMemoryBytes(page);
    const settled = now === memory;
    memory = now;
    return settled;
  }, 30_000);
  // Off the title, then one turn: the step measured.
  const stepMs = [];
  for (const key of ["ArrowRight", "ArrowRight", "ArrowLeft"]) {
    await page.keyboard.press(key);
    if (!(await waitFor(async () => (await bench()).frameMs !== null, 10_000))) throw new Error(`${url}: no frame after ${key}`);
    const b = await bench();
    stepMs.push(b.frameMs - b.inputMs);
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  await page.close();
  return { titleMs, allFilesMs, bytesBeforeTitle, pageBytes, wasmMemory: memory, stepMs: Math.max(stepMs[1], stepMs[2]) };
}

// ---- A tap on a phone to the frame it brings.

const phone = KnownDevices["iPhone 13"];
// Taps through the sample castle to its library, each bringing a frame
// unlike the one before: the picture's middle leaves the title, then the
// pad walks.
const tapWalk = ["picture", "#forward", "#forward", "#forward", "#forward", "#turn-right", "#forward", "#turn-left",
  "#forward", "#turn-right", "#forward"];

// The median time from a tap to its frame over the walk, on the emulated
// phone, once every file is in (the network is not what is measured).
async function measureTapToFrame(browser, url) {
  const page = await browser.newPage();
  await page.emulate(phone);
  await page.evaluateOnNewDocument(watchCanvas, "touchstart");
  await page.goto(url);
  const allIn = () => page.evaluate(() => Boolean(window.Module?.druskCastle?.times?.allFiles));
  if (!(await waitFor(allIn, patienceMs))) throw new Error(`${url}: the castle never came in`);
  const taps = () => page.evaluate(() => window.druskBench);
  const tapMs = [];
  for (const where of tapWalk) {
    const spot = await page.$eval(where === "picture" ? "#canvas" : where, (element) => {
      const box = element.getBoundingClientRect();
      return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
    });
    await page.touchscreen.tap(spot.x, spot.y);
    if (!(await waitFor(async () => (await taps()).frameMs !== null, 10_000))) throw new Error(`${url}: no frame after ${where}`);
    const t = await taps();
    tapMs.push(t.frameMs - t.inputMs);
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  await page.close();
  return median(tapMs);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function measureRuns(browser, url, count, line = ordinaryLine) {
  const all = [];
  for (let i = 0; i < count; ++i) all.push(await measure(browser, url, line));
  const result = {};
  for (const key of Object.keys(all[0])) result[key] = median(all.map((run) => run[key]));
  return result;
}

const castle = copyCastle(build, path.join(scratch, "castle"));
const views = fs.readdirSync(path.join(castle, "img")).filter((name) => /^\d+_\d+_[nwse]\.bmp$/.test(name)).length;
const decodedPictures = (views + 2) * pictureBytes;
let started = Date.now();
execFileSync(path.join(repo, "tools/web-castle"), ["--title", "Streamed", castle, path.join(site, "streamed")], {
  stdio: ["ignore", "ignore", "inherit"],
});
let reference = null;
if (referenceRevision !== "none") {
  try {
    publishReference(castle, path.join(site, "reference"));
  } catch (error) {
    console.log(`web bench: no reference page (${referenceRevision}): ${error.message.split("\n")[0]}`);
  }
}
console.log(`web bench: pages built in ${Math.round((Date.now() - started) / 1000)} s`);
started = Date.now();

const server = await startStaticServer(site);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchChromium(chromium, scratch, ["--autoplay-policy=no-user-gesture-required"]);
try {
  const streamed = await measureRuns(browser, `${origin}/streamed/index.html`, runs);
  const mobile = await measureRuns(browser, `${origin}/streamed/index.html`, runs, mobileLine);
  if (fs.existsSync(path.join(site, "reference")))
    reference = await measureRuns(browser, `${origin}/reference/index.html`, referenceRuns);
  const rows = [
    ["title on the canvas", "titleMs", (v) => `${(v / 1000).toFixed(2)} s`, "at most 2.5 s"],
    ["every file in", "allFilesMs", (v) => `${(v / 1000).toFixed(2)} s`, "at most 8 s"],
    ["bytes before the title", "bytesBeforeTitle", (v) => `${(v / 1e6).toFixed(2)} MB`, "at most 2 MB"],
    ["whole page", "pageBytes", (v) => `${(v / 1e6).toFixed(2)} MB`, "at most 12 MB"],
    ["WebAssembly memory", "wasmMemory", (v) => `${(v / mib).toFixed(0)} MiB`,
      `at most ${((decodedPictures + 48 * mib) / mib).toFixed(0)} MiB (pictures ${(decodedPictures / mib).toFixed(0)} MiB + 48)`],
    ["step to frame", "stepMs", (v) => `${v.toFixed(0)} ms`, "at most 50 ms"],
  ];
  console.log(`web bench: sample castle, medians of ${runs} loads (reference ${referenceRuns}); 20 Mbit/s, 40 ms, cache off`);
  console.log("  figure                   streamed      reference     ratio   goal");
  for (const [label, key, show, goal] of rows) {
    const ratio = reference ? (streamed[key] / reference[key]).toFixed(3) : "-";
    console.log(`  ${label.padEnd(24)} ${show(streamed[key]).padEnd(13)} ${(reference ? show(reference[key]) : "-").padEnd(13)} ${String(ratio).padEnd(7)} ${goal}`);
  }
  const mobileRows = [
    ["title on the canvas", "titleMs", (v) => `${(v / 1000).toFixed(2)} s`, "at most 2.5 s"],
    ["bytes before the title", "bytesBeforeTitle", (v) => `${(v / 1e6).toFixed(2)} MB`, "at most 1.5 MB"],
    ["every file in", "allFilesMs", (v) => `${(v / 1000).toFixed(2)} s`, ""],
  ];
  console.log(`web bench: the same page on a phone's line, medians of ${runs} loads; 10 Mbit/s, 100 ms, cache off`);
  console.log("  figure                   streamed      goal");
  for (const [label, key, show, goal] of mobileRows) console.log(`  ${label.padEnd(24)} ${show(mobile[key]).padEnd(13)} ${goal}`);
  const tapToFrameMs = await measureTapToFrame(browser, `${origin}/streamed/index.html`);
  console.log(`  tap to frame on an emulated iPhone 13: ${tapToFrameMs.toFixed(0)} ms (median of ${tapWalk.length} taps; goal at most 100 ms)`);
  fs.writeFileSync(path.join(build, "web-bench.json"),
    JSON.stringify({ streamed, mobile, reference, decodedPictures, runs, referenceRuns, referenceRevision, tapToFrameMs }, null, 2));
  console.log(`web bench: measured in ${Math.round((Date.now() - started) / 1000)} s`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
