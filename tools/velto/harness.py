"""Runs the real setup.exe under Wine against a distribution server on 127.0.0.1.

A `Session` is one Wine prefix (fresh, or a copy of a prepared one) with a
private Xvfb display, one wineserver and a loopback HTTP or HTTPS server that
serves a distribution folder under /velto/setup/; its runs of the installer
(`run`) handle the error box and take a screenshot, and between them the
caller sets the registry (velto.registry) and the files and reads what a run
left (`installation`, `registry`). `run_once` is one run in a session of its
own.
"""

import os
import re
import shutil
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

from velto import registry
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


def windows_path(path):
    """The host file PATH as a Windows program in the prefix names it (Z:)."""
    return "Z:" + str(path).replace("/", "\\")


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


def prepare_prefix(prefix, work, *command):
    """Makes PREFIX from the template of WORK's Wine root (when missing) and runs
    COMMAND (a program and its arguments) in it; gives the finished process."""
    return wine_run(None, prefix, Path(work) / "wine", *command, timeout=120)


@dataclass
class Run:
    """One run of setup.exe: its exit code as tools/wine-run gives it
    (exit_status), its output, the box that BoxProbe read ({"caption",
    "text"} as bytes, or None) and what the server saw meanwhile: the
    requests' paths, their timings and the TLS handshakes (velto.server)."""

    exit_code: int
    output: str
    box: dict
    requests: list
    timings: list
    handshakes: list


@dataclass
class Installation:
    """What the machine holds after a run: the install key's and the uninstall
    entry's values (None: no key), the install folder (its host path) and
    whether it exists, those of the other platform's places that exist
    (none, when the system gave the program its own), and the folder's files
    ({name: bytes}; empty when not read)."""

    install_key: dict
    uninstall_entry: dict
    folder: Path
    folder_exists: bool
    elsewhere: list
    files: dict


