#!/usr/bin/env bash
# The castle editor's server of the Windows zip under Wine: the server's
# own suite run against drusk-edit.exe (tests/editor/server_test.py leaves
# out Linux's own cases and adds Windows'), then the zip's sample castle
# saved through it: a save of what was loaded keeps every byte, and an edit
# changes only what was written.
#
# Usage: tests/windows_edit_test.sh ZIP
# Runs Wine in a scratch prefix of its own; the server is a console
# program and needs no display.
set -euo pipefail

zip=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
cleanup() {
    # Wine's server for the prefix ends with it.
    WINEPREFIX="$scratch/prefix" wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

unset DISPLAY
export WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all
# No prompts to fetch Wine's .NET and HTML engines, and no sound drivers:
# the server needs none of them.
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv=d;winepulse.drv=d"
started=$(date +%s)
wineboot -i >/dev/null 2>&1
wineserver -w
echo "Wine prefix made in $(($(date +%s) - started)) s"

mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
top=$(ls "$scratch/unpacked")
game="$scratch/unpacked/$top"
server="$game/drusk-edit.exe"

# 1. The server's suite.
set +e
python3 "$source_dir/tests/editor/server_test.py" "$server" >"$scratch/suite" 2>&1
status=$?
set -e
summary=$(grep -E '^(Ran|OK|FAILED)' "$scratch/suite" | tr '\n' ' ')
if [ "$status" -eq 0 ]; then
    pass "the editor server's suite against drusk-edit.exe under Wine: $summary"
else
    fail "the editor server's suite against drusk-edit.exe under Wine: status $status, $summary"
    tail -80 "$scratch/suite" >&2
fi

# 2. The sample castle of the zip, saved as the page saves it, by the zip's
# drusk-edit.exe serving the editor's page from the zip's own web\ alone.
cp -r "$game" "$scratch/castle"
rm -r "$scratch/castle"/*.exe "$scratch/castle/web"
set +e
python3 - "$server" "$scratch/castle" "$game/web" >"$scratch/sample" 2>&1 <<'EOF'
import glob, http.client, os, pathlib, signal, subprocess, sys

PATIENCE_SECONDS = 30
server, castle, web = sys.argv[1:4]
process = subprocess.Popen(["wine", server, "--no-browser", castle],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
url = process.stdout.readline().decode().strip()
assert url.startswith("http://127.0.0.1:"), (url, process.stderr.read())
port, token = int(url.split(":")[2].split("/")[0]), url.rstrip("/").rsplit("/", 1)[1]


def request(method, path, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=PATIENCE_SECONDS)
    connection.request(method, f"/{token}/castle/{path}", body=body, headers=headers or {})
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response.status, response.getheader("ETag"), data


def page_file(path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=PATIENCE_SECONDS)
    connection.request("GET", f"/{token}/{path}")
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response.status, data


try:
    for path, installed in (("", "editor/index.html"), ("app/drusk-edit-core.wasm", "editor/drusk-edit-core.wasm"),
                            ("app/game/page.html", "game/page.html"), ("app/game/drusk.wasm", "game/drusk.wasm")):
        assert page_file(path) == (200, pathlib.Path(web, installed).read_bytes()), f"/{path} is not web/{installed}"
    view = sorted(os.path.relpath(path, castle) for path in glob.glob(os.path.join(castle, "img", "*.bmp")))[0]
    for name in ("game.txt", view):
        before = pathlib.Path(castle, name).read_bytes()
        status, etag, loaded = request("GET", name)
        assert (status, loaded) == (200, before), (name, status)
        status, saved, _ = request("PUT", name, loaded, {"If-Match": etag})
        assert (status, saved) == (204, etag), (name, status, saved, etag)
        assert pathlib.Path(castle, name).read_bytes() == before, f"{name}: an unedited save changed bytes"
    game = pathlib.Path(castle, "game.txt").read_bytes()
    lines = game.split(b"\r\n")
    edited_line = next(i for i, line in enumerate(lines) if line and not line.startswith(b"#"))
    edited = list(lines)
    edited[edited_line] += b" "
    status, etag, _ = request("GET", "game.txt")
    status, _, _ = request("PUT", "game.txt", b"\r\n".join(edited), {"If-Match": etag})
    assert status == 204, status
    after = pathlib.Path(castle, "game.txt").read_bytes().split(b"\r\n")
    changed = [i for i in range(max(len(lines), len(after))) if lines[i:i + 1] != after[i:i + 1]]
    assert changed == [edited_line], f"lines changed: {changed}, edited: {edited_line}"
    print(f"the page served from web\\; game.txt and {view} saved unedited byte for byte; "
          f"an edit changed line {edited_line + 1} alone")
finally:
    process.send_signal(signal.SIGINT)
    status = process.wait(PATIENCE_SECONDS)
    said = process.stderr.read().decode(errors="replace")
    assert status == 0 and "stopped" in said, (status, said)
    leftovers = [path for path in glob.glob(os.path.join(castle, "**", ".drusk-edit-*"), recursive=True)]
    assert leftovers == [], leftovers
EOF
status=$?
set -e
if [ "$status" -eq 0 ]; then
    pass "the zip's sample castle through drusk-edit.exe: $(tail -1 "$scratch/sample")"
else
    fail "the zip's sample castle through drusk-edit.exe: status $status"
    tail -20 "$scratch/sample" >&2
fi

echo "windows editor server test: $(($(date +%s) - started)) s, $failures failure(s)"
[ "$failures" -eq 0 ]
