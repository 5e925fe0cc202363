"""The real setup.exe under Wine fetching a release of many files side by side
over kept-alive connections from the loopback server.

One table of runs in one Wine prefix and one server, each after an earlier
installation in the default folder: the manifest comes first and alone, then
the files, each asked for once (or as its tries say), at most six at a time
and more than one at a time; the server counts fewer connections than
requests. A file that fails while the others are mid-body lets them finish
and rolls the whole release back; a run killed in the middle of the pass
leaves temporary files that the next run clears before it installs. The
quiet rows run with /quiet and /log, the sealed setup.exe too; the window's
rows with the window and its box.

Run by CTest from a Windows build; VELTO_BUILD names that build folder and
VELTO_PORT the loopback port that its SETUP_HOST points to.
"""

import os
import random
import shutil
import subprocess
import time
import unittest

from common import BOX_PROBE, BUILD, ERROR_TEXT, PORT, SEALED_SETUP, SETUP, installed_entry, records_reg, seal
from velto import harness, platforms
from velto.distribution import manifest

FOLDER = platforms.PLATFORM.folder
EARLIER_KEY = {"Arc": 0, "Path": FOLDER}
EARLIER_ENTRY = {"DisplayName": "VELTO", "UninstallString": '"' + FOLDER + '\\uninstall.exe" VELTO', "Arc": 1}
generator = random.Random(35)
NAMES = ["part%02d.bin" % number for number in range(14)] + ["uninstall.exe"]
OLD = {name: generator.randbytes(1000 + 37 * index) for index, name in enumerate(NAMES)}
NEW = {name: generator.randbytes(20000 + 9000 * index) for index, name in enumerate(NAMES)}
MANIFEST = manifest((name, len(NEW[name])) for name in NAMES)
# The most requests that the installer has under way at once.
WORKERS = 6
# Each file's body comes over this many seconds, so that the files overlap.
SLOW = 1.5


def overlap(timings):
    """The most requests under way at one moment, from the server's timings."""
    events = sorted([(asked, 1) for _, asked, _ in timings] + [(ended, -1) for _, _, ended in timings if ended])
    most = now = 0
    for _, step in events:
        now += step
        most = max(most, now)
    return most


