"""The sealed setup.exe under Wine against the real loopback server: a seal that
is good installs and records its serial; every fault of the seal or of a file
fails the run and leaves the earlier installation exactly as it was; the
unsealed setup.exe asks for no seal.

The seals are made with OpenSSL (common.seal) from the test key pair that the
build made (sealed/seal-test.key; sealed/seal-other.key for a foreign
signature), and spoiled here. Each
test is one Wine prefix and one server for all of its runs. The seal's own
faults run quietly (/quiet, through RunWatch): the exit code 1603 and the
log's reason stand for the box, which the faults of the files still show.

Run by CTest from the win64 or win32 build; VELTO_BUILD names that build folder
and VELTO_PORT the loopback port that its SETUP_HOST points to. The seal that
velto-dist writes is the one of the host build, which seals with OpenSSL
(VELTO_HOST_DIST, default build/host/publish/velto-dist).
"""

import re
import shutil
import subprocess
import unittest

from common import (
    in_manifest_order,
    BOX_PROBE,
    BUILD,
    ERROR_TEXT,
    FOREIGN_VALUE,
    HOST_DIST,
    MANIFEST,
    NAMES,
    NEW,
    OLD,
    PORT,
    RECORDED_SERIAL,
    RUN_WATCH,
    SEAL_KEYS,
    SEALED_NEXT_SETUP,
    SEALED_SETUP,
    SERIAL,
    SETUP,
    earlier_entry,
    installed_entry,
    key_name,
    records_reg,
    seal,
    utc,
)
from velto import harness, platforms

FOLDER = platforms.PLATFORM.folder
WINGET_MANIFEST = harness.ROOT / "docs" / "winget" / "Tessmar.Velto.yaml"


def flip_last_byte(body):
    return body[:-1] + bytes([body[-1] ^ 1])


# What the server serves for each case: the seal (None: no setup.seal), the
# files and setup.ini when they differ from NEW and MANIFEST, a status for the
# seal, the names served without a length; for the seal's own faults the
# reason that the log gives ("seal: refused: REASON") and whether the seal is
# the key's (signed), whose version, serial and expiry the log tells before
# it. Every case but "good" fails; the seal's own faults before any file is
# asked.
UNREADABLE = "setup.seal unreadable or not signed by the key"
NOT_ARRIVED = "setup.seal did not arrive"
FILE_LINES = "the file lines are not the manifest's entries"
SEAL_FAULTS = {
    "setup_ini_changed_after_sealing": dict(
        setup_ini=MANIFEST.replace(b"\r\n1200\r\n", b"\r\n1201\r\n"),
        refused="setup.ini is not the sealed manifest",
        signed=True,
    ),
    "signed_by_another_key": dict(seal=lambda: seal(key=SEAL_KEYS / "seal-other.key"), refused=UNREADABLE),
    "signature_missing": dict(seal=lambda: seal(spoil_signature=lambda s: None), refused=UNREADABLE),
    "signature_garbled": dict(
        seal=lambda: seal(spoil_signature=lambda s: s[:100] + (b"0" if s[100:101] != b"0" else b"1") + s[101:]),
        refused=UNREADABLE,
    ),
    "signature_truncated": dict(seal=lambda: seal(spoil_signature=lambda s: s[:-2]), refused=UNREADABLE),
    "expired": dict(seal=lambda: seal(expires=utc(-1), version="2.4.1"), refused="the seal has expired", signed=True),
    "serial_below_recorded": dict(
        seal=lambda: seal(serial=RECORDED_SERIAL - 1, version="2.4.0"),
        refused="serial %d is below the installed %d" % (RECORDED_SERIAL - 1, RECORDED_SERIAL),
        signed=True,
    ),
    "seal_404": dict(seal_status=404, refused=NOT_ARRIVED),
    "unsealed_server": dict(seal=None, refused=NOT_ARRIVED),
    "seal_over_1_MiB": dict(seal=lambda: seal() + b" " * (1 << 20), refused=NOT_ARRIVED),
    "version_malformed": dict(seal=lambda: seal(version="2.4.x"), refused=UNREADABLE),
    "file_line_missing": dict(seal=lambda: seal(spoil_lines=lambda lines: lines[:-1]), refused=FILE_LINES, signed=True),
    "file_line_extra": dict(
        seal=lambda: seal(spoil_lines=lambda lines: lines + [lines[0]]), refused=FILE_LINES, signed=True
    ),
    "file_lines_out_of_order": dict(
        seal=lambda: seal(spoil_lines=lambda lines: [lines[1], lines[0]] + lines[2:]), refused=FILE_LINES, signed=True
    ),
}
FILE_FAULTS = {
    # A seal without a version removes the earlier release's; one with a
    # version writes it.
    "good": dict(),
    "good_with_version": dict(seal=lambda: seal(version="2.4.1"), version="2.4.1"),
    "last_file_one_byte_flipped": dict(files={"uninstall.exe": flip_last_byte(NEW["uninstall.exe"])}),
    # Sent without a length, a body that stops early arrives as a whole one.
    "file_one_byte_short": dict(files={"velto.dat": NEW["velto.dat"][:-1]}, no_length={"velto.dat"}),
}

