"""End-to-end runs of the real setup.exe under Wine against a loopback server.

Run by CTest from a Windows build; VELTO_BUILD names that build folder and
VELTO_PORT the loopback port that its SETUP_HOST points to. VELTO_PLATFORM
(platforms.PLATFORMS) names where the system puts what the program writes.
"""

import unittest

from common import in_manifest_order, BOX_PROBE, BUILD, ERROR_TEXT, PORT, SETUP, installed_entry, sample_files
from velto import harness, platforms, registry
from velto.distribution import make_distribution, manifest


PLATFORM = platforms.PLATFORM


class SetupEndToEnd(unittest.TestCase):
    def run_setup(self, name, sizes=None, exit_code=0, preset_arc=None, **options):
        """Runs setup.exe on the sample files (harness.run_once with OPTIONS),
        after PRESET_ARC, when given, is written as the installation's Arc
        value; SIZES, when given, replaces the size lines of setup.ini.
        EXIT_CODE is the code the run must end with. Gives the run, what it
        left and the files."""
        work = BUILD / "e2e" / platforms.PLATFORM_NAME / name
        dist = work / "dist"
        files = sample_files()
        make_distribution(dist, files)
        if sizes:
            (dist / "setup.ini").write_bytes(manifest(zip(files, sizes)))
        preset = None if preset_arc is None else registry.reg_text(values={PLATFORM.install_key: {"Arc": preset_arc}})
        run, installed = harness.run_once(SETUP, dist, work, PORT, registry_text=preset, box_probe=BOX_PROBE, **options)
        self.assertEqual(run.exit_code, exit_code, run.output)
        self.assertEqual(installed.elsewhere, [], "the system gave the program its own places")
        return run, installed, files

    def test_first_installation(self):
        suffix = "" if platforms.PLATFORM_NAME == "native" else "-" + platforms.PLATFORM_NAME
        run, installed, files = self.run_setup("success", screenshot=BUILD / f"setup-run{suffix}.png")
        folder = PLATFORM.folder
        self.assertEqual(
            in_manifest_order(run.requests, files),
            ["/velto/setup/setup.ini"] + ["/velto/setup/" + name for name in files],
        )
        self.assertEqual(installed.install_key, {"Arc": 0, "Path": folder})
        self.assertEqual(installed.uninstall_entry, installed_entry(folder, files))
        self.assertEqual(installed.files, files)
        self.assertIsNone(run.box)

    def test_failed_file_rolls_everything_back(self):
        run, installed, files = self.run_setup(
            "failed-file", missing={"velto.dat"}, exit_code=harness.exit_status(1603)
        )
        self.assertEqual(run.box, {"caption": b"Error", "text": ERROR_TEXT})
        self.assertEqual(len(run.box["text"]), 54)
        self.assertEqual(
            in_manifest_order(run.requests, files),
            ["/velto/setup/setup.ini"] + ["/velto/setup/" + name for name in files],
        )
        self.assertEqual(installed.install_key, {})
        self.assertIsNone(installed.uninstall_entry)
        self.assertFalse(installed.folder_exists)

    def test_oversized_manifest_rolls_back(self):
        # 1 MiB and one byte: a valid manifest, a 0 byte that would end its
        # text, and padding. Announced or not, the installer refuses to read it.
        for announced in (True, False):
            with self.subTest(announced=announced):
                name = "oversized-" + ("length" if announced else "no-length")
                work = BUILD / "e2e" / name
                dist = work / "dist"
                make_distribution(dist, sample_files())
                manifest = (dist / "setup.ini").read_bytes()
                (dist / "setup.ini").write_bytes(manifest + b"\0" + b"x" * (1048576 - len(manifest)))
                run, installed = harness.run_once(
                    SETUP, dist, work, PORT, box_probe=BOX_PROBE, no_length=() if announced else {"setup.ini"}
                )
                self.assertEqual(run.exit_code, harness.exit_status(1603), run.output)
                self.assertEqual(run.box, {"caption": b"Error", "text": ERROR_TEXT})
                self.assertEqual(run.requests, ["/velto/setup/setup.ini"])
                self.assertEqual(installed.install_key, {})
                self.assertIsNone(installed.uninstall_entry)
                self.assertFalse(installed.folder_exists)

    def test_preset_install_count_only_registers(self):
        run, installed, _ = self.run_setup("preset-arc", preset_arc=5)
        self.assertEqual(run.requests, [])
        self.assertEqual(installed.install_key["Arc"], 5)
        # Nothing fetched: no size, no date, no version to write.
        registered = installed_entry(PLATFORM.folder, {}, arc=6)
        del registered["EstimatedSize"], registered["InstallDate"]
        self.assertEqual(installed.uninstall_entry, registered)
        self.assertFalse(installed.folder_exists)

    def test_bad_size_shows_the_error_report(self):
        """The conversion error leaves the sequence, reaches the top-level report
        and the program waits, step 1 done, until the user closes it."""
        run, installed, _ = self.run_setup(
            "error-report",
            sizes=["12", "7x", "1", "1"],
            box_caption="setup",
            close_after_box=True,
            exit_code=harness.exit_status(1603),
        )
        self.assertEqual(run.box, {"caption": b"setup", "text": b"'7x' is not a valid integer value."})
        self.assertEqual(run.requests, ["/velto/setup/setup.ini"])
        self.assertEqual(installed.install_key, {"Arc": 0, "Path": PLATFORM.folder})
        self.assertIsNone(installed.uninstall_entry)
        self.assertTrue(installed.folder_exists)
        self.assertEqual(installed.files, {})


if __name__ == "__main__":
    unittest.main()
