"""A failed run of the real setup.exe leaves the machine as it found it; a
successful one puts the new files in place and registers them.

One table: what was there before the run, times where the run fails (or that
it does not). Each before-state is two tests, the failures before any file is
requested and those of the files with the success; the runs of a test go one
after another in one Wine prefix against one loopback server; before each run the registry
and the folders are set to the state, afterwards the registry values, the
uninstall entry and every file's bytes are compared with what must be there.

Run by CTest from the win64 build; VELTO_BUILD names that build folder and
VELTO_PORT the loopback port that its SETUP_HOST points to.
"""

import os
import re
import shutil
import unittest

from common import (
    in_manifest_order,
    BOX_PROBE,
    BUILD,
    ERROR_TEXT,
    FILE_HOLDER,
    FOREIGN_VALUE,
    NAMES,
    NEW,
    OLD,
    PINGER,
    PORT,
    SETUP,
    earlier_entry,
    installed_entry,
    records_reg,
)
from velto import harness, platforms
from velto.distribution import manifest

DEFAULT_FOLDER = platforms.PLATFORM.folder
CUSTOM_FOLDER = r"C:\Velto"
FOLDERS = (DEFAULT_FOLDER, CUSTOM_FOLDER)


class State:
    """The install key's values and the uninstall entry (None: no key), and the
    files of each folder that exists ({folder: {name: bytes}})."""

    def __init__(self, install_key, uninstall, folders):
        self.install_key = install_key
        self.uninstall = uninstall
        self.folders = folders

    def folder(self):
        """The install folder that a run in this state uses."""
        return (self.install_key or {}).get("Path", DEFAULT_FOLDER)


BEFORE = {
    "nothing": State(None, None, {}),
    "earlier_installation": State(
        {"Arc": 0, "Path": DEFAULT_FOLDER}, earlier_entry(DEFAULT_FOLDER), {DEFAULT_FOLDER: OLD}
    ),
    "preset_path": State({"Path": CUSTOM_FOLDER}, earlier_entry(CUSTOM_FOLDER), {CUSTOM_FOLDER: OLD}),
    "foreign_file": State(None, None, {DEFAULT_FOLDER: {"notes.txt": b"the user's own notes\r\n"}}),
}


FULL_MANIFEST = manifest((name, len(NEW[name])) for name in NAMES)
ALL_REQUESTS = ["setup.ini"] + NAMES

# Where the run fails: what the server does, the manifest it serves, the file
# that another program holds open during the run, and the requests that come.
FAILURES = {
    # A busy server is asked four times, a cut file as often (this server
    # ignores the ranges that the later tries ask for).
    "manifest_503": dict(statuses={"setup.ini": 503}, requests=["setup.ini"] * 4),
    "manifest_too_short": dict(manifest=manifest((name, len(NEW[name])) for name in NAMES[:2]), requests=["setup.ini"]),
    "third_of_five_404": dict(missing={NAMES[2]}),
    "file_cut_short": dict(cuts={"velto.dat": 20000}, requests=["setup.ini", NAMES[0]] + [NAMES[1]] * 4 + NAMES[2:]),
    "file_held_open": dict(hold="uninstall.exe"),
    "name_refused": dict(
        manifest=manifest(
            [(n, len(NEW[n])) for n in NAMES[:2]] + [("..\\readme.txt", 1)] + [(n, len(NEW[n])) for n in NAMES[3:]]
        ),
        requests=["setup.ini"] + NAMES[:2] + NAMES[3:],
    ),
}


