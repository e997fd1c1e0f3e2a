#!/usr/bin/env python3
"""The castle editor's local server: the page, its program and one castle.

Everything lives under /TOKEN/, where TOKEN is 128 random bits made at
start and printed only in the address:

  GET /TOKEN/               the editor's page
  GET /TOKEN/app/REL        the page's files and the built WebAssembly
  GET /TOKEN/castle/REL     a file of the castle
  GET /TOKEN/api/files      the castle's files as JSON
  PUT /TOKEN/castle/REL     replaces game.txt, img/NAME or sfx/NAME at once,
                            if it is still the version the page read
                            (If-Match: its ETag; If-None-Match: * for a
                            new file); 412 with the file's ETag otherwise

A castle file is answered with a strong ETag, a hash of its bytes, and so
is a write. The listing gives each file's name for people (bytes that are
not UTF-8 written as \\xE9, and "raw": true), the name as a request
carries it ("url", percent-encoded), its size and its ETag.

Only 127.0.0.1 is served, and only under its own address: a wrong token,
another peer, another Host header (DNS rebinding) or, on a write, another
site's Origin gets 403 and nothing is read or changed. Paths are walked one
folder at a time through open folder handles that never follow a symbolic
link, so no name can lead out of the castle, not even one swapped for a link
between the check and the use.
"""

import argparse
import hashlib
import hmac
import http.server
import json
import os
import secrets
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import urllib.parse

# A view is 0.9 MB, the sample's music a few MB; a file past this is not a
# castle's.
MAX_FILE_BYTES = 64 * 1024 * 1024
# A client that stops sending for this long has gone; its write is dropped.
IDLE_SECONDS = 30
COPY_CHUNK = 1 << 16
# Written files first take a hidden name of this form in their own folder.
TEMP_PREFIX = ".drusk-edit-"
TEMP_SUFFIX = ".part"
# The folders a write may go into; a file of the castle's top is game.txt.
WRITABLE_FOLDERS = ("img", "sfx")
WRITABLE_TOP_FILES = ("game.txt",)
LISTED_FOLDERS = ("img", "sfx")
MAX_LISTED_FILES = 4096

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".wasm": "application/wasm",
    ".png": "image/png",
    ".bmp": "image/bmp",
    ".ogg": "audio/ogg",
    ".svg": "image/svg+xml",
}

# The page and the game it runs use only what this server gives them. The
# game's page, run in a frame, carries its script in itself.
CONTENT_SECURITY_POLICY = (
    "default-src 'self' blob: data:; "
    "script-src 'self' 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval' blob:; "
    "style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' blob: data:; "
    "frame-ancestors 'self'; base-uri 'none'; form-action 'none'"
)


class Refused(Exception):
    """A request answered with an error status and nothing done."""

    def __init__(self, status, reason, etag=None):
        super().__init__(reason)
        self.status = status
        self.reason = reason
        # The file's validator as it is now, for a write refused because
        # the file changed since the page read it.
        self.etag = etag


def split_relative(text):
    """The components of a relative path given in a URL, or Refused. A name
    that is not UTF-8 (from an old zip) arrives percent-encoded byte by byte
    and is kept as the file system's own bytes."""
    if text == "" or text.startswith("/"):
        raise Refused(403, "not a relative path")
    parts = [os.fsdecode(urllib.parse.unquote_to_bytes(part)) for part in text.split("/")]
    for part in parts:
        if part in ("", ".", "..") or "/" in part or "\\" in part or "\0" in part:
            raise Refused(403, "not a plain path inside the castle")
    return parts


def file_etag(file):
    """The strong validator of an open file's bytes, read from the start."""
    digest = hashlib.sha256()
    file.seek(0)
    while True:
        chunk = file.read(COPY_CHUNK)
        if not chunk:
            break
        digest.update(chunk)
    file.seek(0)
    return f'"{digest.hexdigest()}"'


