"""The real uninstall.exe under Wine after real installations by setup.exe
from a loopback server: what it removes and what it leaves, its exit codes,
links at recorded names, files in use, its boxes and its log.

The runs of a test share one Wine prefix and one server; each case installs
afresh after the machine is reset. uninstall.exe runs from the install
folder, as the uninstall entry names it.

Run by CTest from a Windows build; VELTO_BUILD names that build folder and
VELTO_PORT the loopback port that its SETUP_HOST points to.
"""

import os
import shutil
import time
import unittest

from common import BOX_ANSWERS, BUILD, FILE_HOLDER, HIDDEN_STATION, PORT, SETUP, UNINSTALL
from velto import harness, platforms, registry
from velto.distribution import make_distribution

PLATFORM = platforms.PLATFORM
FOLDER = PLATFORM.folder
TESSMAR_KEY = PLATFORM.install_key.rsplit("\\", 1)[0]
SESSION_MANAGER = r"System\CurrentControlSet\Control\Session Manager"
FILES = {"velto.exe": 40000, "velto.dat": 70000, "readme.txt": b"Velto\r\n" * 20, "velto.ini": b"[velto]\r\n"}
# The exit codes as tools/wine-run gives them (harness.exit_status).
CODES = {
    name: harness.exit_status(code)
    for name, code in dict(
        removed=0, restart=3010, refused=1602, failed=1603, nothing=1605, another=1618, command_line=1639
    ).items()
}
QUESTION = "VELTO를 제거하시겠습니까?".encode("cp949")
REMOVED = "VELTO를 제거했습니다.".encode("cp949")


def box_texts(output):
    """The texts of the boxes that BoxAnswers printed in OUTPUT, as bytes."""
    return [bytes.fromhex(line[5:]) for line in output.splitlines() if line.startswith("text:")]


