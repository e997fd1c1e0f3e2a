#!/usr/bin/env python3
"""The castle editor's server on its own, as a real process on the loopback
address: what it refuses leaves every file as it was, a write replaces a
file whole or not at all, only the version it names, and Ctrl+C ends it
cleanly.

Usage: server_test.py DRUSK_EDIT [unittest arguments]"""

import hashlib
import http.client
import json
import os
import pathlib
import resource
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

# The program under test, as the build made it.
SERVER = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
# The Windows program (drusk-edit.exe) runs under Wine. Links made by Linux,
# FIFOs, set-ID bits, file size limits and names that are not UTF-8 are
# cases of Linux's file systems that Wine shows a Windows program otherwise
# or not at all; those tests are Linux's alone.
UNDER_WINE = SERVER is not None and SERVER.suffix == ".exe"
linux_only = unittest.skipIf(UNDER_WINE, "a case of Linux's file systems, which Wine does not show as such")


def command(program=None):
    """The start of the program's command line: under Wine for the Windows
    program."""
    program = str(program or SERVER)
    return ["wine", program] if UNDER_WINE else [program]


def shown_path(path):
    """A folder's full path as the program names it: under Wine, in the
    Windows spelling of Wine's drive for the whole file system."""
    path = os.path.realpath(path)
    return "Z:" + path.replace("/", "\\") if UNDER_WINE else path


# What the server's hidden temporary files start with, and its size limit.
TEMP_PREFIX = ".drusk-edit-"
MAX_FILE_BYTES = 64 * 1024 * 1024

OLD_GAME = b"1,0,0,0,0,0\r\n# the author's own comment\r\n"
# Every wait ends as soon as what it waits for happens; the bound is for a
# loaded machine, where starting Python and answering can take seconds.
PATIENCE_SECONDS = 30


def snapshot(*folders):
    """Every file, link and folder under the folders, with its bytes."""
    seen = {}
    for folder in folders:
        for dirpath, dirnames, filenames in os.walk(folder):
            for name in dirnames + filenames:
                path = os.path.join(dirpath, name)
                if os.path.islink(path):
                    seen[path] = ("link", os.readlink(path))
                elif os.path.isdir(path):
                    seen[path] = ("folder",)
                else:
                    seen[path] = ("file", pathlib.Path(path).read_bytes(), os.stat(path).st_mode)
    return seen


def wait_until(condition, seconds=PATIENCE_SECONDS):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


def leftovers(folder):
    return [str(p) for p in pathlib.Path(folder).rglob(TEMP_PREFIX + "*")]


def etag_of(data):
    """The ETag the server gives a file of these bytes."""
    return '"' + hashlib.sha256(data).hexdigest() + '"'


