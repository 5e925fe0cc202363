"""The signing step of the build, with throwaway certificates made here, and
the seal through a token.

A second build tree of the same sources and settings as the win64 build
(VELTO_BUILD) is configured with VELTO_SIGN_PKCS12 and built with the password
in VELTO_SIGN_PASSWORD, as a publisher builds. Its setup.exe must verify
against the throwaway CA, must carry nothing of the password in any file of
its tree (cache, makefiles, the build's log), and must still install under
Wine from the loopback server that SETUP_HOST names. Without the right
password the build fails and leaves no setup.exe. Signing adds the signature
and changes nothing else: with the signature removed the file is the unsigned
program again.

The tree's setup.exe is sealed too, with a seal key generated inside a
SoftHSM2 token (common.SoftToken): the host build's velto-dist (VELTO_HOST_DIST)
seals the folder through the token, the program installs from it and refuses
the same seal with one byte changed. The same tree is then configured to sign
through a second key of that token (VELTO_SIGN_PKCS11_MODULE,
VELTO_SIGN_PKCS11_KEY, VELTO_SIGN_CERTS, the PIN in VELTO_SIGN_PIN): setup.exe
and velto-dist.exe verify, the PIN is in no file of the tree, and a wrong PIN,
a key that the token does not hold and a module that does not load each fail
the build with their reason and leave no setup.exe.
"""

import os
import re
import secrets
import shutil
import subprocess
import unittest

from common import BOX_PROBE, BUILD, HOST_DIST, SETUP, SIGN_SETUP, SOFTHSM_MODULE, SoftToken, key_name, sample_files
from velto import harness
from velto.distribution import make_distribution

WORK = BUILD / "e2e" / "signing"
KEYS = WORK / "keys"
TREE = WORK / "tree"
SIGNED = TREE / "installer" / "setup.exe"
UNSIGNED = SETUP
PASSWORD = secrets.token_urlsafe(18)
PIN = "".join(secrets.choice("0123456789") for _ in range(12))
TOKEN = WORK / "token"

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


def make_token():
    """The token: a seal key and a code-signing key generated inside it, the
    seal key's public half (keys/seal.pub) and a certificate of the throwaway CA
    for the signing key, made from a request that the token signs, in the chain
    keys/token-chain.pem after the CA's own."""
    token = SoftToken(TOKEN, "velto-release", PIN)
    token.generate("seal", "01", 3072)
    token.generate("signer", "02")
    token.env["VELTO_TEST_PIN"] = PIN
    token.tool(
        "openssl",
        "pkey",
        "-engine",
        "pkcs11",
        "-inform",
        "engine",
        "-pubin",
        "-in",
        token.uri("seal", "public"),
        "-pubout",
        "-out",
        KEYS / "seal.pub",
    )
    token.tool(
        "openssl",
        "req",
        "-new",
        "-engine",
        "pkcs11",
        "-keyform",
        "engine",
        "-key",
        token.uri("signer", "private"),
        "-passin",
        "env:VELTO_TEST_PIN",
        "-subj",
        "/CN=Tessmar Token Test",
        "-out",
        KEYS / "token-signer.csr",
    )
    openssl(
        "x509",
        "-req",
        "-in",
        KEYS / "token-signer.csr",
        "-CA",
        KEYS / "ca.pem",
        "-CAkey",
        KEYS / "ca.key",
        "-set_serial",
        "8",
        "-days",
        "2",
        "-extfile",
        KEYS / "signer.ext",
        "-out",
        KEYS / "token-signer.pem",
    )
    (KEYS / "token-chain.pem").write_bytes((KEYS / "token-signer.pem").read_bytes() + (KEYS / "ca.pem").read_bytes())
    return token


def parent_cache():
    text = (BUILD / "CMakeCache.txt").read_text()
    return dict(re.findall(r"^([A-Za-z_0-9]+):[A-Z]+=(.*)$", text, re.M))


def build(password=None, pin=None, targets=("setup",)):
    """Builds TARGETS in TREE with PASSWORD and PIN (None: none) in the environment."""
    env = dict(os.environ, **TOKEN_ENV)
    for name, value in (("VELTO_SIGN_PASSWORD", password), ("VELTO_SIGN_PIN", pin)):
        env.pop(name, None)
        if value is not None:
            env[name] = value
    return run("cmake", "--build", TREE, "--target", *targets, "-j2", env=env, log=TREE / "build.log")


def configure(*defines):
    """Configures TREE again with DEFINES (-DNAME=VALUE)."""
    done = run("cmake", "-S", harness.ROOT, "-B", TREE, *defines, log=TREE / "build.log")
    if done.returncode != 0:
        raise RuntimeError("configuring the signing tree failed: " + done.stdout)


def verify(program):
    return run("osslsigncode", "verify", "-CAfile", KEYS / "ca.pem", "-in", program)


def remove_signature(program, out):
    out.unlink(missing_ok=True)
    done = run("osslsigncode", "remove-signature", "-in", program, "-out", out)
    if done.returncode != 0:
        raise RuntimeError(done.stdout)
    return out.read_bytes()


# The environment in which the token is found (SoftToken.env's own entries).
TOKEN_ENV = {}


