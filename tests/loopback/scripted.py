"""The fetcher tests' scripted HTTP/1.1 server: routes that answer byte for byte as asked.

Responses are written byte for byte, so a test controls status lines, headers and bodies exactly;
connections are kept alive between requests unless a route closes them. Over TLS it offers only
http/1.1 by ALPN.

Query values are percent-decoded to raw bytes ("+" stays "+"). Routes:
  /echo, /echo/...           200, the body is the request head exactly as received
  /text?line=&body=&h=...&repeat=N&length=none
                             the status line (default "HTTP/1.1 200 OK"), extra header lines h
                             (all of them N times over when asked), Content-Length (unless
                             length=none), the body
  /bytes?n=N&gzip=1          N bytes of the repeating pattern "0123456789abcdef", gzip-encoded
                             when asked
  /endless                   200 with a body that never ends
  /gzip?body=&mode=&ce=      the body gzip-encoded under Content-Encoding ce (default gzip);
                             mode corrupt, truncate, trailing (junk after the stream) or
                             twice (two gzip members)
  /redirect?n=K&code=C&last= C to /redirect?n=K-1 while K > 0, then 200 "arrived"; the last
                             redirect (K = 1) goes to last instead, when given
  /to?code=C&loc=&cookie=&drain=N
                             status C with Location loc and Set-Cookie cookie when given, and
                             a body of N bytes (N=endless: never ends)
  /stall-head?ms=M           waits M ms before answering 200 "late"
  /stall-body?ms=M&line=     the head and 10 of 20 body bytes, then waits M ms
  /cut?line=                 the head with Content-Length 100, 10 bytes, then closes
  /close                     reads the request and closes the connection without an answer
  /drop?how=reset&once=K     the same, with a TCP reset when how=reset; with once=K only the
                             first request that names K is dropped, later ones get 200 "answered"
  /stats                     the number of connections accepted so far
  /log                       every request line received so far but those of /log, one a line
"""

import gzip
import socket
import struct
import threading
import time
import urllib.parse

from core import HeadReader, split_head

PATTERN = b"0123456789abcdef"