class RunningServer:
    """drusk-edit as a user starts it, on a castle and a page folder."""

    def __init__(self, castle, app, largest_file=None, options=(), cwd=None):
        def limit_files():
            if largest_file is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (largest_file, largest_file))

        self.process = subprocess.Popen(
            [*command(), "--no-browser", "--app", app, *options, castle],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limit_files, cwd=cwd)
        self.url = self.process.stdout.readline().decode().strip()
        prefix = "http://127.0.0.1:"
        if not self.url.startswith(prefix):
            self.process.kill()
            raise AssertionError(f"no address printed: {self.url!r} {self.process.stderr.read()!r}")
        self.port = int(self.url[len(prefix):].split("/")[0])
        self.token = self.url.rstrip("/").rsplit("/", 1)[1]

    def stop(self):
        """Ctrl+C; the exit status and what was said on stderr."""
        self.process.send_signal(signal.SIGINT)
        try:
            status = self.process.wait(PATIENCE_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise
        said = self.process.stderr.read().decode(errors="replace")
        self.process.stdout.close()
        self.process.stderr.close()
        return status, said


def raw_request(port, head, body=b"", source="127.0.0.1", close=True):
    """Sends the bytes as they are; the status line's code, or the socket
    when close is False."""
    connection = socket.socket()
    connection.bind((source, 0))
    connection.connect(("127.0.0.1", port))
    connection.sendall(head + body)
    if not close:
        return connection
    connection.settimeout(PATIENCE_SECONDS)
    answer = b""
    while b"\r\n" not in answer:
        chunk = connection.recv(4096)
        if not chunk:
            break
        answer += chunk
    connection.close()
    return int(answer.split(b" ", 2)[1]) if answer else None


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="drusk-edit-test-")
        cls.castle = os.path.join(cls.scratch, "castle")
        cls.outside = os.path.join(cls.scratch, "outside")
        cls.app = os.path.join(cls.scratch, "app")
        for folder in (cls.castle + "/img", cls.outside, cls.app):
            os.makedirs(folder)
        pathlib.Path(cls.app, "index.html").write_bytes(b"<!doctype html>editor")
        pathlib.Path(cls.castle, "game.txt").write_bytes(OLD_GAME)
        pathlib.Path(cls.castle, "img/0_0_n.bmp").write_bytes(b"BM old view")
        pathlib.Path(cls.outside, "secret.txt").write_bytes(b"not the castle's")
        # sfx/ leads out of the castle; a view is a link to a file outside.
        if not UNDER_WINE:
            os.symlink(cls.outside, os.path.join(cls.castle, "sfx"))
            os.symlink(os.path.join(cls.outside, "secret.txt"), os.path.join(cls.castle, "img/0_0_s.bmp"))
        cls.server = RunningServer(cls.castle, cls.app)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.scratch)

    def request(self, method, path, body=None, headers=None, token=True):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=PATIENCE_SECONDS)
        full = (f"/{self.server.token}" if token else "") + path
        connection.request(method, full, body=body, headers=headers or {})
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response, data

    def put_head(self, path, length, host=None, extra=b"If-None-Match: *\r\n"):
        host = host or f"127.0.0.1:{self.server.port}"
        return (f"PUT /{self.server.token}{path} HTTP/1.1\r\nHost: {host}\r\n"
                f"Content-Length: {length}\r\n").encode() + extra + b"\r\n"

    def test_refusals_change_nothing(self):
        port = self.server.port
        token = self.server.token
        body = b"new bytes"
        cases = [
            ("no token", lambda: raw_request(port, f"PUT /castle/game.txt HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                                                   f"Content-Length: {len(body)}\r\n\r\n".encode(), body), 403),
            ("a wrong token", lambda: raw_request(port, self.put_head("/castle/game.txt", len(body)).replace(
                token.encode(), b"A" * len(token)), body), 403),
            ("..", lambda: raw_request(port, self.put_head("/castle/../outside/secret.txt", len(body)), body), 403),
            ("an encoded ..", lambda: raw_request(port, self.put_head("/castle/img/%2e%2e/game.txt", len(body)), body),
             403),
            ("an encoded slash", lambda: raw_request(port, self.put_head("/castle/img%2F..%2Fgame.txt", len(body)),
                                                     body), 403),
            ("an absolute path", lambda: raw_request(port, self.put_head("/castle//etc/game.txt", len(body)), body),
             403),
            ("a folder that is a link out", lambda: raw_request(port, self.put_head("/castle/sfx/secret.txt",
                                                                                    len(body)), body), 403),
            ("a file that is a link out", lambda: raw_request(port, self.put_head("/castle/img/0_0_s.bmp", len(body)),
                                                              body), 403),
            ("a file the editor does not write", lambda: raw_request(port, self.put_head("/castle/notes.txt",
                                                                                         len(body)), body), 403),
            ("oversized", lambda: raw_request(port, self.put_head("/castle/game.txt",
                                                                  MAX_FILE_BYTES + 1)), 413),
            ("another peer", lambda: raw_request(port, self.put_head("/castle/game.txt", len(body)), body,
                                                 source="127.0.0.2"), 403),
            ("another host name", lambda: raw_request(port, self.put_head("/castle/game.txt", len(body),
                                                                          host=f"castle.example:{port}"), body), 403),
            ("another site's page", lambda: raw_request(port, self.put_head(
                "/castle/game.txt", len(body), extra=b"Origin: http://castle.example\r\n"), body), 403),
            ("a cross-site fetch", lambda: raw_request(port, self.put_head(
                "/castle/game.txt", len(body), extra=b"Sec-Fetch-Site: cross-site\r\n"), body), 403),
            ("no length", lambda: raw_request(port, f"PUT /{token}/castle/game.txt HTTP/1.1\r\nHost: 127.0.0.1:{port}"
                                                    f"\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n".encode(), body),
             411),
            ("a read through a link out", lambda: self.request("GET", "/castle/img/0_0_s.bmp")[0].status, 403),
            ("a read through a folder link", lambda: self.request("GET", "/castle/sfx/secret.txt")[0].status, 403),
            ("a read without the token", lambda: self.request("GET", "/castle/game.txt", token=False)[0].status, 403),
            ("a read from another peer", lambda: raw_request(
                port, f"GET /{token}/castle/game.txt HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode(),
                source="127.0.0.2"), 403),
            ("a rebound host name", lambda: self.request("GET", "/api/files",
                                                         headers={"Host": f"castle.example:{port}"})[0].status, 403),
        ]
        if UNDER_WINE:
            cases = [case for case in cases if "link" not in case[0]]
        for what, send, expected in cases:
            with self.subTest(what):
                before = snapshot(self.castle, self.outside)
                self.assertEqual(send(), expected)
                self.assertEqual(snapshot(self.castle, self.outside), before)
                self.assertEqual(leftovers(self.castle), [])

    def test_castle_files_are_served_uncached(self):
        response, data = self.request("GET", "/castle/game.txt")
        self.assertEqual((response.status, data), (200, OLD_GAME))
        self.assertEqual(response.getheader("Cache-Control"), "no-store")
        response, data = self.request("GET", "/")
        self.assertEqual((response.status, data), (200, b"<!doctype html>editor"))
        self.assertEqual(self.request("GET", "/castle/img/9_9_n.bmp")[0].status, 404)
        response, data = self.request("GET", "/api/files")
        listed = {entry["path"]: entry["size"] for entry in json.loads(data)["files"]}
        self.assertEqual(listed["game.txt"], len(OLD_GAME))
        self.assertIn("img/0_0_n.bmp", listed)
        # The links out of the castle are not its files.
        self.assertNotIn("img/0_0_s.bmp", listed)
        self.assertFalse([name for name in listed if name.startswith("sfx/")])

    def test_a_write_replaces_the_file_whole(self):
        view = os.path.join(self.castle, "img/1_0_n.bmp")
        self.assertEqual(self.request("PUT", "/castle/img/1_0_n.bmp", body=b"BM first",
                                      headers={"If-None-Match": "*"})[0].status, 204)
        os.chmod(view, 0o640)
        new = bytes(range(256)) * 4000
        response, _ = self.request("PUT", "/castle/img/1_0_n.bmp", body=new,
                                   headers={"Origin": f"http://localhost:{self.server.port}",
                                            "Host": f"localhost:{self.server.port}",
                                            "If-Match": etag_of(b"BM first")})
        self.assertEqual(response.status, 204)
        self.assertEqual(pathlib.Path(view).read_bytes(), new)
        if not UNDER_WINE:
            self.assertEqual(os.stat(view).st_mode & 0o777, 0o640, "the file keeps its permissions")
        self.assertEqual(leftovers(self.castle), [])
        self.assertEqual(self.request("GET", "/castle/img/1_0_n.bmp")[1], new)

    def test_a_write_cut_half_way_leaves_the_old_file(self):
        game = os.path.join(self.castle, "game.txt")
        before = pathlib.Path(game).read_bytes()
        connection = raw_request(self.server.port, self.put_head(
            "/castle/game.txt", 200_000, extra=f"If-Match: {etag_of(before)}\r\n".encode()), b"x" * 100_000,
                                 close=False)
        self.assertTrue(wait_until(lambda: leftovers(self.castle) != []), "the write began")
        connection.close()
        self.assertTrue(wait_until(lambda: leftovers(self.castle) == []), leftovers(self.castle))
        self.assertEqual(pathlib.Path(game).read_bytes(), before)


@linux_only
class FullDiskTest(unittest.TestCase):
    def test_a_write_the_disk_refuses_is_said_and_leaves_the_old_file(self):
        scratch = tempfile.mkdtemp(prefix="drusk-edit-test-")
        try:
            pathlib.Path(scratch, "game.txt").write_bytes(OLD_GAME)
            # Files past 64 KiB fail as on a full disk.
            server = RunningServer(scratch, scratch, largest_file=64 * 1024)
            try:
                connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=PATIENCE_SECONDS)
                connection.request("PUT", f"/{server.token}/castle/game.txt", body=b"y" * 200_000,
                                   headers={"If-Match": etag_of(OLD_GAME)})
                response = connection.getresponse()
                self.assertEqual(response.status, 500)
                self.assertIn(b"too large", response.read())
                connection.close()
                self.assertEqual(pathlib.Path(scratch, "game.txt").read_bytes(), OLD_GAME)
                self.assertEqual(leftovers(scratch), [])
            finally:
                status, said = server.stop()
            self.assertEqual(status, 0, said)
        finally:
            shutil.rmtree(scratch)


class PortTest(unittest.TestCase):
    def test_a_port_given_is_used_and_a_taken_one_is_said(self):
        scratch = tempfile.mkdtemp(prefix="drusk-edit-test-")
        try:
            taken = socket.socket()
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            result = subprocess.run([*command(), "--no-browser", "--port", str(port), "--app",
                                     scratch, scratch], capture_output=True, text=True, timeout=PATIENCE_SECONDS)
            self.assertEqual(result.returncode, 1)
            self.assertIn(f"cannot listen on 127.0.0.1:{port}", result.stderr)
            self.assertNotIn("Traceback", result.stderr)
            taken.close()
            server = subprocess.Popen([*command(), "--no-browser", "--port", str(port), "--app",
                                       scratch, scratch], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                self.assertTrue(server.stdout.readline().decode().startswith(f"http://127.0.0.1:{port}/"))
            finally:
                server.send_signal(signal.SIGINT)
                self.assertEqual(server.wait(PATIENCE_SECONDS), 0)
                server.stdout.close()
                server.stderr.close()
        finally:
            shutil.rmtree(scratch)


class NewCastleTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="drusk-edit-test-")
        self.castle = os.path.join(self.scratch, "new castle")
        os.makedirs(self.castle)
        self.server = RunningServer(self.castle, self.scratch)

    def tearDown(self):
        if self.server.process.poll() is None:
            self.server.stop()
        shutil.rmtree(self.scratch)

    def put(self, path, body):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=PATIENCE_SECONDS)
        connection.request("PUT", f"/{self.server.token}{path}", body=body, headers={"If-None-Match": "*"})
        status = connection.getresponse().status
        connection.close()
        return status

    def test_a_new_castle_gets_its_folders_on_the_first_write(self):
        self.assertEqual(os.listdir(self.castle), [])
        self.assertEqual(self.put("/castle/sfx/door.ogg", b"OggS"), 204)
        self.assertEqual(self.put("/castle/game.txt", b"0,0,0\n"), 204)
        self.assertEqual(pathlib.Path(self.castle, "sfx/door.ogg").read_bytes(), b"OggS")
        self.assertEqual(sorted(os.listdir(self.castle)), ["game.txt", "sfx"])

    def test_ctrl_c_ends_it_cleanly_and_drops_an_unfinished_write(self):
        head = (f"PUT /{self.server.token}/castle/game.txt HTTP/1.1\r\nHost: 127.0.0.1:{self.server.port}\r\n"
                f"Content-Length: 1000\r\nIf-None-Match: *\r\n\r\n").encode()
        connection = raw_request(self.server.port, head, b"x" * 10, close=False)
        self.assertTrue(wait_until(lambda: leftovers(self.castle) != []), "the write began")
        status, said = self.server.stop()
        connection.close()
        self.assertEqual(status, 0, said)
        self.assertNotIn("Traceback", said)
        self.assertIn("stopped", said)
        self.assertEqual(leftovers(self.castle), [])
        self.assertFalse(os.path.exists(os.path.join(self.castle, "game.txt")))