class UninstallTable(unittest.TestCase):
    def setUp(self):
        self.work = BUILD / "e2e-uninstall" / self.id().rsplit(".", 1)[-1]
        shutil.rmtree(self.work, ignore_errors=True)
        self.dist = self.work / "dist"
        make_distribution(self.dist, dict(FILES, **{"uninstall.exe": UNINSTALL.read_bytes()}))
        self.session = harness.Session(SETUP, self.dist, self.work, PORT)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.folder = self.session.prefix / PLATFORM.prefix_folder
        self.uninstaller = FOLDER + "\\uninstall.exe"

    def path(self, windows_path):
        return platforms.windows_to_prefix(self.session.prefix, windows_path)

    def install(self, files=None):
        """Resets the machine to no installation and installs FILES (the
        distribution's when None) with setup.exe /quiet."""
        if files is not None:
            shutil.rmtree(self.dist)
            make_distribution(self.dist, dict(files, **{"uninstall.exe": UNINSTALL.read_bytes()}))
        self.session.set_registry(registry.reg_text([TESSMAR_KEY, PLATFORM.uninstall_key]))
        shutil.rmtree(self.folder, ignore_errors=True)
        self.assertEqual(self.session.run(SETUP, "/quiet", "/log", "C:\\setup.log").exit_code, 0, self.setup_log())

    def setup_log(self):
        """The last log of setup.exe, for a failure's message."""
        log = self.path("C:\\setup.log")
        return log.read_text(encoding="utf-8", errors="replace") if log.exists() else "(no log)"

    def uninstall(self, *arguments, program=None):
        """Runs the installed uninstall.exe VELTO with ARGUMENTS (through
        PROGRAM, a list that starts it, when given); gives its exit status
        once its copy has removed the folder's uninstall.exe, or after 10 s."""
        done = self.session.wine(*(program or []), self.uninstaller, "VELTO", *arguments, timeout=90)
        for _ in range(100):
            if not (self.folder / "uninstall.exe").exists():
                break
            time.sleep(0.1)
        return done.returncode

    def left(self):
        """What the machine holds of the product: the install key, the
        Software\\Tessmar key, the uninstall entry and the folder's files."""
        values = self.session.registry(PLATFORM.install_key, TESSMAR_KEY, PLATFORM.uninstall_key)
        files = sorted(p.name for p in self.folder.iterdir()) if self.folder.exists() else None
        return values[PLATFORM.install_key], values[TESSMAR_KEY], values[PLATFORM.uninstall_key], files

    def pending_deletions(self):
        """The paths that the system is to delete at its restart."""
        values = self.session.registry(SESSION_MANAGER)[SESSION_MANAGER] or {}
        names = values.get("PendingFileRenameOperations", [])
        # Pairs of a path (\??\C:\...) and an empty target for a deletion.
        return [name[4:] if name.startswith("\\??\\") else name for name in names]

    def read_log(self, windows_path):
        """The lines of a log, their time stamps taken off."""
        text = self.path(windows_path).read_bytes().decode("utf-8")
        return [line.split(" ", 2)[2] for line in text.splitlines()]

    def test_removal(self):
        with self.subTest("install, then uninstall /quiet"):
            self.install()
            self.assertEqual(
                self.session.registry(PLATFORM.install_key)[PLATFORM.install_key]["Files"], [*FILES, "uninstall.exe"]
            )
            self.assertEqual(self.uninstall("/quiet"), CODES["removed"])
            self.assertEqual(self.left(), (None, None, None, None))
            # The copy that did the work goes at the restart, with its folder.
            copies = [p for p in self.pending_deletions() if p.lower().endswith("\\uninstall.exe")]
            self.assertEqual(len(copies), 1, self.pending_deletions())
            self.assertIn(copies[0].rsplit("\\", 1)[0], self.pending_deletions())

        with self.subTest("a second uninstall finds nothing"):
            self.assertEqual(self.session.wine(UNINSTALL, "VELTO", "/quiet").returncode, CODES["nothing"])

    def test_links_and_files_in_use(self):
        with self.subTest("a recorded name is a link to a folder outside"):
            self.install()
            outside = self.path("C:\\outside")
            outside.mkdir()
            (outside / "keep.txt").write_bytes(b"another program's file")
            (self.folder / "velto.dat").unlink()
            os.symlink(outside, self.folder / "velto.dat")
            code = self.uninstall("/quiet")
            self.assertEqual((outside / "keep.txt").read_bytes(), b"another program's file")
            install_key, _, entry, files = self.left()
            self.assertEqual(code, CODES["removed"])
            self.assertEqual((install_key, entry, files), (None, None, ["velto.dat"]))
            (self.folder / "velto.dat").unlink()

        with self.subTest("a file in use is deleted at the restart"):
            self.install()
            held = FOLDER + "\\velto.exe"
            code = self.uninstall("/quiet", program=[FILE_HOLDER, held])
            self.assertEqual(code, CODES["restart"])
            self.assertIn(held, self.pending_deletions())
            install_key, _, entry, files = self.left()
            self.assertEqual((install_key, entry, files), (None, None, ["velto.exe"]))

    def test_more(self):
        with self.subTest("foreign files keep the folder"):
            self.install()
            (self.folder / "notes.txt").write_bytes(b"the user's notes")
            self.assertEqual(self.uninstall("/passive"), CODES["removed"])
            self.assertEqual(self.left(), (None, None, None, ["notes.txt"]))

        with self.subTest("an update that dropped a file still has it removed"):
            self.install(dict(FILES, **{"old.dat": b"the earlier release's"}))
            self.session.set_registry(registry.reg_text(values={PLATFORM.install_key: {"Arc": 0}}))
            shutil.rmtree(self.dist)
            make_distribution(self.dist, dict(FILES, **{"uninstall.exe": UNINSTALL.read_bytes()}))
            self.assertEqual(self.session.run(SETUP, "/quiet").exit_code, 0)
            self.assertIn("old.dat", self.session.registry(PLATFORM.install_key)[PLATFORM.install_key]["Files"])
            self.assertEqual(self.uninstall("/quiet"), CODES["removed"])
            self.assertEqual(self.left(), (None, None, None, None))

        with self.subTest("uninstall, then install again"):
            self.install()
            self.assertEqual(self.uninstall("/quiet"), CODES["removed"])
            self.assertEqual(self.session.run(SETUP, "/quiet").exit_code, 0)
            installed = self.session.installation()
            self.assertEqual(sorted(installed.files), sorted([*FILES, "uninstall.exe"]))
            self.assertIsNotNone(installed.uninstall_entry)

        with self.subTest("an installation without a record of its files"):
            self.install()
            self.session.set_registry(registry.reg_text(values={PLATFORM.install_key: {"Files": None}}))
            self.assertEqual(self.uninstall("/quiet", "/log", "C:\\old.log"), CODES["removed"])
            install_key, _, entry, files = self.left()
            self.assertEqual((install_key, entry, files), (None, None, sorted(FILES)))
            self.assertIn(
                "no record of the installed files and no setup.ini: only the records and the entry go",
                self.read_log("C:\\old.log"),
            )

        with self.subTest("the log of a removal"):
            self.install()
            self.assertEqual(self.uninstall("/quiet", "/log", "C:\\removal.log"), CODES["removed"])
            lines = self.read_log("C:\\removal.log")
            expected = [
                "install folder " + FOLDER,
                *("removed %s\\%s" % (FOLDER, name) for name in FILES),
                "removed record Arc",
                "removed record Path",
                "removed record Files",
                "removed the key HKLM\\" + PLATFORM.install_key,
                "removed the uninstall entry",
                "exit code 0",
                "removed %s\\uninstall.exe" % FOLDER,
                "removed the install folder " + FOLDER,
            ]
            self.assertEqual([line for line in lines if line in expected], expected, lines)

        for name, arguments, unknown in [
            ("an unknown switch", ["VELTO", "/S", "/quiet"], "/S"),
            ("no product name", ["/qn"], "/qn"),
            ("another product", ["OTHER", "/q"], "OTHER"),
        ]:
            with self.subTest("a wrong command line: " + name):
                log = "C:\\%s.log" % name.replace(" ", "-")
                done = self.session.wine(UNINSTALL, *arguments, "/log", log)
                self.assertEqual(done.returncode, CODES["command_line"])
                self.assertIn('failed: unknown argument "%s": nothing done' % unknown, self.read_log(log))

        with self.subTest("the question, answered No, while setup.exe is refused"):
            self.install()
            running = self.session.wine(self.uninstaller, "VELTO", background=True)
            answers = self.session.wine(BOX_ANSWERS, 30, "VELTO", "wait", background=True)
            answers.communicate(timeout=60)
            self.assertEqual(self.session.run(SETUP, "/quiet").exit_code, CODES["another"])
            answered = self.session.wine(BOX_ANSWERS, 10, "VELTO", "no")
            running.communicate(timeout=60)
            self.assertEqual(running.returncode, CODES["refused"])
            self.assertEqual(box_texts(answered.stdout), [QUESTION])
            install_key, _, entry, files = self.left()
            self.assertEqual(sorted(files), sorted([*FILES, "uninstall.exe"]))
            self.assertIsNotNone(entry)

        with self.subTest("the question, answered Yes, and the closing box"):
            running = self.session.wine(self.uninstaller, "VELTO", background=True)
            answered = self.session.wine(BOX_ANSWERS, 30, "VELTO", "yes", "ok")
            running.communicate(timeout=60)
            self.assertEqual(running.returncode, CODES["removed"])
            self.assertEqual(box_texts(answered.stdout), [QUESTION, REMOVED])
            time.sleep(3)
            self.assertEqual(self.left(), (None, None, None, None))

    def test_no_visible_window_station(self):
        """Started in a window station that no screen shows (as a service or
        the system account is), setup.exe and uninstall.exe show nothing and
        wait for nobody, whatever their command line asks, and say so in the
        log."""
        hidden = "not on a visible window station: run as /quiet"
        for name, program, arguments, code, line in [
            ("setup.exe, windowed", harness.windows_path(SETUP), [], 0, None),
            ("setup.exe, a wrong switch", harness.windows_path(SETUP), ["/S"], 1639, "/S"),
            ("uninstall.exe, windowed", self.uninstaller, ["VELTO"], 0, None),
            ("uninstall.exe, a wrong switch", harness.windows_path(UNINSTALL), ["VELTO", "/x"], 1639, "/x"),
        ]:
            with self.subTest(name):
                if program == self.uninstaller:
                    self.install()
                log = "C:\\hidden %s.log" % name.replace(",", "")
                done = self.session.wine(HIDDEN_STATION, 60, program, *arguments, "/log", log, timeout=90)
                self.assertEqual(done.stdout.splitlines()[:2], ["visible 0", "exit %d" % code], done.stdout)
                lines = self.read_log(log)
                self.assertIn(hidden, lines)
                if line:
                    self.assertIn('failed: unknown argument "%s": nothing done' % line, lines)
                if program == self.uninstaller:
                    time.sleep(3)
                    self.assertEqual(self.left(), (None, None, None, None))
                elif code == 0:
                    self.assertIsNotNone(self.session.installation().uninstall_entry)


if __name__ == "__main__":
    unittest.main()
