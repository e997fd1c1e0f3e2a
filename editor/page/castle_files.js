// The castle folder on the disk, through the editor's server: the page is
// served under its token, so every address here is relative to the page.

// The castle folder's name and its files: [{ path, size }].
export async function listFiles() {
  const response = await fetch("api/files", { cache: "no-store" });
  if (!response.ok) throw new Error(`the castle's files could not be listed: HTTP ${response.status}`);
  return response.json();
}

// The file's bytes, or null when the castle has no such file.
export async function readFile(name) {
  const response = await fetch(`castle/${encodePath(name)}`, { cache: "no-store" });
  if (response.status === 404) return null;
  if (!response.ok) throw new Error(`could not read ${name}: HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

export async function writeFile(name, bytes) {
  const response = await fetch(`castle/${encodePath(name)}`, { method: "PUT", body: bytes });
  if (!response.ok) {
    const reason = (await response.text()).trim();
    throw new Error(`could not save ${name}: HTTP ${response.status}${reason ? ` (${reason})` : ""}`);
  }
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