def read_answer(connection):
    """The status codes of every answer's status line read until the server
    closes, and the head of the last."""
    connection.settimeout(PATIENCE_SECONDS)
    answer = b""
    while True:
        try:
            chunk = connection.recv(65536)
        except ConnectionResetError:
            break
        if not chunk:
            break
        answer += chunk
    return answer


def status_codes(answer):
    return [int(line.split(b" ", 2)[1]) for line in answer.split(b"\r\n") if line.startswith(b"HTTP/1.1 ")]


class ScratchServer(unittest.TestCase):
    """A server of its own on a scratch castle, for the tests that change
    or flood it."""

    options = ()

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="drusk-edit-test-")
        self.castle = os.path.join(self.scratch, "castle")
        self.app = os.path.join(self.scratch, "app")
        for folder in (self.castle + "/img", self.castle + "/sfx", self.app):
            os.makedirs(folder)
        pathlib.Path(self.app, "index.html").write_bytes(b"<!doctype html>editor")
        pathlib.Path(self.castle, "game.txt").write_bytes(OLD_GAME)
        self.server = RunningServer(self.castle, self.app, options=self.options)

    def tearDown(self):
        if self.server.process.poll() is None:
            status, said = self.server.stop()
            self.assertEqual(status, 0, said)
        shutil.rmtree(self.scratch)

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=PATIENCE_SECONDS)
        connection.request(method, f"/{self.server.token}{path}", body=body, headers=headers or {})
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response, data

    def raw(self, head):
        """The request's head with the server's token and Host put in."""
        return head.replace(b"TOKEN", self.server.token.encode()).replace(
            b"HOST", f"127.0.0.1:{self.server.port}".encode())


