#!/usr/bin/env python3
"""Makes the certificates of the TLS tests with openssl, into FOLDER.

    make_certificates.py FOLDER

FOLDER receives a test CA (ca.pem, and ca.der for the Windows certificate
store), a second CA that nothing trusts, one server key (server.key) and four
server certificates for it:

    localhost.pem   for localhost, by the test CA: the one a client accepts
    otherhost.pem   for other.example, by the test CA
    expired.pem     for localhost, by the test CA, valid only in January 2020
    unknownca.pem   for localhost, by the CA that nothing trusts

The valid ones last ten years from the day they are made. Nothing here touches
the machine's own trust store; the files are all there is.
"""

import subprocess
import sys
import tempfile
from pathlib import Path

SERVER_EXTENSIONS = """\
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:{host}
"""

# A minimal `openssl ca` setup: the only way openssl 3.0 sets a start date in the past.
CA_CONFIG = """\
[ca]
default_ca = test
[test]
database = {work}/index.txt
new_certs_dir = {work}
serial = {work}/serial
default_md = sha256
policy = anything
unique_subject = no
[anything]
commonName = supplied
"""


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_ca(folder, name, subject):
    openssl(
        "req",
        "-x509",
        "-newkey",
        "rsa:2048",
        "-nodes",
        "-sha256",
        "-days",
        "3650",
        "-subj",
        "/CN=" + subject,
        "-keyout",
        str(folder / (name + ".key")),
        "-out",
        str(folder / (name + ".pem")),
        "-addext",
        "basicConstraints=critical,CA:TRUE",
        "-addext",
        "keyUsage=critical,keyCertSign,cRLSign",
    )


def make_server_certificate(folder, work, out, ca, host, dates):
    extensions = work / (out + ".ext")
    extensions.write_text(SERVER_EXTENSIONS.format(host=host))
    request = work / (out + ".csr")
    openssl("req", "-new", "-key", str(folder / "server.key"), "-subj", "/CN=" + host, "-out", str(request))
    openssl(
        "ca",
        "-batch",
        "-notext",
        "-config",
        str(work / "ca.cnf"),
        "-cert",
        str(folder / (ca + ".pem")),
        "-keyfile",
        str(folder / (ca + ".key")),
        "-in",
        str(request),
        "-out",
        str(folder / (out + ".pem")),
        "-extfile",
        str(extensions),
        *dates
    )


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_certificates.py FOLDER")
    folder = Path(sys.argv[1]).resolve()
    folder.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as temporary:
        work = Path(temporary)
        (work / "ca.cnf").write_text(CA_CONFIG.format(work=work))
        (work / "index.txt").write_text("")
        (work / "serial").write_text("1000\n")
        make_ca(folder, "ca", "Velto Test CA")
        make_ca(folder, "otherca", "Velto Untrusted CA")
        openssl("x509", "-in", str(folder / "ca.pem"), "-outform", "DER", "-out", str(folder / "ca.der"))
        openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", str(folder / "server.key"))
        ten_years = ["-days", "3650"]
        make_server_certificate(folder, work, "localhost", "ca", "localhost", ten_years)
        make_server_certificate(folder, work, "otherhost", "ca", "other.example", ten_years)
        make_server_certificate(
            folder, work, "expired", "ca", "localhost", ["-startdate", "20200101000000Z", "-enddate", "20200131000000Z"]
        )
        make_server_certificate(folder, work, "unknownca", "otherca", "localhost", ten_years)


if __name__ == "__main__":
    main()