def name_for_people(raw):
    """A name as UTF-8 text, each byte that is not UTF-8 written as \\xE9,
    and whether any was."""
    text = ""
    escaped = False
    while raw:
        try:
            text += raw.decode("utf-8")
            break
        except UnicodeDecodeError as error:
            text += raw[:error.start].decode("utf-8")
            text += "".join(f"\\x{byte:02X}" for byte in raw[error.start:error.end])
            raw = raw[error.end:]
            escaped = True
    return text, escaped


def listed_entry(castle_fd, rel):
    """One file of the listing: its name for people, the form a request
    carries, its size and validator; None when it is not a plain file."""
    try:
        with open_plain_file(castle_fd, rel.split("/")) as file:
            size = os.fstat(file.fileno()).st_size
            etag = file_etag(file)
    except Refused:
        return None
    raw = os.fsencode(rel)
    path, escaped = name_for_people(raw)
    entry = {"path": path, "url": urllib.parse.quote(raw, safe="/"), "size": size, "etag": etag}
    if escaped:
        entry["raw"] = True
    return entry


def open_folder(parent_fd, name, create):
    """The folder `name` under parent_fd, opened without following a link."""
    flags = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
    try:
        return os.open(name, flags, dir_fd=parent_fd)
    except FileNotFoundError:
        if not create:
            raise Refused(404, "no such file")
    except OSError:
        # ELOOP or ENOTDIR: a link or a file where a folder must be.
        raise Refused(403, "not a folder of the castle")
    try:
        os.mkdir(name, 0o755, dir_fd=parent_fd)
    except FileExistsError:
        pass
    try:
        return os.open(name, flags, dir_fd=parent_fd)
    except OSError:
        raise Refused(403, "not a folder of the castle")


def walk_to_parent(root_fd, parts, create=False):
    """An open handle on the folder that holds parts[-1]."""
    fd = os.dup(root_fd)
    try:
        for name in parts[:-1]:
            inner = open_folder(fd, name, create)
            os.close(fd)
            fd = inner
        return fd
    except BaseException:
        os.close(fd)
        raise


def check_not_link(folder_fd, name):
    """The mode of an existing entry that is no link, or None when absent."""
    try:
        info = os.stat(name, dir_fd=folder_fd, follow_symlinks=False)
    except FileNotFoundError:
        return None
    if stat.S_ISLNK(info.st_mode) or not stat.S_ISREG(info.st_mode):
        raise Refused(403, "not a plain file of the castle")
    return info.st_mode


def open_plain_file(root_fd, parts):
    """A regular file under root_fd for reading, reached through no link."""
    folder = walk_to_parent(root_fd, parts)
    try:
        check_not_link(folder, parts[-1])
        fd = os.open(parts[-1], os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=folder)
    except FileNotFoundError:
        raise Refused(404, "no such file")
    except OSError:
        raise Refused(403, "not a plain file of the castle")
    finally:
        os.close(folder)
    return os.fdopen(fd, "rb")


def current_etag(folder_fd, name):
    """The validator of the file as it is on the disk now; None when absent."""
    check_not_link(folder_fd, name)
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=folder_fd)
    except FileNotFoundError:
        return None
    with os.fdopen(fd, "rb") as file:
        return file_etag(file)


def check_precondition(folder_fd, name, expected):
    """Refuses with 412 unless the file is still the version the writer
    read: `expected` is a list of validators ("*" for any), or None for a
    file the writer believes absent."""
    etag = current_etag(folder_fd, name)
    if expected is None:
        holds = etag is None
    else:
        holds = etag is not None and ("*" in expected or etag in expected)
    if not holds:
        raise Refused(412, "the file changed on the disk since it was read", etag)


def writable(parts):
    if len(parts) == 1:
        return parts[0] in WRITABLE_TOP_FILES
    return len(parts) == 2 and parts[0] in WRITABLE_FOLDERS and not parts[1].startswith(".")


