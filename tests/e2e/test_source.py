"""setup.exe /layout and /source under Wine against the real loopback server:
a layout is the distribution as the server holds it, made without a record;
an installation from it needs no server and leaves what a download leaves; a
file that the seal refuses, in the layout or on its way into one, changes
nothing; a layout is brought up to date with only the changed files fetched;
/source takes a URL prefix on another server, another drive and a share; a
build for https:// refuses an http:// source; a file that is a link is never
read.

Each test is one Wine prefix and one server for all of its runs, each run
quiet with a log (/quiet /log); the exit code reads as its low 8 bits (1603
as 67). Run by CTest from the win64 or win32 build; VELTO_BUILD names that
build folder and VELTO_PORT the loopback port that its SETUP_HOST points to.
The check of a layout is the host build's velto-dist (VELTO_HOST_DIST), which
judges seals with OpenSSL.
"""

import os
import shutil
import subprocess
import unittest

from common import (
    BUILD,
    FOREIGN_VALUE,
    HOST_DIST,
    HTTPS_SETUP,
    MANIFEST,
    NAMES,
    NEW,
    OLD,
    PORT,
    RECORDED_SERIAL,
    RUN_WATCH,
    SEAL_KEYS,
    SEALED_SETUP,
    SERIAL,
    SETUP,
    earlier_entry,
    in_manifest_order,
    installed_entry,
    records_reg,
    seal,
    utc,
)
from velto import harness, platforms
from velto.distribution import manifest
from velto.server import DistributionServer

FOLDER = platforms.PLATFORM.folder
INSTALL_KEY = {"Arc": 0, "Path": FOLDER, "Serial": RECORDED_SERIAL}
UNINSTALL = earlier_entry(FOLDER)
LOG = "C:\\source.log"
LAYOUT = "C:\\layout"
# The sealed distribution that the server holds.
SEALED = dict(NEW, **{"setup.ini": MANIFEST, "setup.seal": seal()})
WRONG_COMMAND_LINE = harness.exit_status(1639)
FAILED = harness.exit_status(1603)


def flip_middle_byte(body):
    middle = len(body) // 2
    return body[:middle] + bytes([body[middle] ^ 0x40]) + body[middle + 1 :]


