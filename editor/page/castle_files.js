// The castle folder on the disk, through the editor's server: the page is
// served under its token, so every address here is relative to the page.
//
// Every file is read with its version (the server's ETag) and written only
// over that version: a file changed on the disk since, by a text editor or
// another tab, is refused by the server and never overwritten.

// The castle folder's name and its files: [{ path, url, size, etag, raw }].
// `path` is the name for people (bytes that are not UTF-8 written as \xE9,
// and then `raw` is true), `url` the name as a request carries it.
export async function listFiles() {
  const response = await fetch("api/files", { cache: "no-store" });
  if (!response.ok) throw new Error(`the castle's files could not be listed: HTTP ${response.status}`);
  return response.json();
}

// The file's bytes and version, or null when the castle has no such file.
export async function readFile(url, name = url) {
  const response = await fetch(`castle/${url}`, { cache: "no-store" });
  if (response.status === 404) return null;
  if (!response.ok) throw new Error(`could not read ${name}: HTTP ${response.status}`);
  return { bytes: new Uint8Array(await response.arrayBuffer()), etag: response.headers.get("ETag") };
}

// What the server answers to a write refused because the file is no longer
// the version the page read.
const changedOnDisk = 412;

// Writes the file over the version `etag` (null: a file the castle did not
// have). { etag } of the new file, or { conflict: true, etag } with the
// version the disk holds now (null when the file is gone); other failures
// throw.
export async function writeFile(url, name, bytes, etag) {
  const headers = etag ? { "If-Match": etag } : { "If-None-Match": "*" };
  const response = await fetch(`castle/${url}`, { method: "PUT", body: bytes, headers });
  if (response.status === changedOnDisk) return { conflict: true, etag: response.headers.get("ETag") };
  if (!response.ok) {
    const reason = (await response.text()).trim();
    throw new Error(`could not save ${name}: HTTP ${response.status}${reason ? ` (${reason})` : ""}`);
  }
  return { etag: response.headers.get("ETag") };
}

// A name the page made (always UTF-8) as a request carries it.
export function urlOf(name) {
  return name.split("/").map(encodeURIComponent).join("/");
}

// Runs the jobs, at most `parallel` at a time.
export async function inParallel(items, parallel, job) {
  let next = 0;
  async function worker() {
    while (next < items.length) {
      const item = items[next++];
      await job(item);
    }
  }
  await Promise.all(Array.from({ length: Math.min(parallel, items.length) }, worker));
}

export function sameBytes(a, b) {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}
