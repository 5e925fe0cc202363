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


class Platform:
    """Where the system keeps what the installer writes: the registry view of
    HKLM\\Software and the Common Files folder that it gives the program."""

    def __init__(self, software, common_files):
        self.install_key = software + r"\Tessmar\Velto"
        self.uninstall_key = software + r"\Microsoft\Windows\CurrentVersion\Uninstall\VELTO"
        self.folder = common_files + r"\Tessmar"
        self.prefix_folder = Path("drive_c", *self.folder[3:].split("\\"))


PLATFORMS = {
    # A program on Windows of its own width: the x86_64 build on 64-bit
    # Windows, the i686 build on 32-bit Windows.
    "native": Platform("Software", r"C:\Program Files\Common Files"),
    # The i686 build on 64-bit Windows (WoW64): the system redirects a 32-bit
    # program's HKLM\Software to its 32-bit view and answers CommonFilesDir with
    # the 32-bit Program Files.
    "wow64": Platform(r"Software\WOW6432Node", r"C:\Program Files (x86)\Common Files"),
}
# The platform of this run (VELTO_PLATFORM, default native) and the other one,
# whose places must stay empty.
PLATFORM_NAME = os.environ.get("VELTO_PLATFORM", "native")
PLATFORM = PLATFORMS[PLATFORM_NAME]
OTHER_PLATFORM = next(p for name, p in PLATFORMS.items() if name != PLATFORM_NAME)