class RollbackTable(unittest.TestCase):
    def setUp(self):
        self.work = BUILD / "e2e-rollback" / self.id().rsplit(".", 1)[-1]
        self.dist = self.work / "dist"
        shutil.rmtree(self.work, ignore_errors=True)
        self.dist.mkdir(parents=True)
        for name, body in NEW.items():
            (self.dist / name).write_bytes(body)
        self.session = harness.Session(SETUP, self.dist, self.work, PORT, BOX_PROBE)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)

    def prepare(self, state):
        self.session.set_registry(records_reg(state.install_key, state.uninstall))
        for folder in FOLDERS:
            shutil.rmtree(platforms.windows_to_prefix(self.session.prefix, folder), ignore_errors=True)
        for folder, files in state.folders.items():
            path = platforms.windows_to_prefix(self.session.prefix, folder)
            path.mkdir(parents=True)
            for name, body in files.items():
                (path / name).write_bytes(body)

    def observed(self):
        """The state after a run, in the form of State."""
        values = self.session.registry(platforms.PLATFORM.install_key, platforms.PLATFORM.uninstall_key)
        folders = {}
        for folder in FOLDERS:
            path = platforms.windows_to_prefix(self.session.prefix, folder)
            if path.is_dir():
                folders[folder] = {
                    p.name: ("a link" if p.is_symlink() else p.read_bytes() if p.is_file() else "not a file")
                    for p in path.iterdir()
                }
        return State(values[platforms.PLATFORM.install_key], values[platforms.PLATFORM.uninstall_key], folders)

    def run_case(self, before, failure):
        spoil = FAILURES.get(failure, {})
        before = State(before.install_key, before.uninstall, {k: dict(v) for k, v in before.folders.items()})
        holder = []
        if "hold" in spoil:
            # Another program's file at that name, when the earlier installation has none.
            before.folders.setdefault(before.folder(), {}).setdefault(spoil["hold"], b"another program's file")
            holder = [FILE_HOLDER, before.folder() + "\\" + spoil["hold"], self.session.program]
        self.prepare(before)
        self.session.server.statuses = spoil.get("statuses", {})
        self.session.server.missing = spoil.get("missing", set())
        self.session.server.cuts = spoil.get("cuts", {})
        (self.dist / "setup.ini").write_bytes(spoil.get("manifest", FULL_MANIFEST))

        run = self.session.run(*holder)
        after = self.observed()

        self.assertEqual(run.exit_code, 0 if failure == "success" else harness.exit_status(1603), run.output)
        self.assertEqual(
            in_manifest_order(run.requests), ["/velto/setup/" + name for name in spoil.get("requests", ALL_REQUESTS)]
        )
        if failure == "success":
            folder = before.folder()
            expected = State(
                # A success records the names it installed.
                dict({"Arc": 0, "Path": DEFAULT_FOLDER}, **(before.install_key or {}), Files=NAMES),
                # The values of the earlier entry that are no release's stay.
                installed_entry(folder, NEW, kept=FOREIGN_VALUE if before.uninstall else None),
                {k: dict(v) for k, v in before.folders.items()},
            )
            expected.folders.setdefault(folder, {}).update(NEW)
            self.assertIsNone(run.box)
        else:
            expected = before
            self.assertEqual(run.box, {"caption": b"Error", "text": ERROR_TEXT})
        # The install key itself stays when a failed first run made it; its values are what count.
        self.assertEqual(after.install_key or {}, expected.install_key or {})
        self.assertEqual(after.uninstall, expected.uninstall)
        self.assertEqual(after.folders.keys(), expected.folders.keys())
        for folder, files in expected.folders.items():
            self.assertEqual(sorted(after.folders[folder]), sorted(files), folder)
            for name, body in files.items():
                self.assertTrue(after.folders[folder][name] == body, folder + "\\" + name + " differs")
        self.assertFalse((self.session.prefix / "drive_c" / "Program Files" / "Common Files" / "readme.txt").exists())

    def swap_run(
        self, expected, statuses=None, slow=None, pinged=False, requests=None, stays=None, pauses=None, ping_with=()
    ):
        """Runs setup.exe after an earlier installation in the default folder
        and checks that the folder then holds EXPECTED exactly (OLD: the run
        failed, with the box, after asking for the manifest or, when REQUESTS
        says so, for the names in it; NEW: it succeeded), beside the names
        of STAYS ({name: what observed gives}), and that the records are the
        earlier installation's; with PINGED, Pinger starts it, given
        PING_WITH after the program. Gives the run's output."""
        self.session.server.statuses = statuses or {}
        self.session.server.missing = set()
        self.session.server.cuts = {}
        self.session.server.slow = slow or {}
        self.session.server.pauses = pauses or {}
        run = self.session.run(*([PINGER, self.session.program, *ping_with] if pinged else []))
        after = self.observed()
        if requests is None:
            requests = ["setup.ini"] if expected is OLD else ALL_REQUESTS
        installed = expected is NEW
        expected = dict(expected, **(stays or {}))
        self.assertEqual(run.exit_code, harness.exit_status(0 if installed else 1603), run.output)
        self.assertEqual(in_manifest_order(run.requests), ["/velto/setup/" + name for name in requests])
        self.assertEqual(run.box, None if installed else {"caption": b"Error", "text": ERROR_TEXT})
        # A success records the names of the manifest that it installed.
        listed = [name for name in dict.fromkeys(requests) if name not in ("setup.ini", "setup.seal")]
        installed_names = {"Files": listed} if installed else {}
        self.assertEqual(after.install_key, dict({"Arc": 0, "Path": DEFAULT_FOLDER}, **installed_names))
        # This build has no seal: the earlier release's version goes with it.
        self.assertEqual(
            after.uninstall,
            installed_entry(DEFAULT_FOLDER, NEW, kept=FOREIGN_VALUE) if installed else earlier_entry(DEFAULT_FOLDER),
        )
        self.assertEqual(sorted(after.folders[DEFAULT_FOLDER]), sorted(expected))
        for name, body in expected.items():
            self.assertTrue(after.folders[DEFAULT_FOLDER][name] == body, name + " differs")
        return run.output

    def test_swap(self):
        """What earlier runs left at the final and the temporary names, each
        case after an earlier installation in the default folder."""
        earlier = BEFORE["earlier_installation"]
        folder = platforms.windows_to_prefix(self.session.prefix, DEFAULT_FOLDER)
        (self.dist / "setup.ini").write_bytes(FULL_MANIFEST)

        with self.subTest("read_only_file_updated_twice"):
            self.prepare(earlier)
            os.chmod(folder / "velto.dat", 0o444)
            self.swap_run(NEW)
            os.chmod(folder / "velto.dat", 0o444)
            self.swap_run(NEW)

        # A run killed after its first move: velto.exe set aside and replaced,
        # the other new files still staged, the journal in place. The next
        # run puts the earlier velto.exe back, and then fails or installs.
        for failure, statuses, expected in (("manifest_503", {"setup.ini": 503}, OLD), ("success", {}, NEW)):
            with self.subTest("journal_of_a_run_killed_after_its_first_move", then=failure):
                self.prepare(earlier)
                (folder / "velto.exe").rename(folder / "~velto#0.old")
                (folder / "velto.exe").write_bytes(b"the killed run's velto.exe")
                for index, name in enumerate(NAMES[1:], 1):
                    (folder / ("~velto#%d.new" % index)).write_bytes(b"the killed run's " + name.encode())
                (folder / "~velto#journal").write_bytes("".join(name + "\n" for name in NAMES).encode())
                self.swap_run(expected, statuses, requests=["setup.ini"] * 4 if expected is OLD else None)

        # Wine makes no Windows symbolic link: CreateSymbolicLinkA and W report
        # success and make nothing, FSCTL_SET_REPARSE_POINT fails
        # (ERROR_NOT_SUPPORTED), mklink and mklink /d or /j make nothing. What
        # it has is a link of the host's file system, which it resolves to its
        # target for every call (the target's attributes; a deletion or a move
        # of the link deletes or moves the target): it cannot go without its
        # target. It does make hard links (CreateHardLinkA, mklink /h, as the
        # host's): one to a read-only file cannot go without clearing that
        # file's attribute. Either stops the run before it asks for anything,
        # with the box; the links, their targets (read-only files of another
        # user) and the earlier installation stay as they were, and nothing is
        # written beside the targets.
        with self.subTest("link_at_a_temporary_name"):
            self.prepare(earlier)
            drive = self.session.prefix / "drive_c"
            targets = {"~velto#1.new": drive / "outside.bin", "~velto#3.new": drive / "other.bin"}
            for name, target in targets.items():
                target.write_bytes(b"another user's " + target.name.encode())
                os.chmod(target, 0o444)
            os.symlink(targets["~velto#1.new"], folder / "~velto#1.new")
            os.link(targets["~velto#3.new"], folder / "~velto#3.new")
            around = sorted(p.name for p in drive.iterdir())
            before = {target: os.stat(target) for target in targets.values()}
            self.swap_run(
                OLD, requests=[], stays={"~velto#1.new": "a link", "~velto#3.new": b"another user's other.bin"}
            )
            self.assertEqual(os.readlink(folder / "~velto#1.new"), str(targets["~velto#1.new"]))
            for target, was in before.items():
                now = os.stat(target)
                self.assertEqual(target.read_bytes(), b"another user's " + target.name.encode())
                self.assertEqual(
                    (now.st_ino, now.st_mode, now.st_mtime_ns, now.st_ctime_ns),
                    (was.st_ino, was.st_mode, was.st_mtime_ns, was.st_ctime_ns),
                    target.name,
                )
            self.assertEqual(sorted(p.name for p in drive.iterdir()), around)
            for name, target in targets.items():
                (folder / name).unlink()
                target.unlink()

        # The install folder itself a link (of the host's file system, the
        # only kind that Wine makes) to a folder elsewhere: the run stops
        # before it asks for anything, and the folder behind the link keeps
        # the earlier installation.
        with self.subTest("install_folder_is_a_link"):
            self.prepare(earlier)
            elsewhere = self.session.prefix / "drive_c" / "elsewhere"
            shutil.rmtree(elsewhere, ignore_errors=True)
            folder.rename(elsewhere)
            folder.symlink_to(elsewhere, target_is_directory=True)
            self.swap_run(OLD, requests=[])
            self.assertTrue(folder.is_symlink())
            self.assertEqual(sorted(p.name for p in elsewhere.iterdir()), sorted(OLD))
            folder.unlink()
            shutil.rmtree(elsewhere)

        with self.subTest("upper_case_leftovers"):
            self.prepare(earlier)
            for name in ("~VELTO#0.NEW", "~Velto#3.OLD", "~velto#2.NEW"):
                (folder / name).write_bytes(b"left over")
            os.chmod(folder / "~Velto#3.OLD", 0o444)
            self.swap_run(NEW)

        # velto.dat comes over five seconds; every ping of the window sent
        # while the files come is answered within a second all the same.
        with self.subTest("window_answers_while_a_file_comes_slowly"):
            self.prepare(earlier)
            output = self.swap_run(NEW, slow={"velto.dat": 5}, pinged=True)
            timings = {
                path.rsplit("/", 1)[-1]: (received, sent) for path, received, sent in self.session.server.timings
            }
            # The files come side by side: from the first request to the last answer.
            start = min(timings[name][0] for name in NAMES)
            end = max(timings[name][1] for name in NAMES)
            pings = [
                (answer, float(time)) for answer, time in re.findall(r"^(answered|unanswered) ([0-9.]+)$", output, re.M)
            ]
            during = [answer for answer, time in pings if start <= time <= end]
            self.assertGreaterEqual(len(during), 12, output)
            self.assertNotIn("unanswered", during, output)

        # velto.dat stops for ten seconds halfway; the window answers every
        # ping sent meanwhile within a second, the run waits the stall out
        # and installs.
        with self.subTest("window_answers_throughout_a_stall"):
            self.prepare(earlier)
            output = self.swap_run(NEW, pauses={"velto.dat": 10}, pinged=True)
            # The session's timings hold every run's: the last velto.dat is this run's.
            received, sent = [(r, s) for path, r, s in self.session.server.timings if path.endswith("/velto.dat")][-1]
            self.assertGreaterEqual(sent - received, 10, "the stall")
            pings = [
                (answer, float(time)) for answer, time in re.findall(r"^(answered|unanswered) ([0-9.]+)$", output, re.M)
            ]
            during = [answer for answer, time in pings if received <= time <= sent]
            self.assertGreaterEqual(len(during), 30, output)
            self.assertNotIn("unanswered", during, output)

        with self.subTest("session_ends_during_a_download"):
            self.session_end()

    def test_hostile(self):
        """A sub-folder of the install folder that is a link to a folder
        elsewhere, and the start message posted or sent by another program,
        each after an earlier installation in the default folder."""
        earlier = BEFORE["earlier_installation"]
        folder = platforms.windows_to_prefix(self.session.prefix, DEFAULT_FOLDER)
        outside = self.session.prefix / "drive_c" / "outside"
        (self.dist / "sub").mkdir()
        (self.dist / "sub" / "a.dat").write_bytes(b"the new a.dat")
        (self.dist / "setup.ini").write_bytes(
            manifest([(name, len(NEW[name])) for name in NAMES] + [("sub/a.dat", len(b"the new a.dat"))])
        )
        # A plain sub-folder takes its file; one that links elsewhere (a link
        # of the host's file system, which Wine shows as one) stops the swap,
        # which rolls back: the folder behind the link keeps its file, and
        # nothing is written beside it.
        with self.subTest("plain_sub_folder"):
            self.prepare(earlier)
            (folder / "sub").mkdir()
            self.swap_run(NEW, requests=ALL_REQUESTS + ["sub/a.dat"], stays={"sub": "not a file"})
            self.assertEqual((folder / "sub" / "a.dat").read_bytes(), b"the new a.dat")
        with self.subTest("linked_sub_folder"):
            self.prepare(earlier)
            shutil.rmtree(outside, ignore_errors=True)
            outside.mkdir()
            (outside / "a.dat").write_bytes(b"another program's a.dat")
            os.symlink(outside, folder / "sub", target_is_directory=True)
            self.swap_run(OLD, requests=ALL_REQUESTS + ["sub/a.dat"], stays={"sub": "a link"})
            self.assertEqual(sorted(p.name for p in outside.iterdir()), ["a.dat"])
            self.assertEqual((outside / "a.dat").read_bytes(), b"another program's a.dat")
            (folder / "sub").unlink()
        (self.dist / "setup.ini").write_bytes(FULL_MANIFEST)

        # Another program posts the start message six times as soon as the
        # window answers, or sends it while velto.dat comes: the sequence
        # runs once, every file asked for once.
        with self.subTest("start_message_posted_six_times"):
            self.prepare(earlier)
            self.swap_run(NEW, pinged=True, ping_with=["post", "1"])
        with self.subTest("start_message_sent_during_a_download"):
            self.prepare(earlier)
            output = self.swap_run(NEW, slow={"velto.dat": 6}, pinged=True, ping_with=["send", "16"])
            received, sent = [(r, s) for path, r, s in self.session.server.timings if path.endswith("/velto.dat")][-1]
            # Sent to each of the program's top-level windows; each answered
            # while the file came, not once a nested run had ended.
            answers = [float(time) for time in re.findall(r"^sent ([0-9.]+)$", output, re.M)]
            self.assertTrue(answers, output)
            for answered in answers:
                self.assertLess(received, answered, output)
                self.assertLess(answered, sent, output)

    def session_end(self):
        """A log-off while velto.dat comes slowly: the run undoes what it did and
        ends; the next run installs."""
        self.prepare(BEFORE["earlier_installation"])
        self.session.server.slow = {"velto.dat": 6}
        run = self.session.run(PINGER, self.session.program, "16")
        after = self.observed()
        # The other files come beside the slow one and are there when the session ends.
        self.assertEqual(in_manifest_order(run.requests), ["/velto/setup/" + name for name in ["setup.ini"] + NAMES])
        self.assertIsNone(run.box)
        self.assertEqual(after.install_key, {"Arc": 0, "Path": DEFAULT_FOLDER})
        self.assertEqual(after.uninstall, earlier_entry(DEFAULT_FOLDER))
        files = after.folders[DEFAULT_FOLDER]
        # The file being written when the session ended is still open then;
        # it is the one temporary file that stays, for the next run to remove.
        self.assertLessEqual(set(files) - set(OLD), {"~velto#1.new"})
        for name, body in OLD.items():
            self.assertTrue(files[name] == body, name + " differs")
        self.swap_run(NEW)

    def run_row(self, before, failures):
        for failure in failures:
            with self.subTest(failure):
                self.run_case(BEFORE[before], failure)


# test_<before>_manifest and test_<before>_files for every before-state.
GROUPS = {
    "manifest": ["manifest_503", "manifest_too_short", "name_refused"],
    "files": ["third_of_five_404", "file_cut_short", "file_held_open", "success"],
}
for _before in BEFORE:
    for _group, _failures in GROUPS.items():
        setattr(
            RollbackTable, "test_%s_%s" % (_before, _group), lambda self, b=_before, f=_failures: self.run_row(b, f)
        )


if __name__ == "__main__":
    unittest.main()
