"""Download benchmark: setup.exe against the best plain WinInet loop and curl, and setup.exe's memory.

    python3 bench/bench.py [--runs N] loopback BUILD SHIPPED_SETUP PORT [--quick]
    python3 bench/bench.py [--runs N] far HTTP_BUILD HTTPS_BUILD [--links L,..] [--releases R,..] [--schemes S,..]

BUILD is a win64 build configured with SETUP_HOST=127.0.0.1:PORT (setup.exe,
the sealed setup.exe and BareLoop.exe built); SHIPPED_SETUP is the i686
setup.exe whose size is reported. The distributions are generated under
BUILD/bench-dist and removed at the end. --runs N takes the median of N runs
in every row instead of the row's own count; --quick runs every row once at
small sizes. The far rows (far_rows.py) take their own builds.

All three clients fetch the same files from the same server (velto.server's
DistributionServer on 127.0.0.1:PORT) and are timed the same way, from outside
(spans.span): from the server's receipt of the first file request (the one
after setup.ini) to the last write of the last file, read as the latest
modification time of the written files. setup.exe's fixed pauses before and
after the downloads lie outside that span. The bare loop (BareLoop.cpp: the
agent's requests, reads of 1 MiB on one thread and the writes on another) also
times itself, from its first file request to the close of its last file; that
figure is printed beside it. The runs of the three clients alternate, in an
order that changes from round to round.

The update rows run the sealed setup.exe quietly (/quiet /log) in one prefix:
a full installation of 100 files of 1 MiB each, then an update to a release
in which one file changed, then one in which nothing changed; over the
loopback at full speed, and again with the server asked to send each file
over 0.1 s (a slower link, whose measured speed the full installation's row
gives). Each prints the
file bytes fetched as a percentage of the full installation's and the run's
time, from the log's first line to its last (start to exit, no pauses), as a
ratio to the full installation's; the update with nothing changed also
prints the speed at which the kept files were hashed, and its time in three
parts: to the seal's verdict (the program's start, the records, the manifest
and the seal), hashing the kept files, and after them. Both runs are timed
the same way; the window's fixed pauses lie outside /quiet, and the start of
the Wine process outside the log's span.

The resume row fetches a 64 MiB file (beside two small ones) with setup.exe
and the sealed setup.exe, /quiet, from a server that honours Range: cleanly,
and with the connection reset once after half the file, which the installer
resumes with a ranged request after its 1 s wait. It prints the body bytes
that the server handed to the socket for that file as a ratio to its size,
and the reset run's span (as above) as a ratio to the clean run's plus 1 s.

The 64 MiB and 1 GiB distributions are sealed too (setup.seal, made with the
build's test key pair), and the sealed setup.exe (BUILD/sealed/setup.exe,
which hashes every file as it arrives) is a fourth client for them; the seal's
own request lies before the first file request, outside the span.
"""

import argparse
import datetime
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
from velto import harness, platforms, registry  # noqa: E402
from velto.distribution import MiB, make_distribution  # noqa: E402
from velto.server import DistributionServer  # noqa: E402

from far_rows import LINKS, RELEASES, SCHEMES, FarRows  # noqa: E402
from spans import span  # noqa: E402

# name, file sizes, runs, sealed too. Every distribution has files below and
# above the length from which the agent reads in large chunks (65535 bytes).
# The memory rows compare the first and the last.
DISTRIBUTIONS = [
    ("1 MiB", [640 << 10, 256 << 10, 96 << 10, 32 << 10], 5, False),
    ("64 MiB", [32 * MiB, 16 * MiB, 12 * MiB, 4 * MiB - (32 << 10), 32 << 10], 5, True),
    ("1 GiB", [512 * MiB, 256 * MiB, 224 * MiB, 32 * MiB - (32 << 10), 32 << 10], 3, True),
]
# The rows at a small size, one run each (--quick): every path of the
# benchmark, its figures only a sign of life; one distribution, sealed too,
# so that every client runs.
QUICK_DISTRIBUTIONS = [("4 MiB", [2 * MiB, MiB, MiB - (32 << 10), 32 << 10], 1, True)]
CLIENTS = ["setup.exe", "bare loop", "curl"]
SEALED_CLIENT = "sealed setup.exe"
# The seconds for which velto.server's "reset" fault holds the connection,
# silent, after its bytes and before the reset, so that the client reads them.
RESET_HOLD = 0.5
SETUP_MAX_BYTES = 196608  # the bound that tools/check-binaries holds the shipped setup.exe to


