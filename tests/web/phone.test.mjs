// The sample castle's page on phones, as headless Chromium emulates them
// (an iPhone 13 and a Pixel 5 from puppeteer's list, and a plain 360 by
// 640 touch screen): the layout in both orientations, the walk played by
// taps alone with every frame compared with the desktop's, the panel's text
// as page text, the touch controls giving way to a keyboard or a game
// controller, quitting behind a confirm, the sound started by the first
// tap, the screen kept on while the game runs.
//
// Needs the native build (DRUSK_BUILD_DIR, default build/) with the sample
// castle and web_test_helper; builds the page itself. With
// DRUSK_WEB_SCREENSHOTS=DIR the iPhone's walk writes its portrait and
// landscape pictures there (docs/images/ for the guide).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { KnownDevices } from "puppeteer-core";

import {
  canvasPixels,
  canvasShows,
  copyCastle,
  helperFrames,
  launchChromium,
  offerGamepad,
  publishCastle,
  startStaticServer,
  stopStaticServer,
  waitFor,
} from "./web_support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const build = path.resolve(process.env.DRUSK_BUILD_DIR ?? path.join(repo, "build"));
const helper = path.join(build, "tests/web/web_test_helper");
const chromium = process.env.DRUSK_CHROMIUM ?? "/usr/bin/chromium";
const screenshots = process.env.DRUSK_WEB_SCREENSHOTS ?? null;
// Generous: a loaded two-core machine compiles the program for every page.
const frameTimeoutMs = 90_000;
const pagePatienceMs = 60_000;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "drusk-phone-"));
const site = path.join(scratch, "site");