class PoolTable(unittest.TestCase):
    def setUp(self):
        self.work = BUILD / "e2e-pool" / self.id().rsplit(".", 1)[-1]
        self.dist = self.work / "dist"
        shutil.rmtree(self.work, ignore_errors=True)
        self.dist.mkdir(parents=True)
        for name, body in NEW.items():
            (self.dist / name).write_bytes(body)
        (self.dist / "setup.ini").write_bytes(MANIFEST)
        (self.dist / "setup.seal").write_bytes(seal(setup_ini=MANIFEST, files=list(NEW.items())))
        self.session = harness.Session(SETUP, self.dist, self.work, PORT, BOX_PROBE)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.folder = platforms.windows_to_prefix(self.session.prefix, FOLDER)
        platforms.windows_to_prefix(self.session.prefix, "C:\\logs").mkdir(parents=True, exist_ok=True)

    def prepare(self, slow=SLOW, statuses=None, served=None):
        """The earlier installation in place; every file's body over SLOW
        seconds, STATUSES ({name: status}) refused, SERVED ({name: bytes})
        served in place of the release's."""
        self.session.set_registry(records_reg(EARLIER_KEY, EARLIER_ENTRY))
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir(parents=True)
        for name, body in OLD.items():
            (self.folder / name).write_bytes(body)
        for name, body in dict(NEW, **(served or {})).items():
            (self.dist / name).write_bytes(body)
        server = self.session.server
        server.slow = {name: slow for name in NAMES} if slow else {}
        server.statuses = dict(statuses or {})
        for seen in (server.requests, server.headers, server.timings):
            seen.clear()
        server.connections = 0

    def run_setup(self, setup, quiet, name):
        """Runs SETUP (quiet: with /quiet and /log); gives (exit code, box, log)."""
        log = "C:\\logs\\" + name + ".log"
        if quiet:
            code, box = self.session.wine(str(setup), "/quiet", "/log", log, timeout=120).returncode, None
        else:
            run = self.session.run(str(setup), "/log", log, timeout=120)
            code, box = run.exit_code, run.box
        return code, box, platforms.windows_to_prefix(self.session.prefix, log).read_text("utf-8")

    def check_order(self, expected=None):
        """The manifest (and the seal) first and alone, then every file of
        EXPECTED ({name: tries}; default: each once), side by side."""
        server = self.session.server
        first = [path for path in server.requests if path.endswith(("/setup.ini", "/setup.seal"))]
        self.assertEqual(server.requests[: len(first)], first)
        files = sorted(path.rsplit("/", 1)[-1] for path in server.requests[len(first) :])
        tries = expected or {}
        self.assertEqual(files, sorted(name for name in NAMES for _ in range(tries.get(name, 1))))
        alone = len(first)
        if alone:
            self.assertLessEqual(server.timings[alone - 1][2], server.timings[alone][1] + 0.05)
        self.assertGreater(overlap(server.timings[alone:]), 1)
        self.assertLessEqual(overlap(server.timings), WORKERS)

    def check_outcome(self, installed, code, box, quiet):
        self.assertEqual(code, harness.exit_status(0 if installed else 1603))
        if not quiet:
            self.assertEqual(box, None if installed else {"caption": b"Error", "text": ERROR_TEXT})
        expected = NEW if installed else OLD
        found = {p.name: p.read_bytes() for p in self.folder.iterdir()}
        self.assertEqual(sorted(found), sorted(expected))
        for name, body in expected.items():
            self.assertTrue(found[name] == body, name + " differs")

    def installs_side_by_side(self, setup, quiet):
        self.prepare()
        code, box, log = self.run_setup(setup, quiet, "side_by_side")
        self.check_order()
        self.check_outcome(True, code, box, quiet)
        if setup == SETUP:
            entry = self.session.registry(platforms.PLATFORM.uninstall_key)[platforms.PLATFORM.uninstall_key]
            self.assertEqual(entry, installed_entry(FOLDER, NEW))
        # Each worker's connection serves its next requests.
        server = self.session.server
        self.assertLessEqual(server.connections, WORKERS + 1)
        self.assertLess(server.connections, len(server.requests))
        for name in NAMES:
            self.assertIn("GET 127.0.0.1:%d/velto/setup/%s: status 200" % (PORT, name), log)

    def one_fails_while_others_come(self, setup, quiet):
        # The file in the middle is refused while the five before it and
        # those after it are on their way: the rest still comes, then all go.
        failing = NAMES[7]
        self.prepare(statuses={failing: 404})
        code, box, log = self.run_setup(setup, quiet, "one_fails")
        self.check_order()
        self.check_outcome(False, code, box, quiet)
        self.assertIn("failed: %s did not arrive: the server answered status 404" % failing, log)
        self.assertIn("rolling back", log)
        values = self.session.registry(platforms.PLATFORM.install_key, platforms.PLATFORM.uninstall_key)
        self.assertEqual(values[platforms.PLATFORM.install_key], EARLIER_KEY)
        self.assertEqual(values[platforms.PLATFORM.uninstall_key], EARLIER_ENTRY)

    def test_quiet(self):
        for setup in (SETUP, SEALED_SETUP):
            with self.subTest("installs_side_by_side", setup=setup.parent.name):
                self.installs_side_by_side(setup, True)
            with self.subTest("one_fails_while_others_come", setup=setup.parent.name):
                self.one_fails_while_others_come(setup, True)
        with self.subTest("sealed_file_unlike_its_line_rolls_back"):
            spoilt = NAMES[3]
            self.prepare(served={spoilt: bytes(len(NEW[spoilt]))})
            code, _, log = self.run_setup(SEALED_SETUP, True, "sealed_spoilt")
            self.check_order()
            self.check_outcome(False, code, None, True)
            self.assertRegex(log, r" %s\r?\n" % spoilt.replace(".", r"\."))
        with self.subTest("killed_mid_pass_then_cleaned_up"):
            self.prepare(slow=4)
            setup = self.session.wine(str(SETUP), "/quiet", background=True)
            server = self.session.server
            deadline = time.monotonic() + 60
            while len(server.requests) < 1 + WORKERS and time.monotonic() < deadline:
                time.sleep(0.1)
            time.sleep(1)
            wineserver = os.environ.get("WINESERVER", "/usr/lib/wine/wineserver")
            subprocess.run(
                [wineserver, "-k"], env=dict(os.environ, WINEPREFIX=str(self.session.prefix)), capture_output=True
            )
            setup.communicate(timeout=60)
            left = [p.name for p in self.folder.iterdir() if p.name.startswith("~velto#")]
            self.assertTrue(left, "the killed run left its temporary files")
            server.slow = {}
            code, _, _ = self.run_setup(SETUP, True, "after_the_kill")
            self.check_outcome(True, code, None, True)

    def test_window(self):
        with self.subTest("installs_side_by_side"):
            self.installs_side_by_side(SETUP, False)
        with self.subTest("one_fails_while_others_come"):
            self.one_fails_while_others_come(SETUP, False)


if __name__ == "__main__":
    unittest.main()
