"""The real setup.exe under Wine on a bad network: the loopback server holds a
connection silent, answers busy with Retry-After, resets a body after some
bytes, trickles one, honours or ignores ranges; the installer tries again,
resumes a broken file and never hangs.

One table of cases, each run after an earlier installation in the default
folder: the requests in their order, the Range and If-Range headers of each,
the waits between them, the exit code, the files byte for byte (the new ones
after a success, the earlier installation untouched after a failure) and the
records. The quiet rows run with /quiet and /log; the window's rows with the
window and its box. The runs of a test share one Wine prefix and one server.

Run by CTest from a Windows build; VELTO_BUILD names that build folder and
VELTO_PORT the loopback port that its SETUP_HOST points to.
"""

import shutil
import time
import unittest

from common import BOX_PROBE, BUILD, ERROR_TEXT, NAMES, NEW, OLD, PORT, SETUP, installed_entry, records_reg
from velto import harness, platforms
from velto.distribution import manifest

FOLDER = platforms.PLATFORM.folder
URL = "127.0.0.1:%d/velto/setup/" % PORT
EARLIER_KEY = {"Arc": 0, "Path": FOLDER}
EARLIER_ENTRY = {"DisplayName": "VELTO", "UninstallString": '"' + FOLDER + '\\uninstall.exe" VELTO', "Arc": 1}
ALL = ["setup.ini"] + NAMES
DAT = NAMES[1]  # velto.dat, 66000 bytes: read in large chunks


def after(name, *tries):
    """The requests of a run whose file NAME is asked for as TRIES says (its
    number of tries) among the others, in the manifest's order."""
    (count,) = tries or (1,)
    names = []
    for each in ALL:
        names += [each] * (count if each == name else 1)
    return names


# Each case: the faults of the server ({name: [fault, ...]}, velto.server),
# whether it honours ranges, the requests, the Range header of each request
# of velto.dat (None: none; "etag": with If-Range, the server's ETag), the
# shortest waits in seconds before the retried requests, and the outcome.
CASES = {
    "busy_manifest_with_retry_after": dict(
        faults={"setup.ini": ["status:503:3"]}, requests=after("setup.ini", 2), waits=[3], installed=True
    ),
    "file_reset_then_resumed_by_a_range": dict(
        faults={DAT: ["reset:20000"]},
        ranges=True,
        requests=after(DAT, 2),
        dat_ranges=[None, "bytes=20000-"],
        waits=[1],
        installed=True,
    ),
    "file_reset_range_ignored_served_again": dict(
        faults={DAT: ["reset:20000"]},
        requests=after(DAT, 2),
        dat_ranges=[None, "bytes=20000-"],
        waits=[1],
        installed=True,
    ),
    "file_reset_twice_resumed_twice": dict(
        faults={DAT: ["reset:20000", "reset:30000"]},
        ranges=True,
        requests=after(DAT, 3),
        dat_ranges=[None, "bytes=20000-", "bytes=50000-"],
        waits=[1, 2],
        installed=True,
    ),
    "file_busy_four_times_fails": dict(
        faults={DAT: ["status:503", "status:502", "status:500", "status:504"]},
        requests=after(DAT, 4),
        waits=[1, 2, 4],
        installed=False,
    ),
    "file_missing_is_not_asked_again": dict(faults={DAT: ["status:404"]}, requests=ALL, installed=False),
    "proxy_credentials_are_not_asked_again": dict(faults={DAT: ["status:407"]}, requests=ALL, installed=False),
    "file_silent_once_then_served": dict(faults={DAT: ["hold"]}, requests=after(DAT, 2), waits=[1], installed=True),
    "file_trickles_then_resumed": dict(
        faults={DAT: ["trickle:100:5"]},
        ranges=True,
        requests=after(DAT, 2),
        dat_ranges=[None, "from the stall"],
        waits=[1],
        installed=True,
    ),
}
QUIET_ROWS = list(CASES)
# The window's rows: each kind of outcome once; the stalls' 30 s run quietly.
WINDOW_ROWS = [
    "busy_manifest_with_retry_after",
    "file_reset_then_resumed_by_a_range",
    "file_busy_four_times_fails",
]
# A server that says nothing ends a quiet run, each try bounded, within three minutes.
SILENT_LIMIT = 180