class VersionTest(ScratchServer):
    """Nothing of the author's is lost: a write names the version it
    replaces, and one made on another version is refused."""

    def test_a_change_on_disk_since_loading_is_never_overwritten(self):
        response, loaded = self.request("GET", "/castle/game.txt")
        self.assertEqual(response.getheader("ETag"), etag_of(OLD_GAME))
        appended = OLD_GAME + b"# a line added in a text editor\r\n"
        pathlib.Path(self.castle, "game.txt").write_bytes(appended)
        response, _ = self.request("PUT", "/castle/game.txt", body=loaded + b"3,0,0,n,,,x\r\n",
                                   headers={"If-Match": response.getheader("ETag")})
        self.assertEqual(response.status, 412)
        self.assertEqual(response.getheader("ETag"), etag_of(appended))
        self.assertEqual(pathlib.Path(self.castle, "game.txt").read_bytes(), appended)
        self.assertEqual(leftovers(self.castle), [])

    def test_two_tabs_never_overwrite_each_other(self):
        etag = self.request("GET", "/castle/game.txt")[0].getheader("ETag")
        tab_a = OLD_GAME + b"# facing changed in tab A\r\n"
        tab_b = OLD_GAME + b"# map changed in tab B\r\n"
        first, _ = self.request("PUT", "/castle/game.txt", body=tab_a, headers={"If-Match": etag})
        self.assertEqual(first.status, 204)
        self.assertEqual(first.getheader("ETag"), etag_of(tab_a))
        second, _ = self.request("PUT", "/castle/game.txt", body=tab_b, headers={"If-Match": etag})
        self.assertEqual(second.status, 412)
        self.assertEqual(second.getheader("ETag"), etag_of(tab_a))
        self.assertEqual(pathlib.Path(self.castle, "game.txt").read_bytes(), tab_a)
        # Tab B, told, saves on the version it now knows.
        third, _ = self.request("PUT", "/castle/game.txt", body=tab_b, headers={"If-Match": first.getheader("ETag")})
        self.assertEqual(third.status, 204)

    def test_writes_say_what_they_replace(self):
        view = pathlib.Path(self.castle, "img/0_0_n.bmp")
        cases = [
            # what, headers, whether the view is there before, status, ETag answered
            ("no version named", {}, True, 428, None),
            ("a new file where one is", {"If-None-Match": "*"}, True, 412, etag_of(b"BM old")),
            ("a new file", {"If-None-Match": "*"}, False, 204, etag_of(b"BM new")),
            ("a version of a file that is gone", {"If-Match": etag_of(b"BM old")}, False, 412, None),
            ("a weak version", {"If-Match": "W/" + etag_of(b"BM old")}, True, 412, etag_of(b"BM old")),
            ("the version on disk", {"If-Match": etag_of(b"BM old")}, True, 204, etag_of(b"BM new")),
        ]
        for what, headers, present, status, etag in cases:
            with self.subTest(what):
                if present:
                    view.write_bytes(b"BM old")
                elif view.exists():
                    view.unlink()
                response, _ = self.request("PUT", "/castle/img/0_0_n.bmp", body=b"BM new", headers=headers)
                self.assertEqual(response.status, status)
                self.assertEqual(response.getheader("ETag"), etag)
                expected = b"BM new" if status == 204 else (b"BM old" if present else None)
                self.assertEqual(view.read_bytes() if view.exists() else None, expected)
                if status == 204:
                    self.assertEqual(self.request("HEAD", "/castle/img/0_0_n.bmp")[0].getheader("ETag"), etag)

    def test_the_file_list_gives_each_version(self):
        listed = json.loads(self.request("GET", "/api/files")[1])
        self.assertEqual(listed["files"], [{"path": "game.txt", "url": "game.txt", "size": len(OLD_GAME),
                                            "etag": etag_of(OLD_GAME)}])

    @linux_only
    def test_a_replaced_file_loses_its_set_id_bits(self):
        for mode, kept in ((0o4755, 0o755), (0o2750, 0o750), (0o6775, 0o775)):
            with self.subTest(oct(mode)):
                sound = pathlib.Path(self.castle, "sfx/door.ogg")
                sound.write_bytes(b"OggS old")
                os.chmod(sound, mode)
                response, _ = self.request("PUT", "/castle/sfx/door.ogg", body=b"OggS new",
                                           headers={"If-Match": etag_of(b"OggS old")})
                self.assertEqual(response.status, 204)
                self.assertEqual(os.stat(sound).st_mode & 0o7777, kept)


class InertFilesTest(ScratchServer):
    """A castle's files are data for the page, never a page or a script of
    the editor's origin."""

    def test_castle_files_are_served_inert(self):
        cases = [
            ("img/page.html", b"<script>fetch('game.txt', {method: 'PUT'})</script>", "application/octet-stream"),
            ("img/pic.svg", b"<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>",
             "application/octet-stream"),
            ("img/0_0_n.bmp", b"BM view", "image/bmp"),
            ("img/0_0_n.txt", b"a hall", "text/plain"),
            ("sfx/door.ogg", b"OggS", "audio/ogg"),
            ("sfx/tune.js", b"alert(1)", "application/octet-stream"),
            ("game.txt", OLD_GAME, "text/plain"),
        ]
        for name, data, kind in cases:
            with self.subTest(name):
                pathlib.Path(self.castle, name).write_bytes(data)
                response, body = self.request("GET", "/castle/" + name)
                self.assertEqual((response.status, body), (200, data))
                self.assertEqual(response.getheader("Content-Type"), kind)
                self.assertEqual(response.getheader("Content-Security-Policy"), "sandbox")
                self.assertEqual(response.getheader("X-Content-Type-Options"), "nosniff")

    def test_the_page_keeps_the_editors_policy(self):
        response, _ = self.request("GET", "/")
        self.assertEqual(response.getheader("Content-Type"), "text/html; charset=utf-8")
        self.assertIn("script-src 'self'", response.getheader("Content-Security-Policy"))
        self.assertNotIn("sandbox", response.getheader("Content-Security-Policy"))


