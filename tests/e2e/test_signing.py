"""The signing step of the build, with a throwaway certificate made here.

A second build tree of the same sources and settings as the win64 build
(VELTO_BUILD) is configured with VELTO_SIGN_PKCS12 and built with the password
in VELTO_SIGN_PASSWORD, as a publisher builds. Its setup.exe must verify
against the throwaway CA, must carry nothing of the password in any file of
its tree (cache, makefiles, the build's log), and must still install under
Wine from the loopback server that SETUP_HOST names. Without the right
password the build fails and leaves no setup.exe. Signing adds the signature
and changes nothing else: with the signature removed the file is the unsigned
program again.
"""

import os
import re
import secrets
import shutil
import subprocess
import unittest

from common import BUILD, SETUP, SIGN_SETUP, sample_files
from velto import harness
from velto.distribution import make_distribution

WORK = BUILD / "e2e" / "signing"
KEYS = WORK / "keys"
TREE = WORK / "tree"
SIGNED = TREE / "installer" / "setup.exe"
# The uninstaller, signed by the same step.
SIGNED_UNINSTALL = TREE / "uninstaller" / "uninstall.exe"
UNSIGNED = SETUP
PASSWORD = secrets.token_urlsafe(18)

CODE_SIGNING = """\
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
"""


def run(*command, env=None, log=None):
    done = subprocess.run(
        [str(c) for c in command],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
        errors="replace",
    )
    if log is not None:
        with open(log, "a") as out:
            out.write(done.stdout)
    return done


def openssl(*args):
    done = run("openssl", *args)
    if done.returncode != 0:
        raise RuntimeError("openssl " + " ".join(map(str, args)) + ": " + done.stdout)


def make_keys():
    """A throwaway CA and a code-signing certificate of it, in a PKCS#12 file under PASSWORD."""
    shutil.rmtree(KEYS, ignore_errors=True)
    KEYS.mkdir(parents=True)
    openssl(
        "req",
        "-x509",
        "-newkey",
        "rsa:2048",
        "-nodes",
        "-sha256",
        "-days",
        "2",
        "-subj",
        "/CN=Velto Signing Test CA",
        "-keyout",
        KEYS / "ca.key",
        "-out",
        KEYS / "ca.pem",
        "-addext",
        "basicConstraints=critical,CA:TRUE",
        "-addext",
        "keyUsage=critical,keyCertSign",
    )
    openssl(
        "req",
        "-new",
        "-newkey",
        "rsa:2048",
        "-nodes",
        "-subj",
        "/CN=Tessmar Test",
        "-keyout",
        KEYS / "signer.key",
        "-out",
        KEYS / "signer.csr",
    )
    (KEYS / "signer.ext").write_text(CODE_SIGNING)
    openssl(
        "x509",
        "-req",
        "-in",
        KEYS / "signer.csr",
        "-CA",
        KEYS / "ca.pem",
        "-CAkey",
        KEYS / "ca.key",
        "-set_serial",
        "7",
        "-days",
        "2",
        "-extfile",
        KEYS / "signer.ext",
        "-out",
        KEYS / "signer.pem",
    )
    openssl(
        "pkcs12",
        "-export",
        "-inkey",
        KEYS / "signer.key",
        "-in",
        KEYS / "signer.pem",
        "-out",
        KEYS / "signer.p12",
        "-passout",
        "pass:" + PASSWORD,
    )


def parent_cache():
    text = (BUILD / "CMakeCache.txt").read_text()
    return dict(re.findall(r"^([A-Za-z_0-9]+):[A-Z]+=(.*)$", text, re.M))


def build(password):
    """Builds setup.exe and uninstall.exe in TREE with PASSWORD (None: none) in the environment."""
    env = dict(os.environ)
    env.pop("VELTO_SIGN_PASSWORD", None)
    if password is not None:
        env["VELTO_SIGN_PASSWORD"] = password
    return run("cmake", "--build", TREE, "--target", "setup", "uninstall", "-j2", env=env, log=TREE / "build.log")


