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
from dataclasses import dataclass
from pathlib import Path

from velto.platforms import OTHER_PLATFORM, PLATFORM
from velto.server import DistributionServer

ROOT = Path(__file__).resolve().parents[2]
WINE_RUN = ROOT / "tools" / "wine-run"
# tools/wine-run's exit status when it could not make the prefix, or its
# template, and so never started the program.
NOT_STARTED = 125


def started(process, output):
    """Gives PROCESS, a finished run of tools/wine-run; raises RuntimeError with
    wine-run's account (in OUTPUT) when the program never started."""
    if process.returncode == NOT_STARTED:
        raise RuntimeError("the program did not start under Wine: " + output)
    return process


class Display:
    """A private Xvfb display."""

    def __enter__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write)
        with os.fdopen(read) as pipe:
            self.name = ":" + pipe.readline().strip()
        return self

    def screenshot(self, path):
        subprocess.run(
            ["/usr/bin/import", "-display", self.name, "-window", "root", str(path)],
            check=True,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()


def program_title(setup):
    """The title that the program gives itself from its file name SETUP: the
    name up to its first period, every character after the first in lower case
    ("SETUP.EXE" gives "Setup"), as the application object makes it."""
    stem = Path(setup).name.split(".")[0]
    return stem[:1] + stem[1:].lower()


def signed_dword(number):
    """The 32-bit value NUMBER (0 to 2**32 - 1) read as the signed integer that
    the program reads from a REG_DWORD."""
    return number - (1 << 32) if number >= 1 << 31 else number


def parse_box(output):
    """The error box that BoxProbe printed in OUTPUT, as {"caption", "text"}
    (bytes), or None when it saw none."""
    found = re.findall(r"^(caption|text):((?: [0-9A-F]{2})*)$", output, re.M)
    return {k: bytes(int(b, 16) for b in v.split()) for k, v in found} or None


def wine_run(display, prefix, wine_root, *command, background=False, timeout=300, keep_server=False, prefix_from=None):
    """Runs COMMAND (a program and its arguments) through tools/wine-run in PREFIX
    on DISPLAY (a Display; None: a private one for this program), the prefix made from the template under WINE_ROOT,
    or from the prepared prefix PREFIX_FROM, when missing; with KEEP_SERVER the
    prefix's wineserver stays up for the next program. Gives the finished
    process (its output as text), or the running one when BACKGROUND; raises
    RuntimeError when the program never started (started)."""
    env = dict(os.environ, VELTO_PREFIX=str(prefix), VELTO_WINE_ROOT=str(wine_root))
    if display is not None:
        env["DISPLAY"] = display.name
    if keep_server:
        env["VELTO_KEEP_SERVER"] = "1"
    if prefix_from is not None:
        env["VELTO_PREFIX_FROM"] = str(prefix_from)
    args = [str(WINE_RUN), *map(str, command)]
    if background:
        return subprocess.Popen(
            args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace"
        )
    done = subprocess.run(
        args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace", timeout=timeout
    )
    return started(done, done.stdout)


def build_wine_root(program):
    """The Wine root (the "wine" folder) of the build tree that holds PROGRAM:
    that of the nearest folder above it with a CMakeCache.txt, as tools/wine-run
    finds it; its template prefix is made once for every run of the tree."""
    for folder in Path(program).resolve().parents:
        if (folder / "CMakeCache.txt").is_file():
            return folder / "wine"
    raise RuntimeError(f"{program} lies in no build tree")


def exit_status(code):
    """What the Windows exit code CODE of a program reads as through
    tools/wine-run: the status of Wine's loader, the code's low 8 bits (1603
    reads as 67). RunWatch.exe reads the whole code inside the prefix."""
    return code & 0xFF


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
            values[name] = signed_dword(int(data[6:], 16))
        elif data.startswith('"'):
            values[name] = re.sub(r"\\(.)", r"\1", data[1:-1])
        else:
            values[name] = data
    return values


def prepare_prefix(prefix, work, *command):
    """Makes PREFIX from the template of WORK's Wine root (when missing) and runs
    COMMAND (a program and its arguments) in it; gives the finished process."""
    return wine_run(None, prefix, Path(work) / "wine", *command, timeout=120)


@dataclass
class Run:
    """One start of SETUP (a setup.exe) with the distribution in DIST, in a
    prefix under WORK, against a server on PORT.

    MISSING and NO_LENGTH are names that the server answers with 404 or without
    a Content-Length, TLS and REDIRECTS its TLS context and redirects
    (velto.server); PRESET_ARC is written as the installation's Arc value
    before the start. SCREENSHOT receives a picture of the window; BOX_PROBE
    (BoxProbe.exe) reads the box captioned BOX_CAPTION and, with
    CLOSE_AFTER_BOX, closes the program's window after it. NATIVE_FIRST names
    DLLs (without ".dll") for which Wine takes a DLL found beside the program
    before its own, as Windows does for every DLL that is no known DLL; Wine
    otherwise takes its built-in ones wherever it looks. BASE_PREFIX is a
    prepared prefix that the run's prefix copies instead of the template;
    without READ_FILES (large distributions) the installed files stay unread."""

    setup: Path
    dist: Path
    work: Path
    port: int
    missing: tuple = ()
    preset_arc: int = None
    screenshot: Path = None
    box_probe: Path = None
    read_files: bool = True
    native_first: tuple = ()
    no_length: tuple = ()
    box_caption: str = "Error"
    close_after_box: bool = False
    base_prefix: Path = None
    tls: object = None
    redirects: dict = None

    def __post_init__(self):
        self.setup = Path(self.setup)
        self.dist = Path(self.dist)
        self.work = Path(self.work)
        self.native_first = tuple(self.native_first)
        self.prefix = self.work / "prefix"
        self.box = None

    def wine(self, display, *command, background=False):
        return wine_run(
            display,
            self.prefix,
            build_wine_root(self.setup),
            *command,
            background=background,
            prefix_from=self.base_prefix,
        )

    def start(self, timeout=300):
        """Runs the installer to its end and gathers what it left."""
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.work.mkdir(parents=True, exist_ok=True)
        with Display() as display, DistributionServer(
            self.dist, self.port, self.missing, self.no_length, self.tls, self.redirects
        ) as server:
            if self.native_first:
                overrides = self.work / "native-first.reg"
                key = "HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\" + self.setup.name + "\\DllOverrides"
                overrides.write_text(
                    "REGEDIT4\n\n["
                    + key
                    + "]\n"
                    + "".join(f'"{name}"="native,builtin"\n' for name in self.native_first)
                )
                imported = self.wine(display, "reg", "import", "Z:" + str(overrides.resolve()).replace("/", "\\"))
                if imported.returncode != 0:
                    raise RuntimeError("reg import failed: " + imported.stdout)
            if self.preset_arc is not None:
                self.wine(
                    display,
                    "reg",
                    "add",
                    "HKLM\\" + PLATFORM.install_key,
                    "/v",
                    "Arc",
                    "/t",
                    "REG_DWORD",
                    "/d",
                    str(self.preset_arc & 0xFFFFFFFF),
                    "/f",
                )
            setup = self.wine(display, str(self.setup), background=True)
            close = ["close"] if self.close_after_box else []
            probe = (
                self.wine(
                    display,
                    self.box_probe,
                    self.box_caption,
                    timeout,
                    program_title(self.setup),
                    *close,
                    background=True,
                )
                if self.box_probe
                else None
            )
            self.watch_screen(display, server, setup)
            self.output, _ = setup.communicate(timeout=timeout)
            # Where setup.exe's prefix could not be made, the probe's could not either: it has ended too.
            started(setup, self.output)
            self.exit_code = setup.returncode
            if probe:
                box_output, _ = probe.communicate(timeout=timeout)
                self.box = parse_box(box_output)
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
        self.elsewhere = [
            place
            for place, found in (
                (other.install_key, parse_registry(system, other.install_key) is not None),
                (other.uninstall_key, parse_registry(system, other.uninstall_key) is not None),
                (other.folder, (self.prefix / other.prefix_folder).exists()),
            )
            if found
        ]
        # Without read_files (large distributions) the files stay where they are, unread.
        self.files = (
            {p.name: p.read_bytes() for p in folder.iterdir()} if self.folder_exists and self.read_files else {}
        )
        return self

    def watch_screen(self, display, server, setup):
        """Takes the screenshot once the last file has been served, in the final pause."""
        if not self.screenshot:
            return
        expected = len([p for p in self.dist.iterdir() if p.name != "setup.ini"]) + 1
        deadline = time.monotonic() + 60
        while setup.poll() is None and time.monotonic() < deadline:
            if len(server.requests) >= expected:
                time.sleep(0.4)
                display.screenshot(self.screenshot)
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
                values[name] = signed_dword(int(data, 16))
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
        self.title = program_title(self.setup)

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
            subprocess.run(
                [wineserver, "-k"],
                env=dict(os.environ, WINEPREFIX=str(self.prefix)),
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            )
        self.server.__exit__(*exc)
        self.display.__exit__(*exc)

    def wine(self, *command, background=False, timeout=120):
        # The prefix is made from the template of the build tree that SETUP belongs to.
        return wine_run(
            self.display,
            self.prefix,
            self.setup.parent.parent / "wine",
            *command,
            background=background,
            timeout=timeout,
            keep_server=True,
        )

    def set_registry(self, reg_text):
        """Imports REG_TEXT, the body of a .reg file (lines after its header)."""
        path = self.work / "state.reg"
        path.write_text(
            "\ufeffWindows Registry Editor Version 5.00\r\n\r\n" + reg_text.replace("\n", "\r\n"), encoding="utf-16-le"
        )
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
        probe = self.wine(self.box_probe, "Error", timeout, self.title, background=True)
        output, _ = setup.communicate(timeout=timeout)
        started(setup, output)
        box_output, _ = probe.communicate(timeout=timeout)
        return setup.returncode, output, parse_box(box_output), list(self.server.requests)