@linux_only
class RawNameTest(ScratchServer):
    """Names that are not UTF-8, as old zips give, are listed escaped and
    reached through their URL."""

    def test_names_that_are_not_utf8_are_listed_and_served(self):
        raw = os.path.join(self.castle.encode(), b"img", b"caf\xe9.bmp")
        with open(raw, "wb") as view:
            view.write(b"BM raw")
        pathlib.Path(self.castle, "img/caf\u00e9 2.bmp").write_bytes(b"BM utf8")
        listed = {entry["url"]: entry for entry in json.loads(self.request("GET", "/api/files")[1])["files"]}
        self.assertEqual(listed["img/caf%E9.bmp"], {"path": "img/caf\\xE9.bmp", "url": "img/caf%E9.bmp",
                                                    "size": 6, "etag": etag_of(b"BM raw"), "raw": True})
        self.assertEqual(listed["img/caf%C3%A9%202.bmp"]["path"], "img/caf\u00e9 2.bmp")
        self.assertNotIn("raw", listed["img/caf%C3%A9%202.bmp"])
        response, data = self.request("GET", "/castle/img/caf%E9.bmp")
        self.assertEqual((response.status, data), (200, b"BM raw"))
        response, _ = self.request("PUT", "/castle/img/caf%E9.bmp", body=b"BM new",
                                   headers={"If-Match": etag_of(b"BM raw")})
        self.assertEqual(response.status, 204)
        with open(raw, "rb") as view:
            self.assertEqual(view.read(), b"BM new")

    def test_a_castle_folder_named_in_no_utf8_is_named_escaped(self):
        folder = os.path.join(self.scratch.encode(), b"ch\xe2teau")
        os.makedirs(folder)
        server = RunningServer(folder, self.app)
        try:
            connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=PATIENCE_SECONDS)
            connection.request("GET", f"/{server.token}/api/files")
            listed = json.loads(connection.getresponse().read())
            connection.close()
        finally:
            status, said = server.stop()
        self.assertEqual(status, 0, said)
        self.assertEqual(listed, {"castle": "ch\\xE2teau", "files": []})


@linux_only
class FifoTest(ScratchServer):
    """A FIFO in a file's place is refused at once and never read: no
    thread waits on it."""

    def test_a_fifo_swapped_in_is_refused_without_waiting(self):
        fifo = os.path.join(self.castle, "img/0_0_n.bmp")
        os.mkfifo(fifo)
        for _ in range(12):  # more than the server has workers
            self.assertEqual(self.request("GET", "/castle/img/0_0_n.bmp")[0].status, 403)
        self.assertEqual(self.request("PUT", "/castle/img/0_0_n.bmp", body=b"BM",
                                      headers={"If-None-Match": "*"})[0].status, 403)
        listed = [entry["path"] for entry in json.loads(self.request("GET", "/api/files")[1])["files"]]
        self.assertNotIn("img/0_0_n.bmp", listed)
        self.assertEqual(self.request("GET", "/castle/game.txt")[1], OLD_GAME)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))

    def test_a_view_swapped_for_a_fifo_while_it_is_read_is_answered(self):
        view = os.path.join(self.castle, "img/0_0_n.bmp")
        pathlib.Path(view).write_bytes(b"BM view")
        stop = threading.Event()

        def swap():
            # The view and a FIFO take the name in turn, as fast as can be.
            spare_file = os.path.join(self.castle, "img/spare.bmp")
            spare_fifo = os.path.join(self.castle, "img/spare.fifo")
            while not stop.is_set():
                pathlib.Path(spare_file).write_bytes(b"BM view")
                os.replace(spare_file, view)
                os.mkfifo(spare_fifo)
                os.replace(spare_fifo, view)

        swapper = threading.Thread(target=swap)
        swapper.start()
        try:
            answers = set()
            connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=PATIENCE_SECONDS)
            for _ in range(400):
                connection.request("GET", f"/{self.server.token}/castle/img/0_0_n.bmp")
                response = connection.getresponse()
                data = response.read()
                answers.add(response.status)
                if response.status == 200:
                    self.assertEqual(data, b"BM view")
                if response.getheader("Connection") == "close":
                    connection.close()
                    connection = http.client.HTTPConnection("127.0.0.1", self.server.port,
                                                            timeout=PATIENCE_SECONDS)
            connection.close()
        finally:
            stop.set()
            swapper.join()
        self.assertLessEqual(answers, {200, 403, 404})


