#!/usr/bin/env python3
"""Lays a castle out for the page: every file the game reads, gzipped where
that makes it smaller, under castle/, and castle/manifest.json, which names
them in the order the page fetches them.

The page fetches the game file, the title, the game-over picture and the
sounds first (the game needs them before the title shows), then the views in
the order a player can reach them: the start room's, then the rooms by
walking distance over the map. The order is all the map is read for; a game
file the reading here does not follow still plays, its views only come in
the file system's order.

Usage: pack_castle.py CASTLE_DIR OUT_DIR
"""
import collections
import gzip
import json
import os
import re
import sys

MAP_COLUMNS = 6
MAP_ROWS = 8
FACINGS = "nwse"
# Hosts for game pages take files up to this size.
LARGEST_FILE = 25 * 1024 * 1024
# A file gzip saves less than this much of is sent as it is: the page would
# spend the time on nothing.
SMALLEST_SAVING = 0.03
# Needed before the title, in this order.
FIRST = ["game.txt", "img/titlecard.bmp", "img/gameover.bmp"]
PROGRAM = "drusk.wasm.gz"


def castle_files(castle):
    """Every file the game may read, by its name within the castle."""
    names = []
    if os.path.isfile(os.path.join(castle, "game.txt")):
        names.append("game.txt")
    for folder in ("img", "sfx"):
        top = os.path.join(castle, folder)
        for root, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                full = os.path.join(root, name)
                names.append(os.path.relpath(full, castle).replace(os.sep, "/"))
    return names


def read_map(castle):
    """The rooms (row, column) and the start (row, column, facing), or None."""
    try:
        with open(os.path.join(castle, "game.txt"), "rb") as f:
            text = f.read().decode("latin-1")
    except OSError:
        return None
    numbers = [int(n) for n in re.findall(r"-?\d+", text)[: MAP_COLUMNS * MAP_ROWS + 3]]
    if len(numbers) < MAP_COLUMNS * MAP_ROWS + 3:
        return None
    rooms = {(r, c) for r in range(MAP_ROWS) for c in range(MAP_COLUMNS) if numbers[r * MAP_COLUMNS + c] != 0}
    column, row, facing = numbers[MAP_COLUMNS * MAP_ROWS:]
    return rooms, (row, column, facing)


def view_order(castle):
    """View names, the start room's first (its start facing first), then by
    walking distance."""
    found = read_map(castle)
    if not found:
        return []
    rooms, (row, column, facing) = found
    distance = {(row, column): 0}
    queue = collections.deque([(row, column)])
    while queue:
        r, c = queue.popleft()
        for dr, dc in ((-1, 0), (1, 0), (0, -1), (0, 1)):
            near = (r + dr, c + dc)
            if near in rooms and near not in distance:
                distance[near] = distance[(r, c)] + 1
                queue.append(near)
    names = []
    for r, c in sorted(distance, key=lambda cell: (distance[cell], cell)):
        facings = list(range(4))
        if (r, c) == (row, column) and 0 <= facing < 4:
            facings.remove(facing)
            facings.insert(0, facing)
        names += [f"img/{r}_{c}_{FACINGS[f]}.bmp" for f in facings]
    return names


def fetch_order(castle, names):
    present = set(names)
    first = [n for n in FIRST if n in present] + [n for n in names if n.startswith("sfx/")]
    views = [n for n in view_order(castle) if n in present and n not in first]
    rest = [n for n in names if n not in first and n not in views]
    return first, views + rest


def pack(castle, out, name):
    with open(os.path.join(castle, name), "rb") as f:
        data = f.read()
    packed = gzip.compress(data, compresslevel=9, mtime=0)
    gzipped = len(packed) < len(data) * (1 - SMALLEST_SAVING)
    served = "castle/" + name + (".gz" if gzipped else "")
    body = packed if gzipped else data
    if len(body) > LARGEST_FILE:
        sys.exit(f"web-castle: {name} is {len(body)} bytes even packed, over the 25 MiB hosts take")
    target = os.path.join(out, served)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(body)
    return {"name": name, "href": served, "size": len(data), "bytes": len(body), "gzip": gzipped}


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: pack_castle.py CASTLE_DIR OUT_DIR")
    castle, out = sys.argv[1:]
    names = castle_files(castle)
    first, later = fetch_order(castle, names)
    files = [dict(pack(castle, out, n), first=True) for n in first]
    files += [dict(pack(castle, out, n), first=False) for n in later]
    manifest = {"files": files}
    # The program, packed beside this by web-castle, counts in the page's
    # progress before the title too.
    program = os.path.join(out, PROGRAM)
    if os.path.isfile(program):
        manifest["program"] = {"href": PROGRAM, "bytes": os.path.getsize(program)}
    os.makedirs(os.path.join(out, "castle"), exist_ok=True)
    with open(os.path.join(out, "castle", "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, separators=(",", ":"))


if __name__ == "__main__":
    main()
