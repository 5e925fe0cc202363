"""An update by the sealed setup.exe under Wine against the real loopback
server: every installed file that already is its seal line's is kept, without a
request, and only the others are fetched and swapped in; a kept file is held so
that nothing changes it during the run; a failure leaves the earlier
installation exactly as it was, the kept files untouched. The unsealed
setup.exe still asks for every file.

Each run is quiet with a log (/quiet /log), in one Wine prefix with one server
for the whole table; the exit code reads as its low 8 bits (1603 as 67).

Run by CTest from the win64 or win32 build; VELTO_BUILD names that build folder
and VELTO_PORT the loopback port that its SETUP_HOST points to.
"""

import os
import random
import re
import shutil
import time
import unittest

from common import (
    in_manifest_order,
    BUILD,
    FILE_HOLDER,
    FOREIGN_VALUE,
    PORT,
    RECORDED_SERIAL,
    RUN_WATCH,
    SEALED_SETUP,
    SERIAL,
    SETUP,
    earlier_entry,
    installed_entry,
    records_reg,
    seal,
)
from velto import harness, platforms
from velto.distribution import manifest

FOLDER = platforms.PLATFORM.folder
# A release of twenty files (BASE) and the next one (CHANGED), in which one of
# them, CHANGED_NAME, has other bytes and another length.
NAMES = ["part%02d.bin" % i for i in range(19)] + ["uninstall.exe"]
_generator = random.Random(30)
BASE = {name: _generator.randbytes(_generator.randrange(500, 40000)) for name in NAMES}
CHANGED_NAME = "part07.bin"
CHANGED = dict(BASE, **{CHANGED_NAME: _generator.randbytes(23456)})
INSTALL_KEY = {"Arc": 0, "Path": FOLDER, "Serial": RECORDED_SERIAL}
UNINSTALL = earlier_entry(FOLDER)
LOG = "C:\\update.log"
# The version that the seals of the served releases name.
VERSION = "2.4.1"
RELEASE = "%s (serial %d)" % (VERSION, SERIAL)


def flip_middle_byte(body):
    middle = len(body) // 2
    return body[:middle] + bytes([body[middle] ^ 0x40]) + body[middle + 1 :]