class Castle:
    """The castle folder, held open for the server's whole run."""

    def __init__(self, folder):
        self.path = os.path.realpath(folder)
        self.fd = os.open(self.path, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        self.temps = set()
        self.lock = threading.Lock()
        # A version check and the rename it allows happen as one step.
        self.replace_lock = threading.Lock()

    def open_file(self, parts):
        return open_plain_file(self.fd, parts)

    def files(self):
        listed = []
        top = {"game.txt", "img", "sfx"}
        for name in sorted(os.listdir(self.fd)):
            if name not in top:
                continue
            info = os.stat(name, dir_fd=self.fd, follow_symlinks=False)
            if stat.S_ISREG(info.st_mode):
                entry = listed_entry(self.fd, name)
                if entry:
                    listed.append(entry)
        for folder_name in LISTED_FOLDERS:
            try:
                folder = open_folder(self.fd, folder_name, create=False)
            except Refused:
                continue
            try:
                for name in sorted(os.listdir(folder)):
                    if name.startswith(".") or len(listed) >= MAX_LISTED_FILES:
                        continue
                    info = os.stat(name, dir_fd=folder, follow_symlinks=False)
                    if stat.S_ISREG(info.st_mode):
                        entry = listed_entry(self.fd, folder_name + "/" + name)
                        if entry:
                            listed.append(entry)
            finally:
                os.close(folder)
        return listed

    def write(self, parts, length, source, expected):
        """Takes `length` bytes from `source` as the new file, or leaves the
        old one: the bytes go to a hidden file beside it, reach the disk,
        and only then take the file's name, if the file is still the version
        `expected` (see check_precondition). The new file's validator."""
        if not writable(parts):
            raise Refused(403, "only game.txt, img/ and sfx/ are written")
        folder = walk_to_parent(self.fd, parts, create=True)
        temp_name = None
        try:
            old_mode = check_not_link(folder, parts[-1])
            mode = stat.S_IMODE(old_mode) if old_mode is not None else 0o644
            temp_name, fd = self._create_temp(folder, mode, os.path.join(self.path, *parts[:-1]))
            digest = hashlib.sha256()
            with os.fdopen(fd, "wb") as out:
                left = length
                while left > 0:
                    chunk = source.read(min(COPY_CHUNK, left))
                    if not chunk:
                        raise Refused(400, "the body ended early")
                    out.write(chunk)
                    digest.update(chunk)
                    left -= len(chunk)
                out.flush()
                os.fsync(out.fileno())
            with self.replace_lock:
                # The name may have become a link, or another version, while
                # the bytes came.
                check_not_link(folder, parts[-1])
                check_precondition(folder, parts[-1], expected)
                os.rename(temp_name, parts[-1], src_dir_fd=folder, dst_dir_fd=folder)
            temp_name = None
            os.fsync(folder)
            return f'"{digest.hexdigest()}"'
        finally:
            if temp_name is not None:
                self._drop_temp(folder, temp_name)
            os.close(folder)

    def _create_temp(self, folder, mode, folder_path):
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC
        for _ in range(16):
            name = TEMP_PREFIX + secrets.token_hex(8) + TEMP_SUFFIX
            try:
                fd = os.open(name, flags, mode, dir_fd=folder)
            except FileExistsError:
                continue
            with self.lock:
                self.temps.add((folder_path, name))
            return name, fd
        raise Refused(500, "no temporary name")

    def _drop_temp(self, folder, name):
        try:
            os.unlink(name, dir_fd=folder)
        except FileNotFoundError:
            pass
        with self.lock:
            self.temps = {t for t in self.temps if t[1] != name}

    def drop_unfinished(self):
        """Removes the hidden files of writes cut off by the server's end."""
        with self.lock:
            left, self.temps = self.temps, set()
        for folder_path, name in left:
            try:
                os.unlink(os.path.join(folder_path, name))
            except OSError:
                pass


class AppFiles:
    """The page's files, looked for in each folder in turn."""

    def __init__(self, folders):
        self.folders = [os.path.realpath(f) for f in folders]

    def open_file(self, parts):
        for folder in self.folders:
            root = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
            try:
                return open_plain_file(root, parts)
            except Refused as refused:
                if refused.status != 404:
                    raise
            finally:
                os.close(root)
        raise Refused(404, "no such file")


class EditorServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, castle, app, token):
        super().__init__(address, EditorHandler)
        self.castle = castle
        self.app = app
        self.token = token
        port = self.server_address[1]
        self.hosts = {f"127.0.0.1:{port}", f"localhost:{port}"}
        self.origins = {f"http://{host}" for host in self.hosts}

    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}/{self.token}/"


