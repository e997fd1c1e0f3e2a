// Plays castles built for the browser (tools/web-castle) in headless
// Chromium from a static server on the loopback address, and compares the
// canvas pixel for pixel with the frames the desktop program shows for the
// same castle and keys: read back from its window on a private Xvfb for the
// walks through the sample and the test's own castle, composed by the
// desktop code on the null screen for the rest (web_test_helper).
//
// Needs the native build (DRUSK_BUILD_DIR, default build/) with the sample
// castle and web_test_helper; builds the pages itself.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import zlib from "node:zlib";

import {
  canvasPixels,
  copyCastle,
  describeDifference,
  helperFrames as sharedHelperFrames,
  launchChromium,
  offerGamepad,
  publishCastle,
  rendererPeakBytes,
  startStaticServer,
  stopStaticServer,
  waitFor,
} from "./web_support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const build = path.resolve(process.env.DRUSK_BUILD_DIR ?? path.join(repo, "build"));
const helper = path.join(build, "tests/web/web_test_helper");
const chromium = process.env.DRUSK_CHROMIUM ?? "/usr/bin/chromium";
const width = 640;
const height = 480;
// Generous: a loaded two-core machine compiles the program for every page.
const frameTimeoutMs = 90_000;
// What the page shows once the program runs (a status line, a size): quick
// on an idle machine, seconds on a loaded one; waits end as soon as it shows.
const pagePatienceMs = 60_000;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "drusk-web-"));
const site = path.join(scratch, "site");

function publish(castle, name, title, options = []) {
  publishCastle(repo, castle, path.join(site, name), title, options);
}

function manifest(name) {
  return JSON.parse(fs.readFileSync(path.join(site, name, "castle/manifest.json"), "utf8"));
}

// Composing, a fatal start-up ends with a status, as the game does;
// reading the real program's screen, any status is the helper's failure.
function helperFrames(castle, command, args, { failOnStatus = false } = {}) {
  return sharedHelperFrames(helper, castle, scratch, command, args, { statusIsFailure: failOnStatus });
}

// The frames the desktop code composes on the null screen.
function desktopFrames(castle, command, ...args) {
  return helperFrames(castle, command, args);
}

// The frames the real desktop program shows for the keys, read back from
// its window; the helper fails when the window does not show what the
// desktop code composes.
function screenFrames(castle, ...keys) {
  return helperFrames(castle, "screen-frames", keys, { failOnStatus: true });
}

async function expectFrame(page, expected, what) {
  let actual = null;
  const same = await waitFor(async () => {
    actual = await canvasPixels(page, { width, height });
    return actual !== null && actual.equals(expected);
  }, frameTimeoutMs);
  if (!same) {
    if (actual) fs.writeFileSync(path.join(scratch, `${what.replace(/\W+/g, "-")}.rgba`), actual);
    const said = `${await pageText(page, "status")}\n${await pageText(page, "output")}`.trim();
    assert.fail(`${what}: ${describeDifference(actual, expected, width)}${said ? `; the page says: ${said}` : ""}`);
  }
}

async function pageText(page, id) {
  return page.$eval(`#${id}`, (element) => element.textContent);
}

// Every sound the page plays goes through an analyser on its way out, and
// the loudest sample heard since the page loaded is kept: short sounds are
// caught too, whenever the test looks.
function listenToAudio() {
  const connect = AudioNode.prototype.connect;
  window.druskAnalysers = [];
  window.druskLoudest = 0;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) {
      const analyser = this.context.createAnalyser();
      analyser.fftSize = 2048;
      connect.call(this, analyser);
      window.druskAnalysers.push(analyser);
    }
    return connect.call(this, target, ...rest);
  };
  // An analyser holds the last 2048 frames, about 43 ms: looked at more
  // often than that, nothing played is missed.
  setInterval(() => {
    for (const analyser of window.druskAnalysers) {
      const samples = new Float32Array(analyser.fftSize);
      analyser.getFloatTimeDomainData(samples);
      for (const sample of samples) window.druskLoudest = Math.max(window.druskLoudest, Math.abs(sample));
    }
  }, 10);
}

// Headless Chromium lets any page sound at once, whatever its autoplay
// policy says; a browser a player opens holds a page's sound back until the
// first key or click. The test's pages are held back the same way, so a
// page has to start its sound on the first key, as it must for players.
function holdSoundUntilFirstKey() {
  const Context = window.AudioContext;
  let allowed = false;
  for (const type of ["keydown", "mousedown", "touchstart"]) {
    window.addEventListener(type, () => { allowed = true; }, true);
  }
  const resume = Context.prototype.resume;
  Context.prototype.resume = function () {
    return allowed ? resume.call(this) : Promise.reject(new DOMException("No key yet", "NotAllowedError"));
  };
  window.AudioContext = class extends Context {
    constructor(...args) {
      super(...args);
      Context.prototype.suspend.call(this);
    }
  };
}

const audible = 0.001;

function loudestSoFar(page) {
  return page.evaluate(() => window.druskLoudest);
}

async function waitUntilAudible(page) {
  return waitFor(async () => (await loudestSoFar(page)) > audible, 30_000);
}

// Buttons of the standard mapping.
const padA = 0;
const padBack = 8;
const padRight = 15;

// Keys as the browser sends them, beyond what the keyboard helper knows:
// the right Alt key as AltGr or as plain Alt.
const rightAltAsAltGr = { key: "AltGraph", code: "AltRight", windowsVirtualKeyCode: 225, location: 2 };
const rightAltAsAlt = { key: "Alt", code: "AltRight", windowsVirtualKeyCode: 18, location: 2, modifiers: 1 };
const functionKey1 = { key: "F1", code: "F1", windowsVirtualKeyCode: 112 };

