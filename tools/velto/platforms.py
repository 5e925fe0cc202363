"""Where the system keeps what the installer writes, on the platform of this
run (VELTO_PLATFORM: native, the default, or wow64), and C: paths inside a
Wine prefix."""

import os
from pathlib import Path


class Platform:
    """Where the system keeps what the installer writes: the registry view of
    HKLM\\Software and the Common Files folder that it gives the program."""

    def __init__(self, software, common_files):
        self.install_key = software + r"\Tessmar\Velto"
        self.uninstall_key = software + r"\Microsoft\Windows\CurrentVersion\Uninstall\VELTO"
        self.folder = common_files + r"\Tessmar"
        self.prefix_folder = Path("drive_c", *self.folder[3:].split("\\"))


PLATFORMS = {
    # A program on Windows of its own width: the x86_64 build on 64-bit
    # Windows, the i686 build on 32-bit Windows.
    "native": Platform("Software", r"C:\Program Files\Common Files"),
    # The i686 build on 64-bit Windows (WoW64): the system redirects a 32-bit
    # program's HKLM\Software to its 32-bit view and answers CommonFilesDir with
    # the 32-bit Program Files.
    "wow64": Platform(r"Software\WOW6432Node", r"C:\Program Files (x86)\Common Files"),
}
# The platform of this run (VELTO_PLATFORM, default native) and the other one,
# whose places must stay empty.
PLATFORM_NAME = os.environ.get("VELTO_PLATFORM", "native")
PLATFORM = PLATFORMS[PLATFORM_NAME]
OTHER_PLATFORM = next(p for name, p in PLATFORMS.items() if name != PLATFORM_NAME)


def windows_to_prefix(prefix, path):
    """The Linux path of a C: path inside a prefix."""
    drive, _, rest = path.partition(":\\")
    assert drive.upper() == "C", path
    return Path(prefix) / "drive_c" / Path(*rest.split("\\"))
