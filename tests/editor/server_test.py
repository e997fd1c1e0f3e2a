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
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

# The program under test, as the build made it.
SERVER = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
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
            [str(SERVER), "--no-browser", "--app", app, *options, castle],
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
        said = self.process.stderr.read().decode()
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
            result = subprocess.run([str(SERVER), "--no-browser", "--port", str(port), "--app",
                                     scratch, scratch], capture_output=True, text=True, timeout=PATIENCE_SECONDS)
            self.assertEqual(result.returncode, 1)
            self.assertIn(f"cannot listen on 127.0.0.1:{port}", result.stderr)
            self.assertNotIn("Traceback", result.stderr)
            taken.close()
            server = subprocess.Popen([str(SERVER), "--no-browser", "--port", str(port), "--app",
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


if __name__ == "__main__":
    unittest.main()