def pattern(n):
    return (PATTERN * (n // len(PATTERN) + 1))[:n]


def parse_query(query):
    params = {}
    for item in query.split("&"):
        if not item:
            continue
        name, _, value = item.partition("=")
        params.setdefault(name, []).append(urllib.parse.unquote_to_bytes(value))
    return params


def head(line, headers, length=None):
    lines = [line] + list(headers)
    if length is not None:
        lines.append(b"Content-Length: " + str(length).encode())
    return b"\r\n".join(lines) + b"\r\n\r\n"


class Scripted:
    """The routes above, for the connections of one listener (plain, or TLS with tls)."""

    def __init__(self, listener, tls=None):
        self.listener = listener
        self.tls = tls
        self.lock = threading.Lock()
        self.requests = []  # request lines so far, but those of /log
        self.dropped = set()  # the once= keys of /drop already dropped

    def handle(self, sock, conn):
        if self.tls is not None:
            sock = self.tls.wrap_socket(sock, server_side=True)
        with sock:
            reader = HeadReader(sock)
            while True:
                request = reader.head()
                if request is None:
                    return
                if not reader.skip(int(split_head(request)[1].get("content-length") or 0)):
                    return
                if not self.respond(sock, request):
                    return

    def respond(self, sock, request):
        """Writes one response; False when the connection is to be closed."""
        request_line = request.split(b"\r\n", 1)[0]
        target = request_line.split(b" ")[1].decode("latin-1")
        if target.startswith("http://") or target.startswith("https://"):
            target = "/" + target.split("/", 3)[3] if target.count("/") >= 3 else "/"
        path, _, query = target.partition("?")
        q = parse_query(query)

        def arg(name, default=b""):
            return q.get(name, [default])[0]

        send = sock.sendall

        if path != "/log":
            with self.lock:
                self.requests.append(request_line)

        if path == "/echo" or path.startswith("/echo/"):
            send(head(b"HTTP/1.1 200 OK", [], len(request)) + request)
        elif path == "/text":
            body = arg("body")
            line = arg("line", b"HTTP/1.1 200 OK")
            headers = q.get("h", []) * int(arg("repeat", b"1"))
            length = None if arg("length") == b"none" else len(body)
            send(head(line, headers, length) + body)
        elif path == "/bytes":
            body = pattern(int(arg("n", b"0")))
            headers = []
            if arg("gzip"):
                body = gzip.compress(body, compresslevel=1)
                headers.append(b"Content-Encoding: gzip")
            send(head(b"HTTP/1.1 200 OK", headers, len(body)) + body)
        elif path == "/endless":
            send(head(b"HTTP/1.1 200 OK", [b"Connection: close"]))
            block = pattern(1 << 16)
            while True:
                send(block)
        elif path == "/gzip":
            body = gzip.compress(arg("body"))
            mode = arg("mode")
            if mode == b"corrupt":
                body = body[:10] + bytes(b ^ 0x55 for b in body[10:-8]) + body[-8:]
            elif mode == b"truncate":
                body = body[:-6]
            elif mode == b"trailing":
                body += b"junk after the stream"
            elif mode == b"twice":
                body += gzip.compress(b" and again")
            ce = arg("ce", b"gzip")
            send(head(b"HTTP/1.1 200 OK", [b"Content-Encoding: " + ce], len(body)) + body)
        elif path == "/redirect":
            n = int(arg("n", b"0"))
            code = arg("code", b"302")
            if n > 0:
                loc = b"/redirect?n=" + str(n - 1).encode() + b"&code=" + code
                if "last" in q:
                    last = arg("last")
                    loc = last if n == 1 else loc + b"&last=" + urllib.parse.quote_from_bytes(
                        last, safe="").encode()
                body = b"moving on"
                send(head(b"HTTP/1.1 " + code + b" Moved", [b"Location: " + loc], len(body)) + body)
            else:
                send(head(b"HTTP/1.1 200 OK", [], 7) + b"arrived")
        elif path == "/to":
            headers = []
            if "loc" in q:
                headers.append(b"Location: " + arg("loc"))
            if "cookie" in q:
                headers.append(b"Set-Cookie: " + arg("cookie"))
            drain = arg("drain", b"")
            code = arg("code", b"302")
            line = b"HTTP/1.1 " + code + b" Redirect"
            if drain == b"endless":
                send(head(line, headers + [b"Connection: close"]))
                block = pattern(1 << 14)
                while True:
                    send(block)
            body = pattern(int(drain)) if drain else b"redirect body"
            send(head(line, headers, len(body)) + body)
        elif path == "/stall-head":
            time.sleep(int(arg("ms", b"1000")) / 1000)
            send(head(b"HTTP/1.1 200 OK", [], 4) + b"late")
        elif path == "/stall-body":
            send(head(arg("line", b"HTTP/1.1 200 OK"), [], 20) + b"0123456789")
            time.sleep(int(arg("ms", b"1000")) / 1000)
            send(b"0123456789")
        elif path == "/cut":
            send(head(arg("line", b"HTTP/1.1 200 OK"), [], 100) + b"0123456789")
            return False
        elif path == "/close":
            return False
        elif path == "/drop":
            key = arg("once", None)
            with self.lock:
                first = key is None or key not in self.dropped
                self.dropped.add(key)
            if not first:
                send(head(b"HTTP/1.1 200 OK", [], 8) + b"answered")
                return True
            if arg("how") == b"reset":
                # SO_LINGER with a zero time-out: close() sends RST instead of FIN.
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return False
        elif path == "/log":
            with self.lock:
                body = b"".join(r + b"\n" for r in self.requests)
            send(head(b"HTTP/1.1 200 OK", [], len(body)) + body)
        elif path == "/stats":
            with self.listener.lock:
                body = str(self.listener.accepted).encode()
            send(head(b"HTTP/1.1 200 OK", [], len(body)) + body)
        else:
            send(head(b"HTTP/1.1 404 Not Found", [], 9) + b"not found")
        return True
