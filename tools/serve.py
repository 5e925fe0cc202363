#!/usr/bin/env python3
"""The loopback HTTP server (velto.server) from the command line: serves a
folder on 127.0.0.1, the path of each request naming a file under the root.

GET and POST of a path answer with the file of that path under the root
(404 when there is none), as HTTP/1.0 with a Content-Length, and the
connection closes after each response. Fault modes for chosen paths make the
server answer what a real distribution server may: a refused status, a body
without an announced length, a connection cut in the middle of a body, and
faults that come once (a silent connection, a busy answer, a reset, a
trickle); with --ranges it answers Range and If-Range.

Every request is appended to the log (when given) as one JSON line:
{"method", "path", "version", "headers": {name: value}, "body"}.

In the background mode the server detaches once it listens, writes its
process id to the pid file, and is ended with --stop PIDFILE; this is the
form a CTest fixture uses.
"""

import argparse
import os
import signal
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from velto.server import DistributionServer  # noqa: E402


def name_of(path, option):
    """The name under the root that the request path PATH asks for."""
    if not path.startswith("/"):
        raise SystemExit(f"serve.py: {option} wants a PATH that starts with /, got {path!r}")
    return path[1:]


def parse_pairs(pairs, option):
    """Turns PATH=NUMBER texts into a dictionary {name: NUMBER}."""
    result = {}
    for pair in pairs:
        path, sep, number = pair.rpartition("=")
        if not sep or not number.isdigit():
            raise SystemExit(f"serve.py: {option} wants PATH=NUMBER, got {pair!r}")
        result[name_of(path, option)] = int(number)
    return result


def faults_of(pairs):
    """Turns PATH=FAULT texts into {name: [FAULT, ...]}, in the order given."""
    faults = {}
    for pair in pairs:
        path, sep, fault = pair.partition("=")
        if not sep or fault.split(":")[0] not in ("hold", "status", "reset", "trickle"):
            raise SystemExit(f"serve.py: --fault wants PATH=FAULT, got {pair!r}")
        faults.setdefault(name_of(path, "--fault"), []).append(fault)
    return faults


def options_of_line(line):
    """The options that one line of an @FILE holds: its words; none for a comment."""
    return [] if line.lstrip().startswith("#") else line.split()


def stop(pid_file):
    try:
        pid = int(Path(pid_file).read_text().strip())
    except (OSError, ValueError):
        return 0
    # A stale pid may belong to another process by now: only a serve.py is ended.
    try:
        command = Path(f"/proc/{pid}/cmdline").read_bytes()
    except OSError:
        command = b""
    if b"serve.py" in command:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    Path(pid_file).unlink(missing_ok=True)
    return 0


def main():
    parser = argparse.ArgumentParser(
        description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter,
        fromfile_prefix_chars="@",
        epilog="PATH is the request path as the client sends it, query included, e.g. /velto/setup/a.dll. "
        "@FILE reads further options from FILE, one or more a line; lines that begin with # are skipped.",
    )
    parser.add_argument("--root", help="folder to serve (created when missing)")
    parser.add_argument("--port", type=int, default=0, help="port to listen on; 0 (default) lets the system choose")
    parser.add_argument("--port-file", help="file that receives the port once the server listens")
    parser.add_argument("--log", help="file that receives one JSON line per request")
    parser.add_argument(
        "--status",
        action="append",
        default=[],
        metavar="PATH=CODE",
        help="answer PATH with status CODE (a non-2xx one with an empty body); repeatable",
    )
    parser.add_argument(
        "--no-length",
        action="append",
        default=[],
        metavar="PATH",
        help="send PATH without a Content-Length header; repeatable",
    )
    parser.add_argument(
        "--cut",
        action="append",
        default=[],
        metavar="PATH=BYTES",
        help="announce PATH's full length but close the connection after BYTES of the body; repeatable",
    )
    parser.add_argument(
        "--pause",
        action="append",
        default=[],
        metavar="PATH=SECONDS",
        help="send the first half of PATH's body, then nothing for SECONDS, then the rest; repeatable",
    )
    parser.add_argument(
        "--fault",
        action="append",
        default=[],
        metavar="PATH=FAULT",
        help="the next request of PATH meets FAULT (hold, status:CODE[:RETRY_AFTER], reset:BYTES, "
        "trickle:BYTES:SECONDS); repeatable, each one for one request, in order",
    )
    parser.add_argument(
        "--ranges", action="store_true", help="honour Range and If-Range (files carry an ETag and a Last-Modified)"
    )
    parser.add_argument(
        "--background", action="store_true", help="detach once listening (needs --pid-file); output goes to /dev/null"
    )
    parser.add_argument("--pid-file", help="file that receives the server's process id")
    parser.add_argument("--stop", metavar="PIDFILE", help="end the server whose pid is in PIDFILE, then exit")
    parser.convert_arg_line_to_args = options_of_line
    args = parser.parse_args()

    if args.stop:
        return stop(args.stop)
    if not args.root:
        parser.error("--root is required")
    if args.background and not args.pid_file:
        parser.error("--background needs --pid-file")

    root = Path(args.root).resolve()
    root.mkdir(parents=True, exist_ok=True)
    server = DistributionServer(
        root,
        args.port,
        prefix="/",
        statuses=parse_pairs(args.status, "--status"),
        no_length={name_of(path, "--no-length") for path in args.no_length},
        cuts=parse_pairs(args.cut, "--cut"),
        pauses=parse_pairs(args.pause, "--pause"),
        log=args.log,
        faults=faults_of(args.fault),
        ranges=args.ranges,
    )

    ready = None
    if args.background:
        ready, told = os.pipe()
        if os.fork() > 0:
            # The parent exits once the child has written its files, so the
            # caller may connect as soon as this process has ended.
            os.close(told)
            os.read(ready, 1)
            os._exit(0)
        os.close(ready)
        ready = told
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
    if args.pid_file:
        Path(args.pid_file).write_text(f"{os.getpid()}\n")
    if args.port_file:
        temp = Path(args.port_file + ".tmp")
        temp.write_text(f"{server.port}\n")
        temp.replace(args.port_file)
    if ready is not None:
        os.write(ready, b"1")
        os.close(ready)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