// A touch screen puppeteer has no name for: a small phone's.
const smallPhone = { width: 360, height: 640, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const screens = [
  { name: "iPhone 13", portrait: KnownDevices["iPhone 13"], landscape: KnownDevices["iPhone 13 landscape"], pictured: true },
  { name: "Pixel 5", portrait: KnownDevices["Pixel 5"], landscape: KnownDevices["Pixel 5 landscape"] },
  {
    name: "a 360x640 touch screen",
    portrait: { viewport: { ...smallPhone, isLandscape: false } },
    landscape: { viewport: { ...smallPhone, width: 640, height: 360, isLandscape: true } },
  },
];

// What the goals ask of the picture, and of every control.
const portraitWidthShare = 0.95;
const landscapeHeightShare = 0.9;
const smallestControl = 44;
const smallestText = 16;

// The sample castle played to its ending by taps alone, each tap with the
// key the desktop is given for it. "picture" taps anywhere on it, which at
// the title is the any-key (Enter, as a game controller's A); the picture's
// top steps forward, its bottom back, its edges turn.
const walk = [
  { key: "\r", tap: "picture" },
  { key: "up", tap: "#forward" },
  { key: "up", tap: "picture top" },
  { key: "up", tap: "#forward" },
  { key: "up", tap: "picture top" },
  { key: "right", tap: "picture right" },
  { key: "up", tap: "#forward" },
  { key: "left", tap: "#turn-left" },
  { key: "up", tap: "#forward" },
  { key: "right", tap: "#turn-right" },
  { key: "up", tap: "picture top", library: true },
  { key: "r", tap: "letter R" },
  { key: "down", tap: "picture bottom" },
  { key: "left", tap: "picture left" },
  { key: "up", tap: "#forward" },
  { key: "left", tap: "#turn-left" },
  { key: "up", tap: "#forward" },
  { key: "up", tap: "picture top" },
  { key: "right", tap: "#turn-right" },
];
// The last step, into the daylight, is the castle's fatal ending: the game
// waits on its frame for a key, so the helper composes it from the cell
// before (column 2, row 1, facing north, pressing up); the tap after it
// goes back to the title.
const ending = { column: "2", row: "1", facing: "0", key: "up" };

// Where on the picture each kind of tap lands, as shares of its size.
const pictureSpots = {
  picture: [0.5, 0.5],
  "picture top": [0.5, 0.2],
  "picture bottom": [0.5, 0.8],
  "picture left": [0.08, 0.5],
  "picture right": [0.92, 0.5],
};

let server;
let browser;
let origin;
let sampleCastle;
let walkFrames;
let endingFrame;
let sampleEvents;

// The sample's events by where they are and what answers them, with their
// messages as the page should show them.
function readEvents(castle) {
  const events = {};
  for (const line of fs.readFileSync(path.join(castle, "game.txt"), "latin1").split(/\r?\n/)) {
    const fields = line.split(",");
    if (fields.length < 6 || !/^\d+$/.test(fields[0])) continue;
    events[fields.slice(0, 4).join(",")] = fields.slice(5).join(",").split("^").join("\n");
  }
  return events;
}

before(async () => {
  assert.ok(fs.existsSync(helper), `${helper} is missing: build the native tree first`);
  sampleCastle = copyCastle(build, path.join(scratch, "castles/sample"));
  // The walk without its game-over frame in one run, then that frame.
  walkFrames = helperFrames(helper, sampleCastle, scratch, "frames", walk.map((step) => step.key));
  endingFrame = helperFrames(helper, sampleCastle, scratch, "frame-at", Object.values(ending)).frame;
  sampleEvents = readEvents(sampleCastle);
  publishCastle(repo, sampleCastle, path.join(site, "sample"), "Vezoza Drusk");
  server = await startStaticServer(site);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium(chromium, scratch);
});

after(async () => {
  await browser?.close();
  if (server) stopStaticServer(server);
  if (!process.env.DRUSK_KEEP_WEB_SCRATCH) fs.rmSync(scratch, { recursive: true, force: true });
});

// The device's screen, touch and user agent where puppeteer knows it.
async function emulate(page, device) {
  if (device.userAgent) await page.emulate(device);
  else await page.setViewport(device.viewport);
}

async function openPhonePage(device, setUp = []) {
  const page = await browser.newPage();
  await emulate(page, device);
  for (const step of setUp) await page.evaluateOnNewDocument(step);
  await page.goto(`${origin}/sample/index.html`);
  return page;
}

async function expectFrame(page, expected, what) {
  const difference = await canvasShows(page, expected, { timeoutMs: frameTimeoutMs });
  if (difference) {
    const status = await page.$eval("#status", (element) => element.textContent);
    assert.fail(`${what}: ${difference}${status ? `; the page says: ${status}` : ""}`);
  }
}

async function canvasBox(page) {
  return page.$eval("#canvas", (canvas) => {
    const box = canvas.getBoundingClientRect();
    return { x: box.x, y: box.y, width: box.width, height: box.height };
  });
}

// The visible buttons of the touch controls, their labels and boxes.
async function shownButtons(page, selector = "#controls button") {
  return page.$$eval(selector, (buttons) => buttons.filter((button) => button.offsetParent !== null).map((button) => {
    const box = button.getBoundingClientRect();
    return { id: button.id, label: button.textContent, x: box.x, y: box.y, width: box.width, height: box.height };
  }));
}

async function controlsShown(page) {
  return page.$eval("#controls", (controls) => getComputedStyle(controls).display !== "none");
}

async function tapAt(page, x, y) {
  await page.touchscreen.tap(Math.round(x), Math.round(y));
}

async function tapButton(page, selector) {
  const box = await page.$eval(selector, (button) => {
    const r = button.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, shown: button.offsetParent !== null };
  });
  assert.ok(box.shown, `${selector} is shown`);
  await tapAt(page, box.x, box.y);
}

async function tap(page, where) {
  if (where.startsWith("#")) return tapButton(page, where);
  if (where.startsWith("letter ")) {
    const label = where.slice("letter ".length);
    const letter = (await shownButtons(page, "#letters button")).find((button) => button.label === label);
    assert.ok(letter, `a letter button ${label}`);
    return tapAt(page, letter.x + letter.width / 2, letter.y + letter.height / 2);
  }
  const [across, down] = pictureSpots[where];
  const box = await canvasBox(page);
  return tapAt(page, box.x + across * box.width, box.y + down * box.height);
}