def verify(program):
    return run("osslsigncode", "verify", "-CAfile", KEYS / "ca.pem", "-in", program)


def remove_signature(program, out):
    out.unlink(missing_ok=True)
    done = run("osslsigncode", "remove-signature", "-in", program, "-out", out)
    if done.returncode != 0:
        raise RuntimeError(done.stdout)
    return out.read_bytes()


class SigningStep(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        make_keys()
        cache = parent_cache()
        shutil.rmtree(TREE, ignore_errors=True)
        TREE.mkdir(parents=True)
        settings = [
            "CMAKE_TOOLCHAIN_FILE",
            "CMAKE_BUILD_TYPE",
            "SETUP_HOST",
            "VELTO_VERSION",
            "CMAKE_C_COMPILER_LAUNCHER",
            "CMAKE_CXX_COMPILER_LAUNCHER",
        ]
        defines = ["-D%s=%s" % (name, cache[name]) for name in settings if cache.get(name)]
        configured = run(
            "cmake",
            "-S",
            harness.ROOT,
            "-B",
            TREE,
            *defines,
            "-DVELTO_SIGN_PKCS12=%s" % (KEYS / "signer.p12"),
            log=TREE / "build.log"
        )
        if configured.returncode != 0:
            raise RuntimeError("configuring the signing tree failed: " + configured.stdout)
        built = build(PASSWORD)
        if built.returncode != 0:
            raise RuntimeError("the signed build failed: " + built.stdout)
        cls.port = int(cache["SETUP_HOST"].rsplit(":", 1)[1])

    def test_the_signed_build_verifies_against_its_ca(self):
        for program in (SIGNED, SIGNED_UNINSTALL):
            done = verify(program)
            self.assertEqual(done.returncode, 0, done.stdout)
            self.assertIn("Signature verification: ok", done.stdout)
        self.assertNotEqual(verify(UNSIGNED).returncode, 0, "the build without a certificate is unsigned")

    def test_the_password_stays_out_of_the_build_tree(self):
        secret = PASSWORD.encode()
        holders = [path for path in TREE.rglob("*") if path.is_file() and secret in path.read_bytes()]
        self.assertEqual(holders, [])
        self.assertIn("Signing setup.exe", (TREE / "build.log").read_text(), "the log is the build's")

    def test_signing_changes_nothing_but_the_signature(self):
        copy = WORK / "copy.exe"
        shutil.copyfile(UNSIGNED, copy)
        done = run(SIGN_SETUP, copy, KEYS / "signer.p12", env=dict(os.environ, VELTO_SIGN_PASSWORD=PASSWORD))
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertNotEqual(copy.read_bytes(), UNSIGNED.read_bytes())
        self.assertEqual(remove_signature(copy, WORK / "stripped.exe"), UNSIGNED.read_bytes())

    def test_without_the_password_the_build_fails_and_leaves_no_program(self):
        for password in ("not-" + PASSWORD, None):
            with self.subTest(password=password):
                SIGNED.unlink(missing_ok=True)
                done = build(password)
                self.assertNotEqual(done.returncode, 0, done.stdout)
                self.assertFalse(SIGNED.exists())
        self.assertEqual(build(PASSWORD).returncode, 0)
        self.assertEqual(verify(SIGNED).returncode, 0)

    def test_the_signed_program_installs_under_wine(self):
        work = WORK / "run"
        dist = work / "dist"
        files = sample_files()
        make_distribution(dist, files)
        run, installed = harness.run_once(SIGNED, dist, work, self.port)
        self.assertEqual(run.exit_code, 0, run.output)
        self.assertEqual(installed.files, files)
        self.assertEqual(installed.uninstall_entry["DisplayName"], "VELTO")


if __name__ == "__main__":
    unittest.main()
