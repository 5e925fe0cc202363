"""What every end-to-end script shares: the Python package of tools/velto on
the path, the build under test (VELTO_BUILD, by default build/win64) and its
programs, the loopback port that its SETUP_HOST names (VELTO_PORT, by default
18080) and the text of the installer's error box.
"""

import os
import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from velto import harness  # noqa: E402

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