class SigningStep(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        make_keys()
        cls.token = make_token()
        TOKEN_ENV.update({name: cls.token.env[name] for name in ("SOFTHSM2_CONF", "PKCS11_MODULE_PATH")})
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
        configure(
            *defines, "-DVELTO_SIGN_PKCS12=%s" % (KEYS / "signer.p12"), "-DVELTO_SEAL_KEY=%s" % (KEYS / "seal.pub")
        )
        built = build(PASSWORD)
        if built.returncode != 0:
            raise RuntimeError("the signed build failed: " + built.stdout)
        cls.port = int(cache["SETUP_HOST"].rsplit(":", 1)[1])

    def test_the_signed_build_verifies_against_its_ca(self):
        done = verify(SIGNED)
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
        done = run(
            SIGN_SETUP, copy, "--pkcs12", KEYS / "signer.p12", env=dict(os.environ, VELTO_SIGN_PASSWORD=PASSWORD)
        )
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

    def test_the_signed_program_installs_from_a_seal_made_in_the_token(self):
        """velto-dist seals through the token; the program built with the
        token's public key installs from that seal and refuses it with one
        byte changed, leaving the first installation as it was."""
        self.assertTrue(HOST_DIST.is_file(), "no %s: build the host preset's velto-dist first" % HOST_DIST)
        self.assertIn("never extractable", self.token.private_keys(), "the keys cannot leave the token")
        work = WORK / "run"
        dist = work / "dist"
        files = sample_files()
        make_distribution(dist, files)
        sealed = subprocess.run(
            [str(HOST_DIST), "seal", str(dist), "--key", self.token.uri("seal"), "--version", "1.2"],
            env=dict(self.token.env, VELTO_SEAL_PIN=PIN),
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        self.assertEqual(sealed.returncode, 0, sealed.stdout)
        self.assertNotIn(PIN, sealed.stdout)
        checked = subprocess.run(
            [str(HOST_DIST), "check", str(dist), "--key", self.token.uri("seal", "public")],
            env=self.token.env,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertIn("note: sealed with the key %s, that of pkcs11:" % key_name(KEYS / "seal.pub"), checked.stdout)
        with harness.Session(SIGNED, dist, work, self.port, BOX_PROBE) as session:
            first = session.run()
            self.assertEqual(first.exit_code, 0, first.output)
            self.assertEqual(session.installation().files, files)
            text = (dist / "setup.seal").read_bytes()
            at = text.index(b"\r\nmanifest ") + 20
            (dist / "setup.seal").write_bytes(
                text[:at] + (b"0" if text[at : at + 1] != b"0" else b"1") + text[at + 1 :]
            )
            second = session.run()
            self.assertEqual(second.exit_code, harness.exit_status(1603), second.output)
            self.assertIsNotNone(second.box)
            self.assertEqual(session.installation().files, files)

    def test_token_signing(self):
        """Signing through a key of the token: setup.exe and velto-dist.exe
        verify, the PIN reaches no file; each fault fails the build with its
        reason and leaves no setup.exe."""
        module = "-DVELTO_SIGN_PKCS11_MODULE=%s" % SOFTHSM_MODULE
        key = "-DVELTO_SIGN_PKCS11_KEY=%s" % self.token.uri("signer")
        token = ["-DVELTO_SIGN_PKCS12=", module, key, "-DVELTO_SIGN_CERTS=%s" % (KEYS / "token-chain.pem")]
        self.addCleanup(
            configure,
            "-DVELTO_SIGN_PKCS12=%s" % (KEYS / "signer.p12"),
            "-UVELTO_SIGN_PKCS11_MODULE",
            "-UVELTO_SIGN_PKCS11_KEY",
            "-UVELTO_SIGN_CERTS",
        )
        configure(*token)
        built = build(pin=PIN, targets=("setup", "velto-dist"))
        self.assertEqual(built.returncode, 0, built.stdout)
        for program in (SIGNED, TREE / "publish" / "velto-dist.exe"):
            done = verify(program)
            self.assertEqual(done.returncode, 0, done.stdout)
            self.assertIn("Signature verification: ok", done.stdout)
        holders = [path for path in TREE.rglob("*") if path.is_file() and PIN.encode() in path.read_bytes()]
        self.assertEqual(holders, [], "the PIN is in no file of the tree, the build's log included")
        faults = {
            "wrong PIN": ([], "9" + PIN, "the token refused the PIN in VELTO_SIGN_PIN"),
            "no PIN": ([], None, "VELTO_SIGN_PIN is not set"),
            "key not in the token": (
                ["-DVELTO_SIGN_PKCS11_KEY=%s" % self.token.uri("nosuch")],
                PIN,
                "the token holds no key at " + self.token.uri("nosuch"),
            ),
            "module that does not load": (
                ["-DVELTO_SIGN_PKCS11_MODULE=%s" % (KEYS / "signer.key")],
                PIN,
                "the PKCS#11 module %s does not load" % (KEYS / "signer.key"),
            ),
            "no module": (["-DVELTO_SIGN_PKCS11_MODULE=%s" % (KEYS / "none.so")], PIN, "no PKCS#11 module"),
        }
        for name, (defines, pin, reason) in faults.items():
            with self.subTest(name):
                configure(*token, *defines)
                SIGNED.unlink(missing_ok=True)
                done = build(pin=pin)
                self.assertNotEqual(done.returncode, 0, done.stdout)
                self.assertIn("sign-setup: " + reason, done.stdout)
                self.assertFalse(SIGNED.exists())
                self.assertNotIn(PIN, done.stdout)


if __name__ == "__main__":
    unittest.main()