class EditorHandler(http.server.BaseHTTPRequestHandler):
    server_version = "drusk-edit"
    sys_version = ""
    protocol_version = "HTTP/1.1"
    timeout = IDLE_SECONDS

    def do_GET(self):
        self._serve(write=False)

    def do_HEAD(self):
        self._serve(write=False, head=True)

    def do_PUT(self):
        self._serve(write=True)

    def do_POST(self):
        self._refuse(Refused(405, "method not allowed"))

    do_DELETE = do_POST
    do_PATCH = do_POST

    def _serve(self, write, head=False):
        try:
            route, rest = self._route(write)
            if write:
                self._put(route, rest)
            else:
                self._get(route, rest, head)
        except Refused as refused:
            self._refuse(refused)
        except (ConnectionError, socket.timeout):
            self.close_connection = True
        except OSError as error:
            # A full disk, say: the page is told, and the old file stays.
            self._refuse(Refused(500, error.strerror or str(error)))

    def _route(self, write):
        """Where the request goes, once it has shown it may go anywhere."""
        if self.client_address[0] != "127.0.0.1":
            raise Refused(403, "only this machine's 127.0.0.1 is served")
        if self.headers.get("Host", "") not in self.server.hosts:
            raise Refused(403, "not this server's address")
        if write:
            origin = self.headers.get("Origin")
            if origin is not None and origin not in self.server.origins:
                raise Refused(403, "a write from another site")
            if self.headers.get("Sec-Fetch-Site", "same-origin") not in ("same-origin", "none"):
                raise Refused(403, "a write from another site")
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        if not path.startswith("/"):
            raise Refused(403, "not a path")
        token, _, rest = path[1:].partition("/")
        if not hmac.compare_digest(token.encode(), self.server.token.encode()):
            raise Refused(403, "no access")
        if rest == "" and not path.endswith("/"):
            return "redirect", ""
        route, _, rest = rest.partition("/")
        return route, rest

    def _get(self, route, rest, head):
        if route == "redirect":
            self._answer(301, b"", extra={"Location": f"/{self.server.token}/"})
        elif route == "":
            self._send_file(self.server.app.open_file(["index.html"]), "index.html", head)
        elif route == "app":
            parts = split_relative(rest)
            self._send_file(self.server.app.open_file(parts), parts[-1], head)
        elif route == "castle":
            parts = split_relative(rest)
            file = self.server.castle.open_file(parts)
            self._send_file(file, parts[-1], head, etag=file_etag(file))
        elif route == "api" and rest == "files":
            castle = self.server.castle
            name, _ = name_for_people(os.fsencode(os.path.basename(castle.path)))
            body = json.dumps({"castle": name, "files": castle.files()}).encode()
            self._answer(200, body, "application/json", head=head)
        else:
            raise Refused(404, "no such file")

    def _put(self, route, rest):
        if route != "castle":
            raise Refused(403, "only the castle is written")
        parts = split_relative(rest)
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            raise Refused(411, "a write must say its length")
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            raise Refused(411, "a write must say its length")
        if length < 0:
            raise Refused(400, "a negative length")
        if length > MAX_FILE_BYTES:
            raise Refused(413, f"a file of the castle holds at most {MAX_FILE_BYTES} bytes")
        expected = self._expected_version()
        try:
            etag = self.server.castle.write(parts, length, self.rfile, expected)
        except Refused as refused:
            if refused.status == 400:
                # The client went away half way: nothing more to say to it.
                self.close_connection = True
                return
            raise
        self._answer(204, b"", extra={"ETag": etag})

    def _expected_version(self):
        """The version of the file a write replaces, from its precondition:
        a list of validators, or None for a file that must not exist yet."""
        if_match = self.headers.get("If-Match")
        if if_match is not None:
            return [tag.strip() for tag in if_match.split(",")]
        if self.headers.get("If-None-Match", "").strip() == "*":
            return None
        raise Refused(428, "a write must say which version of the file it replaces "
                           "(If-Match, or If-None-Match: * for a new file)")

    def _send_file(self, file, name, head, etag=None):
        with file:
            size = os.fstat(file.fileno()).st_size
            kind = CONTENT_TYPES.get(os.path.splitext(name)[1].lower(), "application/octet-stream")
            self._headers(200, kind, size, {"ETag": etag} if etag else None)
            if head:
                return
            while True:
                chunk = file.read(COPY_CHUNK)
                if not chunk:
                    break
                self.wfile.write(chunk)

    def _refuse(self, refused):
        # A body that was not read would be taken for the next request.
        self.close_connection = True
        extra = {"ETag": refused.etag} if refused.etag else None
        self._answer(refused.status, (refused.reason + "\n").encode(), "text/plain; charset=utf-8", extra=extra)

    def _answer(self, status, body, kind="text/plain; charset=utf-8", head=False, extra=None):
        self._headers(status, kind, len(body), extra)
        if body and not head:
            self.wfile.write(body)

    def _headers(self, status, kind, length, extra=None):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(length))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Referrer-Policy", "no-referrer")
        self.send_header("Content-Security-Policy", CONTENT_SECURITY_POLICY)
        self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        if self.close_connection:
            self.send_header("Connection", "close")
        for key, value in (extra or {}).items():
            self.send_header(key, value)
        self.end_headers()

    def log_message(self, format, *args):
        # The request line holds the token: nothing of it goes to the log.
        pass


