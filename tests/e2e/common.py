"""What every end-to-end script shares: the Python package of tools/velto on
the path, the build under test (VELTO_BUILD, by default build/win64) and its
programs, the loopback port that its SETUP_HOST names (VELTO_PORT, by default
18080), the text of the installer's error box and the uninstall entries that
the tests set and expect.
"""

import os
import random
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from velto import harness, platforms  # noqa: E402

BUILD = Path(os.environ.get("VELTO_BUILD", harness.ROOT / "build" / "win64")).resolve()
PORT = int(os.environ.get("VELTO_PORT", "18080"))
SETUP = BUILD / "installer" / "setup.exe"
BOX_PROBE = BUILD / "tests" / "BoxProbe.exe"
FILE_HOLDER = BUILD / "tests" / "FileHolder.exe"
ERROR_TEXT = "설치를 진행할 수 없습니다.\r인터넷 연결을 확인해보세요.".encode("cp949")

# The product files of the tests that replace an earlier installation: its
# bytes (OLD) and what the distribution serves now (NEW), other bytes and
# other sizes, velto.dat large enough to be read in large chunks.
NAMES = ["velto.exe", "velto.dat", "readme.txt", "velto.ini", "uninstall.exe"]


def version(seed, sizes):
    generator = random.Random(seed)
    return {name: generator.randbytes(size) for name, size in zip(NAMES, sizes)}


OLD = version(1, [30000, 70000, 900, 300, 4096])
NEW = version(2, [41000, 66000, 1200, 250, 5000])


def installed_entry(folder, files, version=None, arc=1, kept=None):
    """The uninstall entry after a run that installed FILES ({name: bytes}) into
    FOLDER today, as the registry readers give it (harness.parse_registry,
    Session.registry): the three values that every release wrote, those for
    Apps & features and the deployment tools, the seal's VERSION ("2.4.1")
    when it names one, and KEPT ({name: value}), the values of others that
    stay."""
    entry = {
        "DisplayName": "VELTO",
        "UninstallString": '"' + folder + '\\uninstall.exe" VELTO',
        "Arc": arc,
        "Publisher": "Tessmar",
        "InstallLocation": folder,
        "DisplayIcon": folder + "\\uninstall.exe",
        "NoModify": 1,
        "NoRepair": 1,
        "EstimatedSize": (sum(len(body) for body in files.values()) + 1023) // 1024,
        "InstallDate": time.strftime("%Y%m%d"),
    }
    if version:
        numbers = [int(n) for n in version.split(".")] + [0]
        entry.update(DisplayVersion=version, VersionMajor=numbers[0], VersionMinor=numbers[1])
    return dict(entry, **(kept or {}))


# A value of another program's in the uninstall entry, which every run keeps.
FOREIGN_VALUE = {"Comments": "written by another program"}


def earlier_entry(folder):
    """The uninstall entry that an earlier sealed release (1.0) installed into
    FOLDER left, with FOREIGN_VALUE: a failed run leaves it exactly so."""
    return dict(
        installed_entry(folder, OLD, version="1.0", kept=FOREIGN_VALUE),
        Publisher="Tessmar (earlier)",
        InstallDate="20250102",
    )


def reg_text(install_key, uninstall):
    """The .reg lines that set the install key and the uninstall entry to
    INSTALL_KEY and UNINSTALL ({name: int or str}; None: the key removed)."""

    def key(path, values):
        lines = ["[-HKEY_LOCAL_MACHINE\\" + path + "]"]
        if values is not None:
            lines.append("[HKEY_LOCAL_MACHINE\\" + path + "]")
            for name, value in values.items():
                data = (
                    "dword:%08x" % (value & 0xFFFFFFFF)
                    if isinstance(value, int)
                    else '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
                )
                lines.append('"' + name + '"=' + data)
        return "\n".join(lines) + "\n\n"

    return (
        "[-HKEY_LOCAL_MACHINE\\Software\\Tessmar]\n\n"
        + key(platforms.PLATFORM.install_key, install_key)
        + key(platforms.PLATFORM.uninstall_key, uninstall)
    )