class Session:
    """Runs of SETUP (a setup.exe), one after another, in one Wine prefix under
    WORK with one private display, one wineserver and one loopback server that
    serves DIST on PORT, so that a run costs the program's own time and not the
    start of a prefix.

    The prefix is made afresh from the template of SETUP's build tree, or as a
    copy of the prepared prefix BASE_PREFIX. SERVING goes to the server
    (velto.server: tls, redirects, missing, ...); `server` is the server, whose
    faults may change between runs. BOX_PROBE (BoxProbe.exe), when given,
    reads the box of each `run`. The caller sets the state before each run:
    the registry through `set_registry`, the files directly under `prefix`.
    Used as a context manager; on leaving it the prefix's wineserver ends."""

    def __init__(self, setup, dist, work, port, box_probe=None, base_prefix=None, **serving):
        self.setup = Path(setup)
        self.dist = Path(dist)
        self.work = Path(work)
        self.port = port
        self.box_probe = box_probe
        self.base_prefix = base_prefix
        self.serving = serving
        self.prefix = self.work / "prefix"
        # The program's path as the programs in the prefix name it.
        self.program = windows_path(self.setup)
        self.title = program_title(self.setup)

    def __enter__(self):
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.work.mkdir(parents=True, exist_ok=True)
        self.display = Display().__enter__()
        try:
            self.server = self.make_server().__enter__()
        except BaseException:
            self.display.__exit__(None, None, None)
            raise
        return self

    def make_server(self):
        """The session's server, not yet serving: DIST on PORT with SERVING.
        A session whose server listens elsewhere (another network namespace)
        makes it there."""
        return DistributionServer(self.dist, self.port, **self.serving)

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
        """Runs COMMAND (a program and its arguments) in the prefix on the
        session's display (wine_run); gives the finished process, or the
        running one when BACKGROUND."""
        return wine_run(
            self.display,
            self.prefix,
            build_wine_root(self.setup),
            *command,
            background=background,
            timeout=timeout,
            keep_server=True,
            prefix_from=self.base_prefix,
        )

    def set_registry(self, text):
        """Imports TEXT, the lines of a .reg file (velto.registry.reg_text);
        raises RuntimeError when `reg import` fails."""
        path = self.work / "state.reg"
        path.write_bytes(registry.reg_file(text))
        done = self.wine("reg", "import", windows_path(path))
        if done.returncode != 0:
            raise RuntimeError("reg import failed: " + done.stdout)

    def registry(self, *keys, root=registry.LOCAL_MACHINE):
        """The values of each of KEYS below ROOT, None for a key that does not
        exist, as {key: {name: value}} (velto.registry.parse_values)."""
        folder = self.work / "registry"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        self.wine(*registry.export_command(keys, windows_path(folder), root))
        exported = [folder / ("%d.reg" % number) for number in range(len(keys))]
        return {
            key: registry.parse_values(path.read_bytes().decode("utf-16"), key, root) if path.is_file() else None
            for key, path in zip(keys, exported)
        }

    def run(self, *command, box_caption="Error", close_after_box=False, screenshot=None, timeout=90):
        """Runs SETUP to its end, or COMMAND, a program that starts it (named
        by `program` among its arguments), while BoxProbe, when the session
        has it, waits up to TIMEOUT seconds for the box captioned BOX_CAPTION
        and, with CLOSE_AFTER_BOX, closes the program's window after it.
        SCREENSHOT receives a picture of the screen in the final pause, once
        every file of DIST has been served. Gives the Run; raises
        RuntimeError when the program never started (started)."""
        for seen in (self.server.requests, self.server.headers, self.server.timings, self.server.handshakes):
            seen.clear()
        setup = self.wine(*(command or [self.setup]), background=True)
        close = ["close"] if close_after_box else []
        probe = (
            self.wine(self.box_probe, box_caption, timeout, self.title, *close, background=True)
            if self.box_probe
            else None
        )
        if screenshot:
            self.watch_screen(screenshot, setup)
        output, _ = setup.communicate(timeout=timeout)
        # Where setup.exe's prefix could not be made, the probe's could not either: it has ended too.
        started(setup, output)
        box = None
        if probe:
            box_output, _ = probe.communicate(timeout=timeout)
            box = parse_box(box_output)
        server = self.server
        return Run(setup.returncode, output, box, list(server.requests), list(server.timings), list(server.handshakes))

    def watch_screen(self, screenshot, setup):
        """Takes the screenshot once the last file has been served, in the final pause."""
        expected = len([p for p in self.dist.iterdir() if p.name != "setup.ini"]) + 1
        deadline = time.monotonic() + 60
        while setup.poll() is None and time.monotonic() < deadline:
            if len(self.server.requests) >= expected:
                time.sleep(0.4)
                self.display.screenshot(screenshot)
                return
            time.sleep(0.1)

    def installation(self, read_files=True):
        """What the machine holds now (Installation); without READ_FILES (large
        distributions) the installed files stay unread."""
        other = OTHER_PLATFORM
        keys = [PLATFORM.install_key, PLATFORM.uninstall_key, other.install_key, other.uninstall_key]
        values = self.registry(*keys)
        folder = self.prefix / PLATFORM.prefix_folder
        exists = folder.is_dir()
        elsewhere = [
            place
            for place, found in (
                (other.install_key, values[other.install_key] is not None),
                (other.uninstall_key, values[other.uninstall_key] is not None),
                (other.folder, (self.prefix / other.prefix_folder).exists()),
            )
            if found
        ]
        files = {p.name: p.read_bytes() for p in folder.iterdir()} if exists and read_files else {}
        return Installation(
            values[PLATFORM.install_key], values[PLATFORM.uninstall_key], folder, exists, elsewhere, files
        )


def run_once(
    setup,
    dist,
    work,
    port,
    box_probe=None,
    registry_text=None,
    screenshot=None,
    box_caption="Error",
    close_after_box=False,
    read_files=True,
    timeout=300,
    **options,
):
    """One run of SETUP in a session of its own (Session, with DIST, WORK, PORT,
    BOX_PROBE and OPTIONS: the base prefix and the server's), after
    REGISTRY_TEXT (the lines of a .reg file), when given, is imported; the run
    (Session.run) with SCREENSHOT, BOX_CAPTION, CLOSE_AFTER_BOX and TIMEOUT.
    Gives (the Run, the Installation it left, its files read unless
    READ_FILES is false)."""
    with Session(setup, dist, work, port, box_probe, **options) as session:
        if registry_text:
            session.set_registry(registry_text)
        run = session.run(
            screenshot=screenshot, box_caption=box_caption, close_after_box=close_after_box, timeout=timeout
        )
        return run, session.installation(read_files)
