"""The far-link rows of the download benchmark.

Each link (far_link.FarLink) joins a client namespace, where setup.exe runs
under Wine and curl runs natively, to a server namespace, where the
distribution server (velto.server, keeping connections alive) serves the
release. Per link, release and scheme (HTTP, HTTPS) three clients fetch the
same files from one server: setup.exe and the sealed setup.exe, /quiet in one
prefix, a fresh installation every run, and curl with up to six transfers at
once over kept connections. Each is timed as the loopback rows are (span):
from the server's receipt of the first file request to the last write of the
last file. The floor is the release's bytes at the link's measured rate plus
one round trip; the rate is curl's over one connection from its first body
byte to its last, the round trip curl's TCP connect.

The programs fetch from the host name FAR_HOST, which the caller's /etc/hosts
gives the server's address (tools/bench mounts one of its own); curl is told
the same with --resolve.
"""

import os
import shutil
import ssl
import statistics
import subprocess
import time
from pathlib import Path

from far_link import SERVER_ADDRESS, FarLink
from spans import span

from velto import harness, platforms
from velto.distribution import MiB, make_distribution
from velto.server import DistributionServer

FAR_HOST = "velto-far.test"
HTTP_PORT, HTTPS_PORT = 18082, 18443
KiB = 1 << 10
# name: (round trip in ms, the rate that wirefilter is given, in bytes/s of
# frames each way; curl measures about 85 % of it)
LINKS = {
    "a": (100, 6_000_000),
    "b": (300, 1_340_000),
}
RELEASES = {
    "200x64k": ("200 files of 64 KiB", 200, 64 * KiB),
    "20x1m": ("20 files of 1 MiB", 20, MiB),
    "1x64m": ("1 file of 64 MiB", 1, 64 * MiB),
}
# A manifest lists three files at least: a release of fewer has files of a
# KiB beside them.
MANIFEST_FILES = 3
SCHEMES = ("http", "https")
SETUP, SEALED, CURL = "setup.exe", "sealed setup.exe", "curl, 6 kept"
CLIENTS = (SETUP, SEALED, CURL)