def open_in_browser(url, scratch):
    """Opens the address with the desktop's browser through a private page
    that forwards to it, so the token is in no program's command line."""
    if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        return False
    launcher = os.path.join(scratch, "open.html")
    fd = os.open(launcher, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as page:
        page.write(f'<!doctype html><meta http-equiv="refresh" content="0; url={url}">\n')
    try:
        subprocess.Popen(["xdg-open", launcher], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    except OSError:
        return False
    return True


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="drusk-edit", description="Edits a castle in the browser.")
    parser.add_argument("castle", help="the castle folder, edited in place")
    parser.add_argument("--port", type=int, default=0, help="the port (a free one otherwise)")
    parser.add_argument("--no-browser", action="store_true", help="only print the address")
    parser.add_argument("--app", action="append", required=True,
                        help="a folder of the page's files; the first that has a file serves it")
    return parser.parse_args(argv)


def stop_on_terminate(signum, frame):
    raise KeyboardInterrupt


def main(argv):
    args = parse_arguments(argv)
    if not 0 <= args.port <= 65535:
        print(f"drusk-edit: no port {args.port}", file=sys.stderr)
        return 2
    try:
        os.makedirs(args.castle, exist_ok=True)
        castle = Castle(args.castle)
    except OSError as error:
        print(f"drusk-edit: cannot open the castle folder {args.castle}: {error.strerror}", file=sys.stderr)
        return 1
    token = secrets.token_urlsafe(16)
    try:
        server = EditorServer(("127.0.0.1", args.port), castle, AppFiles(args.app), token)
    except OSError as error:
        print(f"drusk-edit: cannot listen on 127.0.0.1:{args.port}: {error.strerror}", file=sys.stderr)
        return 1
    signal.signal(signal.SIGTERM, stop_on_terminate)
    print(server.url(), flush=True)
    new = "" if os.path.exists(os.path.join(castle.path, "game.txt")) else " (a new castle: no game.txt yet)"
    print(f"drusk-edit: editing {castle.path}{new}; Ctrl+C ends it", file=sys.stderr, flush=True)
    with tempfile.TemporaryDirectory(prefix="drusk-edit-") as scratch:
        if not args.no_browser:
            open_in_browser(server.url(), scratch)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
        finally:
            server.server_close()
            castle.drop_unfinished()
    print("drusk-edit: stopped", file=sys.stderr, flush=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        # Ctrl+C before the server was up.
        sys.exit(0)