async function pressWithRightAlt(session, rightAlt, key) {
  const modifiers = rightAlt.modifiers ?? 0;
  await session.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...rightAlt });
  await session.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...key, modifiers });
  await session.send("Input.dispatchKeyEvent", { type: "keyUp", ...key, modifiers });
  await session.send("Input.dispatchKeyEvent", { type: "keyUp", ...rightAlt, modifiers: 0 });
}

const keyNames = { up: "ArrowUp", down: "ArrowDown", left: "ArrowLeft", right: "ArrowRight" };

let server;
let browser;
let origin;

// What these tests watch is the page's own fetching. Its worker would
// answer a later page of the same folder from what it kept, so it is kept
// out of them: the browser offers none. The worker has tests of its own.
function withoutOfflineWorker() {
  Object.defineProperty(Navigator.prototype, "serviceWorker", { get: () => undefined, configurable: true });
}

// before(page) runs once the page exists and before it loads: network
// conditions, requests held back.
async function openPage(name, viewport = { width: 1400, height: 1000 }, setUp = [], before = null) {
  const page = await browser.newPage();
  await page.setViewport({ ...viewport, deviceScaleFactor: 1 });
  await page.evaluateOnNewDocument(withoutOfflineWorker);
  await page.evaluateOnNewDocument(holdSoundUntilFirstKey);
  await page.evaluateOnNewDocument(listenToAudio);
  for (const step of setUp) await page.evaluateOnNewDocument(step);
  if (before) await before(page);
  await page.goto(name.includes("://") ? name : `${origin}/${name}/index.html`);
  return page;
}

// The network the web stage's benchmark measures on: an ordinary home line.
const ordinaryLine = { offline: false, latency: 40, downloadThroughput: (20e6 / 8), uploadThroughput: (5e6 / 8) };

// Requests whose path ends in one of the names are counted and, when
// hold is set, wait until release().
async function watchRequests(page, names, { hold }) {
  const held = [];
  const asked = {};
  let holding = hold;
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    const name = names.find((n) => new URL(request.url()).pathname.endsWith(`/${n}`));
    if (name) asked[name] = (asked[name] ?? 0) + 1;
    if (name && holding) held.push(request);
    else request.continue();
  });
  return {
    asked,
    release() {
      holding = false;
      for (const request of held.splice(0)) request.continue();
    },
  };
}