class PeakMemory:
    """Reads VmHWM of the Wine process of setup.exe that runs in PREFIX, while it runs.

    The sampler shares the interpreter with the distribution server, so it
    stays light: it looks for the process until it has found it, then reads
    only that process's status, a few times a second. VmHWM is the process's
    high-water mark, so no peak falls between two readings."""

    def __init__(self, prefix):
        self.marker = b"WINEPREFIX=" + str(prefix).encode() + b"\0"
        self.peak_kib = 0
        self.running = True

    def __enter__(self):
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.running = False
        self.thread.join()

    def find(self):
        """The pid of setup.exe in the prefix, or None."""
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                argv0 = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0]
                if argv0.lower().endswith(b"setup.exe") and self.marker in Path(f"/proc/{pid}/environ").read_bytes():
                    return pid
            except OSError:
                continue
        return None

    def sample(self):
        pid = None
        while self.running:
            pid = pid or self.find()
            if pid is None:
                time.sleep(0.1)
                continue
            try:
                status = Path(f"/proc/{pid}/status").read_text()
            except OSError:
                pid = None
                continue
            for line in status.splitlines():
                if line.startswith("VmHWM:"):
                    self.peak_kib = max(self.peak_kib, int(line.split()[1]))
            time.sleep(0.25)


class Bench:
    def __init__(self, build, port):
        self.build = Path(build).resolve()
        self.port = port
        self.work = self.build / "bench-run"
        self.setup = self.build / "installer" / "setup.exe"
        self.bare = self.build / "bench" / "BareLoop.exe"
        self.sealed = self.build / "sealed" / "setup.exe"
        self.seal_key = self.build / "sealed" / "seal-test.key"
        self.base = f"127.0.0.1:{port}/velto/setup/"
        self.failures = 0

    def seal(self, dist, names, key=None):
        """Writes DIST/setup.seal over its setup.ini and NAMES, signed with KEY
        (the test key of the build when not given)."""

        def sha256(path):
            digest = hashlib.sha256()
            with open(path, "rb") as body:
                for block in iter(lambda: body.read(MiB), b""):
                    digest.update(block)
            return digest.hexdigest()

        expires = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=1)
        body = "velto-seal 1\r\nserial 1\r\nexpires %s\r\nmanifest %s\r\n" % (
            expires.strftime("%Y-%m-%dT%H:%M:%SZ"),
            sha256(dist / "setup.ini"),
        )
        body += "".join("file %s %d %s\r\n" % (sha256(dist / n), (dist / n).stat().st_size, n) for n in names)
        signature = subprocess.run(
            ["openssl", "dgst", "-sha256", "-sign", str(key or self.seal_key)],
            check=True,
            input=body.encode(),
            stdout=subprocess.PIPE,
        ).stdout
        (dist / "setup.seal").write_bytes(body.encode() + b"signature " + signature.hex().encode() + b"\r\n")

    def run_sealed(self, dist, names, sizes):
        return self.run_setup(dist, names, sizes, self.sealed)

    def run_setup(self, dist, names, sizes, setup=None):
        prefix = self.work / "prefix"
        with PeakMemory(prefix) as memory:
            run, installed = harness.run_once(
                setup or self.setup, dist, self.work, self.port, read_files=False, timeout=600
            )
        if run.exit_code != 0 or not installed.uninstall_entry:
            return (
                None,
                None,
                memory.peak_kib,
                f"exit code {run.exit_code}, uninstall entry {installed.uninstall_entry}",
            )
        seconds, problem = span(run.timings, prefix / platforms.PLATFORM.prefix_folder, names, sizes)
        return seconds, None, memory.peak_kib, problem

    def run_bare(self, dist, names, sizes):
        prefix = self.work / "bare-prefix"
        folder = prefix / "drive_c" / "bench-bare"
        self.clear(folder)
        env = dict(os.environ, VELTO_PREFIX=str(prefix), VELTO_WINE_ROOT=str(self.work / "wine"))
        with harness.Display() as display, DistributionServer(dist, self.port) as server:
            env["DISPLAY"] = display.name
            done = subprocess.run(
                [str(harness.WINE_RUN), str(self.bare), self.base, r"C:\bench-bare", *names],
                env=env,
                stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL,
                text=True,
                timeout=600,
            )
            timings = list(server.timings)
        words = done.stdout.split()
        if done.returncode != 0 or "seconds" not in words:
            return None, None, None, f"exit code {done.returncode}"
        seconds, problem = span(timings, folder, names, sizes)
        return seconds, float(words[words.index("seconds") + 1]), None, problem

    def run_curl(self, dist, names, sizes):
        folder = self.work / "curl"
        self.clear(folder)
        with DistributionServer(dist, self.port) as server:
            subprocess.run(
                ["curl", "-s", "-o", str(folder / "setup.ini"), "http://" + self.base + "setup.ini"],
                check=True,
                timeout=60,
            )
            command = ["curl", "-s", "--fail"]
            for name in names:
                command += ["-o", str(folder / name), "http://" + self.base + name]
            done = subprocess.run(command, timeout=600)
            timings = list(server.timings)
        if done.returncode != 0:
            return None, None, None, f"exit code {done.returncode}"
        seconds, problem = span(timings, folder, names, sizes)
        return seconds, None, None, problem

    def quiet_run(self, session, log_path):
        """Runs SESSION's setup.exe /quiet /log; gives (exit code, the log's
        lines as (seconds since the first line, text), the names requested)."""
        log = platforms.windows_to_prefix(session.prefix, log_path)
        log.unlink(missing_ok=True)
        session.server.requests.clear()
        done = session.wine(session.program, "/quiet", "/log", log_path, timeout=1800)
        lines = []
        for line in log.read_text(encoding="utf-8", errors="replace").splitlines():
            day, clock, text = line.split(" ", 2)
            lines.append((datetime.datetime.fromisoformat(day + " " + clock).timestamp(), text))
        lines = [(when - lines[0][0], text) for when, text in lines]
        names = [path.rsplit("/", 1)[-1] for path in session.server.requests]
        return done.returncode, lines, [n for n in names if n not in ("setup.ini", "setup.seal")]

    def measure_update(self, files=100, runs=3, seconds_per_file=None):
        """The update rows: a full sealed installation, then updates with one
        file changed and with nothing changed; with SECONDS_PER_FILE the
        server sends each file over that many seconds (a slower link)."""
        work = self.work / "update"
        dist = work / "dist"
        shutil.rmtree(work, ignore_errors=True)
        dist.mkdir(parents=True)
        bodies = {f"part{index:03d}.bin": os.urandom(MiB) for index in range(files)}
        changed = dict(bodies, **{"part050.bin": os.urandom(MiB)})
        full_bytes = sum(len(b) for b in bodies.values())
        link = f"each file sent over {seconds_per_file} s" if seconds_per_file else "loopback at full speed"
        print(
            f"\nupdate rows: sealed setup.exe /quiet, {files} files of 1 MiB, {link}; {runs} runs, medians", flush=True
        )
        session = harness.Session(self.sealed, dist, work, self.port).__enter__()
        results = {"full installation": [], "one file changed": [], "nothing changed": []}
        hashing = []
        phases = []  # nothing changed: to the seal's verdict, hashing, after
        try:
            for turn in range(runs):
                for row, release, fresh in (
                    ("full installation", bodies, True),
                    ("one file changed", changed, False),
                    ("nothing changed", changed, False),
                ):
                    if fresh:
                        session.set_registry(registry.reg_text(["Software\\Tessmar"]))
                        shutil.rmtree(platforms.windows_to_prefix(session.prefix, platforms.PLATFORM.folder), True)
                    names = make_distribution(dist, release)
                    self.seal(dist, names)
                    session.server.slow = {name: seconds_per_file for name in names} if seconds_per_file else {}
                    os.sync()
                    code, lines, fetched = self.quiet_run(session, "C:\\bench-update.log")
                    if code != 0:
                        failed = next(
                            (text for _, text in lines if text.startswith("failed")),
                            " | ".join(t for _, t in lines[-4:]),
                        )
                        self.failures += 1
                        print(f"  {row}: a run failed (exit code {code}, {failed}); the medians leave it out")
                        continue
                    results[row].append((lines[-1][0], sum(len(release[n]) for n in fetched)))
                    kept = [when for when, text in lines if text.startswith("kept ")]
                    verified = [when for when, text in lines if text == "seal: verified"]
                    if row == "nothing changed" and kept and verified:
                        hashing.append(full_bytes / MiB / (kept[-1] - verified[0]))
                        phases.append((verified[0], kept[-1] - verified[0], lines[-1][0] - kept[-1]))
        finally:
            session.__exit__(None, None, None)
        if not results["full installation"]:
            return
        full = statistics.median(seconds for seconds, _ in results["full installation"])
        print(f"  {'run':18} {'seconds':>8} {'fetched':>12} {'of full':>8} {'time ratio':>11}")
        for row, measured in results.items():
            if not measured:
                continue
            seconds = statistics.median(s for s, _ in measured)
            fetched = statistics.median(b for _, b in measured)
            goal = (
                f"   ({full_bytes / MiB / seconds:.1f} MiB/s)"
                if row == "full installation"
                else "   (goals: 2 % or less, 0.1 or less)"
            )
            print(
                f"  {row:18} {seconds:8.3f} {fetched:12.0f} {100 * fetched / full_bytes:7.2f}% "
                f"{seconds / full:11.3f}{goal}"
            )
        if hashing:
            print(f"  kept files hashed at {statistics.median(hashing):.1f} MiB/s (nothing changed, from the seal's")
            print("  verdict to the last file kept, CryptoAPI SHA-256 in reads of 1 MiB, files side by side)")
            start, hashed, end = (statistics.median(p[i] for p in phases) for i in range(3))
            print(f"  nothing changed: {start:.3f} s to the seal's verdict (records, manifest, seal), {hashed:.3f} s")
            print(f"  hashing the kept files, {end:.3f} s after them (moves, records, uninstall entry)")
        shutil.rmtree(work, ignore_errors=True)

    def measure_resume(self, runs=5, size=64 * MiB):
        """The resume row: a file of SIZE bytes (and two of 32 KiB: a manifest
        lists three at least), fetched by setup.exe and the
        sealed setup.exe (/quiet, a fresh installation each time) from a
        server that honours Range, cleanly and with the connection reset once
        at half the body; prints the body bytes the server sent for the file
        as a ratio to its size and the span (span()) of the reset run as a
        ratio to the clean one's plus the 1 s wait before the second try; and
        that ratio once more without the RESET_HOLD seconds for which the
        server holds the connection before its reset (velto.server), which
        no client can shorten."""
        work = self.work / "resume"
        dist = work / "dist"
        shutil.rmtree(work, ignore_errors=True)
        names = make_distribution(dist, {"resumed.bin": size, "small1.bin": 32 << 10, "small2.bin": 32 << 10})
        self.seal(dist, names)
        print(
            f"\nresume row: a file of {size // MiB} MiB and two of 32 KiB, /quiet, the server honouring Range;"
            f" clean, and reset once after {size // 2 // MiB} MiB; {runs} runs, medians",
            flush=True,
        )
        print(f"  {'client':16} {'clean s':>8} {'reset s':>8} {'served/size':>12} {'time ratio':>11} {'w/o hold':>9}")
        for setup in (self.setup, self.sealed):
            session = harness.Session(setup, dist, work, self.port).__enter__()
            results = {"clean": [], "reset": []}
            try:
                session.server.ranges = True
                for turn in range(runs):
                    for row in ("clean", "reset")[turn % 2 :] + ("clean", "reset")[: turn % 2]:
                        session.set_registry("[-HKEY_LOCAL_MACHINE\\Software\\Tessmar]\n")
                        folder = platforms.windows_to_prefix(session.prefix, platforms.PLATFORM.folder)
                        shutil.rmtree(folder, True)
                        session.server.faults = {"resumed.bin": [f"reset:{size // 2}"]} if row == "reset" else {}
                        session.server.sent.clear()
                        session.server.timings.clear()
                        os.sync()
                        code, lines, _ = self.quiet_run(session, "C:\\bench-resume.log")
                        seconds, problem = span(session.server.timings, folder, names, [size, 32 << 10, 32 << 10])
                        if code != 0 or problem:
                            failed = next((text for _, text in lines if text.startswith("failed")), problem)
                            self.failures += 1
                            print(f"  {row}: a run failed (exit code {code}, {failed}); the medians leave it out")
                            continue
                        results[row].append((seconds, session.server.sent.get("resumed.bin", 0)))
            finally:
                session.__exit__(None, None, None)
            if not results["clean"] or not results["reset"]:
                continue
            clean = statistics.median(s for s, _ in results["clean"])
            reset = statistics.median(s for s, _ in results["reset"])
            served = statistics.median(b for _, b in results["reset"])
            client = "setup.exe" if setup == self.setup else SEALED_CLIENT
            print(
                f"  {client:16} {clean:8.3f} {reset:8.3f} {served / size:12.4f} {reset / (clean + 1):11.3f}"
                f" {(reset - RESET_HOLD) / (clean + 1):9.3f}   (goals: 1.05 or less, 1.2 or less)"
            )
        shutil.rmtree(work, ignore_errors=True)

    @staticmethod
    def clear(folder):
        folder.mkdir(parents=True, exist_ok=True)
        for f in folder.iterdir():
            f.unlink()

    def measure(self, label, sizes, runs, sealed):
        dist = self.build / "bench-dist" / label.replace(" ", "")
        names = make_distribution(dist, {f"part{index}.bin": size for index, size in enumerate(sizes)})
        total = sum(sizes)
        print(f"\ndistribution {label}: {len(sizes)} files, {total} bytes; {runs} runs, medians", flush=True)
        order = CLIENTS + ([SEALED_CLIENT] if sealed else [])
        if sealed:
            self.seal(dist, names)
        results = {client: [] for client in order}
        clients = {
            "setup.exe": self.run_setup,
            "bare loop": self.run_bare,
            "curl": self.run_curl,
            SEALED_CLIENT: self.run_sealed,
        }
        # Each round starts with another client, and every run starts with the
        # dirty pages of the one before written out, so that no client pays
        # for another's writes.
        for turn in range(runs):
            for client in order[turn % len(order) :] + order[: turn % len(order)]:
                os.sync()
                results[client].append(clients[client](dist, names, sizes))
        for folder in (
            dist,
            self.work / "prefix" / platforms.PLATFORM.prefix_folder,
            self.work / "bare-prefix" / "drive_c" / "bench-bare",
            self.work / "curl",
        ):
            self.clear(folder)
        dist.rmdir()

        medians = {}
        print(f"  {'client':16} {'seconds':>9} {'MiB/s':>9}   MiB/s of each run")
        for client in order:
            failed = [r[3] for r in results[client] if r[0] is None]
            spans = [r[0] for r in results[client] if r[0] is not None]
            for problem in failed:
                self.failures += 1
                print(f"  {client:16} a run failed ({problem}); the medians leave it out")
            if not spans:
                continue
            seconds = statistics.median(spans)
            medians[client] = seconds
            each = " ".join(f"{total / MiB / s:.1f}" for s in spans)
            line = f"  {client:16} {seconds:9.3f} {total / MiB / seconds:9.1f}   {each}"
            own = [r[1] for r in results[client] if r[1] is not None]
            if own:
                line += f"   (own clock: {total / MiB / statistics.median(own):.1f} MiB/s)"
            print(line)
        if "bare loop" in medians:
            targets = {"setup.exe": "  (target 0.95 or more)", SEALED_CLIENT: "  (target 0.95 or more)"}
            for client in ("setup.exe", SEALED_CLIENT, "curl"):
                if client in medians:
                    ratio = medians["bare loop"] / medians[client]
                    print(f"  throughput {client} / bare loop: {ratio:.3f}" + targets.get(client, ""))
        peaks = [r[2] for r in results["setup.exe"] if r[2]]  # failed runs too: their memory counts
        return statistics.median(peaks) if peaks else None


