#!/usr/bin/env python3
"""Makes a castle's web folder an app a phone can install and play offline:
the game's icons in the sizes home screens ask for, the web app manifest
that names the castle and its icons, and the worker that keeps every file
of the castle after the first visit (packaging/web/worker.js, given the
files and a version).

Run last, on a folder tools/web-castle has filled: the version is a hash of
every file the worker keeps, so a publish of a changed castle or program
gets a new worker and one with nothing changed the same bytes.

Usage: packaging/web/make-app.py OUT_DIR TITLE ICON_DIR MASKABLE_ICON_DIR
The icon folders are laid out as make_icons writes them
(SIZExSIZE/apps/drusk.png), holding at least the sizes below.
"""
import hashlib
import json
import pathlib
import shutil
import sys

HERE = pathlib.Path(__file__).resolve().parent
WORKER_TEMPLATE = HERE / "worker.js"
WORKER = "worker.js"
APP_MANIFEST = "app.webmanifest"
PAGE = "index.html"
FAVICON = "favicon.png"
CASTLE_MANIFEST = "castle/manifest.json"
# What phones' home screens ask for: 192 and 512 pixels (Android), 180 for
# an iPhone's, which reads it from the page's apple-touch-icon link.
ICON_SIZES = (192, 512)
TOUCH_ICON_SIZE = 180
TOUCH_ICON = "apple-touch-icon.png"
# The page is black around the picture; so is the splash and the bar.
BACKGROUND = "#000000"
VERSION_DIGITS = 20


def icon_file(folder, size):
    return pathlib.Path(folder) / f"{size}x{size}" / "apps" / "drusk.png"


def write_icons(out, icons, maskable):
    """Copies the icons into the folder; returns the manifest's entries."""
    entries = []
    for size in ICON_SIZES:
        for name, folder, purpose in ((f"icon-{size}.png", icons, "any"), (f"icon-maskable-{size}.png", maskable, "maskable")):
            shutil.copyfile(icon_file(folder, size), out / name)
            entries.append({"src": name, "sizes": f"{size}x{size}", "type": "image/png", "purpose": purpose})
    shutil.copyfile(icon_file(icons, TOUCH_ICON_SIZE), out / TOUCH_ICON)
    return entries


def write_app_manifest(out, title, icons):
    # Relative addresses, read against the manifest's own: the folder can
    # be hosted under any path. The orientation is the player's to choose.
    manifest = {
        "name": title,
        "short_name": title,
        "start_url": PAGE,
        "scope": "./",
        "display": "fullscreen",
        "background_color": BACKGROUND,
        "theme_color": BACKGROUND,
        "icons": icons,
    }
    (out / APP_MANIFEST).write_text(json.dumps(manifest, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")


def kept_files(out):
    """Every file the page loads or the phone shows, as the folder holds
    them, sorted: the page, its icons, the program and the castle."""
    castle = json.loads((out / CASTLE_MANIFEST).read_text(encoding="utf-8"))
    names = {PAGE, FAVICON, APP_MANIFEST, TOUCH_ICON, CASTLE_MANIFEST}
    names.update(f"icon-{size}.png" for size in ICON_SIZES)
    names.update(f"icon-maskable-{size}.png" for size in ICON_SIZES)
    names.update(item["href"] for item in castle["program"])
    names.update(item["href"] for item in castle["files"])
    missing = [name for name in names if not (out / name).is_file()]
    if missing:
        sys.exit(f"make-app: the folder lacks {', '.join(sorted(missing))}")
    return sorted(names)


def version_of(out, names):
    digest = hashlib.sha256()
    for name in names:
        data = (out / name).read_bytes()
        digest.update(f"{name}\0{len(data)}\0".encode("utf-8"))
        digest.update(data)
    return digest.hexdigest()[:VERSION_DIGITS]


def write_worker(out):
    names = kept_files(out)
    template = WORKER_TEMPLATE.read_text(encoding="utf-8")
    for mark in ('"@VERSION@"', '"@FILES@"'):
        if mark not in template:
            sys.exit(f"make-app: the worker has no place for {mark}")
    worker = template.replace('"@VERSION@"', json.dumps(version_of(out, names)), 1)
    worker = worker.replace('"@FILES@"', json.dumps(names), 1)
    (out / WORKER).write_text(worker, encoding="utf-8")


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: packaging/web/make-app.py OUT_DIR TITLE ICON_DIR MASKABLE_ICON_DIR")
    out, title, icons, maskable = sys.argv[1:]
    out = pathlib.Path(out)
    write_app_manifest(out, title, write_icons(out, icons, maskable))
    write_worker(out)


if __name__ == "__main__":
    main()