// Every frame the canvas shows until stop(), each kept once.
async function watchCanvas(page) {
  const seen = [];
  let watching = true;
  const done = (async () => {
    while (watching) {
      const pixels = await canvasPixels(page, { width, height }).catch(() => null);
      if (pixels && !seen.some((frame) => frame.equals(pixels))) seen.push(pixels);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  })();
  return {
    async stop() {
      watching = false;
      await done;
      return seen;
    },
  };
}

// Types the keys one at a time, each once the frame of the one before shows;
// from a later key on when the ones before are typed already.
async function playAndCompare(page, frames, keys, what, from = 0) {
  if (from === 0) await expectFrame(page, frames["0"], `${what}: the title`);
  for (let i = from; i < keys.length; ++i) {
    await page.keyboard.press(keyNames[keys[i]] ?? keys[i]);
    await expectFrame(page, frames[String(i + 1)], `${what}: after key ${i + 1} (${keys[i]})`);
  }
}

const sampleKeys = ["right", "up", "up", "left", "up", "right", "right", "up", "down", "left"];
const ownKeys = ["right", "up", "right", "up", "down", "left", "left", "left", "left"];
let sampleCastle;
let ownCastle;
let missingPictureCastle;
let ownZip;
let ownSingleFile;

before(async () => {
  assert.ok(fs.existsSync(helper), `${helper} is missing: build the native tree first`);
  sampleCastle = copyCastle(build, path.join(scratch, "castles/sample"));
  ownCastle = path.join(scratch, "castles/own");
  execFileSync(helper, ["castle", ownCastle]);
  missingPictureCastle = copyCastle(ownCastle, path.join(scratch, "castles/missing-picture"), ["img/0_1_e.bmp"]);
  const noGameFile = copyCastle(ownCastle, path.join(scratch, "castles/no-game-file"), ["game.txt"]);
  publish(sampleCastle, "sample", "Vezoza Drusk");
  ownZip = path.join(scratch, "own.zip");
  ownSingleFile = path.join(scratch, "own single.html");
  publish(ownCastle, "own", "The test's castle", ["--zip", ownZip, "--single-file", ownSingleFile]);
  publish(missingPictureCastle, "missing-picture", "Missing picture");
  publish(noGameFile, "no-game-file", "No game file");
  publish(ownCastle, "view-404", "A view the server lacks");
  // Music whose only sample is Ogg Vorbis compressed, as MO3 files keep
  // theirs: heard only where the module player decodes Vorbis.
  const vorbisMusic = copyCastle(ownCastle, path.join(scratch, "castles/vorbis-music"));
  execFileSync(helper, ["vorbis-music", path.join(vorbisMusic, "sfx/castletheme.mo3")]);
  publish(vorbisMusic, "vorbis-music", "Vorbis music");
  // The packer takes "@" as its separator; a castle's path may have one.
  publish(copyCastle(ownCastle, path.join(scratch, "castles/at@home")), "at-sign", "At sign");
  server = await startStaticServer(site);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium(chromium, scratch);
});

after(async () => {
  await browser?.close();
  if (server) stopStaticServer(server);
  if (!process.env.DRUSK_KEEP_WEB_SCRATCH) fs.rmSync(scratch, { recursive: true, force: true });
});

describe("a castle in the browser", () => {
  test("the sample castle shows the desktop's frames for the same keys, and sounds", async () => {
    const frames = screenFrames(sampleCastle, ...sampleKeys);
    const page = await openPage("sample");
    assert.equal(await page.title(), "Vezoza Drusk");
    await expectFrame(page, frames["0"], "sample: the title");
    // The music is playing in the program; the browser holds it back.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(await loudestSoFar(page), 0, "silent before the first key");
    await playAndCompare(page, frames, sampleKeys, "sample");
    assert.ok(await waitUntilAudible(page), "the music plays after the first key");
    await page.close();
  });

  test("the test's own castle: moves, an event's text and its sound, turns", async () => {
    const frames = screenFrames(ownCastle, ...ownKeys);
    const page = await openPage("own");
    // The castle has no music: only the event's sound, decoded between two
    // sound callbacks, makes the page audible.
    await playAndCompare(page, frames, ownKeys.slice(0, 1), "own castle");
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await loudestSoFar(page), 0, "silent before the event");
    await playAndCompare(page, frames, ownKeys, "own castle", 1);
    assert.ok(await waitUntilAudible(page), "the event's sound plays");
    await page.close();
  });

  test("music whose samples are Vorbis-compressed sounds after the first key", async () => {
    const frames = desktopFrames(ownCastle, "frames", "right");
    const page = await openPage("vorbis-music");
    await expectFrame(page, frames["0"], "Vorbis music: the title");
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await loudestSoFar(page), 0, "silent before the first key");
    // Only the music can sound: the castle's one event is not reached.
    await playAndCompare(page, frames, ["right"], "Vorbis music");
    assert.ok(await waitUntilAudible(page), "the music's Vorbis sample is heard");
    await page.close();
  });

  test("a view reached before it arrived is waited for, then shown exactly", async () => {
    const frames = desktopFrames(ownCastle, "frames", "right", "up");
    const views = manifest("own").files.filter((file) => !file.first);
    // The views come start room first: those four are let through.
    const later = views.slice(4).map((file) => file.href.replace(/^castle\//, ""));
    let requests;
    const page = await openPage("own", undefined, [], async (p) => {
      const session = await p.createCDPSession();
      await session.send("Network.enable");
      await session.send("Network.emulateNetworkConditions", ordinaryLine);
      requests = await watchRequests(p, later, { hold: true });
    });
    await playAndCompare(page, frames, ["right"], "waiting");
    const watching = await watchCanvas(page);
    await page.keyboard.press("ArrowUp");
    assert.ok(await waitFor(async () => (await pageText(page, "status")).startsWith("Loading this view"), pagePatienceMs),
      `the wait is shown: ${await pageText(page, "status")}`);
    assert.ok(await page.$eval("#progress", (bar) => !bar.hidden), "with a progress bar");
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.ok((await canvasPixels(page, { width, height })).equals(frames["1"]), "the frame before stays while the view is on its way");
    requests.release();
    await expectFrame(page, frames["2"], "waiting: the view, once it came");
    const seen = await watching.stop();
    assert.ok(seen.every((frame) => frame.equals(frames["1"]) || frame.equals(frames["2"])),
      `${seen.length - 2} frames in between show something else`);
    assert.ok(await waitFor(async () => (await pageText(page, "status")) === "", pagePatienceMs), await pageText(page, "status"));
    await page.close();
  });

  test("a manifest that comes after the program still starts the castle", async () => {
    const frames = desktopFrames(ownCastle, "frames", "right");
    let requests;
    const page = await openPage("own", undefined, [], async (p) => {
      requests = await watchRequests(p, ["manifest.json"], { hold: true });
    });
    // The program is in and its runtime ready; the castle is not.
    assert.ok(await waitFor(() => page.evaluate(() => typeof wasmMemory !== "undefined"), frameTimeoutMs), "the program loads");
    await new Promise((resolve) => setTimeout(resolve, 500));
    requests.release();
    await playAndCompare(page, frames, ["right"], "late manifest");
    await page.close();
  });

  test("the single-file page plays from the disk, offline", async () => {
    const frames = desktopFrames(ownCastle, "frames", ...ownKeys);
    const page = await openPage(pathToFileURL(ownSingleFile).href, undefined, [], (p) => p.setOfflineMode(true));
    await playAndCompare(page, frames, ownKeys, "single file");
    await page.close();
  });

  test("the zip unpacks to a folder that plays, with its icon", async () => {
    const folder = path.join(site, "unzipped");
    execFileSync("python3", ["-m", "zipfile", "-e", ownZip, folder]);
    assert.ok(fs.existsSync(path.join(folder, "index.html")), "index.html at the top");
    const icon = fs.readFileSync(path.join(folder, "favicon.png"));
    assert.equal(icon.subarray(1, 4).toString(), "PNG");
    const frames = desktopFrames(ownCastle, "frames", ...ownKeys.slice(0, 2));
    const page = await openPage("unzipped");
    assert.equal(await page.$eval('link[rel="icon"]', (link) => link.href), `${origin}/unzipped/favicon.png`);
    await playAndCompare(page, frames, ownKeys.slice(0, 2), "unzipped");
    await page.close();
  });

  test("a castle whose path has an @ in it", async () => {
    const frames = desktopFrames(ownCastle, "frames", ...ownKeys.slice(0, 2));
    const page = await openPage("at-sign");
    await playAndCompare(page, frames, ownKeys.slice(0, 2), "at sign");
    await page.close();
  });

  test("AltGr counts as Ctrl+Alt, as on the desktop; a plain right Alt does not", async () => {
    const frames = desktopFrames(ownCastle, "frames", "right", "up");
    const page = await openPage("own");
    const session = await page.createCDPSession();
    await playAndCompare(page, frames, ["right"], "AltGr");
    // Alt+F1 is the system's: nothing happens.
    await pressWithRightAlt(session, rightAltAsAlt, functionKey1);
    await page.keyboard.press("ArrowUp");
    await expectFrame(page, frames["2"], "AltGr: the game goes on after Alt+F1");
    // AltGr+F1 is Ctrl+Alt+F1: the game ends.
    await pressWithRightAlt(session, rightAltAsAltGr, functionKey1);
    assert.ok(await waitFor(async () => (await pageText(page, "status")).includes("The game has ended"), 30_000),
      await pageText(page, "status"));
    await page.close();
  });

  test("a game controller plays like the keyboard", async () => {
    const frames = desktopFrames(ownCastle, "frames", "right", "right");
    const page = await openPage("own", undefined, [offerGamepad]);
    await expectFrame(page, frames["0"], "controller: the title");
    await page.evaluate((button) => window.druskPad.tap(button), padA);
    await expectFrame(page, frames["1"], "controller: A leaves the title");
    await page.evaluate((button) => window.druskPad.tap(button), padRight);
    await expectFrame(page, frames["2"], "controller: the D-pad turns right");
    await page.evaluate((button) => window.druskPad.tap(button), padBack);
    assert.ok(await waitFor(async () => (await pageText(page, "status")).includes("The game has ended"), 30_000),
      "Back is Escape");
    await page.close();
  });

  test("an error nobody caught is said on the page", async () => {
    const frames = desktopFrames(ownCastle, "frames");
    const page = await openPage("own");
    await expectFrame(page, frames["0"], "error: the title");
    // A script of the page's own, as the program's loader is: the browser
    // tells the page the whole message only for those.
    await page.addScriptTag({ content: 'setTimeout(() => { throw new Error("a fault the test made"); });' });
    assert.ok(await waitFor(async () => (await pageText(page, "output")).includes("The game stopped: a fault the test made"), pagePatienceMs),
      await pageText(page, "output"));
    assert.ok((await pageText(page, "status")).includes("The game stopped"));
    await page.close();
  });

  test("the picture is scaled by whole numbers to fit the page, 1 included", async () => {
    const page = await openPage("own", { width: 2000, height: 1500 });
    const frames = desktopFrames(ownCastle, "frames");
    await expectFrame(page, frames["0"], "scaled: the title");
    const size = () => page.$eval("#canvas", (canvas) => `${canvas.style.width} ${canvas.style.height}`);
    assert.equal(await size(), "1920px 1440px");
    await page.setViewport({ width: 1300, height: 1000, deviceScaleFactor: 1 });
    assert.ok(await waitFor(async () => (await size()) === "1280px 960px", pagePatienceMs), await size());
    await page.setViewport({ width: 700, height: 700, deviceScaleFactor: 1 });
    assert.ok(await waitFor(async () => (await size()) === "640px 480px", pagePatienceMs), await size());
    await page.close();
  });

  test("speech: F5 turns it on, then messages, the way ahead and the view's words go to the page's speech synthesis", async () => {
    // The browser's own synthesis, recorded: what the game asks it to say.
    const recordSpeech = () => {
      window.druskSpoken = [];
      const synthesis = {
        speak(utterance) { window.druskSpoken.push(utterance.text); },
        cancel() { window.druskSpoken.push("(cancel)"); },
      };
      Object.defineProperty(window, "speechSynthesis", { value: synthesis, configurable: true });
      window.SpeechSynthesisUtterance = function (text) { this.text = text; };
    };
    const page = await openPage("sample", undefined, [recordSpeech]);
    const spoken = () => page.evaluate(() => window.druskSpoken);
    const heard = (words) => waitFor(async () => (await spoken()).some((text) => text.includes(words)), 30_000);
    const frames = desktopFrames(sampleCastle, "frames", "right", "up");
    await expectFrame(page, frames["0"], "speech: the title");
    // A view's words come just before its picture; all in, none can be late.
    assert.ok(await waitFor(() => page.evaluate(() => Boolean(Module.druskCastle.times.allFiles)), 60_000));
    assert.deepEqual(await spoken(), [], "speech starts off in a page");
    await page.keyboard.press("F5");
    assert.ok(await heard("Speech on."), `F5 says so: ${JSON.stringify(await spoken())}`);
    await expectFrame(page, frames["0"], "speech: F5 is speech's, not the game's, and the page stays");
    const described = (view) => fs.readFileSync(path.join(sampleCastle, `img/${view}.txt`), "utf8").trim();
    await playAndCompare(page, frames, ["right", "up"], "speech", 0);
    assert.ok(await heard("You stand in the entrance of Vezoza Drusk."), JSON.stringify(await spoken()));
    assert.ok(await heard(described("7_3_n")), "the arrival's view is described");
    assert.ok(await heard(described("6_3_n")), "so is the view a step brings");
    const said = await pageText(page, "said");
    assert.match(said, /Welcome to Vezoza Drusk/, "the live region holds the panel's message");
    assert.equal(await page.$eval("#said", (region) => region.getAttribute("aria-live")), "polite");
    await page.close();
  });

  test("Escape ends the game and the page says so", async () => {
    const page = await openPage("own");
    const frames = desktopFrames(ownCastle, "frames", "right");
    await playAndCompare(page, frames, ["right"], "escape");
    await page.keyboard.press("Escape");
    assert.ok(await waitFor(async () => (await pageText(page, "status")).includes("The game has ended"), 30_000));
    await expectFrame(page, frames["1"], "escape: the last frame stays");
    await page.close();
  });
});

// ---- Installed to a home screen, played offline. Each test has a browser
// of its own: a worker and what it keeps stay in its profile.

// The sample castle's quickest ending: in through the entrance, east along
// the passage, and north into the pit.
const pitKeys = ["right", "up", "right", "up", "up", "left"];

// The worker's version and the files it keeps, as the publish wrote them.
function readWorker(name) {
  const text = fs.readFileSync(path.join(site, name, "worker.js"), "utf8");
  return {
    version: text.match(/^const version = "([0-9a-f]+)";$/m)?.[1],
    files: JSON.parse(text.match(/^const files = (\[.*\]);$/m)?.[1] ?? "null"),
  };
}

function readAppManifest(name) {
  return JSON.parse(fs.readFileSync(path.join(site, name, "app.webmanifest"), "utf8"));
}

async function inFreshBrowser(run) {
  const own = await launchChromium(chromium, scratch);
  try {
    return await run(own);
  } finally {
    await own.close();
  }
}

async function openWithWorker(own, url, { offline = false } = {}) {
  const page = await own.newPage();
  await page.setViewport({ width: 1400, height: 1000, deviceScaleFactor: 1 });
  if (offline) await page.setOfflineMode(true);
  await page.goto(url);
  return page;
}

function cacheName(name, version) {
  return `drusk ${origin}/${name}/ ${version}`;
}

// The page's worker as the browser has it: the states of its active and
// waiting versions, and the caches of the site.
function workerState(page) {
  return page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    return {
      active: registration?.active?.state ?? null,
      waiting: registration?.waiting?.state ?? null,
      caches: await caches.keys(),
    };
  });
}