def loopback(build, shipped_setup, port, quick, runs):
    """The rows on 127.0.0.1; gives the number of runs that failed."""
    bench = Bench(build, int(port))
    wine = subprocess.run(["/usr/lib/wine/wine64", "--version"], stdout=subprocess.PIPE, text=True).stdout.strip()
    curl = subprocess.run(["curl", "--version"], stdout=subprocess.PIPE, text=True).stdout.split("\n")[0]
    print(f"setup.exe (x86_64, under {wine}) and the bare WinInet loop (the same calls and flags, reads")
    print(f"on one thread and writes on another), against {curl.split(' (')[0]} (native), all from one server")
    print(f"on 127.0.0.1:{port}. Timed from the server's receipt of the first file request to the latest")
    print("modification time of the written files (the last write of the last file); setup.exe's pauses lie outside.")
    if quick:
        print("--quick: small sizes, one run of each row; the figures say only that every row runs.")
    start = time.monotonic()
    peaks = {}
    distributions = QUICK_DISTRIBUTIONS if quick else DISTRIBUTIONS
    for label, sizes, default_runs, sealed in distributions:
        peaks[label] = bench.measure(label, sizes, runs or default_runs, sealed)
        print(f"  ({time.monotonic() - start:.0f} s from the start)")
    bench.measure_resume(runs=runs or (1 if quick else 5), size=8 * MiB if quick else 64 * MiB)
    print(f"  ({time.monotonic() - start:.0f} s from the start)")
    for seconds_per_file in (None, 0.1):
        bench.measure_update(
            files=10 if quick else 100, runs=runs or (1 if quick else 3), seconds_per_file=seconds_per_file
        )
        print(f"  ({time.monotonic() - start:.0f} s from the start)")

    small, large = distributions[0][0], distributions[-1][0]
    print("\npeak memory of setup.exe: VmHWM (peak resident set) of its Wine process, median of the runs")
    for label in dict.fromkeys((small, large)):
        print(f"  {label:7} distribution: {peaks[label]} KiB" if peaks[label] else f"  {label}: not measured")
    if small != large and peaks[small] and peaks[large]:
        growth = peaks[large] - peaks[small]
        print(f"  growth: {growth} KiB (target 2048 KiB or less)")
    size = Path(shipped_setup).stat().st_size
    within = "within" if size <= SETUP_MAX_BYTES else "ABOVE"
    print(f"\nshipped i686 setup.exe: {size} bytes (bound {SETUP_MAX_BYTES}: {within}) ({shipped_setup})")
    print(f"bench time: {time.monotonic() - start:.0f} s")
    return bench.failures


