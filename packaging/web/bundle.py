#!/usr/bin/env python3
"""A castle's web folder (tools/web-castle) as one file.

  bundle.py zip FOLDER OUT.zip
      The folder as a zip, index.html at its top: what game hosting sites
      take as an HTML game. The files are stored as they are; the packed
      ones would not get smaller.
  bundle.py single-file FOLDER OUT.html
      One HTML file holding the program and every file of the castle, which
      plays opened from a disk, offline: the page reads its files from
      itself instead of fetching them. It is no installable app: a page
      from a disk has no worker, and the app's files stay out.
"""
import base64
import json
import os
import re
import sys
import zipfile

# What the page fetches: the program beside it, the castle under castle/.
FETCHED = re.compile(r"^(drusk\.[^/]+|castle/.+)$")
# The links to the app's files, which the single file does not carry.
APP_LINK = re.compile(r'<link rel="(manifest|apple-touch-icon)"[^>]*>\n?')


def folder_files(folder):
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            full = os.path.join(root, name)
            yield full, os.path.relpath(full, folder).replace(os.sep, "/")


def write_zip(folder, out):
    temporary = out + ".part"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_STORED) as archive:
        for full, name in folder_files(folder):
            # A fixed date: the same folder gives the same zip.
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            with open(full, "rb") as f:
                archive.writestr(info, f.read())
    os.replace(temporary, out)


def write_single_file(folder, out):
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
        page = f.read()
    carried = {}
    for full, name in folder_files(folder):
        if not FETCHED.match(name) or name.endswith(".part"):
            continue
        with open(full, "rb") as f:
            carried[name] = base64.b64encode(f.read()).decode("ascii")
    favicon = os.path.join(folder, "favicon.png")
    if os.path.isfile(favicon):
        with open(favicon, "rb") as f:
            icon = base64.b64encode(f.read()).decode("ascii")
        page = page.replace('href="favicon.png"', f'href="data:image/png;base64,{icon}"')
    page = APP_LINK.sub("", page)
    # Base64 and JSON hold no "</script", which alone would end the element.
    files_script = "<script>window.druskBundle = " + json.dumps(carried, separators=(",", ":")) + ";</script>\n"
    # Before the page's own script, which looks for the files when it starts.
    start = "<script>\n\"use strict\";"
    if start not in page:
        sys.exit("bundle: the page does not start as expected")
    page = page.replace(start, files_script + start, 1)
    temporary = out + ".part"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(temporary, out)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("zip", "single-file"):
        sys.exit(__doc__)
    kind, folder, out = sys.argv[1:]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    (write_zip if kind == "zip" else write_single_file)(folder, out)


if __name__ == "__main__":
    main()
