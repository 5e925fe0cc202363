"""What an administrator's script sees of the real setup.exe under Wine, against
a loopback server: the exit code of every outcome, with the window, with
/passive and with /quiet, the log that /log writes, the command lines it takes
and refuses, and a second copy started while the first runs.

Every run goes through RunWatch, a second program in the same prefix that
starts setup.exe, reports each of its windows that becomes visible (and each
box, which it answers), and its exit code. The runs of a test share one Wine
prefix and one server; before each run the registry and the folder are reset.

Run by CTest from a Windows build; VELTO_BUILD names that build folder and
VELTO_PORT the loopback port that its SETUP_HOST points to.
"""

import os
import random
import re
import shutil
import unittest

from common import in_manifest_order, BUILD, ERROR_TEXT, PORT, RUN_WATCH, SETUP, records_reg
from velto import harness, platforms, registry
from velto.distribution import manifest

HELP_TEXT = (
    "사용법: setup [/quiet | /passive] [/norestart] [/log 경로] [/timeout 초] [/source 위치] [/layout 폴더]\r\n"
    "/quiet: 아무것도 표시하지 않고 설치\r\n"
    "/passive: 진행률만 표시하고 묻지 않음\r\n"
    "/norestart: 컴퓨터를 다시 시작하지 않음\r\n"
    "/log 경로: 실행 기록을 파일에 저장\r\n"
    "/timeout 초: 설치 전체의 제한 시간 (초)\r\n"
    "/source 위치: 이 위치(URL 또는 폴더)에서 설치\r\n"
    "/layout 폴더: 설치하지 않고 설치 파일을 폴더에 받기\r\n"
    "/?, /help: 이 도움말\r\n"
    "종료 코드: 0 완료, 1603 설치 실패, 1618 다른 설치가 실행 중, 1639 잘못된 명령줄"
).encode("cp949")
USAGE_TEXT = "알 수 없는 명령줄입니다.\r\n".encode("cp949") + HELP_TEXT
PLATFORM = platforms.PLATFORM
SYSTEM_KEY = PLATFORM.install_key.rsplit("\\Tessmar", 1)[0] + r"\Microsoft\Windows\CurrentVersion"
URL = "127.0.0.1:%d/velto/setup/" % PORT

generator = random.Random(20)
FILES = {
    "velto.exe": generator.randbytes(40000),
    "velto.dat": generator.randbytes(70000),
    "readme.txt": b"Velto\r\n" * 20,
    "uninstall.exe": generator.randbytes(4096),
}
FULL_MANIFEST = manifest((name, len(body)) for name, body in FILES.items())
ALL_REQUESTS = ["/velto/setup/" + name for name in ["setup.ini", *FILES]]

# Each outcome: what is spoilt before the run, the exit code, the requests,
# the box that the window shows (caption, text) and the log's lines that must
# stand, in order, between its first line and its exit code.
OUTCOMES = {
    "complete": dict(
        code=0,
        log=[
            "wrote record Arc: 0",
            "read record Arc: 0",
            "wrote record Path: " + PLATFORM.folder,
            "read record Path: " + PLATFORM.folder,
            "install folder " + PLATFORM.folder + ", the default",
            re.compile(re.escape("GET " + URL + "setup.ini: status 200, %d bytes, " % len(FULL_MANIFEST)) + r"\d+ ms"),
            re.compile(re.escape("GET " + URL + "velto.dat: status 200, 70000 bytes, ") + r"\d+ ms"),
            "put the files in place",
            "wrote the uninstall entry",
            "installed an unsealed release, 4 files, 0 kept",
        ],
    ),
    "failed_download": dict(
        missing={"velto.dat"},
        code=1603,
        box=(b"Error", ERROR_TEXT),
        log=[
            re.compile(re.escape("GET " + URL + "velto.dat: status 404, 0 bytes, ") + r"\d+ ms"),
            "failed: velto.dat did not arrive: the server answered status 404",
            "rolling back",
            "removed record Arc",
            "removed record Path",
            "removed the install folder",
            "not installed: rolled back",
        ],
    ),
    "manifest_503": dict(
        statuses={"setup.ini": 503},
        code=1603,
        requests=ALL_REQUESTS[:1] * 4,
        box=(b"Error", ERROR_TEXT),
        log=[
            "GET " + URL + "setup.ini: status 503; try 2 of 4 in 1 s",
            "GET " + URL + "setup.ini: status 503; try 3 of 4 in 2 s",
            "GET " + URL + "setup.ini: status 503; try 4 of 4 in 4 s",
            "failed: setup.ini did not arrive: the server answered status 503",
            "rolling back",
            "not installed: rolled back",
        ],
    ),
    "error_report": dict(
        manifest=manifest([("velto.exe", "12"), ("velto.dat", "7x"), ("readme.txt", "1")]),
        code=1603,
        requests=ALL_REQUESTS[:1],
        close="close-box",
        box=(b"setup", b"'7x' is not a valid integer value."),
        log=["error: '7x' is not a valid integer value"],
    ),
    "early_return": dict(
        no_common_files=True,
        code=1603,
        requests=[],
        close="close",
        log=["the system names no Common Files folder: nothing done"],
    ),
    "already_installed": dict(
        arc=5,
        code=0,
        requests=[],
        log=[
            "read record Arc: 5",
            "install folder " + PLATFORM.folder + ", the default",
            "wrote the uninstall entry",
            "registered again, no files fetched",
        ],
    ),
}

