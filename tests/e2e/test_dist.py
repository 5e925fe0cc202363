"""velto-dist against the real setup.exe: a folder that `check` passes installs
under Wine, and a folder that it refuses fails there the way it said.

VELTO_BUILD names the win64 build folder (setup.exe, BoxProbe.exe), VELTO_DIST
the velto-dist program (default: the host build's; a .exe runs under Wine) and
VELTO_PORT the loopback port that the build's SETUP_HOST points to.
"""

import random
import re
import shutil
import subprocess
import unittest

from common import in_manifest_order, BOX_PROBE, BUILD, DIST_TOOL, ERROR_TEXT, PORT, SETUP
from velto import harness


def files():
    generator = random.Random(11)
    return {
        "velto.exe": generator.randbytes(200000),
        "velto.dat": generator.randbytes(3000),
        "readme.txt": b"Velto\r\n" * 20,
        "uninstall.exe": generator.randbytes(4096),
    }


def run_tool(*arguments):
    """Runs velto-dist (the Windows build under Wine) with ARGUMENTS; gives the
    finished process, its standard output and error apart."""
    program = [str(harness.WINE_RUN)] if DIST_TOOL.suffix == ".exe" else []
    return subprocess.run(
        program + [str(DIST_TOOL), *arguments],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        errors="replace",
        timeout=120,
    )


def dist_tool(command, folder):
    """Runs velto-dist COMMAND FOLDER and gives its exit code, its errors as
    (line, text) and its output."""
    done = run_tool(command, str(folder))
    output = done.stdout + done.stderr
    findings = re.findall(r"^setup\.ini:(\d*):? error: (.*)$", output, re.M)
    return done.returncode, [(int(line or 0), text) for line, text in findings], output


# Each case prepares a folder from make's output and then spoils it (or not).
def keep(folder):
    pass


def remove_a_listed_file(folder):
    (folder / "velto.dat").unlink()


# Names that leave the folder, write to a device, fetch from another host (a
# loopback one, should the test fail) or name another file.
HOSTILE_NAMES = [b"..\\evil.dll", b"NUL", b"nul.txt", b"COM1", b"x@127.0.0.2", b"..\x81", b"a.", b"...", b".. "]


def list_hostile_names(folder):
    manifest = (folder / "setup.ini").read_bytes()
    (folder / "setup.ini").write_bytes(b"".join(name + b"\r\n1\r\n" for name in HOSTILE_NAMES) + manifest)


def keep_two_entries(folder):
    lines = (folder / "setup.ini").read_bytes().split(b"\r\n")
    (folder / "setup.ini").write_bytes(b"\r\n".join(lines[:4]) + b"\r\n")


class DistributionToolEndToEnd(unittest.TestCase):
    def run_case(self, name, spoil, exit_code=harness.exit_status(1603)):
        work = BUILD / "e2e-dist" / name
        folder = work / "dist"
        shutil.rmtree(work, ignore_errors=True)
        folder.mkdir(parents=True)
        for file_name, body in files().items():
            (folder / file_name).write_bytes(body)
        code, findings, output = dist_tool("make", folder)
        self.assertEqual(code, 0, output)
        spoil(folder)
        code, findings, output = dist_tool("check", folder)
        run, installed = harness.run_once(SETUP, folder, work, PORT, box_probe=BOX_PROBE)
        self.assertEqual(run.exit_code, exit_code, run.output)
        return code, findings, output, run, installed

    def test_a_folder_that_check_passes_installs(self):
        code, findings, output, run, installed = self.run_case("passes", keep, exit_code=0)
        self.assertEqual((code, findings), (0, []), output)
        self.assertIsNone(run.box)
        self.assertEqual(installed.files, files())
        self.assertEqual(installed.uninstall_entry["DisplayName"], "VELTO")
        self.assertEqual(installed.uninstall_entry["Arc"], 1)

    def test_a_folder_that_check_refuses_rolls_back(self):
        cases = [
            # spoiling, the findings check predicts, the requests the installer makes
            (
                "missing-file",
                remove_a_listed_file,
                [(5, "'velto.dat' is not in the folder: its download fails and the installation rolls back")],
                ["setup.ini", "readme.txt", "uninstall.exe", "velto.dat", "velto.exe"],
            ),
            (
                "hostile-names",
                list_hostile_names,
                [
                    (
                        1,
                        "name '..\\evil.dll' has an empty part or one of dots and spaces only, which names the "
                        "install folder or leads out of it; the installer refuses it and rolls the installation back",
                    )
                ],
                ["setup.ini", "readme.txt", "uninstall.exe", "velto.dat", "velto.exe"],
            ),
            (
                "two-entries",
                keep_two_entries,
                [
                    (
                        0,
                        "the manifest has 4 lines; the installer needs at least 6 (three files) "
                        "and rolls back otherwise",
                    )
                ],
                ["setup.ini"],
            ),
        ]
        for name, spoil, predicted, requests in cases:
            with self.subTest(name):
                code, findings, output, run, installed = self.run_case(name, spoil)
                self.assertEqual(code, 1, output)
                if spoil is list_hostile_names:
                    # One refusal for each hostile name, on its own line, and nothing else.
                    self.assertEqual([line for line, _ in findings], list(range(1, 2 * len(HOSTILE_NAMES), 2)), output)
                    self.assertTrue(all("the installer refuses it" in text for _, text in findings), output)
                    findings = findings[:1]
                self.assertEqual(findings, predicted, output)
                self.assertEqual(run.box, {"caption": b"Error", "text": ERROR_TEXT})
                self.assertEqual(in_manifest_order(run.requests, requests), ["/velto/setup/" + r for r in requests])
                self.assertEqual(installed.install_key, {})
                self.assertIsNone(installed.uninstall_entry)
                self.assertFalse(installed.folder_exists)


class DistributionToolCommandLine(unittest.TestCase):
    def test_usage_and_refusals(self):
        """--help prints the usage on the standard output and exits 0; seal
        without the release's version, or with an expiry less than 14 days
        away, stops with the reason (exit code 2) before the folder is read."""
        folder = BUILD / "e2e-dist" / "command-line"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        key = str(folder / "seal.key")
        soon = "the seal expires within 14 days; the installer refuses it from then on"
        # The arguments, the exit code, what the standard output begins with
        # and what the standard error holds.
        rows = [
            (["--help"], 0, "usage: velto-dist make DIR\n", ""),
            (["seal", str(folder), "--key", key], 2, "", "velto-dist: seal needs --version V, the release's version"),
            (["seal", str(folder), "--key", key, "--no-version", "--days", "5"], 2, "", "velto-dist: " + soon),
        ]
        for arguments, code, output, errors in rows:
            with self.subTest(" ".join(arguments[:1] + arguments[2:])):
                done = run_tool(*arguments)
                self.assertEqual(done.returncode, code, done.stdout + done.stderr)
                self.assertTrue(done.stdout.startswith(output), done.stdout)
                self.assertIn(errors, done.stderr)
                if code == 0:
                    self.assertIn("--no-version", done.stdout)
                    self.assertIn("--short-expiry", done.stdout)
        self.assertEqual(sorted(p.name for p in folder.iterdir()), [], "nothing is written")


if __name__ == "__main__":
    unittest.main()
