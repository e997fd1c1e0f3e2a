// Keeps every file of a published castle in the browser once the page has
// loaded it all, so that the page starts and plays with the network off,
// opened from the home screen too. drusk-publish writes it beside
// index.html from this template (the web assets' worker-template.js),
// filling in the files and a version: a hash of all of them, so that a
// publish of a changed castle or program is a new worker, and one with
// nothing changed the very same.
//
// The listed files are answered from the kept ones first, anything else by
// the network as if there were no worker; only whole, good answers are
// kept. A new version fetches its files while the old one keeps serving the
// pages it has, and takes over once none of them is open: a page never
// gets files of two publishes.
"use strict";

const version = "@VERSION@";
const files = "@FILES@";
const pagePath = "index.html";
const parallelFetches = 4;

// A site's caches are shared by all its folders: each castle's are named
// by its folder, and only its own older ones are deleted.
const scope = self.registration.scope;
const cachePrefix = `drusk ${scope} `;
const cacheName = cachePrefix + version;
const kept = new Set(files.map((file) => new URL(file, scope).href));

// Fetched past the browser's own cache: a copy it holds from an earlier
// publish must not be kept as this one's.
async function keep(cache, href) {
  const response = await fetch(new Request(href, { cache: "no-cache" }));
  if (!response.ok) throw new Error(`${href}: HTTP ${response.status}`);
  // A navigation may not be answered with a redirect's response: one
  // that came by a redirect is kept as a plain answer.
  const plain = response.redirected
    ? new Response(await response.blob(), { status: response.status, statusText: response.statusText, headers: response.headers })
    : response;
  await cache.put(href, plain);
}

// All or nothing: a castle kept in part would not play offline, so a
// failure drops the version's cache and the next visit tries again.
async function keepAll() {
  const cache = await caches.open(cacheName);
  const queue = [...kept];
  async function fetcher() {
    while (queue.length > 0) await keep(cache, queue.shift());
  }
  try {
    await Promise.all(Array.from({ length: parallelFetches }, fetcher));
  } catch (error) {
    queue.length = 0;
    await caches.delete(cacheName);
    throw error;
  }
}

self.addEventListener("install", (event) => {
  event.waitUntil(keepAll());
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches.keys().then((names) =>
      Promise.all(names.filter((name) => name.startsWith(cachePrefix) && name !== cacheName).map((name) => caches.delete(name))),
    ),
  );
});

// Where an answer is kept: the folder itself, opened as a page, is its
// index.html.
function keptHref(request) {
  const url = new URL(request.url);
  url.search = "";
  url.hash = "";
  if (request.mode === "navigate" && url.href === scope) return new URL(pagePath, scope).href;
  return url.href;
}

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  const href = keptHref(event.request);
  if (!kept.has(href)) return;
  event.respondWith(
    caches
      .open(cacheName)
      .then((cache) => cache.match(href))
      .then((answer) => answer || fetch(event.request)),
  );
});