LINE = re.compile(r"^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}) (.*)$")


def parse_watch(output):
    """What RunWatch printed: {copy: {"visible": [classes], "boxes": [(caption, text)], "exit": code}},
    and whether it saw the first copy's window in front after the second ended."""
    copies = {1: dict(visible=[], boxes=[], exit=None), 2: dict(visible=[], boxes=[], exit=None)}
    caption = None
    for line in output.splitlines():
        words = line.split(" ", 2)
        if words[0] == "visible":
            copies[int(words[1])]["visible"].append(words[2])
        elif words[0] == "box":
            label, _, hex_bytes = words[2].partition(":")
            data = bytes(int(b, 16) for b in hex_bytes.split())
            if label == "caption":
                caption = data
            else:
                copies[int(words[1])]["boxes"].append((caption, data))
        elif words[0] == "exit":
            copies[int(words[1])]["exit"] = int(words[2])
    return copies, "foreground 1" in output.splitlines()


class AdminTable(unittest.TestCase):
    def setUp(self):
        self.work = BUILD / "e2e-admin" / self.id().rsplit(".", 1)[-1]
        self.dist = self.work / "dist"
        shutil.rmtree(self.work, ignore_errors=True)
        self.dist.mkdir(parents=True)
        for name, body in FILES.items():
            (self.dist / name).write_bytes(body)
        self.session = harness.Session(SETUP, self.dist, self.work, PORT)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.common_files = self.session.registry(SYSTEM_KEY)[SYSTEM_KEY]["CommonFilesDir"]
        self.prefix_path("C:\\logs").mkdir()

    def prefix_path(self, windows_path):
        return platforms.windows_to_prefix(self.session.prefix, windows_path)

    def prepare(self, arc=None, no_common_files=False, statuses=None, missing=(), manifest=FULL_MANIFEST):
        """Resets the machine to no installation (an install count ARC when given)
        and the server to serve the distribution, spoilt as asked."""
        values = {SYSTEM_KEY: {"CommonFilesDir": None if no_common_files else self.common_files}}
        if arc is not None:
            values[PLATFORM.install_key] = {"Arc": arc}
        self.session.set_registry(registry.reg_text(["Software\\Tessmar", PLATFORM.uninstall_key], values))
        shutil.rmtree(self.prefix_path(PLATFORM.folder), ignore_errors=True)
        self.session.server.statuses = dict(statuses or {})
        self.session.server.missing = set(missing)
        (self.dist / "setup.ini").write_bytes(manifest)
        self.session.server.requests.clear()

    def watch(self, *arguments, action="none", timeout=60):
        """Runs setup.exe with ARGUMENTS under RunWatch; gives what it saw."""
        done = self.session.wine(
            RUN_WATCH, str(timeout), action, self.session.program, *arguments, timeout=timeout + 30
        )
        self.assertEqual(done.returncode, 0, done.stdout)
        copies, in_front = parse_watch(done.stdout)
        return copies, in_front, done.stdout

    def read_log(self, windows_path):
        """The lines of a log, their time stamps checked and taken off."""
        text = self.prefix_path(windows_path).read_bytes().decode("utf-8")
        self.assertTrue(text.endswith("\r\n"), text)
        lines = []
        for line in text[:-2].split("\r\n"):
            match = LINE.match(line)
            self.assertIsNotNone(match, line)
            lines.append(match.group(8))
        return lines

    def assert_lines_in_order(self, lines, expected):
        position = 0
        for want in expected:
            for index in range(position, len(lines)):
                if want.fullmatch(lines[index]) if isinstance(want, re.Pattern) else lines[index] == want:
                    position = index + 1
                    break
            else:
                self.fail("no line %r after line %d in:\n%s" % (want, position, "\n".join(lines)))

    def run_outcomes(self, mode):
        """Runs every outcome with the window (MODE "window"), "/passive" or "/quiet"."""
        quiet = mode == "/quiet"
        for name, outcome in OUTCOMES.items():
            with self.subTest(name):
                self.prepare(
                    arc=outcome.get("arc"),
                    no_common_files=outcome.get("no_common_files", False),
                    statuses=outcome.get("statuses"),
                    missing=outcome.get("missing", ()),
                    manifest=outcome.get("manifest", FULL_MANIFEST),
                )
                log = "C:\\logs\\" + name + ".log"
                arguments = ["/log", log] + ([] if mode == "window" else [mode])
                # A passive run closes by itself where the window waits for the user.
                action = outcome.get("close", "none") if mode == "window" else "none"
                copies, _, output = self.watch(*arguments, action=action)
                run = copies[1]

                self.assertEqual(run["exit"], outcome["code"], output)
                self.assertEqual(
                    in_manifest_order(self.session.server.requests, FILES), outcome.get("requests", ALL_REQUESTS)
                )
                if quiet:
                    self.assertEqual(run["visible"], [], "a quiet run shows nothing")
                    self.assertEqual(run["boxes"], [])
                elif mode == "/passive":
                    self.assertIn("TForm", run["visible"])
                    self.assertEqual(run["boxes"], [], "a passive run waits for no one")
                else:
                    self.assertIn("TForm", run["visible"])
                    self.assertEqual(run["boxes"], [outcome["box"]] if "box" in outcome else [])
                values = self.session.registry(PLATFORM.install_key, PLATFORM.uninstall_key)
                self.assertEqual(values[PLATFORM.uninstall_key] is not None, outcome["code"] == 0)
                if name in ("failed_download", "manifest_503"):
                    self.assertEqual(values[PLATFORM.install_key] or {}, {}, "the records are rolled back")
                    self.assertFalse(self.prefix_path(PLATFORM.folder).exists(), "the folder is rolled back")
                if name == "complete":
                    folder = self.prefix_path(PLATFORM.folder)
                    self.assertEqual({p.name: p.read_bytes() for p in folder.iterdir()}, FILES)

                lines = self.read_log(log)
                self.assertRegex(lines[0], r"^setup \d+\.\d+\.\d+\.\d+, command line: ")
                self.assertIn("/log " + log, lines[0])
                self.assert_lines_in_order(lines, outcome["log"])
                self.assertEqual(lines[-1], "exit code %d" % outcome["code"])

    def test_window(self):
        self.run_outcomes("window")

    def test_passive(self):
        self.run_outcomes("/passive")

    def short_name(self, windows_path):
        """The short (8.3) form of WINDOWS_PATH as the prefix's system makes it."""
        done = self.session.wine("winepath", "-s", windows_path, timeout=60)
        # The output holds wine-run's own lines too.
        short = [line for line in done.stdout.splitlines() if re.match(r"[A-Za-z]:\\", line)][-1]
        self.assertNotEqual(short.lower(), windows_path.lower(), done.stdout)
        return short

    def test_quiet(self):
        self.run_outcomes("/quiet")
        # The log is never written through a link, in its place or in a folder
        # on its way, nor inside the install folder however the path spells
        # it, and a log that cannot be written changes nothing of the run: a
        # file that the refused log created is gone again, one that was there
        # keeps its bytes.
        other = "C:\\logs\\other.txt"
        self.prefix_path(other).write_bytes(b"another program's file")
        linked = "C:\\logs\\linked.log"
        os.link(self.prefix_path(other), self.prefix_path(linked))
        # A folder on the way that leads elsewhere, as a junction does (Wine
        # shows a symbolic link of the host as one): into the install folder
        # and into another folder.
        os.symlink(self.prefix_path(PLATFORM.folder), self.prefix_path("C:\\logs\\into install"))
        self.prefix_path("C:\\elsewhere").mkdir()
        self.prefix_path("C:\\elsewhere\\kept.log").write_bytes(b"kept")
        os.symlink(self.prefix_path("C:\\elsewhere"), self.prefix_path("C:\\logs\\to elsewhere"))
        self.prefix_path("C:\\long log folder").mkdir()
        inside = PLATFORM.folder + "\\setup.log"
        self.prefix_path(PLATFORM.folder).mkdir(parents=True, exist_ok=True)
        short_folder = self.short_name(PLATFORM.folder)
        short_log_folder = self.short_name("C:\\long log folder")
        # Each path, and where the log is then written (None: nowhere).
        for name, log, written in [
            ("hard link", linked, None),
            ("inside the install folder", inside, None),
            ("inside the install folder, by its short name", short_folder + "\\setup.log", None),
            ("inside the install folder, as a \\\\?\\ path", "\\\\?\\" + inside, None),
            ("through a junction into the install folder", "C:\\logs\\into install\\setup.log", None),
            ("through a junction elsewhere, a new file", "C:\\logs\\to elsewhere\\new.log", None),
            ("through a junction elsewhere, a file that is there", "C:\\logs\\to elsewhere\\kept.log", None),
            ("folder missing", "C:\\no such folder\\setup.log", None),
            ("by a short name elsewhere", short_log_folder + "\\short.log", "C:\\long log folder\\short.log"),
            ("as a \\\\?\\ path elsewhere", "\\\\?\\C:\\logs\\prefixed.log", "C:\\logs\\prefixed.log"),
        ]:
            with self.subTest(name):
                self.prepare()
                # The install folder is there before the run, as for an update.
                self.prefix_path(PLATFORM.folder).mkdir(parents=True)
                copies, _, output = self.watch("/quiet", "/log", log)
                self.assertEqual(copies[1]["exit"], 0, output)
                self.assertEqual(in_manifest_order(self.session.server.requests, FILES), ALL_REQUESTS)
                self.assertEqual(self.prefix_path(other).read_bytes(), b"another program's file")
                self.assertEqual(sorted(p.name for p in self.prefix_path(PLATFORM.folder).iterdir()), sorted(FILES))
                self.assertFalse(self.prefix_path("C:\\no such folder").exists())
                self.assertEqual(sorted(p.name for p in self.prefix_path("C:\\elsewhere").iterdir()), ["kept.log"])
                self.assertEqual(self.prefix_path("C:\\elsewhere\\kept.log").read_bytes(), b"kept")
                if written:
                    self.assertEqual(self.read_log(written)[-1], "exit code 0")
        # A run that ends with an error before it has read the install folder
        # (an install count of another type) judges its log's place all the
        # same, against the default folder and the one that the records name:
        # a log asked for at an installed file is not written.
        for folder in (PLATFORM.folder, "C:\\Velto"):
            with self.subTest("an early error's log at an installed file", folder=folder):
                self.prepare()
                self.session.set_registry(records_reg({"Arc": "x", "Path": "C:\\Velto"}, None))
                for each in (PLATFORM.folder, "C:\\Velto"):
                    shutil.rmtree(self.prefix_path(each), ignore_errors=True)
                    self.prefix_path(each).mkdir(parents=True)
                    self.prefix_path(each + "\\velto.dat").write_bytes(b"installed")
                copies, _, output = self.watch("/quiet", "/log", folder + "\\velto.dat")
                self.assertEqual(copies[1]["exit"], 1603, output)
                self.assertEqual(self.session.server.requests, [])
                for each in (PLATFORM.folder, "C:\\Velto"):
                    self.assertEqual(self.prefix_path(each + "\\velto.dat").read_bytes(), b"installed", each)
                shutil.rmtree(self.prefix_path("C:\\Velto"))

    def test_command_line(self):
        """Switches in any case, with "-", in any order, PATH in quotes; /? and
        /help: the help in a box, nothing done, 0; msiexec's /q and /qn as
        /quiet, /qb as /passive; anything else: 1639, nothing done, in a box
        unless /quiet or /passive stands on the line, and logged when /log
        PATH can be read from it."""
        log = "C:\\log folder\\Setup Log.txt"
        self.prefix_path("C:\\log folder").mkdir()
        help_box = [(b"VELTO", HELP_TEXT)]
        # The arguments, the exit code, the boxes seen, and whether it installs.
        rows = [
            (["-NoRestart", "-LOG", "C:\\logs\\norestart.log", "-QUIET"], 0, [], True),
            (["/passive", "/NORESTART"], 0, [], True),
            (["/help"], 0, help_box, False),
            (["/?"], 0, help_box, False),
            (["-?", "/passive", "/log", "C:\\logs\\help.log"], 0, help_box, False),
            (["/qn", "/log", "C:\\logs\\qn.log"], 0, [], True),
            (["/q"], 0, [], True),
            (["/QB"], 0, [], True),
            (["/?", "/quiet"], 1639, [], False),
            (["/log"], 1639, [(b"Error", USAGE_TEXT)], False),
            (["/install"], 1639, [(b"Error", USAGE_TEXT)], False),
            (["/S"], 1639, [(b"Error", USAGE_TEXT)], False),
            (["/norestart", "/norestart"], 1639, [(b"Error", USAGE_TEXT)], False),
            (["/quiet", "/passive"], 1639, [], False),
            (["/qn", "/qb"], 1639, [], False),
            (["/passive", "/install"], 1639, [], False),
            (["/log", "C:\\logs\\refused.log", "/quiet", "/quiet"], 1639, [], False),
            (["/verysilent", "/qn", "/log", "C:\\logs\\verysilent.log"], 1639, [], False),
            (["-LOG", log, "-QUIET"], 0, [], True),
        ]
        for arguments, code, boxes, installs in rows:
            with self.subTest(" ".join(arguments)):
                self.prepare()
                copies, _, output = self.watch(*arguments)
                self.assertEqual(copies[1]["exit"], code, output)
                self.assertEqual(copies[1]["boxes"], boxes)
                if installs:
                    self.assertEqual(in_manifest_order(self.session.server.requests, FILES), ALL_REQUESTS)
                    self.assertEqual(
                        "TForm" in copies[1]["visible"],
                        bool({"/passive", "/QB"} & set(arguments)),
                        "the window with /passive alone",
                    )
                else:
                    self.assertEqual(self.session.server.requests, [])
                    values = self.session.registry(PLATFORM.install_key, PLATFORM.uninstall_key)
                    self.assertEqual(values, {PLATFORM.install_key: None, PLATFORM.uninstall_key: None})
                    self.assertEqual([c for c in copies[1]["visible"] if c != "#32770"], [])
        lines = self.read_log(log)
        self.assertIn('"' + log + '"', lines[0], "the path arrived whole")
        self.assertEqual(lines[-1], "exit code 0")
        self.assertIn("/norestart: setup never restarts the machine", self.read_log("C:\\logs\\norestart.log"))
        for refused, argument in (("refused", "/quiet"), ("verysilent", "/verysilent")):
            self.assertEqual(
                self.read_log("C:\\logs\\%s.log" % refused)[1:],
                ['failed: unknown argument "%s": nothing done' % argument, "exit code 1639"],
            )
        self.assertFalse(self.prefix_path("C:\\logs\\help.log").exists(), "the help does nothing else")

    def test_two_copies(self):
        """A second copy started while the first runs touches nothing: no box,
        no window, exit code 1618, no log over an installed file; it brings
        the first one's window to the front, and the first installs once."""
        self.prepare()
        copies, in_front, output = self.watch(action="second")
        self.assertEqual(copies[2]["exit"], 1618, output)
        self.assertEqual(copies[2]["visible"], [], output)
        self.assertTrue(in_front, output)
        self.assertEqual(copies[1]["exit"], 0, output)
        self.assertEqual(copies[1]["boxes"], [])
        self.assertEqual(in_manifest_order(self.session.server.requests, FILES), ALL_REQUESTS)
        values = self.session.registry(PLATFORM.install_key, PLATFORM.uninstall_key)
        self.assertEqual(values[PLATFORM.install_key], {"Arc": 0, "Path": PLATFORM.folder, "Files": list(FILES)})
        self.assertEqual(values[PLATFORM.uninstall_key]["Arc"], 1)
        folder = self.prefix_path(PLATFORM.folder)
        self.assertEqual({p.name: p.read_bytes() for p in folder.iterdir()}, FILES)

        # The second copy, asked for a log at a file of the earlier
        # installation, writes none there: the first copy then fails, rolls
        # back, and the file is the earlier one still.
        self.prepare(missing={"velto.dat"})
        folder.mkdir(parents=True)
        (folder / "velto.dat").write_bytes(b"installed")
        copies, _, output = self.watch("/log", PLATFORM.folder + "\\velto.dat", action="second")
        self.assertEqual(copies[2]["exit"], 1618, output)
        self.assertEqual(copies[1]["exit"], 1603, output)
        self.assertEqual((folder / "velto.dat").read_bytes(), b"installed")


if __name__ == "__main__":
    unittest.main()
