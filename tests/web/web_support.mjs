// What the browser tests and the browser benchmark share: a plain static
// host for the published pages, headless Chromium started the way this
// machine allows (no background connections, a fresh profile), and a
// canvas read back byte for byte.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import puppeteer from "puppeteer-core";

const contentTypes = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".wasm": "application/wasm",
  ".json": "application/json",
  ".png": "image/png",
  ".gz": "application/gzip",
};

// A stalled download sends this much, then nothing more.
const stalledStartBytes = 1024;

// Files by path under `site`, nothing else: no special headers, as any
// static host serves a folder. The server counts the requests of each path
// (`server.requests`), and the paths in `server.stalled` send their first
// bytes and then nothing, with the connection left open, as a host that
// hangs does.
export function startStaticServer(site) {
  const requests = new Map();
  const stalled = new Set();
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://localhost");
    requests.set(url.pathname, (requests.get(url.pathname) ?? 0) + 1);
    const file = path.join(site, path.normalize(decodeURIComponent(url.pathname)));
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": contentTypes[path.extname(file)] ?? "application/octet-stream" });
    if (stalled.has(url.pathname)) {
      response.write(fs.readFileSync(file).subarray(0, stalledStartBytes));
      return;
    }
    fs.createReadStream(file).pipe(response);
  });
  server.requests = requests;
  server.stalled = stalled;
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// Ends the server, stalled downloads too.
export function stopStaticServer(server) {
  server.closeAllConnections();
  server.close();
}

// The most memory any tab of the browser has held at once, in bytes: the
// peak resident size of its renderer processes, as the system counts it.
export function rendererPeakBytes(browser) {
  const root = browser.process().pid;
  const parents = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  const fromBrowser = (pid) => {
    for (let at = parents.get(pid); at > 1; at = parents.get(at)) if (at === root) return true;
    return false;
  };
  let peak = 0;
  for (const pid of parents.keys()) {
    if (!fromBrowser(pid)) continue;
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=renderer")) continue;
      const kept = fs.readFileSync(`/proc/${pid}/status`, "utf8").match(/VmHWM:\s+(\d+) kB/);
      if (kept) peak = Math.max(peak, Number(kept[1]) * 1024);
    } catch {
      // Gone meanwhile.
    }
  }
  return peak;
}

// `profileParent` holds the fresh profile; `extraArgs` come before the
// first page.
export function launchChromium(executablePath, profileParent, extraArgs = []) {
  return puppeteer.launch({
    executablePath,
    ignoreDefaultArgs: true,
    pipe: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...extraArgs,
      `--user-data-dir=${fs.mkdtempSync(path.join(profileParent, "profile-"))}`,
      "about:blank",
    ],
  });
}

// The condition's first true answer, polled every 100 ms, or its last
// answer once `timeoutMs` has passed.
export async function waitFor(condition, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const result = await condition();
    if (result || Date.now() > end) return result;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Copies the files of a castle, as laid beside the desktop program, leaving
// out the named ones; returns the copy's folder.
export function copyCastle(from, to, leaveOut = []) {
  fs.mkdirSync(to, { recursive: true });
  for (const name of ["game.txt", "img", "sfx"]) {
    const source = path.join(from, name);
    if (fs.existsSync(source)) fs.cpSync(source, path.join(to, name), { recursive: true });
  }
  for (const name of leaveOut) fs.rmSync(path.join(to, name), { force: true });
  return to;
}

// The RGBA bytes of the canvas `id` in a page or frame, or null when there
// is no such canvas or, given a `width` and `height`, it has another size.
// The bytes cross from the page as base64 text built in slices, since one
// call with a whole frame's bytes as arguments overflows the stack.
export async function canvasPixels(target, { id = "canvas", width = null, height = null } = {}) {
  const encoded = await target.evaluate(
    (wanted) => {
      const canvas = document.getElementById(wanted.id);
      if (!canvas) return null;
      if (wanted.width !== null && (canvas.width !== wanted.width || canvas.height !== wanted.height)) return null;
      const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      let text = "";
      for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      return btoa(text);
    },
    { id, width, height },
  );
  return encoded === null ? null : Buffer.from(encoded, "base64");
}

// ---- Castles published and played, for the tests beside web.test.mjs.

// Publishes the castle folder with tools/web-castle into `out`.
export function publishCastle(repo, castle, out, title, options = []) {
  execFileSync(path.join(repo, "tools/web-castle"), ["--title", title, ...options, castle, out], {
    stdio: ["ignore", "ignore", "inherit"],
  });
}

// The frames web_test_helper writes (see its usage), run from a copy beside
// the castle as the program is; returns them by name. Composing, a fatal
// start-up ends the helper with a status, as the game does: with
// statusIsFailure false that status is no failure, and the frames it
// wrote are returned.
export function helperFrames(helper, castle, scratch, command, args, { statusIsFailure = true } = {}) {
  const copy = path.join(castle, "web_test_helper");
  fs.copyFileSync(helper, copy);
  fs.chmodSync(copy, 0o755);
  const out = fs.mkdtempSync(path.join(scratch, "frames-"));
  try {
    execFileSync(copy, [command, out, ...args], {
      cwd: castle,
      stdio: ["ignore", "ignore", statusIsFailure ? "inherit" : "ignore"],
    });
  } catch (error) {
    if (statusIsFailure || error.status === null) throw error;
  } finally {
    fs.rmSync(copy);
  }
  const frames = {};
  for (const file of fs.readdirSync(out)) frames[path.basename(file, ".rgba")] = fs.readFileSync(path.join(out, file));
  return frames;
}

// How two RGBA frames of `width` pixels a row differ, in words.
export function describeDifference(actual, expected, width) {
  if (!actual) return "the canvas does not have the frame's size";
  let count = 0;
  let first = -1;
  for (let i = 0; i < expected.length; i += 4) {
    if (actual.readUInt32BE(i) !== expected.readUInt32BE(i)) {
      if (first < 0) first = i / 4;
      ++count;
    }
  }
  const at = (buffer) => buffer.subarray(first * 4, first * 4 + 3).toString("hex");
  return `${count} pixels differ, the first at (${first % width}, ${Math.floor(first / width)}): ${at(actual)} instead of ${at(expected)}`;
}

// Whether the canvas comes to show the frame within `timeoutMs`; why not
// otherwise.
export async function canvasShows(target, expected, { width = 640, height = 480, timeoutMs }) {
  let actual = null;
  const same = await waitFor(async () => {
    actual = await canvasPixels(target, { width, height });
    return actual !== null && actual.equals(expected);
  }, timeoutMs);
  return same ? null : describeDifference(actual, expected, width);
}

// A game controller as the browser offers one, run in the page before it
// loads: a standard-mapping pad whose buttons the test presses
// (window.druskPad.tap(button)); the page reads it through
// navigator.getGamepads.
export function offerGamepad() {
  const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
  const pad = { id: "Test pad", index: 0, connected: true, mapping: "standard", timestamp: 1, axes: [0, 0, 0, 0], buttons };
  navigator.getGamepads = () => [pad];
  window.druskPad = {
    set(button, pressed) {
      buttons[button] = { pressed, touched: pressed, value: pressed ? 1 : 0 };
      pad.timestamp += 1;
    },
    // Pressed for a moment, well short of the repeat delay.
    tap(button) {
      this.set(button, true);
      setTimeout(() => this.set(button, false), 150);
    },
  };
}
