"""The offline copy of the two PassMark sites, reached the way a user behind a proxy reaches them.

The listening socket acts as an HTTP proxy that accepts only `CONNECT www.cpubenchmark.net:443`
and `CONNECT www.videocardbenchmark.net:443`. Inside each tunnel it terminates TLS itself, with
a certificate for both hosts signed by a CA made for it (certs.py), and answers requests from
scenario files over HTTP/2 (ALPN h2) or HTTP/1.1.

Scenario files (JSON) map full request addresses to responses:

    {
      "routes": {
        "https://www.cpubenchmark.net/cpu-list/all": {"file": "cpu_list.html", "gzip": true},
        "https://www.cpubenchmark.net/cpu.php?cpu=X": {"status": 503, "reason": "Busy"}
      },
      "fallback": {"status": 404, "file": "not_found.html"}
    }

A route is chosen by host, path AND query string, byte for byte as the client sent them.
Response fields, all optional: status (200), reason (HTTP/1.1 status phrase; "" sends the bare
code; default the standard phrase), body (text) or file (name under the fixtures folder), gzip
(send the body gzip-compressed), headers (extra response headers), delay (seconds to wait before
the response headers), abort (drop the request: HTTP/1.1 closes the connection, HTTP/2 resets
the stream), reset (HTTP/2: the error code to reset the stream with instead of answering),
after (with reset: send the headers and this many body bytes first, then reset the stream a
moment later; HTTP/1.1 closes the connection there), length (false: send no content-length),
goaway (HTTP/2: answer with GOAWAY whose last stream id is below this stream's, then close the
connection; HTTP/1.1 closes the connection unanswered), once (abort, reset, goaway and delay
hold for the first request to the route only; later ones get the response without them), close
(HTTP/1.1: close the connection after the response, without saying so: true at once, a number of
seconds for a random wait of up to that long first), pings and
settings (HTTP/2: this many PING or empty SETTINGS frames in one burst before the response).
Later scenario files replace earlier routes key by key, and the fallback.

The request log gets one line per event, fields separated by one space:

    <conn> tunnel CONNECT <host:port>            an accepted tunnel (one TLS connection)
    <conn> <h2|http/1.1> <method> <host> <target> a request inside tunnel <conn>
    <conn> refused <method> <target>              a proxy request that was turned away
"""

import gzip
import http
import json
import os
import random
import threading
import time

from core import ConnectionDone, HeadReader, split_head

HOSTS = ("www.cpubenchmark.net", "www.videocardbenchmark.net")


class Response:
    def __init__(self, fields, fixtures):
        self.status = int(fields.get("status", 200))
        self.reason = fields.get("reason")
        if self.reason is None:
            try:
                self.reason = http.HTTPStatus(self.status).phrase
            except ValueError:
                self.reason = ""
        if "file" in fields:
            with open(os.path.join(fixtures, fields["file"]), "rb") as f:
                body = f.read()
        else:
            body = fields.get("body", "").encode("utf-8", "surrogateescape")
        self.headers = [("content-type", "text/html; charset=utf-8")]
        if fields.get("gzip"):
            body = gzip.compress(body, compresslevel=6, mtime=0)
            self.headers.append(("content-encoding", "gzip"))
        self.body = body
        if fields.get("length", True):
            self.headers.append(("content-length", str(len(body))))
        for k, v in fields.get("headers", {}).items():
            self.headers.append((k.lower(), str(v)))
        self.delay = float(fields.get("delay", 0))
        self.reset = fields.get("reset")
        self.after = fields.get("after")
        if fields.get("abort"):
            self.reset, self.after = 2, None  # INTERNAL_ERROR
        self.goaway = bool(fields.get("goaway"))
        self.pings = int(fields.get("pings", 0))
        self.settings = int(fields.get("settings", 0))
        close = fields.get("close", False)
        self.close = close is not False
        self.close_wait = 0.0 if close is True or close is False else float(close)
        self.later = None  # what requests after the first get, for a route with once
        if fields.get("once"):
            plain = {k: v for k, v in fields.items()
                     if k not in ("abort", "reset", "after", "goaway", "delay", "once")}
            self.later = Response(plain, fixtures)