class DistributionServer:
    """Serves DIST/<name> as /velto/setup/<name>; names in `missing` answer 404,
    names in `no_length` come without a Content-Length (the closed connection
    ends them), names in `statuses` answer that status with an empty body,
    names in `cuts` announce their whole length but the connection closes after
    that many bytes of the body, and paths in `redirects` ({path: URL}) answer
    302 to that URL. `missing`, `statuses` and `cuts` may change between runs.

    With `tls` (an ssl.SSLContext for the server side) every connection begins
    with a TLS handshake; `handshakes` lists each one's outcome, "ok" or the
    reason the handshake failed.

    `requests` lists the paths in the order they arrived; `timings` holds one
    (path, received, sent) per request, the wall-clock times (time.time()) at
    which its request line was read and its last byte handed to the socket.
    """

    def __init__(self, folder, port, missing=(), no_length=(), tls=None, redirects=None):
        self.folder = Path(folder)
        self.missing = set(missing)
        self.no_length = set(no_length)
        self.statuses = {}
        self.cuts = {}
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
                if name in server.statuses:
                    self.send_response(server.statuses[name])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if not name or "/" in name or name in server.missing or not target.is_file():
                    self.send_error(404)
                    return
                with open(target, "rb") as body:
                    self.send_response(200)
                    if name not in server.no_length:
                        self.send_header("Content-Length", str(os.fstat(body.fileno()).st_size))
                    self.end_headers()
                    if name in server.cuts:
                        self.wfile.write(body.read(server.cuts[name]))
                        self.wfile.flush()
                        self.connection.shutdown(2)
                        return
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
    header = ("[" + key.replace("\\", "\\\\") + "]").lower()
    lines = iter(text.splitlines())
    for line in lines:
        if line.lower().startswith(header):  # the registry's names know no case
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
                 box_probe=None, read_files=True, native_first=(), no_length=(),
                 box_caption="Error", close_after_box=False, base_prefix=None, tls=None, redirects=None):
        self.setup = Path(setup)
        self.box_caption = box_caption
        self.close_after_box = close_after_box
        self.base_prefix = base_prefix
        self.tls = tls
        self.redirects = redirects
        # DLL names (without ".dll") for which Wine is to take a DLL found beside
        # the program before its own, as Windows does for every DLL that is no
        # known DLL; Wine otherwise takes its built-in ones wherever it looks.
        self.native_first = tuple(native_first)
        self.read_files = read_files
        self.box_probe = box_probe
        self.dist = Path(dist)
        self.work = Path(work)
        self.port = port
        self.missing = missing
        self.no_length = no_length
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
                              text=True, errors="replace", timeout=300)

    def start(self, timeout=300):
        """Runs the installer to its end and gathers what it left."""
        self.prefix = self.work / "prefix"
        shutil.rmtree(self.prefix, ignore_errors=True)
        (self.work / "wine").mkdir(parents=True, exist_ok=True)
        if self.base_prefix is not None:
            copy_prefix(self.base_prefix, self.prefix)
        with Display() as display, DistributionServer(self.dist, self.port, self.missing, self.no_length,
                                                      self.tls, self.redirects) as server:
            if self.native_first:
                overrides = self.work / "native-first.reg"
                key = "HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\" + self.setup.name + "\\DllOverrides"
                overrides.write_text("REGEDIT4\n\n[" + key + "]\n" + "".join(
                    f'"{name}"="native,builtin"\n' for name in self.native_first))
                imported = self.wine(display, "reg", "import", "Z:" + str(overrides.resolve()).replace("/", "\\"))
                if imported.returncode != 0:
                    raise RuntimeError("reg import failed: " + imported.stdout)
            if self.preset_arc is not None:
                self.wine(display, "reg", "add", "HKLM\\" + PLATFORM.install_key, "/v", "Arc",
                          "/t", "REG_DWORD", "/d", str(self.preset_arc & 0xFFFFFFFF), "/f")
            setup = self.wine(display, str(self.setup), background=True)
            stem = self.setup.name.split(".")[0]
            title = stem[:1] + stem[1:].lower()  # the application's title, from its file name
            close = ["close"] if self.close_after_box else []
            probe = self.wine(display, str(self.box_probe), self.box_caption, str(timeout), title, *close,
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
        self.install_key = parse_registry(system, PLATFORM.install_key)
        self.uninstall_entry = parse_registry(system, PLATFORM.uninstall_key)
        folder = self.prefix / PLATFORM.prefix_folder
        self.folder_exists = folder.is_dir()
        # Those of the other platform's places that exist: none, when the system
        # gave the program its own.
        other = OTHER_PLATFORM
        self.elsewhere = [place for place, found in (
            (other.install_key, parse_registry(system, other.install_key) is not None),
            (other.uninstall_key, parse_registry(system, other.uninstall_key) is not None),
            (other.folder, (self.prefix / other.prefix_folder).exists())) if found]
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


def windows_to_prefix(prefix, path):
    """The Linux path of a C: path inside a prefix."""
    drive, _, rest = path.partition(":\\")
    assert drive.upper() == "C", path
    return Path(prefix) / "drive_c" / Path(*rest.split("\\"))


def parse_reg_query(text):
    """The keys and values that `reg query KEY` printed, as {key: {name: int or str}}."""
    keys = {}
    values = None
    for line in text.splitlines():
        if line.startswith("HKEY_"):
            values = keys.setdefault(line.strip(), {})
            continue
        match = re.match(r"^    (.*?)    (REG_\w+)    ?(.*)$", line)
        if match and values is not None:
            name, kind, data = match.groups()
            if kind == "REG_DWORD":
                number = int(data, 16)
                values[name] = number - (1 << 32) if number >= 1 << 31 else number
            elif kind == "REG_SZ":
                values[name] = data
            else:
                values[name] = (kind, data)
    return keys


class Session:
    """Many runs of SETUP, one after another, in one Wine prefix with one
    display, one wineserver and one distribution server, so that a run costs
    the program's own time and not the start of a prefix. The caller sets the
    state before each run: the registry through `set_registry`, the files
    directly under `prefix`."""

    def __init__(self, setup, box_probe, file_holder, dist, work, port):
        self.setup = Path(setup)
        self.box_probe = Path(box_probe)
        self.file_holder = Path(file_holder)
        self.dist = Path(dist)
        self.work = Path(work)
        self.port = port
        self.prefix = self.work / "prefix"
        stem = self.setup.name.split(".")[0]
        self.title = stem[:1] + stem[1:].lower()  # the application's title, from its file name

    def __enter__(self):
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.work.mkdir(parents=True, exist_ok=True)
        self.display = Display().__enter__()
        try:
            self.server = DistributionServer(self.dist, self.port).__enter__()
        except BaseException:
            self.display.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        wineserver = os.environ.get("WINESERVER", "/usr/lib/wine/wineserver")
        if self.prefix.is_dir():
            subprocess.run([wineserver, "-k"], env=dict(os.environ, WINEPREFIX=str(self.prefix)),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server.__exit__(*exc)
        self.display.__exit__(*exc)

    def wine(self, *command, background=False, timeout=120):
        # The prefix is made from the template of the build tree that SETUP belongs to.
        env = dict(os.environ, DISPLAY=self.display.name, VELTO_PREFIX=str(self.prefix), VELTO_KEEP_SERVER="1",
                   VELTO_WINE_ROOT=str(self.setup.parent.parent / "wine"))
        args = [str(WINE_RUN), *command]
        if background:
            return subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True, errors="replace")
        return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, errors="replace", timeout=timeout)

    def set_registry(self, reg_text):
        """Imports REG_TEXT, the body of a .reg file (lines after its header)."""
        path = self.work / "state.reg"
        path.write_text("\ufeffWindows Registry Editor Version 5.00\r\n\r\n" + reg_text.replace("\n", "\r\n"),
                        encoding="utf-16-le")
        done = self.wine("reg", "import", "Z:" + str(path).replace("/", "\\"))
        if done.returncode != 0:
            raise RuntimeError("reg import failed: " + done.stdout)

    def registry(self, *keys):
        """The values of each of KEYS under HKEY_LOCAL_MACHINE, None for a key
        that does not exist, as {key: {name: value}}."""
        command = ["cmd", "/c"]
        for key in keys:
            command += ["&"] * (len(command) > 2) + ["reg", "query", "HKLM\\" + key]
        found = parse_reg_query(self.wine(*command).stdout)
        return {key: found.get("HKEY_LOCAL_MACHINE\\" + key) for key in keys}

    def run(self, hold=None, timeout=90):
        """Runs SETUP to its end, holding the file HOLD (a C: path) open without
        sharing while it runs; gives (exit code, output, box, requests), the box
        as {caption, text} or None."""
        self.server.requests.clear()
        program = [str(self.setup)]
        if hold:
            program = [str(self.file_holder), hold, "Z:" + str(self.setup).replace("/", "\\")]
        setup = self.wine(*program, background=True)
        probe = self.wine(str(self.box_probe), "Error", str(timeout), self.title, background=True)
        output, _ = setup.communicate(timeout=timeout)
        box_output, _ = probe.communicate(timeout=timeout)
        found = re.findall(r"^(caption|text):((?: [0-9A-F]{2})*)$", box_output, re.M)
        box = {k: bytes(int(b, 16) for b in v.split()) for k, v in found} or None
        return setup.returncode, output, box, list(self.server.requests)
