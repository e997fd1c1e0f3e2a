// Castles published by drusk-publish, as authors publish from the game's
// packages: the web assets assembled from the browser build tree by
// packaging/web/web-assets.sh (what the packages ship), then the host
// program of the native build given only them. The sample castle and the
// test's own castle are each played as the folder on a static host, as
// their zip unpacked and served, and as the single file from the disk,
// offline, in headless Chromium; every frame equal to the one the real
// desktop program shows in its window for the same keys.
//
// Needs the native build (DRUSK_BUILD_DIR, default build/) with
// drusk-publish, the sample castle and web_test_helper, and the browser
// build tree with the game and the editor's core (DRUSK_WEB_BUILD_DIR,
// default build-web/; editor/build-core.sh, the web stage's setup).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import {
  canvasShows,
  copyCastle,
  helperFrames,
  launchChromium,
  startStaticServer,
  stopStaticServer,
} from "./web_support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const build = path.resolve(process.env.DRUSK_BUILD_DIR ?? path.join(repo, "build"));
const webBuild = path.resolve(process.env.DRUSK_WEB_BUILD_DIR ?? path.join(repo, "build-web"));
const helper = path.join(build, "tests/web/web_test_helper");
const publisher = path.join(build, "drusk-publish");
const chromium = process.env.DRUSK_CHROMIUM ?? "/usr/bin/chromium";
// Generous: a loaded two-core machine compiles the program for every page.
const frameTimeoutMs = 90_000;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "drusk-publish-"));
const site = path.join(scratch, "site");
const assets = path.join(scratch, "web");

const keyNames = { up: "ArrowUp", down: "ArrowDown", left: "ArrowLeft", right: "ArrowRight" };

const castles = [
  { name: "sample", title: "Vezoza Drusk", keys: ["right", "up", "up", "left", "up", "right", "right", "up", "down", "left"] },
  { name: "own", title: "The test's castle", keys: ["right", "up", "right", "up", "down", "left", "left", "left", "left"] },
];

let server;
let browser;
let origin;

// The page's own fetching is what is played here; its worker would answer
// a later page of the same folder from what it kept, and has tests of its
// own (web.test.mjs).
function withoutOfflineWorker() {
  Object.defineProperty(Navigator.prototype, "serviceWorker", { get: () => undefined, configurable: true });
}

async function openPage(address, offline = false) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000, deviceScaleFactor: 1 });
  await page.evaluateOnNewDocument(withoutOfflineWorker);
  if (offline) await page.setOfflineMode(true);
  await page.goto(address);
  return page;
}

// Types the keys one at a time, each once the frame of the one before shows.
async function playAndCompare(page, frames, keys, what) {
  const shows = async (frame, step) => {
    const difference = await canvasShows(page, frame, { timeoutMs: frameTimeoutMs });
    if (difference) {
      const status = await page.$eval("#status", (element) => element.textContent);
      assert.fail(`${what}: ${step}: ${difference}; the page says: ${status}`);
    }
  };
  await shows(frames["0"], "the title");
  for (let i = 0; i < keys.length; ++i) {
    await page.keyboard.press(keyNames[keys[i]]);
    await shows(frames[String(i + 1)], `after key ${i + 1} (${keys[i]})`);
  }
}

before(async () => {
  assert.ok(fs.existsSync(helper), `${helper} is missing: build the native tree first`);
  assert.ok(fs.existsSync(publisher), `${publisher} is missing: build the native tree first`);
  execFileSync(path.join(repo, "packaging/web/web-assets.sh"), [webBuild, assets], { stdio: ["ignore", "ignore", "inherit"] });
  for (const castle of castles) {
    castle.folder = path.join(scratch, "castles", castle.name);
    if (castle.name === "sample") copyCastle(build, castle.folder);
    else execFileSync(helper, ["castle", castle.folder]);
    castle.zip = path.join(scratch, `${castle.name}.zip`);
    castle.singleFile = path.join(scratch, `${castle.name} single.html`);
    const said = execFileSync(publisher, ["--web", assets, "--title", castle.title, "--zip", castle.zip,
      "--single-file", castle.singleFile, castle.folder, path.join(site, castle.name)], { stdio: ["ignore", "pipe", "inherit"] });
    assert.match(said.toString(), /^drusk-publish: wrote /);
    castle.frames = helperFrames(helper, castle.folder, scratch, "screen-frames", castle.keys);
  }
  server = await startStaticServer(site);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium(chromium, scratch);
});

after(async () => {
  await browser?.close();
  if (server) stopStaticServer(server);
  if (!process.env.DRUSK_KEEP_WEB_SCRATCH) fs.rmSync(scratch, { recursive: true, force: true });
});

for (const castle of castles) {
  describe(`${castle.name} castle published by drusk-publish`, () => {
    test("the folder on a static host plays the desktop's frames", async () => {
      const page = await openPage(`${origin}/${castle.name}/index.html`);
      assert.equal(await page.title(), castle.title);
      await playAndCompare(page, castle.frames, castle.keys, `${castle.name}: the folder`);
      await page.close();
    });

    test("the zip, unpacked and served, plays the desktop's frames", async () => {
      const folder = path.join(site, `${castle.name}-unzipped`);
      execFileSync("python3", ["-m", "zipfile", "-e", castle.zip, folder]);
      assert.ok(fs.existsSync(path.join(folder, "index.html")), "index.html at the top");
      const page = await openPage(`${origin}/${castle.name}-unzipped/index.html`);
      await playAndCompare(page, castle.frames, castle.keys, `${castle.name}: the zip`);
      await page.close();
    });

    test("the single file plays the desktop's frames from the disk, offline", async () => {
      const page = await openPage(pathToFileURL(castle.singleFile).href, true);
      await playAndCompare(page, castle.frames, castle.keys, `${castle.name}: the single file`);
      await page.close();
    });
  });
}
