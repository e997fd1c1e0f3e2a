// The castle folder on the disk, through the editor's server: the page is
// served under its token, so every address here is relative to the page.

// The version (ETag) of each file as last read or saved: a save replaces
// only that version, so a change made on the disk meanwhile is never lost.
const versions = new Map();

// The castle folder's name and its files: [{ path, size, etag }].
export async function listFiles() {
  const response = await fetch("api/files", { cache: "no-store" });
  if (!response.ok) throw new Error(`the castle's files could not be listed: HTTP ${response.status}`);
  const listed = await response.json();
  for (const file of listed.files) versions.set(file.path, file.etag);
  return listed;
}

// The file's bytes, or null when the castle has no such file.
export async function readFile(name) {
  const response = await fetch(`castle/${encodePath(name)}`, { cache: "no-store" });
  if (response.status === 404) {
    versions.delete(name);
    return null;
  }
  if (!response.ok) throw new Error(`could not read ${name}: HTTP ${response.status}`);
  versions.set(name, response.headers.get("ETag"));
  return new Uint8Array(await response.arrayBuffer());
}

export async function writeFile(name, bytes) {
  const known = versions.get(name);
  const condition = known ? { "If-Match": known } : { "If-None-Match": "*" };
  const response = await fetch(`castle/${encodePath(name)}`, { method: "PUT", body: bytes, headers: condition });
  if (!response.ok) {
    const reason = (await response.text()).trim();
    throw new Error(`could not save ${name}: HTTP ${response.status}${reason ? ` (${reason})` : ""}`);
  }
  versions.set(name, response.headers.get("ETag"));
}

function encodePath(name) {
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