# The keys of a move to a new seal key: the builds hold the current key
# (seal-test) and the one with a next key seal-next too; seal-other is a
# third key that neither holds. Each case: the build, the key that signs, the
# key that the key line names (None: no key line) and the reason of the
# refusal (None: it installs).
NAMES_NO_KEY = "setup.seal names no key of this setup.exe"
KEY_ROTATION = {
    "current_key_named": (SEALED_NEXT_SETUP, "seal-test", "seal-test", None),
    "next_key_named": (SEALED_NEXT_SETUP, "seal-next", "seal-next", None),
    "no_key_line_current_key": (SEALED_NEXT_SETUP, "seal-test", None, None),
    "no_key_line_next_key": (SEALED_NEXT_SETUP, "seal-next", None, UNREADABLE),
    "third_key_named": (SEALED_NEXT_SETUP, "seal-other", "seal-other", NAMES_NO_KEY),
    "next_key_named_current_key_signed": (SEALED_NEXT_SETUP, "seal-test", "seal-next", UNREADABLE),
    "current_key_named_next_key_signed": (SEALED_NEXT_SETUP, "seal-next", "seal-test", UNREADABLE),
    "without_next_key_current_key_named": (SEALED_SETUP, "seal-test", "seal-test", None),
    "without_next_key_next_key_named": (SEALED_SETUP, "seal-next", "seal-next", NAMES_NO_KEY),
}


def described(path):
    """The log's line of what the seal at PATH names: its version, serial and expiry."""
    lines = dict(line.split(" ", 1) for line in path.read_bytes().decode("ascii").split("\r\n")[1:4])
    release = "version " + lines["version"] if "version" in lines else "no version"
    return "seal: %s, serial %s, expires %s" % (release, lines["serial"], lines["expires"])


INSTALL_KEY = {"Arc": 0, "Path": FOLDER, "Serial": RECORDED_SERIAL}
UNINSTALL = earlier_entry(FOLDER)