// The picture's share of the screen, the page's scrolling, and the sizes
// of the controls shown, in the orientation the page is in.
async function checkLayout(page, what, landscape) {
  const box = await canvasBox(page);
  const view = await page.evaluate(() => ({
    width: innerWidth,
    height: innerHeight,
    scrollWidth: document.documentElement.scrollWidth,
    scrollHeight: document.documentElement.scrollHeight,
    rendering: getComputedStyle(document.getElementById("canvas")).imageRendering,
    pixels: [document.getElementById("canvas").width, document.getElementById("canvas").height],
  }));
  if (landscape) {
    assert.ok(box.height >= landscapeHeightShare * view.height, `${what}: the picture is ${box.height} of ${view.height} px high`);
  } else {
    assert.ok(box.width >= portraitWidthShare * view.width, `${what}: the picture is ${box.width} of ${view.width} px wide`);
  }
  assert.ok(view.scrollHeight <= view.height && view.scrollWidth <= view.width,
    `${what}: the page scrolls (${view.scrollWidth}x${view.scrollHeight} in ${view.width}x${view.height})`);
  assert.equal(view.rendering, "pixelated", `${what}: the picture stays crisp`);
  assert.deepEqual(view.pixels, [640, 480], `${what}: the canvas keeps its own pixels`);
  const buttons = await shownButtons(page);
  assert.ok(buttons.length >= 7, `${what}: the pad, Quit, the letter pad and full screen show`);
  for (const button of buttons) {
    assert.ok(button.width >= smallestControl && button.height >= smallestControl,
      `${what}: ${button.id || button.label} is ${button.width}x${button.height}`);
    assert.ok(button.x >= 0 && button.y >= 0 && button.x + button.width <= view.width && button.y + button.height <= view.height,
      `${what}: ${button.id || button.label} lies outside the screen`);
  }
}

// The text the page shows for the panel, and where, against the picture.
async function saidText(page) {
  return page.evaluate(() => {
    const said = document.getElementById("said");
    const box = said.getBoundingClientRect();
    return {
      message: document.getElementById("message").textContent,
      hint: document.getElementById("hint").textContent,
      live: said.getAttribute("aria-live"),
      fontSize: parseFloat(getComputedStyle(said).fontSize),
      box: { x: box.x, y: box.y, width: box.width, height: box.height },
    };
  });
}

async function saveScreenshot(page, name) {
  if (!screenshots) return;
  fs.mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, name) });
}

