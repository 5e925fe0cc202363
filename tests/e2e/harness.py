"""Runs the real setup.exe under Wine against a distribution server on 127.0.0.1.

One `Run` is one start of the installer in a Wine prefix of its own (fresh, or a
copy of a prepared one): a private Xvfb display, a loopback HTTP or HTTPS server
that serves a distribution folder under /velto/setup/, optional registry values
written before the start, and, while the installer runs, a screenshot and the
handling of its error box. Afterwards it gives the exit code, the requests the
server saw, the registry values and the files of the install folder.
"""

import http.server
import os
import re
import shutil
import ssl
import subprocess
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WINE_RUN = ROOT / "tools" / "wine-run"

INSTALL_KEY = r"Software\Tessmar\Velto"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\VELTO"
INSTALL_FOLDER = Path("drive_c/Program Files/Common Files/Tessmar")


class DistributionServer:
    """Serves DIST/<name> as /velto/setup/<name>; names in `missing` answer 404,
    paths in `redirects` ({path: URL}) answer 302 to that URL.

    With `tls` (an ssl.SSLContext for the server side) every connection begins
    with a TLS handshake; `handshakes` lists each one's outcome, "ok" or the
    reason the handshake failed.

    `requests` lists the paths in the order they arrived; `timings` holds one
    (path, received, sent) per request, the wall-clock times (time.time()) at
    which its request line was read and its last byte handed to the socket.
    """

    def __init__(self, folder, port, missing=(), tls=None, redirects=None):
        self.folder = Path(folder)
        self.missing = set(missing)
        self.redirects = dict(redirects or {})
        self.requests = []
        self.timings = []
        self.handshakes = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def do_GET(self):
                received = time.time()
                server.requests.append(self.path)
                try:
                    self.answer()
                finally:
                    server.timings.append((self.path, received, time.time()))

            def answer(self):
                if self.path in server.redirects:
                    self.send_response(302)
                    self.send_header("Location", server.redirects[self.path])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                prefix = "/velto/setup/"
                name = self.path[len(prefix):] if self.path.startswith(prefix) else None
                target = server.folder / name if name else None
                if not name or "/" in name or name in server.missing or not target.is_file():
                    self.send_error(404)
                    return
                with open(target, "rb") as body:
                    self.send_response(200)
                    self.send_header("Content-Length", str(os.fstat(body.fileno()).st_size))
                    self.end_headers()
                    self.connection.sendfile(body)

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            def finish_request(self, request, address):
                if tls is None:
                    super().finish_request(request, address)
                    return
                try:
                    secured = tls.wrap_socket(request, server_side=True)
                except (ssl.SSLError, OSError) as error:
                    server.handshakes.append(getattr(error, "reason", None) or str(error))
                    return
                server.handshakes.append("ok")
                with secured:
                    super().finish_request(secured, address)

        self.httpd = Server(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()


class Display:
    """A private Xvfb display."""

    def __enter__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.name = ":" + pipe.readline().strip()
        return self

    def screenshot(self, path):
        subprocess.run(["/usr/bin/import", "-display", self.name, "-window", "root", str(path)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()


def parse_registry(text, key):
    """The values of KEY in a Wine registry file, as {name: int or str}."""
    values = {}
    header = "[" + key.replace("\\", "\\\\") + "]"
    lines = iter(text.splitlines())
    for line in lines:
        if line.startswith(header):
            break
    else:
        return None
    for line in lines:
        if not line or line.startswith("["):
            break
        match = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)$', line)
        if not match:
            continue
        name, data = match.group(1), match.group(2)
        if data.startswith("dword:"):
            number = int(data[6:], 16)
            values[name] = number - (1 << 32) if number >= 1 << 31 else number
        elif data.startswith('"'):
            values[name] = re.sub(r"\\(.)", r"\1", data[1:-1])
        else:
            values[name] = data
    return values


def copy_prefix(source, target):
    """Makes TARGET a copy of the prefix SOURCE: hard links, as tools/wine-run
    makes its prefixes, with real copies of the registry files, which Wine rewrites."""
    subprocess.run(["cp", "-al", str(source), str(target)], check=True)
    for name in ("system.reg", "user.reg", "userdef.reg"):
        (Path(target) / name).unlink()
        shutil.copyfile(Path(source) / name, Path(target) / name)


def prepare_prefix(prefix, work, *command):
    """Makes PREFIX from the template of WORK's Wine root (when missing) and runs
    COMMAND (a program and its arguments) in it; gives the finished process."""
    env = dict(os.environ, VELTO_PREFIX=str(prefix), VELTO_WINE_ROOT=str(Path(work) / "wine"))
    return subprocess.run([str(WINE_RUN), *map(str, command)], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace", timeout=120)


class Run:
    """One start of SETUP (a setup.exe) with the distribution in DIST."""

    def __init__(self, setup, dist, work, port, missing=(), preset_arc=None, screenshot=None,
                 box_probe=None, read_files=True, base_prefix=None, tls=None, redirects=None):
        self.setup = Path(setup)
        self.base_prefix = base_prefix
        self.tls = tls
        self.redirects = redirects
        self.read_files = read_files
        self.box_probe = box_probe
        self.dist = Path(dist)
        self.work = Path(work)
        self.port = port
        self.missing = missing
        self.preset_arc = preset_arc
        self.screenshot_path = screenshot
        self.box = None

    def wine(self, display, *command, background=False):
        env = dict(os.environ, DISPLAY=display.name, VELTO_PREFIX=str(self.prefix),
                   VELTO_WINE_ROOT=str(self.work / "wine"))
        args = [str(WINE_RUN), *command]
        if background:
            return subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True, errors="replace")
        return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, errors="replace", timeout=120)

    def start(self, timeout=90):
        """Runs the installer to its end and gathers what it left."""
        self.prefix = self.work / "prefix"
        shutil.rmtree(self.prefix, ignore_errors=True)
        (self.work / "wine").mkdir(parents=True, exist_ok=True)
        if self.base_prefix is not None:
            copy_prefix(self.base_prefix, self.prefix)
        with Display() as display, DistributionServer(self.dist, self.port, self.missing, self.tls,
                                                      self.redirects) as server:
            if self.preset_arc is not None:
                self.wine(display, "reg", "add", "HKLM\\" + INSTALL_KEY, "/v", "Arc",
                          "/t", "REG_DWORD", "/d", str(self.preset_arc & 0xFFFFFFFF), "/f")
            setup = self.wine(display, str(self.setup), background=True)
            stem = self.setup.name.split(".")[0]
            title = stem[:1] + stem[1:].lower()  # the application's title, from its file name
            probe = self.wine(display, str(self.box_probe), "Error", str(timeout), title,
                              background=True) if self.box_probe else None
            self.watch_screen(display, server, setup)
            self.output, _ = setup.communicate(timeout=timeout)
            self.exit_code = setup.returncode
            if probe:
                box_output, _ = probe.communicate(timeout=timeout)
                found = re.findall(r"^(caption|text):((?: [0-9A-F]{2})*)$", box_output, re.M)
                self.box = {k: bytes(int(b, 16) for b in v.split()) for k, v in found} or None
            self.requests = list(server.requests)
            self.timings = list(server.timings)
            self.handshakes = list(server.handshakes)
        system = (self.prefix / "system.reg").read_text(encoding="utf-8", errors="replace")
        self.install_key = parse_registry(system, INSTALL_KEY)
        self.uninstall_entry = parse_registry(system, UNINSTALL_KEY)
        folder = self.prefix / INSTALL_FOLDER
        self.folder_exists = folder.is_dir()
        # Without read_files (large distributions) the files stay where they are, unread.
        self.files = {p.name: p.read_bytes() for p in folder.iterdir()} \
            if self.folder_exists and self.read_files else {}
        return self

    def watch_screen(self, display, server, setup):
        """Takes the screenshot once the last file has been served, in the final pause."""
        if not self.screenshot_path:
            return
        expected = len([p for p in self.dist.iterdir() if p.name != "setup.ini"]) + 1
        deadline = time.monotonic() + 60
        while setup.poll() is None and time.monotonic() < deadline:
            if len(server.requests) >= expected:
                time.sleep(0.4)
                display.screenshot(self.screenshot_path)
                return
            time.sleep(0.1)