class SealTable(unittest.TestCase):
    def start(self, setup):
        self.work = BUILD / "e2e-seal" / self.id().rsplit(".", 1)[-1]
        self.dist = self.work / "dist"
        shutil.rmtree(self.work, ignore_errors=True)
        self.dist.mkdir(parents=True)
        self.session = harness.Session(setup, self.dist, self.work, PORT, BOX_PROBE)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)

    def serve(self, case):
        """Puts the earlier installation in place and has the server serve CASE;
        gives the install folder."""
        self.session.set_registry(records_reg(INSTALL_KEY, UNINSTALL))
        folder = platforms.windows_to_prefix(self.session.prefix, FOLDER)
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, body in OLD.items():
            (folder / name).write_bytes(body)
        for path in self.dist.iterdir():
            path.unlink()
        for name in NAMES:
            (self.dist / name).write_bytes(case.get("files", {}).get(name, NEW[name]))
        (self.dist / "setup.ini").write_bytes(case.get("setup_ini", MANIFEST))
        made = case.get("seal", seal)
        if made is not None:
            (self.dist / "setup.seal").write_bytes(made())
        self.session.server.statuses = {"setup.seal": case["seal_status"]} if "seal_status" in case else {}
        self.session.server.no_length = case.get("no_length", set())
        return folder

    def installation(self, folder):
        """What the machine holds after a run: (install key, uninstall entry, files)."""
        values = self.session.registry(platforms.PLATFORM.install_key, platforms.PLATFORM.uninstall_key)
        files = {p.name: p.read_bytes() for p in folder.iterdir()}
        return values[platforms.PLATFORM.install_key], values[platforms.PLATFORM.uninstall_key], files

    def run_case(self, case):
        """Serves CASE over the earlier installation and runs setup.exe with its
        window; gives (requests, box, install key, uninstall entry, files)."""
        folder = self.serve(case)
        run = self.session.run()
        # A run that shows the box has undone itself: the installation did not complete.
        self.assertEqual(run.exit_code, harness.exit_status(1603 if run.box else 0), run.output)
        return (run.requests, run.box, *self.installation(folder))

    def run_quietly(self, program=None, exit_code=1603):
        """Runs setup.exe (or PROGRAM, a build of it) /quiet /log under
        RunWatch, which shows that nothing became visible and gives the whole
        exit code; asserts that the run ended with EXIT_CODE (by default 1603,
        failed) and gives the log's lines without their time stamps."""
        log = platforms.windows_to_prefix(self.session.prefix, "C:\\seal.log")
        log.unlink(missing_ok=True)
        self.session.server.requests.clear()
        done = self.session.wine(
            RUN_WATCH,
            "60",
            "none",
            harness.windows_path(program) if program else self.session.program,
            "/quiet",
            "/log",
            "C:\\seal.log",
            timeout=90,
        )
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("exit 1 %d" % exit_code, done.stdout.splitlines(), done.stdout)
        self.assertNotIn("visible 1", done.stdout, "a quiet run shows nothing")
        text = log.read_bytes().decode("utf-8")
        return [line.split(" ", 2)[2] for line in text.splitlines()]

    def assert_untouched(self, install_key, uninstall, files):
        self.assertEqual(install_key, INSTALL_KEY)
        self.assertEqual(uninstall, UNINSTALL)
        self.assertEqual(sorted(files), sorted(OLD))
        for name, body in OLD.items():
            self.assertTrue(files[name] == body, name + " differs from the earlier installation")

    def test_seal_faults(self):
        self.start(SEALED_SETUP)
        for name, case in SEAL_FAULTS.items():
            with self.subTest(name):
                folder = self.serve(case)
                log = self.run_quietly()
                self.assertEqual(self.session.server.requests, ["/velto/setup/setup.ini", "/velto/setup/setup.seal"])
                # What a seal of the key names, the one reason, then the
                # rollback, the closing line and the exit code.
                refused = "seal: refused: " + case["refused"]
                told = [described(self.dist / "setup.seal")] if case.get("signed") else []
                self.assertEqual([line for line in log if line.startswith("seal: ")], told + [refused], log)
                self.assertIn("rolling back", log[log.index(refused) :], log)
                self.assertEqual(log[-2:], ["not installed: rolled back", "exit code 1603"], log)
                self.assert_untouched(*self.installation(folder))

    def test_key_rotation(self):
        """A seal is checked with the built-in key that its key line names, one
        without the line with the current key alone; a seal that names no
        built-in key, or one other than the key that signed it, is refused
        before any file is asked."""
        self.start(SEALED_NEXT_SETUP)
        for name, (program, signer, named, refused) in KEY_ROTATION.items():
            with self.subTest(name):
                names = key_name(SEAL_KEYS / (named + ".pub")) if named else None
                folder = self.serve(dict(seal=lambda: seal(key=SEAL_KEYS / (signer + ".key"), names=names)))
                log = self.run_quietly(program, 1603 if refused else 0)
                if refused:
                    self.assertEqual([line for line in log if line.startswith("seal: ")], ["seal: refused: " + refused])
                    self.assertEqual(
                        self.session.server.requests, ["/velto/setup/setup.ini", "/velto/setup/setup.seal"]
                    )
                    self.assert_untouched(*self.installation(folder))
                    continue
                self.assertIn("seal: verified", log)
                install_key, _, files = self.installation(folder)
                self.assertEqual(install_key, dict(INSTALL_KEY, Serial=SERIAL, Files=NAMES))
                self.assertTrue(files == NEW, "the installed files are not the served ones")

    def test_file_faults(self):
        self.start(SEALED_SETUP)
        for name, case in FILE_FAULTS.items():
            with self.subTest(name):
                requests, box, install_key, uninstall, files = self.run_case(case)
                self.assertEqual(
                    in_manifest_order(requests), ["/velto/setup/" + n for n in ["setup.ini", "setup.seal"] + NAMES]
                )
                if not name.startswith("good"):
                    self.assertEqual(box, {"caption": b"Error", "text": ERROR_TEXT})
                    self.assert_untouched(install_key, uninstall, files)
                    continue
                self.assertIsNone(box)
                self.assertEqual(install_key, dict(INSTALL_KEY, Serial=SERIAL, Files=NAMES))
                self.assertEqual(uninstall, installed_entry(FOLDER, NEW, case.get("version"), kept=FOREIGN_VALUE))
                self.assertEqual(files.keys(), NEW.keys())
                for n, body in NEW.items():
                    self.assertTrue(files[n] == body, n + " is not the served file")

    def test_file_longer_than_its_line(self):
        """A file that the server makes longer than its seal line is refused as
        soon as it passes that length: the read that passes it is neither
        written nor followed by another (the log's byte count), so no staged
        file on disk grows past its sealed size, and the run rolls back."""
        self.start(SEALED_SETUP)
        sealed = len(NEW["velto.dat"])
        folder = self.serve(dict(files={"velto.dat": NEW["velto.dat"] + bytes(4 << 20)}))
        log = self.run_quietly()
        received = [
            int(m.group(1)) for m in map(re.compile(r"GET \S+/velto\.dat: status 200, (\d+) bytes").match, log) if m
        ]
        self.assertEqual(len(received), 1, log)
        # One read of the large chunks (4 KiB) passes the line's length.
        self.assertGreater(received[0], sealed, log)
        self.assertLessEqual(received[0], sealed + 4096, log)
        self.assertIn("failed: velto.dat did not arrive: the answer broke off or was too long", log)
        self.assertIn("rolling back", log)
        self.assert_untouched(*self.installation(folder))

    def test_hostile_server_and_folder(self):
        """A resumed file that is not the sealed one is asked for once more,
        whole, and installs; a sub-folder that links elsewhere stops the swap
        of a sealed run too."""
        self.start(SEALED_SETUP)
        # The cut body is an earlier release's, and the server (a broken
        # cache) answers the Range whatever its If-Range names: the joined
        # file fails its hash, and the whole one passes it.
        with self.subTest("resumed_file_not_the_sealed_one"):
            folder = self.serve({})
            earlier = self.dist / "velto.dat.earlier"
            earlier.write_bytes(NEW["velto.dat"][::-1])
            self.session.server.ranges = "blind"
            self.session.server.faults = {"velto.dat": ["reset:20000:velto.dat.earlier"]}
            run = self.session.run()
            self.session.server.ranges = False
            self.assertEqual(run.exit_code, 0, run.output)
            self.assertIsNone(run.box)
            dat = [h for path, h in zip(run.requests, self.session.server.headers) if path.endswith("/velto.dat")]
            self.assertEqual([h.get("Range") for h in dat], [None, "bytes=20000-", None])
            install_key, _, files = self.installation(folder)
            self.assertEqual(install_key, dict(INSTALL_KEY, Serial=SERIAL, Files=NAMES))
            self.assertEqual(files, NEW)
        with self.subTest("linked_sub_folder"):
            listed = [(name, NEW[name]) for name in NAMES] + [("sub/a.dat", b"the new a.dat")]
            setup_ini = MANIFEST + b"sub/a.dat\r\n%d\r\n" % len(listed[-1][1])
            folder = self.serve(dict(setup_ini=setup_ini, seal=lambda: seal(setup_ini, listed)))
            (self.dist / "sub").mkdir(exist_ok=True)
            (self.dist / "sub" / "a.dat").write_bytes(listed[-1][1])
            outside = self.session.prefix / "drive_c" / "outside"
            shutil.rmtree(outside, ignore_errors=True)
            outside.mkdir()
            (outside / "a.dat").write_bytes(b"another program's a.dat")
            (folder / "sub").symlink_to(outside, target_is_directory=True)
            run = self.session.run()
            self.assertEqual(run.exit_code, harness.exit_status(1603), run.output)
            self.assertEqual(run.box, {"caption": b"Error", "text": ERROR_TEXT})
            self.assertEqual(sorted(p.name for p in outside.iterdir()), ["a.dat"])
            self.assertEqual((outside / "a.dat").read_bytes(), b"another program's a.dat")
            (folder / "sub").unlink()
            self.assert_untouched(*self.installation(folder))
            shutil.rmtree(self.dist / "sub")

    def test_velto_dist_seal_installs(self):
        """The seal that velto-dist writes, and check passes, installs: the
        tool and the installer read one format."""
        self.assertTrue(HOST_DIST.is_file(), "no %s: build the host preset's velto-dist first" % HOST_DIST)
        self.start(SEALED_SETUP)
        folder = self.serve(dict(seal=None))
        sealed = subprocess.run(
            [
                str(HOST_DIST),
                "seal",
                str(self.dist),
                "--key",
                str(SEAL_KEYS / "seal-test.key"),
                "--serial",
                str(SERIAL),
                "--version",
                "3.1.4",
            ],
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        self.assertEqual(sealed.returncode, 0, sealed.stdout)
        self.assertRegex(
            sealed.stdout, r"setup\.seal written, serial 7, version 3\.1\.4, expires \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\n"
        )
        checked = subprocess.run(
            [str(HOST_DIST), "check", str(self.dist), "--key", str(SEAL_KEYS / "seal-test.pub")],
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertIn("setup.seal:4: note: release version 3.1.4, ", checked.stdout)
        run = self.session.run()
        self.assertEqual(run.exit_code, 0, run.output)
        self.assertIsNone(run.box)
        self.assertEqual(
            in_manifest_order(run.requests), ["/velto/setup/" + n for n in ["setup.ini", "setup.seal"] + NAMES]
        )
        install_key, uninstall, files = self.installation(folder)
        self.assertEqual(install_key, dict(INSTALL_KEY, Serial=SERIAL, Files=NAMES))
        self.assertEqual(uninstall, installed_entry(FOLDER, NEW, "3.1.4", kept=FOREIGN_VALUE))
        self.assertTrue(files == NEW, "the installed files are not the served ones")

    def test_winget_manifest(self):
        """The winget manifest of the README holds against the program: its
        product code is the uninstall entry's key name; its silent switches,
        with the log's, install a release sealed with its version, unseen and
        with the window shown; and the entry then holds what its Apps &
        features entry names."""
        # Only this test reads YAML, and it runs on the host alone: the
        # emulated machine of the i686 tier has no YAML reader.
        import yaml

        wanted = yaml.safe_load(WINGET_MANIFEST.read_text(encoding="utf-8"))
        self.assertEqual(wanted["ProductCode"], platforms.PLATFORM.uninstall_key.rsplit("\\", 1)[1])
        [entry] = wanted["AppsAndFeaturesEntries"]
        self.assertEqual(entry["ProductCode"], wanted["ProductCode"])
        self.assertEqual(entry["DisplayVersion"], wanted["PackageVersion"])
        self.assertEqual((wanted["InstallerType"], wanted["Scope"]), ("exe", "machine"))
        self.assertEqual(
            {c["InstallerReturnCode"]: c["ReturnResponse"] for c in wanted["ExpectedReturnCodes"]},
            {1618: "installInProgress", 1639: "invalidParameter"},
        )
        switches = wanted["InstallerSwitches"]
        self.assertIn("<LOGPATH>", switches["Log"])
        self.start(SEALED_SETUP)
        for mode, shown in (("Silent", False), ("SilentWithProgress", True)):
            with self.subTest(mode):
                folder = self.serve(dict(seal=lambda: seal(version=entry["DisplayVersion"])))
                log = "C:\\winget " + mode + ".log"
                line = switches[mode] + " " + switches["Log"].replace("<LOGPATH>", log)
                # Split as the run time splits a command line: words, and quoted words without their quotes.
                arguments = [quoted or word for quoted, word in re.findall(r'"([^"]*)"|(\S+)', line)]
                done = self.session.wine(
                    RUN_WATCH,
                    "60",
                    "none",
                    self.session.program,
                    *arguments,
                    timeout=90,
                )
                self.assertIn("exit 1 0", done.stdout.splitlines(), done.stdout)
                self.assertEqual("visible 1 TForm" in done.stdout.splitlines(), shown, done.stdout)
                self.assertNotIn("box 1", done.stdout)
                self.assertTrue(platforms.windows_to_prefix(self.session.prefix, log).is_file(), log)
                _, uninstall, files = self.installation(folder)
                self.assertEqual(
                    {name: uninstall.get(name) for name in ("DisplayName", "Publisher", "DisplayVersion")},
                    {name: entry[name] for name in ("DisplayName", "Publisher", "DisplayVersion")},
                )
                self.assertTrue(files == NEW, "the installed files are not the served ones")

    def test_unsealed_build_asks_for_no_seal(self):
        self.start(SETUP)
        requests, box, install_key, uninstall, files = self.run_case({})
        self.assertEqual(in_manifest_order(requests), ["/velto/setup/" + n for n in ["setup.ini"] + NAMES])
        self.assertIsNone(box)
        self.assertEqual(install_key, dict(INSTALL_KEY, Files=NAMES))
        # A build without a seal cannot know the release: the earlier version goes.
        self.assertEqual(uninstall, installed_entry(FOLDER, NEW, kept=FOREIGN_VALUE))
        self.assertEqual(files.keys(), NEW.keys())


if __name__ == "__main__":
    unittest.main()
