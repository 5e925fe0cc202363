"""The real setup.exe under Wine on a bad network: the loopback server holds a
connection silent, answers busy with Retry-After, resets a body after some
bytes, trickles one or its header, lets the connections go unanswered, sends
a body below the rate floor, honours or ignores ranges; the installer tries
again, resumes a broken file, ends each try by its deadline and never hangs.

One table of cases, each run after an earlier installation in the default
folder: the requests in their order (the manifest first, then each file's
tries in order, the files side by side), the Range and If-Range headers of each,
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
    number of tries) among the others, in the manifest's order; TRIES may
    also be pairs (name, tries)."""
    counts = dict(tries) if tries and isinstance(tries[0], tuple) else {name: (tries or (1,))[0]}
    names = []
    for each in ALL:
        names += [each] * counts.get(each, 1)
    return names


def tries_of(requests):
    """Each name's requests in REQUESTS, in their order, by name: the files
    come side by side, so only the manifest's place and each file's own
    order are fixed."""
    by_name = {}
    for index, path in enumerate(requests):
        by_name.setdefault(path.rsplit("/", 1)[-1], []).append(index)
    return by_name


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
    # Two 30 s bounds in one run, side by side: a connection silent after the
    # request, and a header that comes a byte every 10 s, which the try's
    # deadline ends 30 s after its start.
    "file_silent_and_header_trickle_once_then_served": dict(
        faults={DAT: ["hold"], "readme.txt": ["header-trickle:10"]},
        requests=after(None, (DAT, 2), ("readme.txt", 2)),
        waits=[1, 1],
        installed=True,
        log=["readme.txt: no answer within 30 s; try 2 of 4 in 1 s"],
    ),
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

    def run_setup(self, quiet, log, *options):
        """Runs setup.exe (quiet: with /quiet, /log LOG and OPTIONS); gives (exit code, box)."""
        if quiet:
            done = self.session.wine(str(SETUP), "/quiet", "/log", log, *options, timeout=SILENT_LIMIT + 60)
            return done.returncode, None
        run = self.session.run(timeout=240)
        return run.exit_code, run.box

    def check_outcome(self, installed, code, box, quiet):
        self.assertEqual(code, harness.exit_status(0 if installed else 1603))
        if not quiet:
            self.assertEqual(box, None if installed else {"caption": b"Error", "text": ERROR_TEXT})
        values = self.session.registry(platforms.PLATFORM.install_key, platforms.PLATFORM.uninstall_key)
        self.assertEqual(values[platforms.PLATFORM.install_key], EARLIER_KEY)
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
                self.assertEqual(server.requests[:1], ["/velto/setup/setup.ini"])
                self.assertEqual(sorted(server.requests), sorted("/velto/setup/" + each for each in case["requests"]))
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
                # The waits: each retried request of a file comes no sooner
                # than its wait after the try before it.
                retried = [
                    (earlier, later)
                    for indexes in tries_of(server.requests).values()
                    for earlier, later in zip(indexes, indexes[1:])
                ]
                self.assertEqual(len(retried), len(case.get("waits", [])))
                for (earlier, index), wait in zip(sorted(retried), case.get("waits", [])):
                    _, asked, ended = server.timings[earlier]
                    if ended is None or ended - asked >= 29:
                        # A held request or a header that trickles: the
                        # installer gave up after 30 s, then waited.
                        self.assertGreaterEqual(server.timings[index][1] - asked, 30 + wait - 1, (name, index))
                    else:
                        self.assertGreaterEqual(server.timings[index][1] - ended, wait - 0.2, (name, index))
                log = platforms.windows_to_prefix(self.session.prefix, "C:\\logs\\" + name + ".log")
                for line in case.get("log", []):
                    self.assertIn(line, log.read_text("utf-8"))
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

    def test_deadlines(self):
        """The bounds that take minutes: connections that go unanswered end
        each try after 30 s and the run at its /timeout; a body that crawls
        below 4 KiB/s ends its try after its first two minutes."""
        with self.subTest("unanswered_connections_end_at_the_timeout"):
            self.prepare({}, False)
            self.session.server.hold_connections()
            try:
                start = time.monotonic()
                code, _ = self.run_setup(True, "C:\\logs\\unanswered.log", "/timeout", "40")
                took = time.monotonic() - start
            finally:
                self.session.server.answer_connections()
            self.assertLess(took, 60)
            self.check_outcome(False, code, None, True)
            log = platforms.windows_to_prefix(self.session.prefix, "C:\\logs\\unanswered.log").read_text("utf-8")
            self.assertIn("setup.ini: no answer within 30 s; try 2 of 4 in 1 s", log)
            self.assertIn("failed: the run's time of 40 s (/timeout) has passed", log)
            self.assertIn("exit code 1603", log)
        with self.subTest("body_below_the_rate_floor_is_resumed"):
            # 2 KiB/s keeps above the stall bound, below the floor: after its
            # first two minutes the try ends with about 240 KiB of 600 KiB.
            crawling = NEW[DAT] * 10
            (self.dist / DAT).write_bytes(crawling)
            sizes = dict((name, len(NEW[name])) for name in NAMES)
            sizes[DAT] = len(crawling)
            (self.dist / "setup.ini").write_bytes(manifest((name, sizes[name]) for name in NAMES))
            self.prepare({DAT: ["trickle:2048:1"]}, True)
            code, _ = self.run_setup(True, "C:\\logs\\floor.log")
            log = platforms.windows_to_prefix(self.session.prefix, "C:\\logs\\floor.log").read_text("utf-8")
            self.assertIn(DAT + ": the answer stalled (less than 1 KiB in 30 s, or 240 KiB in 60 s); try 2 of 4", log)
            dat = [
                h for path, h in zip(self.session.server.requests, self.session.server.headers) if path.endswith(DAT)
            ]
            self.assertEqual(len(dat), 2)
            self.assertRegex(dat[1].get("Range", ""), r"^bytes=[1-9]\d*-$")
            self.assertEqual(code, harness.exit_status(0))
            self.assertTrue((self.folder / DAT).read_bytes() == crawling)


if __name__ == "__main__":
    unittest.main()
