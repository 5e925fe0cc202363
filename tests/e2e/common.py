"""What every end-to-end script shares: the Python package of tools/velto on
the path, the build under test (VELTO_BUILD, by default build/win64) and every
program that the tests start, the loopback port that its SETUP_HOST names
(VELTO_PORT, by default 18080), the text of the installer's error box, the
product files, the records that the tests set and expect, and the seals of
the sealed build.
"""

import datetime
import hashlib
import os
import random
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from velto import harness, platforms, registry  # noqa: E402
from velto.distribution import manifest  # noqa: E402

BUILD = Path(os.environ.get("VELTO_BUILD", harness.ROOT / "build" / "win64")).resolve()
PORT = int(os.environ.get("VELTO_PORT", "18080"))

# The programs that the tests start. The builds of setup.exe: the program,
# the sealed one (which requires a seal by SEAL_KEYS/seal-test.key) and the
# one that fetches over HTTPS from localhost:18443.
SETUP = BUILD / "installer" / "setup.exe"
# The uninstaller that the distributions of the tests carry.
UNINSTALL = BUILD / "uninstaller" / "uninstall.exe"
SEALED_SETUP = BUILD / "sealed" / "setup.exe"
# The sealed one that also takes the seals of its next key, SEAL_KEYS/seal-next.key.
SEALED_NEXT_SETUP = BUILD / "sealed-next" / "setup.exe"
HTTPS_SETUP = BUILD / "installer" / "https" / "setup.exe"
# The small programs of tests/support: BoxProbe reads and closes the error
# box, FileHolder holds a file open while a program runs, RunWatch reports
# the windows, boxes and exit code of a run, Pinger asks the windows whether
# they respond, TrustRoot puts a CA into the prefix's root store; the
# stand-ins of the DLLs planted beside setup.exe lie in PLANTED_DLLS.
BOX_PROBE = BUILD / "tests" / "BoxProbe.exe"
# BoxAnswers answers the boxes of a program's every process (uninstall.exe's copy).
BOX_ANSWERS = BUILD / "tests" / "BoxAnswers.exe"
# HiddenStation runs a program in a window station that no screen shows.
HIDDEN_STATION = BUILD / "tests" / "HiddenStation.exe"
FILE_HOLDER = BUILD / "tests" / "FileHolder.exe"
RUN_WATCH = BUILD / "tests" / "RunWatch.exe"
PINGER = BUILD / "tests" / "Pinger.exe"
TRUST_ROOT = BUILD / "tests" / "TrustRoot.exe"
PLANTED_DLLS = BUILD / "tests" / "planted"
# velto-dist: the host build's, which seals with OpenSSL (VELTO_HOST_DIST), and
# the one whose folders the installer must take (VELTO_DIST, by default the
# host build's; a .exe runs under Wine).
HOST_DIST = Path(os.environ.get("VELTO_HOST_DIST", harness.ROOT / "build" / "host" / "publish" / "velto-dist"))
DIST_TOOL = Path(os.environ.get("VELTO_DIST", harness.ROOT / "build" / "host" / "publish" / "velto-dist")).resolve()
# The signing step of the build.
SIGN_SETUP = harness.ROOT / "tools" / "sign-setup"

# SoftHSM2's PKCS#11 module, the token of the tests that sign and seal
# through a token (SoftToken).
SOFTHSM_MODULE = Path("/usr/lib/softhsm/libsofthsm2.so")

ERROR_TEXT = "설치를 진행할 수 없습니다.\r인터넷 연결을 확인해보세요.".encode("cp949")

# The product files of the tests that replace an earlier installation: its
# bytes (OLD) and what the distribution serves now (NEW), other bytes and
# other sizes, velto.dat large enough to be read in large chunks.
NAMES = ["velto.exe", "velto.dat", "readme.txt", "velto.ini", "uninstall.exe"]


def in_manifest_order(requests, names=None):
    """REQUESTS (the paths that the server saw) with the files, which come
    side by side, put in the order of NAMES (default: the product files'),
    each file's tries in their own order and the names that NAMES lacks last:
    the manifest and the seal keep their places before them. A test compares
    this with the requests in the manifest's order."""
    names = NAMES if names is None else list(names)
    first = 0
    while first < len(requests) and requests[first].endswith(("/setup.ini", "/setup.seal")):
        first += 1

    def place(path):
        name = path.rsplit("/", 1)[-1]
        return names.index(name) if name in names else len(names)

    return list(requests[:first]) + sorted(requests[first:], key=place)


def version(seed, sizes):
    generator = random.Random(seed)
    return {name: generator.randbytes(size) for name, size in zip(NAMES, sizes)}


OLD = version(1, [30000, 70000, 900, 300, 4096])
NEW = version(2, [41000, 66000, 1200, 250, 5000])


