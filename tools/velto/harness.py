"""Runs the real setup.exe under Wine against a distribution server on 127.0.0.1.

One `Run` is one start of the installer in a Wine prefix of its own (fresh, or a
copy of a prepared one): a private Xvfb display, a loopback HTTP or HTTPS server
that serves a distribution folder under /velto/setup/, optional registry values
written before the start, and, while the installer runs, a screenshot and the
handling of its error box. Afterwards it gives the exit code, the requests the
server saw, the registry values and the files of the install folder.
"""

import os
import re
import shutil
import subprocess
import time
from pathlib import Path

from velto.platforms import OTHER_PLATFORM, PLATFORM
from velto.server import DistributionServer

ROOT = Path(__file__).resolve().parents[2]
WINE_RUN = ROOT / "tools" / "wine-run"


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

    def run(self, hold=None, via=None, timeout=90):
        """Runs SETUP to its end, holding the file HOLD (a C: path) open without
        sharing while it runs, or started by the program VIA[0], which takes
        SETUP's path and then VIA[1:] as its arguments; gives (exit code,
        output, box, requests), the box as {caption, text} or None."""
        self.server.requests.clear()
        program = [str(self.setup)]
        if hold:
            program = [str(self.file_holder), hold, "Z:" + str(self.setup).replace("/", "\\")]
        elif via:
            program = [str(via[0]), "Z:" + str(self.setup).replace("/", "\\"), *map(str, via[1:])]
        setup = self.wine(*program, background=True)
        probe = self.wine(str(self.box_probe), "Error", str(timeout), self.title, background=True)
        output, _ = setup.communicate(timeout=timeout)
        box_output, _ = probe.communicate(timeout=timeout)
        found = re.findall(r"^(caption|text):((?: [0-9A-F]{2})*)$", box_output, re.M)
        box = {k: bytes(int(b, 16) for b in v.split()) for k, v in found} or None
        return setup.returncode, output, box, list(self.server.requests)