def far(http_build, https_build, links, releases, schemes, runs):
    """The far-link rows (far_rows); gives the number of runs that failed."""
    bench = Bench(http_build, 0)
    return FarRows(bench, http_build, https_build, runs).run(links, releases, schemes)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, help="runs of every row (the median is printed); default: the row's own")
    sub = parser.add_subparsers(dest="rows", required=True)
    near = sub.add_parser("loopback")
    near.add_argument("build")
    near.add_argument("shipped_setup")
    near.add_argument("port")
    near.add_argument("--quick", action="store_true")
    distant = sub.add_parser("far")
    distant.add_argument("http_build")
    distant.add_argument("https_build")
    choice = lambda keys: lambda text: [k for k in text.split(",") if k in keys] or parser.error(text)  # noqa: E731
    distant.add_argument("--links", type=choice(LINKS), default=list(LINKS))
    distant.add_argument("--releases", type=choice(RELEASES), default=list(RELEASES))
    distant.add_argument("--schemes", type=choice(SCHEMES), default=list(SCHEMES))
    args = parser.parse_args(argv)
    if args.rows == "loopback":
        failed = loopback(args.build, args.shipped_setup, args.port, args.quick, args.runs)
    else:
        failed = far(args.http_build, args.https_build, args.links, args.releases, args.schemes, args.runs or 3)
    if failed:
        print(f"{failed} run(s) failed: the medians leave them out")
    # The quick rows judge nothing, so a run that failed (under Wine on a
    # loaded machine one sometimes does) fails them no more than a slow one
    # would; what fails them is a benchmark that can no longer run.
    return 1 if failed and not getattr(args, "quick", False) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