describe("the sample castle on a phone", () => {
  for (const screen of screens) {
    test(`played by taps alone on ${screen.name}, every frame the desktop's`, async () => {
      const page = await openPhonePage(screen.portrait);
      await expectFrame(page, walkFrames["0"], `${screen.name}: the title`);
      assert.equal((await saidText(page)).hint, "Tap anywhere to start.");
      for (const [i, step] of walk.entries()) {
        await tap(page, step.tap);
        await expectFrame(page, walkFrames[String(i + 1)], `${screen.name}: after tap ${i + 1} (${step.tap})`);
        const said = await saidText(page);
        if (!step.library) continue;
        // The room's letters are the book's R alone; its text is the
        // panel's, under the picture, read out as it changes.
        const letters = (await shownButtons(page, "#letters button")).map((button) => button.label);
        assert.deepEqual(letters, ["R"], `${screen.name}: the library's letters`);
        assert.equal(said.message, sampleEvents["2,5,e,_"]);
        assert.equal(said.live, "polite");
        assert.ok(said.fontSize >= smallestText, `${screen.name}: text of ${said.fontSize} px`);
        const picture = await canvasBox(page);
        assert.ok(said.box.y >= picture.y + picture.height - 1, `${screen.name}: the text is under the picture`);
        if (screen.pictured) await saveScreenshot(page, "phone-portrait.png");
        await checkRotation(page, screen, walkFrames[String(i + 1)]);
      }
      assert.equal((await saidText(page)).message, sampleEvents["1,2,n,_"], "the text before the door");
      assert.deepEqual(await shownButtons(page, "#letters button"), [], "no letters where no key answers");
      await tap(page, "#forward");
      await expectFrame(page, endingFrame, `${screen.name}: the ending`);
      assert.equal((await saidText(page)).message, sampleEvents["0,2,n,_%"]);
      assert.equal((await saidText(page)).hint, "Tap anywhere to go on.");
      await tap(page, "#turn-left");
      await expectFrame(page, walkFrames["0"], `${screen.name}: a tap after the ending goes back to the title`);
      await page.close();
    });
  }

  // Turned mid-game (in the library, where the R button shows): the frame
  // stays, the layout follows at once, and back.
  async function checkRotation(page, screen, frame) {
    const before = await page.evaluate(() => document.getElementById("message").textContent);
    await emulate(page, screen.landscape);
    await waitFor(async () => (await canvasBox(page)).height >= landscapeHeightShare * screen.landscape.viewport.height,
      pagePatienceMs);
    await checkLayout(page, `${screen.name} turned to landscape`, true);
    assert.ok((await canvasPixels(page)).equals(frame), `${screen.name}: turning keeps the frame`);
    const said = await saidText(page);
    const picture = await canvasBox(page);
    assert.equal(said.message, before);
    assert.ok(said.box.x + said.box.width <= picture.x + 1, `${screen.name}: the text is beside the picture`);
    if (screen.pictured) await saveScreenshot(page, "phone-landscape.png");
    await emulate(page, screen.portrait);
    await waitFor(async () => (await canvasBox(page)).width >= portraitWidthShare * screen.portrait.viewport.width,
      pagePatienceMs);
    await checkLayout(page, `${screen.name} turned back to portrait`, false);
    assert.ok((await canvasPixels(page)).equals(frame), `${screen.name}: turning back keeps the frame`);
  }

  for (const screen of screens) {
    for (const orientation of ["portrait", "landscape"]) {
      test(`${screen.name} in ${orientation}: the picture fills it, the controls fit, nothing scrolls`, async () => {
        const page = await openPhonePage(screen[orientation]);
        await expectFrame(page, walkFrames["0"], `${screen.name} ${orientation}: the title`);
        await checkLayout(page, `${screen.name} ${orientation}`, orientation === "landscape");
        // The letter-and-digit pad: every key, each within the screen.
        await tapButton(page, "#all-keys");
        const keys = await shownButtons(page, "#letter-pad button");
        assert.equal(keys.length, 37, "a to z, 0 to 9 and Close");
        const view = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
        for (const key of keys) {
          assert.ok(key.width >= smallestControl && key.height >= smallestControl, `${key.label} is ${key.width}x${key.height}`);
          assert.ok(key.y >= 0 && key.y + key.height <= view.height && key.x + key.width <= view.width, `${key.label} lies outside`);
        }
        await page.close();
      });
    }
  }
});

// Sound held back as an iPhone holds it: a page's AudioContext starts
// suspended and may start only from the end of a touch (or a key or a
// click), never from its start.
function holdSoundUntilTouchEnds() {
  const Context = window.AudioContext;
  let allowed = false;
  for (const type of ["touchend", "keydown", "click"]) window.addEventListener(type, () => { allowed = true; }, true);
  const resume = Context.prototype.resume;
  // Asked too early, the context stays as it is, as Chromium keeps it.
  Context.prototype.resume = function () {
    return allowed ? resume.call(this) : new Promise(() => {});
  };
  window.AudioContext = class extends Context {
    constructor(...args) {
      super(...args);
      Context.prototype.suspend.call(this);
    }
  };
}

// A screen wake lock the test can count, and a page the test can hide and
// show again (headless Chromium's is always visible).
function countWakeLocks() {
  window.druskLocks = { taken: 0, released: 0, held: 0 };
  let visibility = "visible";
  Object.defineProperty(document, "visibilityState", { get: () => visibility });
  window.druskShowPage = (shown) => {
    visibility = shown ? "visible" : "hidden";
    document.dispatchEvent(new Event("visibilitychange"));
  };
  Object.defineProperty(navigator, "wakeLock", {
    value: {
      async request(type) {
        if (type !== "screen") throw new TypeError(type);
        const lock = new EventTarget();
        let released = false;
        lock.release = async () => {
          if (released) return;
          released = true;
          window.druskLocks.released += 1;
          window.druskLocks.held -= 1;
          lock.dispatchEvent(new Event("release"));
        };
        window.druskLocks.taken += 1;
        window.druskLocks.held += 1;
        return lock;
      },
    },
  });
}

async function locks(page) {
  return page.evaluate(() => ({ ...window.druskLocks }));
}