// Until `version` of the folder's worker is the active one, its files kept.
async function waitForKept(page, name, version) {
  return waitFor(async () => {
    const state = await workerState(page);
    return state.active === "activated" && state.caches.includes(cacheName(name, version));
  }, frameTimeoutMs);
}

// What the host was asked for under the folder, the worker's own update
// checks left out: those are the browser's, offline or not.
function requestsUnder(name) {
  let count = 0;
  for (const [at, times] of server.requests) {
    if (at.startsWith(`/${name}/`) && at !== `/${name}/worker.js`) count += times;
  }
  return count;
}

function sha256(bytes) {
  return crypto.createHash("sha256").update(bytes).digest("hex");
}

// The file at `href` as the page's fetch gets it.
function fetchedHash(page, href) {
  return page.evaluate(async (address) => {
    const bytes = await (await fetch(address)).arrayBuffer();
    return Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", bytes)), (b) => b.toString(16).padStart(2, "0")).join("");
  }, href);
}

describe("installed and offline", () => {
  test("after one visit, the sample castle plays to an ending with the network off, from its start address too", async () => {
    const frames = desktopFrames(sampleCastle, "frames", ...pitKeys);
    const fall = desktopFrames(sampleCastle, "frame-at", "5", "5", "0", "up").frame;
    publish(sampleCastle, "offline", "Vezoza Drusk");
    const { version, files } = readWorker("offline");
    const castle = manifest("offline");
    for (const href of ["index.html", "castle/manifest.json", ...castle.program.map((f) => f.href), ...castle.files.map((f) => f.href)]) {
      assert.ok(files.includes(href), `the worker keeps ${href}`);
    }
    await inFreshBrowser(async (own) => {
      const page = await openWithWorker(own, `${origin}/offline/index.html`);
      await expectFrame(page, frames["0"], "offline: the title, online");
      assert.ok(await waitForKept(page, "offline", version), JSON.stringify(await workerState(page)));
      const kept = await page.evaluate(async (name) => (await (await caches.open(name)).keys()).length, cacheName("offline", version));
      assert.equal(kept, files.length, "every file kept");
      const asked = requestsUnder("offline");
      await page.setOfflineMode(true);
      await page.reload();
      assert.equal(await page.title(), "Vezoza Drusk", "the page itself, offline");
      await playAndCompare(page, frames, pitKeys, "offline");
      await page.keyboard.press("ArrowUp");
      await expectFrame(page, fall, "offline: the fall into the pit");
      await page.keyboard.press("ArrowRight");
      await expectFrame(page, frames["0"], "offline: the title again");
      // The browser finds the page installable as it is.
      const session = await page.createCDPSession();
      assert.deepEqual((await session.send("Page.getInstallabilityErrors")).installabilityErrors, []);
      await page.close();
      // As started from the home screen: the manifest's start address, and
      // the folder's own address, which hosts answer with index.html.
      const app = `${origin}/offline/app.webmanifest`;
      for (const url of [new URL(readAppManifest("offline").start_url, app).href, `${origin}/offline/`]) {
        const again = await openWithWorker(own, url, { offline: true });
        assert.equal(await again.title(), "Vezoza Drusk", `${url}, offline`);
        await playAndCompare(again, frames, pitKeys.slice(0, 2), `offline from ${url}`);
        await again.close();
      }
      assert.equal(requestsUnder("offline"), asked, "offline, nothing was asked of the host");
    });
  });

  test("a new publish of a changed castle replaces the kept files; one with nothing changed keeps them", async () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/update"));
    publish(castle, "update", "Update");
    const firstWorker = fs.readFileSync(path.join(site, "update/worker.js"));
    publish(castle, "update", "Update");
    assert.ok(fs.readFileSync(path.join(site, "update/worker.js")).equals(firstWorker), "nothing changed: the same worker");
    const oldVersion = readWorker("update").version;
    const frames = desktopFrames(ownCastle, "frames");
    await inFreshBrowser(async (own) => {
      let page = await openWithWorker(own, `${origin}/update/index.html`);
      await expectFrame(page, frames["0"], "update: the title");
      assert.ok(await waitForKept(page, "update", oldVersion), JSON.stringify(await workerState(page)));
      // A few pixels of a view changed.
      const view = path.join(castle, laterView);
      const bytes = fs.readFileSync(view);
      bytes.fill(0x55, bytes.length - 64);
      fs.writeFileSync(view, bytes);
      publish(castle, "update", "Update");
      const newVersion = readWorker("update").version;
      assert.notEqual(newVersion, oldVersion, "a changed castle: a new version");
      // The kept publish still plays; the new one is kept beside it and
      // waits for its pages to close.
      await page.reload();
      await expectFrame(page, frames["0"], "update: the title of the kept publish");
      assert.ok(await waitFor(async () => {
        const state = await workerState(page);
        return state.waiting === "installed" && state.caches.includes(cacheName("update", newVersion));
      }, frameTimeoutMs), JSON.stringify(await workerState(page)));
      await page.close();
      page = await openWithWorker(own, `${origin}/update/index.html`);
      assert.ok(await waitForKept(page, "update", newVersion), JSON.stringify(await workerState(page)));
      assert.ok(await waitFor(async () => !(await workerState(page)).caches.includes(cacheName("update", oldVersion)), pagePatienceMs),
        "the old version's files are dropped");
      const href = fileOf(manifest("update").files, laterView).href;
      const asked = requestsUnder("update");
      await page.setOfflineMode(true);
      assert.equal(await fetchedHash(page, href), sha256(fs.readFileSync(path.join(site, "update", href))), "the changed view");
      assert.equal(requestsUnder("update"), asked, "from what the worker kept");
      await page.close();
    });
  });

  test("the app manifest names the castle, starts in its folder and lists icons of the sizes it says", async () => {
    const app = readAppManifest("own");
    assert.equal(app.name, "The test's castle");
    assert.ok(["fullscreen", "standalone"].includes(app.display), app.display);
    assert.equal(app.orientation, undefined, "the orientation is the player's");
    for (const address of [app.start_url, app.scope]) assert.doesNotMatch(address, /^([a-z]+:|\/)/i, "relative: any path hosts it");
    const icons = new Set();
    const pngSize = (file) => {
      const png = fs.readFileSync(path.join(site, "own", file));
      assert.equal(png.subarray(1, 4).toString(), "PNG", file);
      return `${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`;
    };
    for (const icon of app.icons) {
      assert.equal(icon.type, "image/png");
      assert.equal(pngSize(icon.src), icon.sizes, icon.src);
      for (const purpose of icon.purpose.split(" ")) icons.add(`${icon.sizes} ${purpose}`);
    }
    for (const wanted of ["192x192 any", "512x512 any", "192x192 maskable", "512x512 maskable"]) assert.ok(icons.has(wanted), wanted);
    // As the browser reads it from the page's link, and an iPhone's icon.
    const page = await openPage("own");
    const session = await page.createCDPSession();
    const read = await session.send("Page.getAppManifest");
    assert.equal(read.url, `${origin}/own/app.webmanifest`);
    assert.deepEqual(read.errors, []);
    assert.deepEqual(JSON.parse(read.data), app);
    const touchIcon = await page.$eval('link[rel="apple-touch-icon"]', (link) => link.getAttribute("href"));
    assert.equal(pngSize(touchIcon), "180x180");
    await page.close();
  });

  test("the zip holds the app manifest, the worker and everything it keeps", () => {
    const script = "import sys, zipfile; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))";
    const names = execFileSync("python3", ["-c", script, ownZip]).toString().trim().split("\n");
    for (const name of ["app.webmanifest", "worker.js", ...readWorker("own").files]) assert.ok(names.includes(name), name);
  });

  test("the single-file page asks for no worker, served by a host too, and carries no app files", async () => {
    const page = fs.readFileSync(ownSingleFile, "utf8");
    assert.doesNotMatch(page, /rel="(manifest|apple-touch-icon)"/);
    assert.doesNotMatch(page, /"(worker\.js|app\.webmanifest|icon-[^"]*)":/);
    fs.copyFileSync(ownSingleFile, path.join(site, "single.html"));
    const frames = desktopFrames(ownCastle, "frames", ...ownKeys.slice(0, 2));
    await inFreshBrowser(async (own) => {
      const served = await own.newPage();
      await served.evaluateOnNewDocument(() => {
        window.druskRegistrations = 0;
        const register = ServiceWorkerContainer.prototype.register;
        ServiceWorkerContainer.prototype.register = function (...args) {
          ++window.druskRegistrations;
          return register.apply(this, args);
        };
      });
      await served.goto(`${origin}/single.html`);
      await playAndCompare(served, frames, ownKeys.slice(0, 2), "single file from a host");
      // Every file is in from the start: a worker would have been asked for by now.
      await new Promise((resolve) => setTimeout(resolve, 1000));
      assert.equal(await served.evaluate(() => window.druskRegistrations), 0);
      assert.equal(await served.evaluate(async () => (await navigator.serviceWorker.getRegistrations()).length), 0);
    });
  });
});