def installed_entry(folder, files, version=None, arc=1, kept=None):
    """The uninstall entry after a run that installed FILES ({name: bytes}) into
    FOLDER today, as Session.registry gives it: the three values that every
    release wrote, those for Apps & features and the deployment tools, the
    seal's VERSION ("2.4.1") when it names one, and KEPT ({name: value}), the
    values of others that stay."""
    entry = {
        "DisplayName": "VELTO",
        "UninstallString": '"' + folder + '\\uninstall.exe" VELTO',
        "QuietUninstallString": '"' + folder + '\\uninstall.exe" VELTO /quiet',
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


def records_reg(install_key, uninstall):
    """The .reg lines that set the install key and the uninstall entry to
    INSTALL_KEY and UNINSTALL ({name: int or str}; None: the key removed),
    after HKLM\\Software\\Tessmar is removed."""
    keys = {platforms.PLATFORM.install_key: install_key, platforms.PLATFORM.uninstall_key: uninstall}
    return registry.reg_text(
        removed=["Software\\Tessmar", *keys],
        values={key: values for key, values in keys.items() if values is not None},
    )


def sample_files():
    """The product files of a first installation: velto.exe over 3 MiB, velto.dat
    large enough to be read in large chunks."""
    generator = random.Random(7)
    return {
        "velto.exe": generator.randbytes(3 * 1024 * 1024 + 17),
        "velto.dat": generator.randbytes(70000),
        "readme.txt": "Velto\r\n".encode() * 50,
        "uninstall.exe": generator.randbytes(4096),
    }


# The seals. The serial that the earlier installation recorded and the one
# of the seals made here; the manifest of NEW.
SEAL_KEYS = BUILD / "sealed"
RECORDED_SERIAL = 6
SERIAL = 7
MANIFEST = manifest((name, len(NEW[name])) for name in NAMES)


def utc(days):
    """The time DAYS from now, as a seal writes it."""
    when = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=days)
    return when.strftime("%Y-%m-%dT%H:%M:%SZ")


def key_name(public_key):
    """The name by which a seal's key line names the public key in the PEM
    file PUBLIC_KEY: the first 16 hex digits of the SHA-256 of its DER form."""
    der = subprocess.run(
        ["openssl", "pkey", "-pubin", "-in", str(public_key), "-outform", "DER"], check=True, stdout=subprocess.PIPE
    ).stdout
    return hashlib.sha256(der).hexdigest()[:16]


def sign(body, key):
    """The RSASSA-PKCS1-v1_5 SHA-256 signature of BODY by KEY, as OpenSSL writes it."""
    return subprocess.run(
        ["openssl", "dgst", "-sha256", "-sign", str(key)], input=body, check=True, stdout=subprocess.PIPE
    ).stdout


def seal(
    setup_ini=MANIFEST,
    files=None,
    serial=SERIAL,
    expires=None,
    key=SEAL_KEYS / "seal-test.key",
    spoil_lines=None,
    spoil_signature=None,
    version=None,
    names=None,
):
    """The bytes of a seal over SETUP_INI and FILES ([(name, bytes)], default
    NEW in the manifest's order), naming the release's VERSION when given and
    the key NAMES (16 hex digits, key_name) in a key line when given, signed by
    KEY; SPOIL_LINES changes the list of file lines before signing,
    SPOIL_SIGNATURE the hex of the signature."""
    files = [(name, NEW[name]) for name in NAMES] if files is None else files
    lines = [
        b"file %s %d %s" % (hashlib.sha256(body).hexdigest().encode(), len(body), name.encode()) for name, body in files
    ]
    if spoil_lines:
        lines = spoil_lines(lines)
    body = b"".join(
        line + b"\r\n"
        for line in [
            b"velto-seal 1",
            b"serial %d" % serial,
            b"expires " + (expires or utc(180)).encode(),
        ]
        + ([b"version " + version.encode()] if version else [])
        + [b"manifest " + hashlib.sha256(setup_ini).hexdigest().encode()]
        + lines
        + ([b"key " + names.encode()] if names else [])
    )
    signature = sign(body, key).hex().encode()
    if spoil_signature:
        signature = spoil_signature(signature)
    return body + (b"signature " + signature + b"\r\n" if signature is not None else b"")


class SoftToken:
    """A PKCS#11 token of SoftHSM2 under FOLDER (made afresh), labelled LABEL
    with the user PIN PIN, whose keys are generated inside it; `env` is the
    environment in which SoftHSM2 finds it (its own SOFTHSM2_CONF) and in which
    OpenSSL's pkcs11 engine and velto-dist load SoftHSM2's module."""

    def __init__(self, folder, label, pin):
        shutil.rmtree(folder, ignore_errors=True)
        (folder / "tokens").mkdir(parents=True)
        conf = folder / "softhsm2.conf"
        conf.write_text(
            "directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n" % (folder / "tokens")
        )
        self.label = label
        self.pin = pin
        self.env = dict(
            os.environ,
            SOFTHSM2_CONF=str(conf),
            PKCS11_MODULE_PATH=str(SOFTHSM_MODULE),
            VELTO_SEAL_PKCS11_MODULE=str(SOFTHSM_MODULE),
        )
        self.tool("softhsm2-util", "--init-token", "--free", "--label", label, "--pin", pin, "--so-pin", pin + "0")

    def tool(self, *command):
        done = subprocess.run(
            [str(c) for c in command], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True
        )
        if done.returncode != 0:
            raise RuntimeError(" ".join(map(str, command)) + ": " + done.stdout)
        return done.stdout

    def uri(self, name, kind=None):
        """The pkcs11: URI of the key NAME, of its private or public object when KIND is given."""
        return "pkcs11:token=%s;object=%s" % (self.label, name) + (";type=" + kind if kind else "")

    def logged_in(self, *arguments):
        """pkcs11-tool with ARGUMENTS, logged into the token with its PIN."""
        return self.tool(
            "pkcs11-tool",
            "--module",
            SOFTHSM_MODULE,
            "--token-label",
            self.label,
            "--login",
            "--pin",
            self.pin,
            *arguments
        )

    def generate(self, name, key_id, bits=2048):
        """Generates the RSA key pair NAME inside the token; gives its URI."""
        self.logged_in(
            "--keypairgen",
            "--key-type",
            "rsa:%d" % bits,
            "--label",
            name,
            "--id",
            key_id,
        )
        return self.uri(name)

    def private_keys(self):
        """pkcs11-tool's listing of the token's private keys and their attributes."""
        return self.logged_in(
            "--list-objects",
            "--type",
            "privkey",
        )