describe("touch controls beside a keyboard and a game controller", () => {
  const phone = screens[0].portrait;

  test("a key hides the touch controls, a touch shows them again", async () => {
    const page = await openPhonePage(phone);
    await expectFrame(page, walkFrames["0"], "keyboard: the title");
    assert.ok(await controlsShown(page), "shown on a touch screen");
    await page.keyboard.press("Enter");
    await expectFrame(page, walkFrames["1"], "keyboard: Enter leaves the title");
    assert.ok(await waitFor(async () => !(await controlsShown(page)), pagePatienceMs), "hidden after a key");
    await tap(page, "picture top");
    await expectFrame(page, walkFrames["2"], "keyboard: then a tap steps forward");
    assert.ok(await controlsShown(page), "shown again on the touch");
    await page.close();
  });

  test("a game controller hides them and still plays; a touch shows them again", async () => {
    const padUp = 12;
    const page = await openPhonePage(phone, [offerGamepad]);
    await expectFrame(page, walkFrames["0"], "controller: the title");
    await tap(page, "picture");
    await expectFrame(page, walkFrames["1"], "controller: a tap leaves the title");
    assert.ok(await controlsShown(page));
    await page.evaluate((button) => window.druskPad.tap(button), padUp);
    await expectFrame(page, walkFrames["2"], "controller: the D-pad steps forward");
    assert.ok(await waitFor(async () => !(await controlsShown(page)), pagePatienceMs), "hidden while the controller plays");
    await tap(page, "picture top");
    await expectFrame(page, walkFrames["3"], "controller: then a tap steps forward");
    assert.ok(await controlsShown(page), "shown again on the touch");
    await page.close();
  });

  test("Quit asks first; the game ends only when the player says so, and lets the screen sleep", async () => {
    const page = await openPhonePage(phone, [countWakeLocks]);
    await expectFrame(page, walkFrames["0"], "quit: the title");
    assert.ok(await waitFor(async () => (await locks(page)).held === 1, pagePatienceMs), "the screen is kept on");
    await page.evaluate(() => window.druskShowPage(false));
    assert.deepEqual(await locks(page), { taken: 1, released: 1, held: 0 }, "let go while the page is hidden");
    await page.evaluate(() => window.druskShowPage(true));
    assert.ok(await waitFor(async () => (await locks(page)).held === 1, pagePatienceMs), "taken again once seen");
    await tap(page, "picture");
    await expectFrame(page, walkFrames["1"], "quit: in the castle");
    await tapButton(page, "#quit");
    assert.ok(await page.$eval("#confirm-quit", (dialog) => !dialog.hidden), "Quit asks");
    await tapButton(page, "#quit-no");
    assert.ok(await page.$eval("#confirm-quit", (dialog) => dialog.hidden));
    await tap(page, "#forward");
    await expectFrame(page, walkFrames["2"], "quit: the game goes on after Keep playing");
    await tapButton(page, "#quit");
    await tapButton(page, "#quit-yes");
    assert.ok(await waitFor(() => page.$eval("#status", (status) => status.textContent.includes("The game has ended")),
      pagePatienceMs), "End the game ends it");
    assert.ok(!(await controlsShown(page)), "no controls for a game that is over");
    assert.equal((await locks(page)).held, 0, "the screen may sleep again");
    await expectFrame(page, walkFrames["2"], "quit: the last frame stays");
    await page.close();
  });

  test("the first tap starts the sound an iPhone holds back", async () => {
    const page = await openPhonePage(phone, [holdSoundUntilTouchEnds]);
    await expectFrame(page, walkFrames["0"], "sound: the title");
    const soundState = () => page.evaluate(() => ({
      state: Module.SDL2?.audioContext?.state ?? null,
      note: document.getElementById("sound-note").hidden ? "" : document.getElementById("sound-note").textContent,
    }));
    assert.ok(await waitFor(async () => (await soundState()).state === "suspended", pagePatienceMs), "held at first");
    assert.equal((await soundState()).note, "Tap to start the sound.");
    await tap(page, "picture");
    await expectFrame(page, walkFrames["1"], "sound: the tap also leaves the title");
    assert.ok(await waitFor(async () => (await soundState()).state === "running", pagePatienceMs), "running after the tap");
    assert.equal((await soundState()).note, "");
    await page.close();
  });
});
