#!/usr/bin/env python3
"""Loopback HTTP server for the Velto tests: serves a folder on 127.0.0.1.

GET and POST of a path answer with the file of that path under the root
(404 when there is none), as HTTP/1.0 with a Content-Length, and the
connection closes after each response. Fault modes for chosen paths make the
server answer what a real distribution server may: a refused status, a body
without an announced length, a connection cut in the middle of a body.

Every request is appended to the log (when given) as one JSON line:
{"method", "path", "version", "headers": {name: value}, "body"}.

In the background mode the server detaches once it listens, writes its
process id to the pid file, and is ended with --stop PIDFILE; this is the
form a CTest fixture uses.
"""

import argparse
import http.server
import json
import os
import signal
import sys
import threading
from pathlib import Path


def parse_pairs(pairs, option):
    """Turns PATH=NUMBER texts into a dictionary {PATH: NUMBER}."""
    result = {}
    for pair in pairs:
        path, sep, number = pair.rpartition("=")
        if not sep or not path.startswith("/") or not number.isdigit():
            raise SystemExit(f"serve.py: {option} wants PATH=NUMBER, got {pair!r}")
        result[path] = int(number)
    return result


def make_handler(root, statuses, no_length, cuts, log):
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, format, *args):
            pass

        def record(self, body):
            if log is None:
                return
            entry = {
                "method": self.command,
                "path": self.path,
                "version": self.request_version,
                "headers": dict(self.headers.items()),
                "body": body.decode("latin-1"),
            }
            with log_lock, open(log, "a", encoding="utf-8") as out:
                out.write(json.dumps(entry) + "\n")

        def answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            self.record(self.rfile.read(length) if length else b"")
            target = (root / self.path.split("?", 1)[0].lstrip("/")).resolve()
            status = statuses.get(self.path)
            if status is None and (root not in target.parents or not target.is_file()):
                status = 404
            if status is not None and not 200 <= status <= 299:
                self.send_response(status)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body = target.read_bytes()
            self.send_response(status or 200)
            self.send_header("Content-Type", "application/octet-stream")
            if self.path not in no_length:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.path in cuts:
                self.wfile.write(body[: cuts[self.path]])
                self.wfile.flush()
                self.connection.shutdown(2)
                self.close_connection = True
                return
            self.wfile.write(body)

        do_GET = answer
        do_POST = answer

    return Handler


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
        epilog="PATH is the request path as the client sends it, query included, e.g. /velto/setup/a.dll.",
    )
    parser.add_argument("--root", help="folder to serve (created when missing)")
    parser.add_argument("--port", type=int, default=0, help="port to listen on; 0 (default) lets the system choose")
    parser.add_argument("--port-file", help="file that receives the port once the server listens")
    parser.add_argument("--log", help="file that receives one JSON line per request")
    parser.add_argument("--status", action="append", default=[], metavar="PATH=CODE",
                        help="answer PATH with status CODE (a non-2xx one with an empty body); repeatable")
    parser.add_argument("--no-length", action="append", default=[], metavar="PATH",
                        help="send PATH without a Content-Length header; repeatable")
    parser.add_argument("--cut", action="append", default=[], metavar="PATH=BYTES",
                        help="announce PATH's full length but close the connection after BYTES of the body; repeatable")
    parser.add_argument("--background", action="store_true",
                        help="detach once listening (needs --pid-file); output goes to /dev/null")
    parser.add_argument("--pid-file", help="file that receives the server's process id")
    parser.add_argument("--stop", metavar="PIDFILE", help="end the server whose pid is in PIDFILE, then exit")
    args = parser.parse_args()

    if args.stop:
        return stop(args.stop)
    if not args.root:
        parser.error("--root is required")
    if args.background and not args.pid_file:
        parser.error("--background needs --pid-file")

    root = Path(args.root).resolve()
    root.mkdir(parents=True, exist_ok=True)
    handler = make_handler(root, parse_pairs(args.status, "--status"), set(args.no_length),
                           parse_pairs(args.cut, "--cut"), args.log)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    server.daemon_threads = True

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
        temp.write_text(f"{server.server_address[1]}\n")
        temp.replace(args.port_file)
    if ready is not None:
        os.write(ready, b"1")
        os.close(ready)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever()
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