class SourceTable(unittest.TestCase):
    def start(self, setup):
        self.work = BUILD / "e2e-source" / self.id().rsplit(".", 1)[-1]
        self.dist = self.work / "dist"
        shutil.rmtree(self.work, ignore_errors=True)
        self.dist.mkdir(parents=True)
        self.session = harness.Session(setup, self.dist, self.work, PORT)
        self.session.__enter__()
        self.addCleanup(lambda: self.session.__exit__(None, None, None))
        self.folder = platforms.windows_to_prefix(self.session.prefix, FOLDER)

    def in_prefix(self, path):
        return platforms.windows_to_prefix(self.session.prefix, path)

    def serve(self, files):
        """Has the server hold FILES ({name: bytes}, setup.ini and setup.seal
        among them) and nothing else."""
        for path in self.dist.iterdir():
            path.unlink()
        for name, body in files.items():
            (self.dist / name).write_bytes(body)

    def earlier_installation(self):
        """Puts the earlier installation (OLD, its records and entry) in place."""
        self.session.set_registry(records_reg(INSTALL_KEY, UNINSTALL))
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir(parents=True)
        for name, body in OLD.items():
            (self.folder / name).write_bytes(body)

    def run_setup(self, *arguments, setup=None):
        """Runs setup.exe /quiet /log with ARGUMENTS; gives its exit code."""
        self.session.server.requests.clear()
        log = self.in_prefix(LOG)
        log.unlink(missing_ok=True)
        program = harness.windows_path(setup or self.session.setup)
        done = self.session.wine(program, *arguments, "/quiet", "/log", LOG, timeout=120)
        return done.returncode

    def log(self):
        text = self.in_prefix(LOG).read_bytes().decode("utf-8")
        return [line.split(" ", 2)[2] for line in text.splitlines()]

    def files(self, folder):
        return {p.name: ("a link" if p.is_symlink() else p.read_bytes()) for p in folder.iterdir()}

    def records(self):
        keys = (platforms.PLATFORM.install_key, platforms.PLATFORM.uninstall_key)
        values = self.session.registry(*keys)
        return values[keys[0]], values[keys[1]]

    def assert_untouched(self):
        """The earlier installation stands as it was: files, records, entry."""
        self.assertTrue(self.files(self.folder) == OLD, "the earlier installation's files changed")
        self.assertEqual(self.records(), (INSTALL_KEY, UNINSTALL))

    def assert_installed(self, code, files=NEW, serial=SERIAL):
        """The run succeeded and left what a download of FILES leaves."""
        self.assertEqual(code, 0, self.log())
        self.assertTrue(self.files(self.folder) == files, "the installed files are not the source's")
        self.assertEqual(
            self.records(),
            (dict(INSTALL_KEY, Serial=serial, Files=NAMES), installed_entry(FOLDER, files, kept=FOREIGN_VALUE)),
        )

    def test_quiet(self):
        """The main paths of a sealed build: a layout made on a machine that
        has no installation writes no record, an installation from it with
        the server stopped needs no request, and a file that the seal refuses
        changes nothing, in the layout or installed from it."""
        self.start(SEALED_SETUP)
        self.serve(SEALED)
        self.session.set_registry(records_reg(None, None))
        layout = self.in_prefix(LAYOUT)
        self.assertEqual(self.run_setup("/layout", LAYOUT), 0, self.log())
        self.assertEqual(
            in_manifest_order(self.session.server.requests),
            ["/velto/setup/" + n for n in ["setup.ini", "setup.seal"] + NAMES],
        )
        self.assertTrue(self.files(layout) == SEALED, "the layout is not what the server holds")
        self.assertEqual(self.records(), (None, None))
        self.assertFalse(self.folder.exists())
        self.assertEqual(
            self.log()[-2], "laid out a release without a version (serial %d), %d files, 0 kept" % (SERIAL, len(NAMES))
        )

        self.earlier_installation()
        self.session.server.__exit__(None, None, None)
        try:
            code = self.run_setup("/source", LAYOUT)
            self.assert_installed(code)
            self.assertIn("read %s\\velto.dat: %d bytes" % (LAYOUT, len(NEW["velto.dat"])), "\n".join(self.log()))
        finally:
            self.session.server = DistributionServer(self.dist, PORT).__enter__()

        # A file of the layout changed after the layout was made.
        self.earlier_installation()
        (layout / "velto.dat").write_bytes(flip_middle_byte(NEW["velto.dat"]))
        self.assertEqual(self.run_setup("/source", LAYOUT), FAILED)
        self.assertIn("seal: refused: the file above: its length or hash is not its seal line's", self.log())
        self.assertEqual(self.session.server.requests, [])
        self.assert_untouched()

        # A file that the server holds changed after it was sealed: the
        # layout fails and the folder that it made goes again.
        self.serve(dict(SEALED, **{"velto.dat": flip_middle_byte(NEW["velto.dat"])}))
        self.assertEqual(self.run_setup("/layout", "C:\\layout2"), FAILED)
        self.assertFalse(self.in_prefix("C:\\layout2").exists())
        self.assertIn("seal: refused: the file above: its length or hash is not its seal line's", self.log())

    def test_more(self):
        """The rest, on x86_64: a layout brought up to date and checked, a
        URL prefix on another server, another drive and a share, the window's
        bar; the unsealed build's layout, a link in a source folder, and the
        https:// build given an http:// source."""
        self.start(SEALED_SETUP)
        self.serve(SEALED)
        layout = self.in_prefix(LAYOUT)
        self.assertEqual(self.run_setup("/layout", LAYOUT), 0, self.log())

        # The next release changes one file: only it is fetched.
        changed = dict(NEW, **{"velto.dat": flip_middle_byte(NEW["velto.dat"])[:-5]})
        setup_ini = manifest((name, len(changed[name])) for name in NAMES)
        release = dict(
            changed,
            **{"setup.ini": setup_ini, "setup.seal": seal(setup_ini, [(n, changed[n]) for n in NAMES], SERIAL + 1)},
        )
        self.serve(release)
        self.assertEqual(self.run_setup("/layout", LAYOUT), 0, self.log())
        self.assertEqual(
            self.session.server.requests, ["/velto/setup/" + n for n in ["setup.ini", "setup.seal", "velto.dat"]]
        )
        self.assertTrue(self.files(layout) == release, "the layout is not the new release")
        self.assertEqual(
            self.log()[-2],
            "laid out a release without a version (serial %d), %d files, %d kept"
            % (SERIAL + 1, len(NAMES), len(NAMES) - 1),
        )
        checked = subprocess.run(
            [str(HOST_DIST), "check", str(layout), "--key", str(SEAL_KEYS / "seal-test.pub")],
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        self.assertEqual(checked.returncode, 0, checked.stdout)
        # A log asked for inside the layout is never written there.
        done = self.session.wine(self.session.program, "/layout", LAYOUT, "/quiet", "/log", LAYOUT + "\\setup.log")
        self.assertEqual(done.returncode, 0)
        self.assertTrue(self.files(layout) == release, "the log is in the layout")

        # A layout copied from a layout: no request.
        self.assertEqual(self.run_setup("/layout", "C:\\copy", "/source", LAYOUT), 0, self.log())
        self.assertEqual(self.session.server.requests, [])
        self.assertTrue(self.files(self.in_prefix("C:\\copy")) == release, "the copy is not the layout")

        # A mirror on another port, under another path.
        mirror = self.work / "mirror"
        shutil.copytree(self.dist, mirror)
        self.serve(SEALED)
        with DistributionServer(mirror, 0, prefix="/velto/mirror/") as other:
            self.earlier_installation()
            code = self.run_setup("/source", "HTTP://127.0.0.1:%d/velto/mirror" % other.port)
            self.assertEqual(
                in_manifest_order(other.requests), ["/velto/mirror/" + n for n in ["setup.ini", "setup.seal"] + NAMES]
            )
        self.assertEqual(self.session.server.requests, [])
        self.assert_installed(code, changed, SERIAL + 1)

        # Another drive's root, as a disc is, and a share.
        drive = self.session.prefix / "dosdevices" / "d:"
        os.symlink(layout, drive)
        share = self.session.prefix / "dosdevices" / "unc" / "localhost" / "velto"
        shutil.copytree(layout, share)
        # Seen under Wine: with a drive added while the prefix's server ran,
        # the next program could not create its window. The server starts
        # again with the drive and the share in place.
        wineserver = os.environ.get("WINESERVER", "/usr/lib/wine/wineserver")
        subprocess.run([wineserver, "-k"], env=dict(os.environ, WINEPREFIX=str(self.session.prefix)), check=False)
        for location in ["D:\\", "\\\\localhost\\velto"]:
            with self.subTest(location=location):
                self.earlier_installation()
                self.assert_installed(self.run_setup("/source", location), changed, SERIAL + 1)
                self.assertEqual(self.session.server.requests, [])

        # The window shows a read as it shows a download: the bar fills.
        self.earlier_installation()
        self.session.server.requests.clear()
        done = self.session.wine(RUN_WATCH, "60", "none", self.session.program, "/source", LAYOUT)
        bar = [tuple(map(int, line.split()[2:])) for line in done.stdout.splitlines() if line.startswith("bar 1 ")]
        self.assertEqual(bar, [(sum(map(len, changed.values())),) * 2], done.stdout)
        self.assertIn("exit 1 0", done.stdout)

        # The seal's rules hold for a folder as for the server: an old disc
        # whose seal has expired, or one below the installed serial, installs
        # nothing.
        disc = self.in_prefix("C:\\disc")
        disc.mkdir()
        for spoiled, reason in [
            (seal(expires=utc(-1)), "the seal has expired"),
            (
                seal(serial=RECORDED_SERIAL - 1),
                "serial %d is below the installed %d" % (RECORDED_SERIAL - 1, RECORDED_SERIAL),
            ),
        ]:
            with self.subTest(reason=reason):
                for name, body in dict(SEALED, **{"setup.seal": spoiled}).items():
                    (disc / name).write_bytes(body)
                self.earlier_installation()
                self.assertEqual(self.run_setup("/source", "C:\\disc"), FAILED)
                self.assertIn("seal: refused: " + reason, self.log())
                self.assert_untouched()

        # The unsealed build lays out no seal, into a folder whose parents
        # are made too, and reads no file through a link.
        plain = {name: body for name, body in SEALED.items() if name != "setup.seal"}
        self.serve(plain)
        self.session.setup = SETUP
        self.session.set_registry(records_reg(None, None))
        plain_layout = self.in_prefix("C:\\deploy\\velto\\plain")
        self.assertEqual(self.run_setup("/layout", "C:\\deploy\\velto\\plain"), 0, self.log())
        self.assertTrue(self.files(plain_layout) == plain, "the layout is not what the server holds")
        elsewhere = self.work / "readme.txt"
        elsewhere.write_bytes(NEW["readme.txt"])
        (plain_layout / "readme.txt").unlink()
        os.symlink(elsewhere, plain_layout / "readme.txt")
        self.earlier_installation()
        self.assertEqual(self.run_setup("/source", "C:\\deploy\\velto\\plain"), FAILED)
        self.assertIn("failed: readme.txt did not arrive: reading or writing it failed (system error 1920)", self.log())
        self.assert_untouched()

        # The build for https:// takes no http:// source.
        self.assertEqual(
            self.run_setup("/source", "http://127.0.0.1:%d/velto/setup" % PORT, setup=HTTPS_SETUP),
            WRONG_COMMAND_LINE,
        )
        self.assertEqual(self.session.server.requests, [])
        self.assert_untouched()


if __name__ == "__main__":
    unittest.main()
