"""The loopback HTTP server of the tools and tests: serves a folder on 127.0.0.1.

A request for PREFIX + NAME answers with the file NAME under the folder (404
when there is none or NAME leads out of it), as HTTP/1.0 with a Content-Length.
A connection whose request asks to be kept alive (HTTP/1.0 with "Connection:
Keep-Alive", or HTTP/1.1 without "Connection: close") serves its next request
after an answer whose end its Content-Length marks, and the answer says so
("Connection: keep-alive"); after any other answer it closes. GET and POST are answered
alike. Fault modes for chosen names make the server answer what a real
distribution server may: a refused status, a body without an announced length,
a connection cut in the middle of a body, a redirect, a body sent slowly, a
body that stalls halfway, and faults that come once and then pass (a silent
connection, a busy answer with Retry-After, a reset after some bytes, a
trickle). It honours Range and If-Range when asked to, as a CDN does, and
otherwise ignores them, as Python's own file server does.
"""

import email.utils
import http.server
import json
import os
import re
import socket
import ssl
import struct
import threading
import time
from pathlib import Path


class DistributionServer:
    """Serves FOLDER/<name> as PREFIX<name> on ADDRESS:PORT (127.0.0.1 unless
    given; PORT 0: the system's choice; `port` is the one it listens on).
    Names (the request path after PREFIX, query included) in `missing` answer 404, those in `statuses` that
    status (a non-2xx one with an empty body), those in `no_length` come
    without a Content-Length (the closed connection ends them), those in
    `cuts` announce their whole length but the connection closes after that
    many bytes of the body, those in `slow` ({name: seconds}) send their body
    in pieces of 1 KiB spread evenly over that many seconds, those in
    `pauses` ({name: seconds}) send the first half of their body, then
    nothing for that many seconds, then the rest, and request paths in
    `redirects` ({path: URL}) answer 302 to that URL. `missing`, `statuses`,
    `cuts`, `slow`, `pauses`, `faults` and `ranges` may change between runs.

    `faults` ({name: [fault, ...]}) holds faults that the next requests of
    that name meet, one each, in order; later requests are served as usual.
    A fault is "hold" (read the request, then say nothing until the server
    ends), "status:CODE" or "status:CODE:SECONDS" (that status, with
    Retry-After SECONDS), "reset:BYTES" (the body cut after that many bytes
    with a reset) or "trickle:BYTES:SECONDS" (the body BYTES at a time, one
    piece every SECONDS). With `ranges`, every file answer carries an ETag
    and a Last-Modified, and a "Range: bytes=K-" whose If-Range (when given)
    is that ETag or that date answers 206 with the rest from K; without it,
    Range is ignored.

    With `tls` (an ssl.SSLContext for the server side) every connection begins
    with a TLS handshake; `handshakes` lists each one's outcome, "ok" or the
    reason the handshake failed.

    `connections` counts the connections accepted, for a test of their reuse.

    `requests` lists the paths in the order they arrived, `headers` their
    request headers ({name: value}) in the same order; `timings` holds one
    [path, received, sent] per request in the same order, the wall-clock
    times (time.time()) at which its request line was read and its last byte
    handed to the socket (None while it is being answered). `sent` ({name:
    bytes}) adds up, for every name, the body bytes handed to the socket, by
    every answer and fault mode.
    With `log` (a file name) every request is appended to that file as one
    JSON line: {"method", "path", "version", "headers": {name: value}, "body"}.

    Used as a context manager, it serves from a thread of its own; otherwise
    `serve_forever` serves from the caller's.
    """

    def __init__(
        self,
        folder,
        port,
        missing=(),
        no_length=(),
        tls=None,
        redirects=None,
        prefix="/velto/setup/",
        statuses=None,
        cuts=None,
        log=None,
        slow=None,
        pauses=None,
        faults=None,
        ranges=False,
        address="127.0.0.1",
    ):
        self.folder = Path(folder).resolve()
        self.prefix = prefix
        self.missing = set(missing)
        self.no_length = set(no_length)
        self.statuses = dict(statuses or {})
        self.cuts = dict(cuts or {})
        self.slow = dict(slow or {})
        self.pauses = dict(pauses or {})
        self.redirects = dict(redirects or {})
        self.faults = {name: list(queue) for name, queue in (faults or {}).items()}
        self.ranges = ranges
        self.headers = []
        # Set when the server ends, so that a held connection lets go.
        self.ending = threading.Event()
        self.log = log
        self.requests = []
        self.timings = []
        self.handshakes = []
        self.sent = {}
        self.connections = 0
        log_lock = threading.Lock()
        sent_lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"
            # A kept connection that its client leaves idle ends after this
            # long, so that no handler outlives its client by much.
            timeout = 120

            def send_header(self, keyword, value):
                if keyword.lower() == "content-length":
                    self.has_length = True
                super().send_header(keyword, value)

            def end_headers(self):
                # Kept alive only where the client asked and the answer's
                # length marks its end; a fault that cuts the body short
                # closes the connection itself afterwards.
                connection = self.headers.get("Connection", "").lower()
                asked = connection == "keep-alive" or (self.request_version == "HTTP/1.1" and connection != "close")
                self.close_connection = not (asked and getattr(self, "has_length", False))
                self.has_length = False
                if not self.close_connection:
                    super().send_header("Connection", "keep-alive")
                super().end_headers()

            def answer_request(self):
                timing = [self.path, time.time(), None]
                server.requests.append(self.path)
                server.headers.append(dict(self.headers.items()))
                server.timings.append(timing)
                try:
                    length = int(self.headers.get("Content-Length") or 0)
                    self.record(self.rfile.read(length) if length else b"")
                    self.answer()
                finally:
                    timing[2] = time.time()

            do_GET = answer_request
            do_POST = answer_request

            def record(self, body):
                if server.log is None:
                    return
                entry = {
                    "method": self.command,
                    "path": self.path,
                    "version": self.request_version,
                    "headers": dict(self.headers.items()),
                    "body": body.decode("latin-1"),
                }
                with log_lock, open(server.log, "a", encoding="utf-8") as out:
                    out.write(json.dumps(entry) + "\n")

            def empty(self, status):
                self.send_response(status)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def answer(self):
                if self.path in server.redirects:
                    self.send_response(302)
                    self.send_header("Location", server.redirects[self.path])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                name = self.path[len(server.prefix) :] if self.path.startswith(server.prefix) else None
                target = (server.folder / name.split("?", 1)[0]).resolve() if name else None
                status = server.statuses.get(name)
                if status is None and (
                    not name or name in server.missing or server.folder not in target.parents or not target.is_file()
                ):
                    status = 404
                if status is not None and not 200 <= status <= 299:
                    self.empty(status)
                    return
                queue = server.faults.get(name)
                fault = queue.pop(0).split(":") if queue else [""]
                if fault[0] == "hold":
                    server.ending.wait()
                    self.close_connection = True
                    return
                if fault[0] == "header-trickle":
                    self.header_every = float(fault[1])
                if fault[0] == "status":
                    self.send_response(int(fault[1]))
                    if len(fault) > 2:
                        self.send_header("Retry-After", fault[2])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                with open(target, "rb") as body:
                    info = os.fstat(body.fileno())
                    size = info.st_size
                    etag = '"%x-%x"' % (info.st_mtime_ns, size)
                    modified = email.utils.formatdate(info.st_mtime, usegmt=True)
                    start = self.range_start(size, etag, modified) if server.ranges else None
                    if start is not None:
                        self.send_response(206)
                        self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
                        body.seek(start)
                    else:
                        self.send_response(status or 200)
                    self.send_header("Content-Type", "application/octet-stream")
                    if server.ranges:
                        self.send_header("ETag", etag)
                        self.send_header("Last-Modified", modified)
                    if name not in server.no_length:
                        self.send_header("Content-Length", str(size - (start or 0)))
                    else:
                        self.send_header("Connection", "close")
                    self.end_headers()
                    if fault[0] == "reset":
                        self.send_body(name, body.read(int(fault[1])))
                        self.wfile.flush()
                        # A reset, not an orderly end: the client sees the
                        # connection broken, once it has taken the bytes sent
                        # (a reset drops what the client has not read yet).
                        server.ending.wait(0.5)
                        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                        self.connection.close()
                        self.close_connection = True
                        return
                    if fault[0] == "trickle":
                        piece, every = int(fault[1]), float(fault[2])
                        while not server.ending.is_set():
                            data = body.read(piece)
                            if not data:
                                break
                            self.send_body(name, data)
                            self.wfile.flush()
                            server.ending.wait(every)
                        self.close_connection = True
                        return
                    if name in server.cuts:
                        self.send_body(name, body.read(server.cuts[name]))
                        self.wfile.flush()
                        self.connection.shutdown(2)
                        self.close_connection = True
                        return
                    if name in server.slow:
                        data = body.read()
                        pieces = [data[i : i + 1024] for i in range(0, len(data), 1024)]
                        for piece in pieces:
                            self.send_body(name, piece)
                            self.wfile.flush()
                            time.sleep(server.slow[name] / len(pieces))
                        return
                    if name in server.pauses:
                        body.seek(start or 0)
                        data = body.read()
                        self.send_body(name, data[: len(data) // 2])
                        self.wfile.flush()
                        time.sleep(server.pauses[name])
                        self.send_body(name, data[len(data) // 2 :])
                        return
                    # The file as sendfile hands it over, in pieces counted
                    # as they go, so that a client that drops the
                    # connection midway leaves the count of what was sent.
                    offset, count = start or 0, None
                    while offset < size and count != 0:
                        count = self.send_file_piece(name, body, offset, size - offset)
                        offset += count

            def flush_headers(self):
                every = getattr(self, "header_every", None)
                if every is None:
                    super().flush_headers()
                    return
                # A header that trickles: one byte every EVERY seconds.
                data = b"".join(self._headers_buffer)
                self._headers_buffer = []
                self.header_every = None
                for index in range(len(data)):
                    if server.ending.wait(every):
                        raise ConnectionAbortedError("the server ends")
                    self.wfile.write(data[index : index + 1])
                    self.wfile.flush()

            def range_start(self, size, etag, modified):
                """The first byte that a ranged request asks for, when the
                answer is to be the rest of the body from there; else None."""
                asked = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range", ""))
                validator = self.headers.get("If-Range")
                if not asked or int(asked.group(1)) >= size or validator not in (None, etag, modified):
                    return None
                return int(asked.group(1))

            def send_file_piece(self, name, body, offset, left):
                """Hands up to 8 MiB of BODY from OFFSET to the socket, counts
                them in `sent` and gives how many (0 at the file's end);
                raises OSError when the connection is gone."""
                count = self.connection.sendfile(body, offset, min(left, 8 << 20))
                with sent_lock:
                    server.sent[name] = server.sent.get(name, 0) + count
                return count

            def send_body(self, name, data):
                """Writes DATA, body bytes of NAME, and counts them in `sent`."""
                self.wfile.write(data)
                with sent_lock:
                    server.sent[name] = server.sent.get(name, 0) + len(data)

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            def finish_request(self, request, address):
                with sent_lock:
                    server.connections += 1
                if tls is None:
                    super().finish_request(request, address)
                    return
                try:
                    secured = tls.wrap_socket(request, server_side=True)
                except (ssl.SSLError, OSError) as error:
                    server.handshakes.append(getattr(error, "reason", None) or str(error))
                    return
                server.handshakes.append("ok")
                with secured:
                    super().finish_request(secured, address)

        self.httpd = Server((address, port), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def hold_connections(self):
        """Stops taking connections and fills the queue of those waiting to be
        taken: the system answers no new one until `answer_connections`."""
        self.httpd.shutdown()
        self.fillers = []
        for _ in range(self.httpd.request_queue_size + 2):
            filler = socket.socket()
            filler.setblocking(False)
            filler.connect_ex(("127.0.0.1", self.port))
            self.fillers.append(filler)

    def answer_connections(self):
        """Takes connections again after `hold_connections`."""
        for filler in self.fillers:
            filler.close()
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def serve_forever(self):
        # A server that is the process's whole work ends with it, whatever
        # its connections are doing.
        self.httpd.daemon_threads = True
        try:
            self.httpd.serve_forever()
        finally:
            self.httpd.server_close()

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.ending.set()
        self.httpd.shutdown()
        self.httpd.server_close()