class ProtocolTest(ScratchServer):
    """The protocol's fine points, each of which once let a request be read
    one way by the server and another by whoever sent it."""

    def exchange(self, head, body=b"", wait_for_answer=False):
        connection = socket.create_connection(("127.0.0.1", self.server.port), timeout=PATIENCE_SECONDS)
        connection.sendall(self.raw(head))
        if wait_for_answer:
            # The body follows only once the server has said something.
            first = connection.recv(65536)
            connection.sendall(body)
            connection.shutdown(socket.SHUT_WR)
            answer = first + read_answer(connection)
        else:
            connection.sendall(body)
            connection.shutdown(socket.SHUT_WR)
            answer = read_answer(connection)
        connection.close()
        return answer

    def test_a_refusal_comes_before_any_100_continue(self):
        cases = [
            ("no token", b"PUT /castle/game.txt HTTP/1.1\r\nHost: HOST\r\n", 403),
            ("another site", b"PUT /TOKEN/castle/game.txt HTTP/1.1\r\nHost: HOST\r\nOrigin: http://castle.example\r\n",
             403),
            ("no version", b"PUT /TOKEN/castle/game.txt HTTP/1.1\r\nHost: HOST\r\n", 428),
            ("an old version", b"PUT /TOKEN/castle/game.txt HTTP/1.1\r\nHost: HOST\r\nIf-Match: \"0\"\r\n", 412),
        ]
        for what, head, status in cases:
            with self.subTest(what):
                answer = self.exchange(head + b"Content-Length: 3\r\nExpect: 100-continue\r\n\r\n", b"new",
                                       wait_for_answer=True)
                self.assertEqual(status_codes(answer)[0], status, answer)
                self.assertEqual(pathlib.Path(self.castle, "game.txt").read_bytes(), OLD_GAME)
        answer = self.exchange(b"PUT /TOKEN/castle/img/new.bmp HTTP/1.1\r\nHost: HOST\r\nIf-None-Match: *\r\n"
                               b"Content-Length: 3\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n", b"new",
                               wait_for_answer=True)
        self.assertEqual(status_codes(answer), [100, 204])
        self.assertEqual(pathlib.Path(self.castle, "img/new.bmp").read_bytes(), b"new")

    def test_content_length_is_one_plain_number(self):
        etag = etag_of(OLD_GAME).encode()
        cases = [
            ("digits with an underscore", b"Content-Length: 1_0\r\n"),
            ("a sign", b"Content-Length: +10\r\n"),
            ("a list", b"Content-Length: 10, 10\r\n"),
            ("two that differ", b"Content-Length: 10\r\nContent-Length: 4\r\n"),
            ("not a number", b"Content-Length: ten\r\n"),
        ]
        for what, length in cases:
            with self.subTest(what):
                answer = self.exchange(b"PUT /TOKEN/castle/game.txt HTTP/1.1\r\nHost: HOST\r\nIf-Match: " + etag +
                                       b"\r\n" + length + b"\r\n", b"0123456789")
                self.assertEqual(status_codes(answer), [400], answer)
                self.assertEqual(pathlib.Path(self.castle, "game.txt").read_bytes(), OLD_GAME)

    def test_every_answer_carries_the_security_headers(self):
        cases = [
            ("an unknown method", b"BREW /TOKEN/ HTTP/1.1\r\nHost: HOST\r\n\r\n"),
            ("a method no route takes", b"DELETE /TOKEN/castle/game.txt HTTP/1.1\r\nHost: HOST\r\n\r\n"),
            ("a post", b"POST /TOKEN/castle/game.txt HTTP/1.1\r\nHost: HOST\r\nContent-Length: 0\r\n\r\n"),
            ("a malformed request line", b"GET\r\nHost: HOST\r\n\r\n"),
            ("an old protocol", b"GET /TOKEN/ HTTP/0.9\r\nHost: HOST\r\n\r\n"),
            ("no token", b"GET / HTTP/1.1\r\nHost: HOST\r\n\r\n"),
            ("a missing file", b"GET /TOKEN/castle/none.txt HTTP/1.1\r\nHost: HOST\r\n\r\n"),
            ("the list", b"GET /TOKEN/api/files HTTP/1.1\r\nHost: HOST\r\nConnection: close\r\n\r\n"),
        ]
        for what, head in cases:
            with self.subTest(what):
                answer = self.exchange(head)
                self.assertTrue(answer.startswith(b"HTTP/1.1 "), answer)
                fields = answer.split(b"\r\n\r\n", 1)[0].lower()
                for header in (b"x-content-type-options: nosniff", b"content-security-policy: ",
                               b"cache-control: no-store", b"referrer-policy: no-referrer",
                               b"cross-origin-resource-policy: same-origin"):
                    self.assertIn(header, fields)
        self.assertEqual(status_codes(self.exchange(cases[1][1])), [405])
        self.assertIn(b"allow: get, head, put", self.exchange(cases[1][1]).lower())

    def test_clients_that_hang_up_leave_the_terminal_quiet(self):
        sent = [b"", b"GET /TOKEN/castle/ga", b"GET /TOKEN/castle/game.txt HTTP/1.1\r\nHost: HOST\r\n\r\n",
                b"PUT /TOKEN/castle/game.txt HTTP/1.1\r\nHost: HOST\r\nContent-Length: 100\r\n"
                b"If-Match: " + etag_of(OLD_GAME).encode() + b"\r\n\r\nhalf"]
        for _ in range(25):
            for head in sent:
                connection = socket.create_connection(("127.0.0.1", self.server.port))
                connection.sendall(self.raw(head))
                # A reset instead of a goodbye, before the answer is read.
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                connection.close()
        self.assertEqual(self.request("GET", "/castle/game.txt")[1], OLD_GAME)
        status, said = self.server.stop()
        self.assertEqual(status, 0)
        self.assertEqual(said.splitlines(), [f"drusk-edit: editing {shown_path(self.castle)}; Ctrl+C ends it",
                                             "drusk-edit: stopped"])


def process_counts(pid):
    """The threads and open descriptors of a process."""
    with open(f"/proc/{pid}/status") as status:
        threads = int(next(line for line in status if line.startswith("Threads:")).split()[1])
    return threads, len(os.listdir(f"/proc/{pid}/fd"))


class FloodTest(ScratchServer):
    """Slow clients without the token cost the server no thread and no
    descriptor past its limit, and never keep the author's page waiting."""

    SLOW_CLIENTS = 2000
    # The server's own limit on connections, with room for its other files.
    MOST_DESCRIPTORS = 256 + 64
    MOST_THREADS = 16

    def setUp(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        wanted = self.SLOW_CLIENTS + 256
        if hard != resource.RLIM_INFINITY and hard < wanted:
            self.skipTest(f"this test opens {wanted} sockets; the limit is {hard}")
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, wanted), hard))
        super().setUp()

    def test_slow_clients_without_the_token_never_hold_up_a_save(self):
        clients = []
        try:
            for _ in range(self.SLOW_CLIENTS):
                client = socket.create_connection(("127.0.0.1", self.server.port), timeout=PATIENCE_SECONDS)
                client.sendall(b"GET / HTTP/1.1\r\nHost: 127.0")
                clients.append(client)
            threads, descriptors = process_counts(self.server.process.pid)
            self.assertLessEqual(threads, self.MOST_THREADS)
            self.assertLessEqual(descriptors, self.MOST_DESCRIPTORS)
            # The author saves while every slow client is still connected.
            etag = self.request("GET", "/castle/game.txt")[0].getheader("ETag")
            response, _ = self.request("PUT", "/castle/game.txt", body=OLD_GAME + b"# saved\r\n",
                                       headers={"If-Match": etag})
            self.assertEqual(response.status, 204)
            # Those past the limit were turned away, not left waiting.
            def turned_away(client):
                client.setblocking(False)
                try:
                    return client.recv(1) == b""
                except BlockingIOError:
                    return False
                except ConnectionResetError:
                    return True
            self.assertTrue(wait_until(lambda: sum(map(turned_away, clients)) >= self.SLOW_CLIENTS - 256))
            threads, descriptors = process_counts(self.server.process.pid)
            self.assertLessEqual(threads, self.MOST_THREADS)
            self.assertLessEqual(descriptors, self.MOST_DESCRIPTORS)
        finally:
            for client in clients:
                client.close()

    def test_a_client_dripping_its_head_is_cut_off(self):
        client = socket.create_connection(("127.0.0.1", self.server.port), timeout=PATIENCE_SECONDS)
        client.sendall(self.raw(b"GET /TOKEN/castle/game.txt HTTP/1.1\r\nHost: HOST\r\n"))
        end = time.monotonic() + PATIENCE_SECONDS
        cut = False
        while time.monotonic() < end and not cut:
            try:
                client.sendall(b"X")
                readable, _, _ = select.select([client], [], [], 0.5)
                cut = bool(readable) and client.recv(1) == b""
            except (BrokenPipeError, ConnectionResetError):
                cut = True
        client.close()
        self.assertTrue(cut, "a head sent a byte at a time is cut off at its deadline")