class UpdateTable(unittest.TestCase):
    def setUp(self):
        # A folder of each test's own: the tests of this file may run side by side.
        self.work = BUILD / "e2e-update" / self.id().rsplit(".", 1)[-1]
        self.dist = self.work / "dist"
        shutil.rmtree(self.work, ignore_errors=True)
        self.dist.mkdir(parents=True)
        self.session = harness.Session(SEALED_SETUP, self.dist, self.work, PORT)
        self.session.__enter__()
        self.folder = platforms.windows_to_prefix(self.session.prefix, FOLDER)
        self.drive = self.session.prefix / "drive_c"

    def tearDown(self):
        self.session.__exit__(None, None, None)

    def prepare(self, installed, served, statuses=None, slow=None):
        """Puts the earlier installation INSTALLED ({name: bytes}) and its
        records in place and has the server serve the release SERVED, sealed,
        with STATUSES and SLOW (velto.server) for its names."""
        self.session.set_registry(records_reg(INSTALL_KEY, UNINSTALL))
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir(parents=True)
        for name, body in installed.items():
            (self.folder / name).write_bytes(body)
        for path in self.dist.iterdir():
            path.unlink()
        for name, body in served.items():
            (self.dist / name).write_bytes(body)
        setup_ini = manifest((name, len(body)) for name, body in served.items())
        (self.dist / "setup.ini").write_bytes(setup_ini)
        (self.dist / "setup.seal").write_bytes(seal(setup_ini, list(served.items()), version=VERSION))
        self.session.server.statuses = dict(statuses or {})
        self.session.server.slow = dict(slow or {})

    def run_setup(self, *holder, setup=None, background=False):
        """Runs setup.exe /quiet /log (through FileHolder with HOLDER, its
        options and path, when given); gives the finished run, or the running
        one when BACKGROUND."""
        self.session.server.requests.clear()
        log = platforms.windows_to_prefix(self.session.prefix, LOG)
        log.unlink(missing_ok=True)
        program = harness.windows_path(setup or self.session.setup)
        command = [str(FILE_HOLDER), *holder, program] if holder else [program]
        return self.session.wine(*command, "/quiet", "/log", LOG, background=background, timeout=120)

    def run_watched(self):
        """Runs setup.exe /log with its window under RunWatch; gives
        (exit code, (bar position, bar maximum) as the window last showed it)."""
        self.session.server.requests.clear()
        log = platforms.windows_to_prefix(self.session.prefix, LOG)
        log.unlink(missing_ok=True)
        done = self.session.wine(RUN_WATCH, "60", "none", self.session.program, "/log", LOG)
        self.assertEqual(done.returncode, 0, done.stdout)
        lines = done.stdout.splitlines()
        code = [int(line.split()[2]) for line in lines if line.startswith("exit 1 ")]
        bar = [tuple(map(int, line.split()[2:])) for line in lines if line.startswith("bar 1 ")]
        self.assertEqual((len(code), len(bar)), (1, 1), done.stdout)
        return code[0], bar[0]

    def log(self):
        text = platforms.windows_to_prefix(self.session.prefix, LOG).read_bytes().decode("utf-8")
        return [line.split(" ", 2)[2] for line in text.splitlines()]

    def stats(self):
        return {p.name: os.stat(p, follow_symlinks=False) for p in self.folder.iterdir()}

    def files(self):
        return {p.name: ("a link" if p.is_symlink() else p.read_bytes()) for p in self.folder.iterdir() if p.is_file()}

    def assert_requested(self, names):
        self.assertEqual(
            self.session.server.requests, ["/velto/setup/" + n for n in ["setup.ini", "setup.seal"] + names]
        )

    def assert_installed(self, done, served, fetched):
        """The run (DONE, or its exit code) succeeded: the folder holds SERVED,
        the records are those of the sealed release, only FETCHED were
        requested and every other file was kept, as the log says."""
        if isinstance(done, int):
            self.assertEqual(done, 0)
        else:
            self.assertEqual(done.returncode, 0, done.stdout)
        self.assert_requested(fetched)
        self.assertTrue(self.files() == served, "the folder is not the served release")
        values = self.session.registry(platforms.PLATFORM.install_key, platforms.PLATFORM.uninstall_key)
        self.assertEqual(values[platforms.PLATFORM.install_key], dict(INSTALL_KEY, Serial=SERIAL, Files=list(served)))
        self.assertEqual(
            values[platforms.PLATFORM.uninstall_key], installed_entry(FOLDER, served, VERSION, kept=FOREIGN_VALUE)
        )
        log = self.log()
        kept = [n for n in served if n not in fetched]
        self.assertEqual(
            [line for line in log if line.startswith("kept ")], ["kept " + n + " (matches the seal)" for n in kept]
        )
        # The release as the seal names it, and the closing line.
        seal_lines = [line for line in log if line.startswith("seal: ")]
        self.assertEqual(len(seal_lines), 2, log)
        self.assertRegex(seal_lines[0], r"^seal: version 2\.4\.1, serial 7, expires \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(seal_lines[1], "seal: verified")
        self.assertEqual(
            log[-2:], ["installed %s, %d files, %d kept" % (RELEASE, len(served), len(kept)), "exit code 0"], log
        )

    def assert_kept_untouched(self, before, names):
        after = self.stats()
        for name in names:
            was, now = before[name], after[name]
            self.assertEqual(
                (now.st_ino, now.st_mode, now.st_size, now.st_mtime_ns, now.st_ctime_ns),
                (was.st_ino, was.st_mode, was.st_size, was.st_mtime_ns, was.st_ctime_ns),
                name,
            )

    def assert_as_before(self, done, installed):
        """The run failed and left the earlier installation INSTALLED and its
        records as they were."""
        self.assertEqual(done.returncode, harness.exit_status(1603), done.stdout)
        self.assertEqual(self.log()[-2:], ["not installed %s: rolled back" % RELEASE, "exit code 1603"])
        self.assertTrue(self.files() == installed, "the earlier installation changed")
        values = self.session.registry(platforms.PLATFORM.install_key, platforms.PLATFORM.uninstall_key)
        self.assertEqual(values[platforms.PLATFORM.install_key], INSTALL_KEY)
        self.assertEqual(values[platforms.PLATFORM.uninstall_key], UNINSTALL)

    def test_update_table(self):
        # Each case: the earlier installation, the release served and the
        # files that the run must request; every other file is kept.
        modified = dict(BASE, **{"part05.bin": flip_middle_byte(BASE["part05.bin"])})
        deleted = {name: body for name, body in BASE.items() if name != "part11.bin"}
        table = {
            "one_of_twenty_changed": (BASE, CHANGED, [CHANGED_NAME]),
            "modified_on_the_machine": (modified, BASE, ["part05.bin"]),
            "deleted_on_the_machine": (deleted, BASE, ["part11.bin"]),
            "nothing_changed": (BASE, BASE, []),
        }
        # With the window: the bar, whose maximum is the release's size,
        # counts the kept files as they are hashed and ends full.
        for name, (installed, served, fetched) in table.items():
            with self.subTest(name):
                self.prepare(installed, served)
                before = self.stats()
                code, bar = self.run_watched()
                self.assert_installed(code, served, fetched)
                self.assert_kept_untouched(before, [n for n in served if n not in fetched])
                size = sum(len(body) for body in served.values())
                self.assertEqual(bar, (size, size))

        with self.subTest("read_only_kept_file"):
            self.prepare(BASE, CHANGED)
            os.chmod(self.folder / "part03.bin", 0o444)
            before = self.stats()
            done = self.run_setup()
            self.assert_installed(done, CHANGED, [CHANGED_NAME])
            self.assert_kept_untouched(before, [n for n in NAMES if n != CHANGED_NAME])

        # A program that holds a kept file for reading and shares it with
        # readers, as a running program's image is held, lets it be kept.
        with self.subTest("kept_file_held_open_for_reading"):
            self.prepare(BASE, CHANGED)
            before = self.stats()
            done = self.run_setup("/share-read", FOLDER + "\\part02.bin")
            self.assert_installed(done, CHANGED, [CHANGED_NAME])
            self.assert_kept_untouched(before, [n for n in NAMES if n != CHANGED_NAME])

        # Held without sharing, it cannot be read: it counts as different, is
        # fetched, and cannot be moved aside, so the run fails whole: the
        # changed file, moved in before it, is taken back and the earlier one
        # put back. The log names every step by the entry's name.
        with self.subTest("kept_file_held_open_without_sharing"):
            self.prepare(BASE, CHANGED)
            before = self.stats()
            done = self.run_setup(FOLDER + "\\part09.bin")
            self.assert_requested([CHANGED_NAME, "part09.bin"])
            self.assert_as_before(done, BASE)
            # The earlier part07.bin went aside and came back: its bytes stand.
            self.assert_kept_untouched(before, [n for n in NAMES if n != CHANGED_NAME])
            log = self.log()
            swap = [re.sub(r"\(system error \d+\)$", "(system error N)", line) for line in log]
            swap = swap[swap.index("Putting the files in place in " + FOLDER) :]
            self.assertEqual(
                swap,
                [
                    "Putting the files in place in " + FOLDER,
                    "Wrote the journal " + FOLDER + "\\~velto#journal",
                    "Set aside the earlier part07.bin [~velto#0.old]",
                    "Moved in part07.bin [~velto#0.new]",
                    "Cannot set aside the earlier part09.bin [~velto#1.old] (system error N)",
                    "Took back part07.bin [~velto#0.new]",
                    "Put back the earlier part07.bin [~velto#0.old]",
                    "The earlier files are back in " + FOLDER,
                    "failed: the files could not be put in place",
                    "rolling back",
                    "not installed %s: rolled back" % RELEASE,
                    "exit code 1603",
                ],
            )

        with self.subTest("failed_fetch_of_the_changed_file"):
            self.prepare(BASE, CHANGED, statuses={CHANGED_NAME: 500})
            before = self.stats()
            done = self.run_setup()
            # A 500 is tried again: four requests in all.
            self.assert_requested([CHANGED_NAME] * 4)
            self.assert_as_before(done, BASE)
            self.assert_kept_untouched(before, NAMES)

        # The changed file comes slowly; meanwhile another program tries to
        # append to a kept file, to replace it by a rename and to delete it:
        # the run holds it, and all three are refused. The file is to take a
        # minute, far longer than that program takes to start on a slow
        # machine, and once it has tried the rest comes at once (the server
        # reads the file's time before each piece).
        with self.subTest("kept_file_rewritten_during_the_run"):
            self.prepare(BASE, CHANGED, slow={CHANGED_NAME: 60})
            before = self.stats()
            running = self.run_setup(background=True)
            deadline = time.monotonic() + 60
            while "/velto/setup/" + CHANGED_NAME not in self.session.server.requests:
                self.assertLess(time.monotonic(), deadline, "the changed file was never requested")
                time.sleep(0.1)
            kept = FOLDER + "\\part04.bin"
            (self.drive / "other.bin").write_bytes(b"another user's bytes")
            (self.drive / "rewrite.bat").write_text(
                "\r\n".join(
                    [
                        "@echo off",
                        'echo another user\'s bytes>>"%s"' % kept,
                        'move /y C:\\other.bin "%s"' % kept,
                        'del /f "%s"' % kept,
                        'if exist "%s" echo still there' % kept,
                        "",
                    ]
                )
            )
            tried = self.session.wine("cmd", "/c", "C:\\rewrite.bat")
            self.session.server.slow[CHANGED_NAME] = 0
            self.assertIn("still there", tried.stdout)
            output, _ = running.communicate(timeout=120)
            harness.started(running, output)
            self.assertEqual(running.returncode, 0, output + tried.stdout)
            self.assert_requested([CHANGED_NAME])
            self.assertTrue(self.files() == CHANGED, "a kept file changed during the run: " + tried.stdout)
            self.assert_kept_untouched(before, [n for n in NAMES if n != CHANGED_NAME])
            (self.drive / "other.bin").unlink(missing_ok=True)
            (self.drive / "rewrite.bat").unlink()

        # A second name of the file (a hard link), or a link of the host's
        # file system that Wine follows to a file with the sealed bytes, does
        # not count as the installed file: it is fetched. Since Wine moves and
        # deletes a host link's target with the link, only the request and the
        # log are looked at for it.
        with self.subTest("hard_link_at_a_final_name"):
            self.prepare(BASE, BASE)
            (self.drive / "second-name.bin").unlink(missing_ok=True)
            os.link(self.folder / "part09.bin", self.drive / "second-name.bin")
            done = self.run_setup()
            self.assert_installed(done, BASE, ["part09.bin"])
            self.assertEqual((self.drive / "second-name.bin").read_bytes(), BASE["part09.bin"])
            (self.drive / "second-name.bin").unlink()

        with self.subTest("host_link_at_a_final_name"):
            self.prepare(BASE, BASE)
            target = self.drive / "outside.bin"
            target.write_bytes(BASE["part06.bin"])
            (self.folder / "part06.bin").unlink()
            os.symlink(target, self.folder / "part06.bin")
            done = self.run_setup()
            self.assert_requested(["part06.bin"])
            self.assertNotIn("kept part06.bin (matches the seal)", self.log())
            (self.folder / "part06.bin").unlink(missing_ok=True)
            target.unlink(missing_ok=True)

    def test_unsealed_build_requests_every_file(self):
        self.prepare(BASE, BASE)
        done = self.run_setup(setup=SETUP)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(
            in_manifest_order(self.session.server.requests, NAMES), ["/velto/setup/" + n for n in ["setup.ini"] + NAMES]
        )
        self.assertTrue(self.files() == BASE)
        self.assertFalse([line for line in self.log() if line.startswith("kept ")])


if __name__ == "__main__":
    unittest.main()