class NetworkTable(unittest.TestCase):
    def setUp(self):
        self.work = BUILD / "e2e-network" / self.id().rsplit(".", 1)[-1]
        self.dist = self.work / "dist"
        shutil.rmtree(self.work, ignore_errors=True)
        self.dist.mkdir(parents=True)
        for name, body in NEW.items():
            (self.dist / name).write_bytes(body)
        (self.dist / "setup.ini").write_bytes(manifest((name, len(NEW[name])) for name in NAMES))
        self.session = harness.Session(SETUP, self.dist, self.work, PORT, BOX_PROBE)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.folder = platforms.windows_to_prefix(self.session.prefix, FOLDER)
        platforms.windows_to_prefix(self.session.prefix, "C:\\logs").mkdir(parents=True, exist_ok=True)

    def prepare(self, faults, ranges):
        """The earlier installation in place, the server spoilt as asked."""
        self.session.set_registry(records_reg(EARLIER_KEY, EARLIER_ENTRY))
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir(parents=True)
        for name, body in OLD.items():
            (self.folder / name).write_bytes(body)
        server = self.session.server
        server.faults = {name: list(queue) for name, queue in faults.items()}
        server.ranges = ranges
        server.requests.clear()
        server.headers.clear()
        server.timings.clear()

    def run_setup(self, quiet, log):
        """Runs setup.exe (quiet: with /quiet and /log LOG); gives (exit code, box)."""
        if quiet:
            done = self.session.wine(str(SETUP), "/quiet", "/log", log, timeout=SILENT_LIMIT + 60)
            return done.returncode, None
        run = self.session.run(timeout=240)
        return run.exit_code, run.box

    def check_outcome(self, installed, code, box, quiet):
        self.assertEqual(code, harness.exit_status(0 if installed else 1603))
        if not quiet:
            self.assertEqual(box, None if installed else {"caption": b"Error", "text": ERROR_TEXT})
        values = self.session.registry(platforms.PLATFORM.install_key, platforms.PLATFORM.uninstall_key)
        # A success records the names it installed.
        self.assertEqual(
            values[platforms.PLATFORM.install_key], dict(EARLIER_KEY, **({"Files": NAMES} if installed else {}))
        )
        self.assertEqual(
            values[platforms.PLATFORM.uninstall_key], installed_entry(FOLDER, NEW) if installed else EARLIER_ENTRY
        )
        expected = NEW if installed else OLD
        found = {p.name: p.read_bytes() for p in self.folder.iterdir()}
        self.assertEqual(sorted(found), sorted(expected))
        for name, body in expected.items():
            self.assertTrue(found[name] == body, name + " differs")

    def run_cases(self, rows, quiet):
        for name in rows:
            case = CASES[name]
            with self.subTest(name):
                self.prepare(case["faults"], case.get("ranges", False))
                code, box = self.run_setup(quiet, "C:\\logs\\" + name + ".log")
                server = self.session.server
                self.assertEqual(server.requests, ["/velto/setup/" + each for each in case["requests"]])
                # The Range of each request of velto.dat, and the If-Range
                # that names the first answer's ETag when the server gave one.
                dat = [h for path, h in zip(server.requests, server.headers) if path.endswith("/" + DAT)]
                for headers, want in zip(dat, case.get("dat_ranges", [None] * len(dat))):
                    if want is None:
                        self.assertNotIn("Range", headers)
                        self.assertNotIn("If-Range", headers)
                    else:
                        if want != "from the stall":
                            self.assertEqual(headers.get("Range"), want)
                        self.assertRegex(headers.get("Range", ""), r"^bytes=[1-9]\d*-$")
                        if case.get("ranges"):
                            self.assertRegex(headers.get("If-Range", ""), r'^"[0-9a-f]+-[0-9a-f]+"$')
                        else:
                            self.assertNotIn("If-Range", headers)
                # The waits: each retried request comes no sooner than its wait.
                retried = [
                    index
                    for index in range(1, len(server.requests))
                    if server.requests[index] == server.requests[index - 1]
                ]
                self.assertEqual(len(retried), len(case.get("waits", [])))
                for index, wait in zip(retried, case.get("waits", [])):
                    _, asked, ended = server.timings[index - 1]
                    if ended is None:
                        # A held request: the installer gave up after the
                        # receive time-out, then waited.
                        self.assertGreaterEqual(server.timings[index][1] - asked, 30 + wait - 1, (name, index))
                    else:
                        self.assertGreaterEqual(server.timings[index][1] - ended, wait - 0.2, (name, index))
                self.check_outcome(case["installed"], code, box, quiet)

    def test_quiet(self):
        self.run_cases(QUIET_ROWS, quiet=True)
        with self.subTest("silent_server_ends_a_quiet_run"):
            self.prepare({"setup.ini": ["hold"] * 4}, False)
            start = time.monotonic()
            code, _ = self.run_setup(True, "C:\\logs\\silent.log")
            self.assertLess(time.monotonic() - start, SILENT_LIMIT)
            self.assertEqual(self.session.server.requests, ["/velto/setup/setup.ini"] * 4)
            self.check_outcome(False, code, None, True)
            log = platforms.windows_to_prefix(self.session.prefix, "C:\\logs\\silent.log").read_text("utf-8")
            self.assertIn("setup.ini: no answer (system error", log)
            self.assertIn("; try 4 of 4 in 4 s", log)
            self.assertIn("exit code 1603", log)

    def test_window(self):
        self.run_cases(WINDOW_ROWS, quiet=False)


if __name__ == "__main__":
    unittest.main()