class Scenario:
    def __init__(self, files, fixtures):
        routes, fallback = {}, {"status": 404, "body": "<html><body>Not Found</body></html>"}
        for name in files:
            with open(name) as f:
                data = json.load(f)
            routes.update(data.get("routes", {}))
            fallback = data.get("fallback", fallback)
        # Bodies are loaded (and compressed) once, so serving a 10 MiB page costs no disk time.
        self.routes = {k: Response(v, fixtures) for k, v in routes.items()}
        self.fallback = Response(fallback, fixtures)

    def lookup(self, host, target):
        key = "https://%s%s" % (host, target)
        resp = self.routes.get(key, self.fallback)
        if resp.later is not None:
            self.routes[key] = resp.later  # the first request only
        return resp


class Site:
    """The site for the connections of one listener: tls is the context inside the tunnels."""

    def __init__(self, scenario, tls, log_path):
        self.scenario = scenario
        self.tls = tls
        self.log_file = open(log_path, "a", buffering=1)
        self.lock = threading.Lock()

    def log(self, *fields):
        with self.lock:
            self.log_file.write(" ".join(str(f) for f in fields) + "\n")
            self.log_file.flush()

    def handle(self, sock, conn):
        head = HeadReader(sock).head(limit=65536)
        if head is None:
            return
        line = split_head(head)[0]
        method, target = (line.split(" ") + ["", ""])[:2]
        host, _, port = target.rpartition(":")
        if method != "CONNECT" or host not in HOSTS or port != "443":
            self.log(conn, "refused", method or "-", target or "-")
            sock.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n"
                         b"Connection: close\r\n\r\n")
            return
        self.log(conn, "tunnel", "CONNECT", target)
        sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        with self.tls.wrap_socket(sock, server_side=True) as tls:

            def answer(proto, method, asked, target):
                """Logs a request inside the tunnel and finds its response; a request for another
                host than the tunnel's is answered 421."""
                self.log(conn, proto, method, asked or "-", target)
                resp = self.scenario.lookup(asked, target)
                return resp if asked == host else Response({"status": 421}, "")

            try:
                if tls.selected_alpn_protocol() == "h2":
                    import http2

                    http2.H2Connection(answer, tls).run()
                else:
                    self.serve_http1(answer, tls)
            except ConnectionDone:
                pass

    @staticmethod
    def serve_http1(answer, tls):
        reader = HeadReader(tls)
        while True:
            head = reader.head()
            if head is None:
                return
            line, headers = split_head(head)
            method, target = (line.split(" ") + ["", ""])[:2]
            host = headers.get("host", "")
            if host.endswith(":443"):
                host = host[:-4]
            if not reader.skip(int(headers.get("content-length", "0") or 0)):
                return
            resp = answer("http/1.1", method, host, target)
            if resp.delay:
                time.sleep(resp.delay)
            if (resp.reset is not None and resp.after is None) or resp.goaway:
                return
            status = "%d %s" % (resp.status, resp.reason) if resp.reason else str(resp.status)
            out = ["HTTP/1.1 " + status]
            out += ["%s: %s" % kv for kv in resp.headers]
            close = headers.get("connection", "").lower() == "close"
            if close:
                out.append("connection: close")
            body = resp.body if method != "HEAD" else b""
            if resp.reset is not None:
                body = body[:resp.after]
            tls.sendall(("\r\n".join(out) + "\r\n\r\n").encode("latin-1") + body)
            if resp.close and resp.close_wait:
                time.sleep(random.uniform(0, resp.close_wait))
            if close or resp.close or resp.reset is not None:
                return