class DashNameTest(unittest.TestCase):
    def test_a_castle_named_with_a_dash_follows_the_end_of_options(self):
        scratch = tempfile.mkdtemp(prefix="drusk-edit-test-")
        try:
            server = RunningServer("-dashcastle", scratch, options=("--",), cwd=scratch)
            try:
                connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=PATIENCE_SECONDS)
                connection.request("GET", f"/{server.token}/api/files")
                self.assertEqual(json.loads(connection.getresponse().read())["castle"], "-dashcastle")
                connection.close()
            finally:
                status, said = server.stop()
            self.assertEqual(status, 0, said)
            self.assertTrue(os.path.isdir(os.path.join(scratch, "-dashcastle")))
            result = subprocess.run([*command(), "--no-browser", "--app", scratch, "-dashcastle"], cwd=scratch,
                                    capture_output=True, text=True, timeout=PATIENCE_SECONDS)
            self.assertEqual(result.returncode, 2)
            self.assertIn("usage", result.stderr)
        finally:
            shutil.rmtree(scratch)


def port_80_is_free():
    probe = socket.socket()
    try:
        probe.bind(("127.0.0.1", 80))
        return True
    except OSError:
        return False
    finally:
        probe.close()


@linux_only
class BrowserTest(unittest.TestCase):
    """The desktop's browser gets the address through a private page, so the
    token is in no program's command line; the system's end request ends
    the server as Ctrl+C does."""

    def test_the_browser_opens_a_private_page_and_sigterm_ends_it(self):
        scratch = tempfile.mkdtemp(prefix="drusk-edit-test-")
        try:
            tools = os.path.join(scratch, "bin")
            os.makedirs(tools)
            seen = os.path.join(scratch, "seen")
            # An xdg-open that keeps what it was given.
            opener = pathlib.Path(tools, "xdg-open")
            opener.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" > "{seen}.args"\n'
                              f'stat -c %a "$1" > "{seen}.mode"\ncp "$1" "{seen}.page"\n')
            opener.chmod(0o755)
            environment = {**os.environ, "PATH": tools + os.pathsep + os.environ["PATH"], "DISPLAY": ":99",
                           "TMPDIR": scratch}
            server = subprocess.Popen([str(SERVER), "--app", scratch, scratch], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, env=environment)
            try:
                url = server.stdout.readline().decode().strip()
                self.assertTrue(wait_until(lambda: os.path.exists(seen + ".page")), "the browser was opened")
                token = url.rstrip("/").rsplit("/", 1)[1]
                arguments = pathlib.Path(seen + ".args").read_text()
                self.assertNotIn(token, arguments)
                self.assertIn(url, pathlib.Path(seen + ".page").read_text())
                self.assertEqual(pathlib.Path(seen + ".mode").read_text().strip(), "600")
            finally:
                server.send_signal(signal.SIGTERM)
                self.assertEqual(server.wait(PATIENCE_SECONDS), 0)
                said = server.stderr.read().decode()
                server.stdout.close()
                server.stderr.close()
            self.assertIn("stopped", said)
            # The private page goes with the server.
            self.assertFalse(os.path.exists(arguments.strip()))
        finally:
            shutil.rmtree(scratch)