def make_tls(folder):
    """A CA (ca.pem, ca.der) and a server certificate for FAR_HOST by it
    (server.pem, key included) in FOLDER, made with openssl."""
    folder.mkdir(parents=True, exist_ok=True)

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=folder)

    common = ["-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "30"]
    openssl("req", "-x509", *common, "-subj", "/CN=Velto bench CA", "-keyout", "ca.key", "-out", "ca.pem")
    openssl("x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der")
    openssl(
        "req", "-x509", *common, "-subj", "/CN=" + FAR_HOST, "-addext", "subjectAltName=DNS:" + FAR_HOST,
        "-addext", "basicConstraints=critical,CA:FALSE", "-addext", "extendedKeyUsage=serverAuth",
        "-CA", "ca.pem", "-CAkey", "ca.key", "-keyout", "server.key", "-out", "server.crt",
    )  # fmt: skip
    (folder / "server.pem").write_bytes((folder / "server.crt").read_bytes() + (folder / "server.key").read_bytes())
    return folder


class FarSession(harness.Session):
    """A session in the client's namespace of LINK (the prefix's programs
    and their display) whose server listens in the server's. Wine reaches
    the display through its namespace's own socket: the socket file that
    every display also makes is shared by every display of that number in
    other namespaces."""

    def __init__(self, link, *args, **serving):
        super().__init__(*args, **serving)
        self.link = link

    def make_server(self):
        with self.link.enter("server"):
            return super().make_server()


class FarRows:
    """The far rows of BENCH (bench.Bench: its seal and its /quiet runs) with
    the programs of the builds HTTP_BUILD and HTTPS_BUILD (SETUP_HOST
    FAR_HOST on HTTP_PORT and https://FAR_HOST on HTTPS_PORT)."""

    def __init__(self, bench, http_build, https_build, runs):
        self.bench = bench
        self.builds = {"http": Path(http_build).resolve(), "https": Path(https_build).resolve()}
        self.runs = runs
        self.failures = 0

    def port(self, scheme):
        return HTTPS_PORT if scheme == "https" else HTTP_PORT

    def program(self, scheme, client):
        """The setup.exe of SCHEME's build that CLIENT names (curl's session
        holds the unsealed one, which it never runs)."""
        build = self.builds[scheme]
        return build / ("sealed" if client == SEALED else "installer") / "setup.exe"

    def server_options(self, scheme):
        options = {"address": SERVER_ADDRESS}
        if scheme == "https":
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(self.tls / "server.pem")
            options["tls"] = context
        return options

    def url(self, scheme, name):
        return f"{scheme}://{FAR_HOST}:{self.port(scheme)}/velto/setup/{name}"

    def curl(self, scheme, *args):
        """curl's command line for SCHEME, FAR_HOST given the server's address."""
        command = ["curl", "-s", "--fail", "--resolve", f"{FAR_HOST}:{self.port(scheme)}:{SERVER_ADDRESS}"]
        return command + (["--cacert", str(self.tls / "ca.pem")] if scheme == "https" else []) + list(args)

    def run_curl(self, session, scheme, names, sizes):
        folder = self.work / "curl"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        session.server.timings.clear()
        command = self.curl(scheme, "--parallel", "--parallel-max", "6")
        for name in names:
            command += ["-o", str(folder / name), self.url(scheme, name)]
        # curl's parallel mode draws its progress whatever -s says: its errors go with it.
        done = subprocess.run(command, stderr=subprocess.DEVNULL, timeout=1800)
        if done.returncode != 0:
            return None, f"curl's exit code {done.returncode}"
        return span(list(session.server.timings), folder, names, sizes)

    def run_setup(self, session, names, sizes):
        folder = platforms.windows_to_prefix(session.prefix, platforms.PLATFORM.folder)
        session.set_registry("[-HKEY_LOCAL_MACHINE\\Software\\Tessmar]\n")
        shutil.rmtree(folder, True)
        session.server.timings.clear()
        os.sync()
        code, lines, _ = self.bench.quiet_run(session, "C:\\bench-far.log")
        if code != 0:
            last = " | ".join(text for _, text in lines[-3:])
            return None, f"exit code {code}: " + next((t for _, t in lines if t.startswith("failed")), last)
        return span(session.server.timings, folder, names, sizes)

    def open_session(self, scheme, dist, program):
        """A session of PROGRAM (a fresh prefix that trusts the run's CA, and
        the server of DIST over SCHEME), the server in the server's namespace."""
        session = FarSession(
            self.link, program, dist, self.work / "session", self.port(scheme), **self.server_options(scheme)
        ).__enter__()
        try:
            if scheme == "https":
                trust = self.builds[scheme] / "tests" / "TrustRoot.exe"
                done = session.wine(trust, self.tls / "ca.der")
                if done.returncode != 0:
                    raise RuntimeError("TrustRoot failed: " + done.stdout)
        except BaseException:
            session.__exit__(None, None, None)
            raise
        return session

    def run(self, links, releases, schemes):
        """Prints the rows of LINKS, RELEASES and SCHEMES (keys of LINKS,
        RELEASES, SCHEMES); gives the number of runs that failed."""
        # A folder of the links' own, so that runs of other links may go on beside this one.
        self.work = self.bench.work / ("far-" + "-".join(links))
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        self.tls = make_tls(self.work / "tls")
        started = time.monotonic()
        print(f"\nfar-link rows: {self.runs} run(s) each, medians; the clients in the client namespace,")
        print("the server (kept connections) in the server namespace, joined through vde wirefilter.", flush=True)
        for link in links:
            round_trip_ms, rate = LINKS[link]
            with FarLink(link, round_trip_ms, rate, self.work) as self.link, self.link.enter("client"):
                dist = self.work / "dist"
                measured_trip, measured_rate = self.measure_link(link, dist)
                print(
                    f"\nlink {link}: set {round_trip_ms} ms round trip and {rate * 8 / 1e6:.1f} Mbit/s; measured"
                    f" {measured_trip * 1000:.0f} ms and {measured_rate * 8 / 1e6:.1f} Mbit/s", flush=True
                )  # fmt: skip
                for release in releases:
                    self.run_release(link, release, schemes, dist, measured_trip, measured_rate)
        print(f"\nfar-link rows took {time.monotonic() - started:.0f} s", flush=True)
        return self.failures

    def measure_link(self, link, dist):
        """(round trip in seconds, rate in bytes/s) of LINK as curl sees them
        over HTTP: the least TCP connect of three, and one file's body of
        about eight seconds at the link's set rate."""
        size = LINKS[link][1] * 8
        make_distribution(dist, {"rate.bin": size})
        with self.link.enter("server"):
            server = DistributionServer(dist, HTTP_PORT, **self.server_options("http"))

        def timed(name):
            """curl's (connect, first body byte, end) in seconds for NAME."""
            timing = "%{time_connect} %{time_starttransfer} %{time_total}"
            command = self.curl("http", "-o", "/dev/null", "-w", timing, self.url("http", name))
            done = subprocess.run(command, stdout=subprocess.PIPE, text=True, check=True, timeout=300)
            return tuple(map(float, done.stdout.split()))

        with server:
            connects = [timed("setup.ini")[0] for _ in range(3)]
            _, first, last = timed("rate.bin")
        shutil.rmtree(dist)
        return min(connects), size / (last - first)

    def run_release(self, link, release, schemes, dist, trip, rate):
        title, count, size = RELEASES[release]
        files = {f"part{index:03d}.bin": size for index in range(count)}
        files.update({f"small{index}.bin": KiB for index in range(MANIFEST_FILES - count)})
        if count < MANIFEST_FILES:
            title += f" (and {MANIFEST_FILES - count} of 1 KiB)"
        names = make_distribution(dist, files)
        sizes = list(files.values())
        floor = sum(sizes) / rate + trip
        print(f"\n  link {link}, {title}: floor {floor:.2f} s")
        print(f"  {'scheme':7} {'client':18} {'seconds':>8} {'/ floor':>8} {'/ curl':>7}   seconds of each run")
        for scheme in schemes:
            self.bench.seal(dist, names, self.builds[scheme] / "sealed" / "seal-test.key")
            results = {client: [] for client in CLIENTS}
            # One client at a time, each in a session of its own (a prefix
            # for the two setup.exe, and the server): a second program in a
            # session's prefix was seen to fail to make its window.
            for client in CLIENTS:
                session = self.open_session(scheme, dist, self.program(scheme, client))
                try:
                    for _ in range(self.runs):
                        if client == CURL:
                            seconds, problem = self.run_curl(session, scheme, names, sizes)
                        else:
                            seconds, problem = self.run_setup(session, names, sizes)
                        if seconds is None:
                            self.failures += 1
                            print(f"  {scheme:7} {client:18} a run failed ({problem}); the medians leave it out")
                        else:
                            results[client].append(seconds)
                finally:
                    session.__exit__(None, None, None)
            medians = {client: statistics.median(spans) for client, spans in results.items() if spans}
            for client in CLIENTS:
                if client not in medians:
                    continue
                to_curl = f"{medians[client] / medians[CURL]:7.2f}" if CURL in medians else f"{'-':>7}"
                each = " ".join(f"{s:.2f}" for s in results[client])
                seconds = medians[client]
                print(f"  {scheme:7} {client:18} {seconds:8.2f} {seconds / floor:8.2f} {to_curl}   {each}", flush=True)
        shutil.rmtree(dist)
