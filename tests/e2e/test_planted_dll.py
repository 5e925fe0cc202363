"""DLLs planted beside the real setup.exe, under Wine, against a loopback server.

Stand-ins of the DLLs that setup.exe or the system's libraries inside it may
look for by name (built into VELTO_BUILD/tests/planted; each leaves a marker
file beside itself when loaded) lie beside a copy of setup.exe, and Wine is told
to prefer them to its own as Windows would (but for version.dll, see below). None of them may be loaded, and the
installation must succeed all the same.

Run by CTest from the win64 build; VELTO_BUILD names that build folder and
VELTO_PORT the loopback port that its SETUP_HOST points to.
"""

import random
import shutil
import unittest

from common import BOX_PROBE, BUILD, PLANTED_DLLS, PORT, SETUP, in_manifest_order
from velto import harness, registry
from velto.distribution import make_distribution

PLANTED = ("comctl32", "uxtheme", "version", "dwmapi", "wininet")
# Wine's own user32 imports version.dll, which the user32 of Windows does not
# (there a known DLL imports known DLLs only): told to prefer a native
# version.dll, Wine would load the stand-in into user32 as the process starts,
# before any code of the program runs, a load that Windows never makes. The
# stand-in lies beside the program all the same; PlantedDll_test shows that a
# later load of version.dll by name, once the search is restricted, takes the
# system's.
NATIVE_FIRST = tuple(name for name in PLANTED if name != "version")
# Where Wine reads, for the program setup.exe, which DLLs it takes from beside
# the program before its own ("native,builtin"), as Windows does for every DLL
# that is no known DLL; otherwise it takes its built-in ones wherever it looks.
OVERRIDES_KEY = r"Software\Wine\AppDefaults\setup.exe\DllOverrides"


class PlantedDll(unittest.TestCase):
    def test_no_planted_dll_is_loaded_and_the_installation_succeeds(self):
        work = BUILD / "e2e" / "planted-dll"
        shutil.rmtree(work, ignore_errors=True)
        folder = work / "downloads"
        folder.mkdir(parents=True)
        shutil.copy2(SETUP, folder / "setup.exe")
        for name in PLANTED:
            shutil.copy2(PLANTED_DLLS / (name + ".dll"), folder)
        dist = work / "dist"
        files = {
            "velto.exe": random.Random(3).randbytes(50000),
            "readme.txt": b"Velto\r\n",
            "uninstall.exe": b"MZ" + bytes(510),
        }
        make_distribution(dist, files)

        with harness.Session(folder / "setup.exe", dist, work, PORT, BOX_PROBE) as session:
            native_first = {OVERRIDES_KEY: {name: "native,builtin" for name in NATIVE_FIRST}}
            session.set_registry(registry.reg_text(values=native_first, root=registry.CURRENT_USER))
            run = session.run(timeout=300)
            installed = session.installation()
            overrides = session.registry(OVERRIDES_KEY, root=registry.CURRENT_USER)[OVERRIDES_KEY]
        self.assertEqual(overrides, {name: "native,builtin" for name in NATIVE_FIRST})
        self.assertEqual(sorted(p.name for p in folder.glob("*.loaded")), [])
        self.assertEqual(run.exit_code, 0, run.output)
        self.assertIsNone(run.box, "no error box")
        self.assertEqual(
            in_manifest_order(run.requests, ["velto.exe", "readme.txt", "uninstall.exe"]),
            [
                "/velto/setup/setup.ini",
                "/velto/setup/velto.exe",
                "/velto/setup/readme.txt",
                "/velto/setup/uninstall.exe",
            ],
        )
        self.assertEqual(installed.files, files)
        self.assertEqual(installed.uninstall_entry["Arc"], 1)


if __name__ == "__main__":
    unittest.main()