describe("bad castles in the browser", () => {
  test("a castle without game.txt says it cannot find the game file, in the status line too", async () => {
    const page = await openPage("no-game-file");
    const message = "Can't locate game file!";
    assert.ok(await waitFor(async () => (await pageText(page, "output")).includes(message), frameTimeoutMs),
      await pageText(page, "output"));
    assert.ok(await waitFor(async () => (await pageText(page, "status")).includes(message), pagePatienceMs),
      await pageText(page, "status"));
    assert.match(await pageText(page, "status"), /Reload the page/);
    await page.close();
  });

  test("a missing view picture shows its message on the screen, as on the desktop", async () => {
    const frames = desktopFrames(missingPictureCastle, "message", "/castle/img/0_1_e.bmp not found!");
    const page = await openPage("missing-picture");
    await expectFrame(page, frames.final, "missing picture: the message");
    // The page names the file as the castle's author does.
    const message = "img/0_1_e.bmp not found!";
    assert.ok(await waitFor(async () => (await pageText(page, "status")).includes(message), pagePatienceMs),
      await pageText(page, "status"));
    const said = await pageText(page, "output");
    assert.ok(said.includes(message), said);
    assert.ok(!said.includes("/castle/"), said);
    await page.close();
  });

  test("a view the server does not have is tried again, then named on the page", async () => {
    const missing = manifest("view-404").files.find((file) => file.name === "img/0_1_e.bmp");
    fs.rmSync(path.join(site, "view-404", missing.href));
    const page = await openPage("view-404", undefined, [], async (p) => {
      p.asked = (await watchRequests(p, [missing.href.replace(/^castle\//, "")], { hold: false })).asked;
    });
    const message = "could not load img/0_1_e.bmp: HTTP 404";
    assert.ok(await waitFor(async () => (await pageText(page, "status")).includes(message), frameTimeoutMs),
      await pageText(page, "status"));
    assert.ok((await pageText(page, "output")).includes(message));
    assert.equal(Object.values(page.asked)[0], 3, "asked three times");
    // The rest of the castle plays; the room whose view never came ends it.
    const frames = desktopFrames(ownCastle, "frames", "right");
    await playAndCompare(page, frames, ["right"], "view 404");
    await page.keyboard.press("ArrowUp");
    assert.ok(await waitFor(async () => (await pageText(page, "status")).includes("The game has ended"), 30_000),
      await pageText(page, "status"));
    assert.ok((await pageText(page, "status")).includes(message), await pageText(page, "status"));
    await page.close();
  });
});

// ---- Files that are not what the manifest says, and hosts that fail.

// The tab's memory the page stays under whatever a castle's files hold.
const tabMemoryBound = 400 * 1024 * 1024;
const gzipHeader = Buffer.from([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff]);
const runSliceBytes = 1 << 20;

// A gzip stream of `before`, `count` bytes of `byte`, then `after`, made a
// slice at a time: the run is never in memory, and its slices, each packed
// on its own, are the same bytes each time.
// zlib's crc32 of nothing is 0, whatever it carries on from.
function crcOn(data, crc) {
  return data.length > 0 ? zlib.crc32(data, crc) : crc;
}

function gzipWithRun(before, byte, count, after) {
  const slice = Buffer.alloc(runSliceBytes, byte);
  const flush = { finishFlush: zlib.constants.Z_FULL_FLUSH };
  const packedSlice = zlib.deflateRawSync(slice, flush);
  const rest = Buffer.alloc(count % runSliceBytes, byte);
  const parts = [gzipHeader, zlib.deflateRawSync(before, flush)];
  let crc = crcOn(before, 0);
  for (let i = 0; i < Math.floor(count / runSliceBytes); ++i) {
    parts.push(packedSlice);
    crc = crcOn(slice, crc);
  }
  parts.push(zlib.deflateRawSync(rest, flush), zlib.deflateRawSync(after));
  crc = crcOn(after, crcOn(rest, crc));
  const trailer = Buffer.alloc(8);
  trailer.writeUInt32LE(crc >>> 0, 0);
  trailer.writeUInt32LE((before.length + count + after.length) % 2 ** 32, 4);
  return Buffer.concat([...parts, trailer]);
}

// A copy of the published test castle under `name`, its manifest changed
// by `change(files)` and written back.
function publishedCopy(name, change = () => {}) {
  const folder = path.join(site, name);
  fs.cpSync(path.join(site, "own"), folder, { recursive: true });
  const changed = manifest(name);
  change(changed.files);
  fs.writeFileSync(path.join(folder, "castle/manifest.json"), JSON.stringify(changed));
  return changed;
}

function fileOf(files, name) {
  return files.find((file) => file.name === name);
}

async function statusIncludes(page, text, timeoutMs = frameTimeoutMs) {
  return waitFor(async () => (await pageText(page, "status")).includes(text), timeoutMs);
}

// A page whose script is stuck never answers: the test says so rather than
// waiting with it.
function answerWithin(promise, ms, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: the page did not answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The view the test's castle shows after "right" and "up": fetched after
// the title, the player can walk into it.
const laterView = "img/0_1_e.bmp";
const webPage = "<!DOCTYPE html>\n<html><head><title>Not Found</title></head><body><h1>Not Found</h1></body></html>\n";

function requestsOf(name, file) {
  return server.requests.get(`/${name}/${file.href}`) ?? 0;
}

// Opens the page in a browser of its own, so that its tab's memory is this
// page's alone; returns what `run(page)` returns and the tab's peak.
async function inOwnBrowser(name, run) {
  const own = await launchChromium(chromium, scratch);
  try {
    const page = await own.newPage();
    await page.setViewport({ width: 1400, height: 1000, deviceScaleFactor: 1 });
    await page.evaluateOnNewDocument(withoutOfflineWorker);
    await page.goto(`${origin}/${name}/index.html`);
    const result = await run(page);
    return { result, peak: rendererPeakBytes(own) };
  } finally {
    await own.close();
  }
}

function mebibytes(bytes) {
  return `${(bytes / 2 ** 20).toFixed(0)} MiB`;
}

describe("files that are not what the manifest says", () => {
  test("a view that unpacks to gigabytes is refused at its size and named, the tab staying small", async () => {
    const bomb = gzipWithRun(Buffer.alloc(0), 0, 3 * 2 ** 30, Buffer.alloc(0));
    const changed = publishedCopy("bomb", (files) => {
      const view = fileOf(files, laterView);
      // As the packer would have written it for this file.
      view.href = `castle/${laterView}.gz`;
      view.gzip = true;
      view.bytes = bomb.length;
      delete view.deltas;
    });
    const view = fileOf(changed.files, laterView);
    fs.writeFileSync(path.join(site, "bomb", view.href), bomb);
    const message = `could not load ${laterView}: the file is damaged: it unpacks to more than its ${view.size} bytes`;
    const { result, peak } = await inOwnBrowser("bomb", async (page) => {
      const named = await statusIncludes(page, message);
      // From the start of its download to the first look that saw it named.
      const seconds = await page.evaluate((href) => {
        const asked = performance.getEntriesByType("resource").find((entry) => entry.name.endsWith(href));
        return asked ? (performance.now() - asked.startTime) / 1000 : NaN;
      }, view.href);
      return { named, seconds, status: await pageText(page, "status") };
    });
    assert.ok(result.named, result.status);
    console.log(`a ${mebibytes(bomb.length)} gzip of 3 GiB: named ${result.seconds.toFixed(2)} s after its download began, tab peak ${mebibytes(peak)}`);
    assert.equal(requestsOf("bomb", view), 1, "a damaged file is asked for once");
    assert.ok(peak < tabMemoryBound, `the tab peaked at ${mebibytes(peak)}`);
  });

  test("a manifest value that would drive an endless loop is refused before the castle starts", async () => {
    publishedCopy("bad-deltas", (files) => {
      const view = fileOf(files, laterView);
      view.deltas = { from: 54, to: 1e12, distances: [1] };
    });
    const page = await openPage("bad-deltas");
    const said = await answerWithin(statusIncludes(page, "castle/manifest.json"), frameTimeoutMs, "bad deltas");
    const status = await answerWithin(pageText(page, "status"), pagePatienceMs, "bad deltas");
    assert.ok(said, status);
    assert.match(status, new RegExp(`could not load castle/manifest.json: the file is damaged: ${laterView}'s pixel rows lie outside`));
    await page.close();
  });

  // What a host may send in place of a file, and what the page says.
  const wrongFiles = [
    { what: "a view cut short", name: laterView, body: (packed) => packed.subarray(0, packed.length >> 1), said: "the file is damaged" },
    { what: "a web page in place of a view", name: laterView, body: () => webPage, said: "the host sent a web page in its place" },
    { what: "a web page in place of the title", name: "img/titlecard.bmp", body: () => webPage, said: "the host sent a web page in its place" },
    { what: "a web page in place of game.txt", name: "game.txt", body: () => webPage, said: "the host sent a web page in its place" },
  ];
  for (const [i, wrong] of wrongFiles.entries()) {
    test(`${wrong.what} is named at once, not tried again`, async () => {
      const name = `wrong-file-${i}`;
      const file = fileOf(publishedCopy(name).files, wrong.name);
      const at = path.join(site, name, file.href);
      fs.writeFileSync(at, wrong.body(fs.readFileSync(at)));
      const page = await openPage(name);
      const message = `could not load ${wrong.name}: ${wrong.said}`;
      assert.ok(await statusIncludes(page, message), await pageText(page, "status"));
      assert.ok((await pageText(page, "output")).includes(message), await pageText(page, "output"));
      assert.equal(requestsOf(name, file), 1, "asked for once");
      await page.close();
    });
  }

  test("the packer names a file too large to pack in one line", () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/too-large"));
    const large = "img/0_1_e.bmp";
    // Sparse: the test's disk holds none of it.
    fs.truncateSync(path.join(castle, large), 2 ** 31 + 1);
    let said = "";
    assert.throws(() => {
      try {
        execFileSync(path.join(repo, "tools/web-castle"), [castle, path.join(scratch, "too-large-out")], {
          stdio: ["ignore", "ignore", "pipe"],
        });
      } catch (error) {
        said = error.stderr.toString();
        throw error;
      }
    });
    const lines = said.trim().split("\n");
    assert.equal(lines.length, 1, said);
    assert.match(lines[0], new RegExp(`^web-castle: ${large} is ${2 ** 31 + 1} bytes, too large to pack`));
  });
});

describe("a host that stops sending", () => {
  test("Escape ends the game at once while a view is loading", async () => {
    const changed = publishedCopy("stall-escape");
    server.stalled.add(`/stall-escape/${fileOf(changed.files, laterView).href}`);
    const frames = desktopFrames(ownCastle, "frames", "right");
    const page = await openPage("stall-escape");
    await playAndCompare(page, frames, ["right"], "stalled view");
    await page.keyboard.press("ArrowUp");
    assert.ok(await statusIncludes(page, "Loading this view", pagePatienceMs), await pageText(page, "status"));
    const pressed = Date.now();
    await page.keyboard.press("Escape");
    assert.ok(await statusIncludes(page, "The game has ended", pagePatienceMs), await pageText(page, "status"));
    console.log(`Escape while a view loads: the game ended ${Date.now() - pressed} ms after the key`);
    await expectFrame(page, frames["1"], "stalled view: the last frame stays");
    await page.close();
  });

  test("a stalled view is tried again, then named", async () => {
    const changed = publishedCopy("stall");
    const view = fileOf(changed.files, laterView);
    server.stalled.add(`/stall/${view.href}`);
    const page = await openPage("stall");
    const started = Date.now();
    const message = `could not load ${laterView}: the download stalled`;
    assert.ok(await statusIncludes(page, message, 2 * frameTimeoutMs), await pageText(page, "status"));
    console.log(`a stalled view: named ${((Date.now() - started) / 1000).toFixed(1)} s after the page was opened`);
    assert.equal(requestsOf("stall", view), 3, "tried three times");
    await page.close();
  });
});

describe("a message line of a gigabyte", () => {
  test("plays as on the desktop, the tab staying small", async () => {
    const keys = ownKeys.slice(0, 4);
    const text = fs.readFileSync(path.join(ownCastle, "game.txt"), "latin1");
    const lineEnd = text.indexOf("\n", text.lastIndexOf("Two lines of text"));
    const before = Buffer.from(text.slice(0, lineEnd), "latin1");
    const after = Buffer.from(text.slice(lineEnd), "latin1");
    // The desktop keeps the same of a line of 200 as of a gigabyte.
    const shortCastle = copyCastle(ownCastle, path.join(scratch, "castles/long-message"));
    fs.writeFileSync(path.join(shortCastle, "game.txt"), Buffer.concat([before, Buffer.alloc(200, "x"), after]));
    const frames = desktopFrames(shortCastle, "frames", ...keys);
    const packed = gzipWithRun(before, "x".charCodeAt(0), 2 ** 30, after);
    const changed = publishedCopy("long-message", (files) => {
      const game = fileOf(files, "game.txt");
      Object.assign(game, { href: "castle/game.txt.gz", gzip: true, size: before.length + 2 ** 30 + after.length,
        bytes: packed.length });
    });
    fs.writeFileSync(path.join(site, "long-message", fileOf(changed.files, "game.txt").href), packed);
    const { peak } = await inOwnBrowser("long-message", async (page) => {
      await playAndCompare(page, frames, keys, "a message line of a gigabyte");
    });
    console.log(`a 1 GiB message line: tab peak ${mebibytes(peak)}`);
    assert.ok(peak < tabMemoryBound, `the tab peaked at ${mebibytes(peak)}`);
  });
});
