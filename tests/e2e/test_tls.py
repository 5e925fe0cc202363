"""The installer over HTTPS under Wine against a real TLS server on localhost.

installer/https/setup.exe of the win64 build fetches from
https://localhost:18443/velto/setup/. The test CA goes into the machine root
store of one prepared Wine prefix; every case runs the installer in a copy of
that prefix, against a server that presents one of the certificates that
make_certificates.py made. Only the certificate the CA issued for localhost,
still valid, lets the installation happen; with any other the manifest's fetch
fails, the user sees the error box and nothing stays behind. A redirect from
HTTPS to plain HTTP is not followed.

VELTO_BUILD names the win64 build folder, VELTO_CERTIFICATES the folder of the
certificates (default: tests/tls in it).
"""

import os
import random
import shutil
import ssl
import unittest
from pathlib import Path

from common import in_manifest_order, BOX_PROBE, BUILD, ERROR_TEXT, HTTPS_SETUP, TRUST_ROOT
from velto import harness
from velto.server import DistributionServer
from velto.distribution import make_distribution

CERTIFICATES = Path(os.environ.get("VELTO_CERTIFICATES", BUILD / "tests" / "tls")).resolve()
PORT = 18443
MANIFEST = "/velto/setup/setup.ini"


def server_context(certificate):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERTIFICATES / certificate, CERTIFICATES / "server.key")
    return context


class InstallOverHttps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = BUILD / "e2e" / "tls"
        cls.dist = cls.work / "dist"
        generator = random.Random(13)
        cls.files = {
            "velto.exe": generator.randbytes(300000),
            "readme.txt": b"Velto\r\n" * 30,
            "uninstall.exe": generator.randbytes(4096),
        }
        make_distribution(cls.dist, cls.files)
        cls.base_prefix = cls.work / "trusting-prefix"
        shutil.rmtree(cls.base_prefix, ignore_errors=True)
        done = harness.prepare_prefix(cls.base_prefix, cls.work, TRUST_ROOT, CERTIFICATES / "ca.der")
        if done.returncode != 0:
            raise RuntimeError("TrustRoot failed: " + done.stdout)

    def run_setup(self, case, certificate, redirects=None):
        return harness.run_once(
            HTTPS_SETUP,
            self.dist,
            self.work / case,
            PORT,
            box_probe=BOX_PROBE,
            base_prefix=self.base_prefix,
            tls=server_context(certificate),
            redirects=redirects,
        )

    def test_the_trusted_certificate_for_localhost_installs(self):
        run, installed = self.run_setup("trusted", "localhost.pem")
        self.assertEqual(run.exit_code, 0, run.output)
        self.assertIsNone(run.box)
        self.assertEqual(
            in_manifest_order(run.requests, self.files), [MANIFEST] + ["/velto/setup/" + name for name in self.files]
        )
        self.assertEqual(installed.files, self.files)
        self.assertEqual(installed.uninstall_entry["DisplayName"], "VELTO")

    def assert_refused(self, run, installed):
        """The fetch of the manifest failed: error box, nothing left behind."""
        self.assertEqual(run.exit_code, harness.exit_status(1603), run.output)
        self.assertEqual(run.box, {"caption": b"Error", "text": ERROR_TEXT})
        self.assertEqual(installed.install_key, {})
        self.assertIsNone(installed.uninstall_entry)
        self.assertFalse(installed.folder_exists)

    def test_a_certificate_it_cannot_trust_stops_the_installation(self):
        # Each server completes its side of the handshake and hands over its
        # certificate; the installer then sends no request over the connection.
        for certificate in ("unknownca.pem", "otherhost.pem", "expired.pem"):
            with self.subTest(certificate=certificate):
                run, installed = self.run_setup(certificate.split(".")[0], certificate)
                self.assert_refused(run, installed)
                self.assertIn("ok", run.handshakes)
                self.assertEqual(run.requests, [])

    def test_a_redirect_to_plain_http_is_not_followed(self):
        with DistributionServer(self.dist, 0) as plain:
            target = "http://127.0.0.1:%d%s" % (plain.port, MANIFEST)
            run, installed = self.run_setup("redirect", "localhost.pem", redirects={MANIFEST: target})
        self.assert_refused(run, installed)
        self.assertEqual(run.requests, [MANIFEST])
        self.assertEqual(plain.requests, [])


if __name__ == "__main__":
    unittest.main()