class WebAssetsTest(unittest.TestCase):
    """Installed, the page comes from the web assets folder: web/editor/ at
    app/, web/game/ at app/game/; beside the program, in the data folder of
    the games layout, or where --web says."""

    def serve(self, program, castle, options):
        process = subprocess.Popen([*command(program), "--no-browser", *options, castle], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            url = process.stdout.readline().decode().strip()
            self.assertTrue(url.startswith("http://127.0.0.1:"), process.stderr.read() if not url else url)
            answers = []
            for path in ("", "app/index.html", "app/game/page.html", "app/core.mjs", "app/game/index.html"):
                with urllib.request.urlopen(url + path, timeout=PATIENCE_SECONDS) as response:
                    answers.append(response.read())
        except urllib.error.HTTPError as error:
            answers.append(error.code)
        finally:
            process.send_signal(signal.SIGINT)
            self.assertEqual(process.wait(PATIENCE_SECONDS), 0)
            process.stdout.close()
            process.stderr.close()
        return answers

    def test_the_page_comes_from_the_web_assets_folder(self):
        scratch = tempfile.mkdtemp(prefix="drusk-edit-test-")
        try:
            castle = os.path.join(scratch, "castle")
            os.makedirs(castle)
            beside = os.path.join(scratch, "bin")
            installed = os.path.join(scratch, "usr")
            for root, web in ((beside, os.path.join(beside, "web")),
                              (installed, os.path.join(installed, "share/games/drusk/web")),
                              (scratch, os.path.join(scratch, "elsewhere"))):
                for folder, name, text in (("editor", "index.html", "editor page"), ("game", "page.html", "game"),
                                           ("editor", "core.mjs", "core"),
                                           ("game", "page-template.html", "published pages")):
                    os.makedirs(os.path.join(web, folder), exist_ok=True)
                    pathlib.Path(web, folder, name).write_text(f"{text} in {root}")
            os.makedirs(os.path.join(installed, "games"))
            for folder in (beside, os.path.join(installed, "games")):
                shutil.copy(SERVER, folder)
            cases = [
                ("beside the program", os.path.join(beside, SERVER.name), (), beside),
                ("the games layout", os.path.join(installed, "games", SERVER.name), (), installed),
                ("--web", os.path.join(beside, SERVER.name), ("--web", os.path.join(scratch, "elsewhere")), scratch),
            ]
            for what, program, options, root in cases:
                with self.subTest(what):
                    self.assertEqual(self.serve(program, castle, options),
                                     [f"editor page in {root}".encode(), f"editor page in {root}".encode(),
                                      f"game in {root}".encode(), f"core in {root}".encode(), 404])
            result = subprocess.run([*command(), "--no-browser", "--web", os.path.join(scratch, "none"), castle],
                                    capture_output=True, text=True, timeout=PATIENCE_SECONDS)
            self.assertEqual(result.returncode, 1)
            self.assertIn("drusk-edit:", result.stderr)
        finally:
            shutil.rmtree(scratch)

@linux_only
class HttpPortTest(unittest.TestCase):
    # Set inside the private network the test makes when port 80 is taken
    # here or not ours to take.
    INSIDE = "DRUSK_EDIT_TEST_OWN_NETWORK"

    def test_on_port_80_a_host_without_a_port_is_this_server(self):
        if port_80_is_free():
            self.check_port_80()
            return
        if os.environ.get(self.INSIDE) or not (shutil.which("unshare") and shutil.which("ip")):
            self.skipTest("port 80 cannot be taken here, and no private network can be made")
        # The same test in a network of its own, where port 80 is free.
        inside = subprocess.run(
            ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", sys.executable, __file__,
             str(SERVER), "HttpPortTest"], env={**os.environ, self.INSIDE: "1"}, capture_output=True, text=True,
            timeout=PATIENCE_SECONDS * 2)
        if inside.returncode != 0 and "unshare" in inside.stderr.split(":", 1)[0]:
            self.skipTest(f"no private network: {inside.stderr.strip()}")
        self.assertEqual(inside.returncode, 0, inside.stderr)
        self.assertNotIn("skipped", inside.stderr)

    def check_port_80(self):
        scratch = tempfile.mkdtemp(prefix="drusk-edit-test-")
        try:
            pathlib.Path(scratch, "game.txt").write_bytes(OLD_GAME)
            server = RunningServer(scratch, scratch, options=("--port", "80"))
            try:
                for host, expected in (("127.0.0.1", 200), ("localhost", 200), ("127.0.0.1:80", 200),
                                       ("castle.example", 403)):
                    with self.subTest(host):
                        connection = http.client.HTTPConnection("127.0.0.1", 80, timeout=PATIENCE_SECONDS)
                        connection.request("GET", f"/{server.token}/castle/game.txt", headers={"Host": host})
                        self.assertEqual(connection.getresponse().status, expected)
                        connection.close()
                connection = http.client.HTTPConnection("127.0.0.1", 80, timeout=PATIENCE_SECONDS)
                connection.request("PUT", f"/{server.token}/castle/game.txt", body=b"0,0,0\n",
                                   headers={"Host": "127.0.0.1", "Origin": "http://127.0.0.1",
                                            "If-Match": etag_of(OLD_GAME)})
                self.assertEqual(connection.getresponse().status, 204)
                connection.close()
            finally:
                status, said = server.stop()
            self.assertEqual(status, 0, said)
        finally:
            shutil.rmtree(scratch)


@unittest.skipUnless(UNDER_WINE, "names that only Windows reads as something else than a file")
class WindowsNameTest(ScratchServer):
    """Names Windows takes for a stream of a file, a device or a name cut
    short are never opened or written, whatever folder they are in."""

    NAMES = ["img/0_0_n.bmp:secret", "game.txt::$DATA", "img/CON", "img/nul.bmp", "sfx/COM1.ogg",
             "sfx/LPT9", "img/Aux%20.bmp", "img/view.bmp.", "img/view.bmp%20", "img/CONIN$"]

    def test_names_windows_reads_otherwise_are_refused(self):
        pathlib.Path(self.castle, "img/0_0_n.bmp").write_bytes(b"BM view")
        for name in self.NAMES:
            with self.subTest(name):
                before = snapshot(self.castle)
                response, _ = self.request("PUT", f"/castle/{name}", body=b"BM new",
                                           headers={"If-None-Match": "*"})
                self.assertEqual(response.status, 403)
                self.assertEqual(self.request("GET", f"/castle/{name}")[0].status, 403)
                self.assertEqual(snapshot(self.castle), before)
                self.assertEqual(leftovers(self.castle), [])


@unittest.skipUnless(UNDER_WINE, "a program double-clicked in Windows' file manager, or a folder dropped on it")
class DoubleClickTest(unittest.TestCase):
    """Double-clicked, the program has no argument and edits the castle
    beside it; a folder dropped on it is its one argument. Names beyond
    ASCII come whole, whatever the console's code page."""

    def castle_served(self, program, arguments, cwd):
        process = subprocess.Popen([*command(program), "--no-browser", "--app", cwd, *arguments],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
        try:
            url = process.stdout.readline().decode().strip()
            self.assertTrue(url.startswith("http://127.0.0.1:"), url)
            with urllib.request.urlopen(url + "api/files", timeout=PATIENCE_SECONDS) as response:
                listed = json.loads(response.read())
            return listed["castle"], [entry["path"] for entry in listed["files"]]
        finally:
            process.send_signal(signal.SIGINT)
            self.assertEqual(process.wait(PATIENCE_SECONDS), 0)
            process.stdout.close()
            process.stderr.close()

    def test_it_edits_the_castle_beside_it_or_the_one_dropped_on_it(self):
        scratch = tempfile.mkdtemp(prefix="drusk-edit-test-")
        try:
            beside = os.path.join(scratch, "Zoé's castle")
            dropped = os.path.join(scratch, "cassé")
            for castle in (beside, dropped):
                os.makedirs(castle)
                pathlib.Path(castle, "game.txt").write_bytes(OLD_GAME)
            shutil.copy(SERVER, beside)
            program = os.path.join(beside, SERVER.name)
            self.assertEqual(self.castle_served(program, [], scratch), ("Zoé's castle", ["game.txt"]))
            self.assertEqual(self.castle_served(program, [dropped], scratch), ("cassé", ["game.txt"]))
        finally:
            shutil.rmtree(scratch)

if __name__ == "__main__":
    unittest.main()
