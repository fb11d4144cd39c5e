#!/usr/bin/env python3
"""Offline copy of the two PassMark sites, reached the way a user behind a proxy reaches them.

One listening socket on 127.0.0.1 acts as an HTTP proxy that accepts only
`CONNECT www.cpubenchmark.net:443` and `CONNECT www.videocardbenchmark.net:443`. Inside each
tunnel it terminates TLS itself, with a certificate for both hosts signed by a CA it makes at
start-up, and answers requests from scenario files over HTTP/2 (ALPN h2) or HTTP/1.1.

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
code; default the standard phrase), body (text) or file (name under --fixtures), gzip (send the
body gzip-compressed), headers (extra response headers), delay (seconds to wait before the
response headers), abort (drop the request: HTTP/1.1 closes the connection, HTTP/2 resets the
stream), reset (HTTP/2: the error code to reset the stream with instead of answering),
after (with reset: send the headers and this many body bytes first, then reset the stream a
moment later; HTTP/1.1 closes the connection there), length (false: send no content-length),
goaway (HTTP/2: answer with GOAWAY whose last stream id is below this stream's, then close the
connection; HTTP/1.1 closes the connection unanswered), once (abort, reset, goaway and delay
hold for the first request to the route only; later ones get the response without them), close
(HTTP/1.1: close the connection after the response, without saying so: true at once, a number of
seconds for a random wait of up to that long first), pings and
settings (HTTP/2: this many PING or empty SETTINGS frames in one burst before the response).
Later --scenario files replace earlier routes key by key, and the fallback.

The request log gets one line per event, fields separated by one space:

    <conn> tunnel CONNECT <host:port>            an accepted tunnel (one TLS connection)
    <conn> <h2|http/1.1> <method> <host> <target> a request inside tunnel <conn>
    <conn> refused <method> <target>              a proxy request that was turned away

With --record FILE, every byte that clients send to the proxy port (the CONNECT requests and
the TLS records inside the tunnels, as they arrive) is appended to FILE as well.

Usage:
    fakesite.py --certs DIR --scenario FILE [--scenario FILE...] --log FILE --port-file FILE
                [--fixtures DIR] [--proto h2|http1.1] [--cert-names a,b] [--record FILE]
    fakesite.py --make-certs DIR [--cert-names a,b]
"""

import argparse
import gzip
import http
import json
import os
import random
import select
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time

HOSTS = ("www.cpubenchmark.net", "www.videocardbenchmark.net")
HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------------------------
# Certificates


OPENSSL_CONF = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = {cn}
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[leaf_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = {san}
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def make_certs(directory, names):
    """Makes ca.pem (the bundle for SSL_CERT_FILE) and leaf.pem/leaf.key unless present."""
    ca, leaf, key = (os.path.join(directory, n) for n in ("ca.pem", "leaf.pem", "leaf.key"))
    if all(os.path.exists(p) for p in (ca, leaf, key)):
        return ca, leaf, key
    os.makedirs(directory, exist_ok=True)
    san = ",".join("DNS:" + n for n in names)

    def run(cn, *args):
        conf = os.path.join(directory, "openssl.cnf")
        with open(conf, "w") as f:
            f.write(OPENSSL_CONF.format(cn=cn, san=san))
        subprocess.run(["openssl", "req", "-config", conf, *args], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2"]
    ca_key = os.path.join(directory, "ca.key")
    run("rigscout test CA %d" % os.getpid(), "-x509", *ec, "-keyout", ca_key, "-out", ca,
        "-extensions", "ca_ext")
    run(names[0], "-x509", *ec, "-keyout", key, "-out", leaf + ".tmp", "-CA", ca, "-CAkey",
        ca_key, "-extensions", "leaf_ext")
    os.rename(leaf + ".tmp", leaf)
    return ca, leaf, key


# ---------------------------------------------------------------------------------------------
# Scenarios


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


# ---------------------------------------------------------------------------------------------
# The site


class Site:
    def __init__(self, args):
        self.scenario = Scenario(args.scenario, args.fixtures)
        ca, leaf, key = make_certs(args.certs, args.cert_names.split(","))
        self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.ctx.load_cert_chain(leaf, key)
        self.ctx.set_alpn_protocols(["h2", "http/1.1"] if args.proto == "h2" else ["http/1.1"])
        self.log_file = open(args.log, "a", buffering=1)
        self.log_lock = threading.Lock()
        self.next_conn = 0
        self.listener = socket.create_server(("127.0.0.1", 0), backlog=64)
        self.record = open(args.record, "ab") if args.record else None

    def log(self, *fields):
        with self.log_lock:
            self.log_file.write(" ".join(str(f) for f in fields) + "\n")
            self.log_file.flush()

    def serve_forever(self):
        while True:
            sock, _ = self.listener.accept()
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if self.record:
                sock = self.recorded(sock)
            threading.Thread(target=self.handle_proxy, args=(sock,), daemon=True).start()

    def recorded(self, client):
        """Returns a socket that carries the client's connection, relayed through a thread that
        appends every byte the client sends to the record file."""
        inner, outer = socket.socketpair()

        def relay():
            try:
                while True:
                    for s in select.select([client, outer], [], [])[0]:
                        data = s.recv(65536)
                        if not data:
                            return
                        if s is client:
                            with self.log_lock:
                                self.record.write(data)
                                self.record.flush()
                            outer.sendall(data)
                        else:
                            client.sendall(data)
            except OSError:
                pass
            finally:
                client.close()
                outer.close()

        threading.Thread(target=relay, daemon=True).start()
        return inner

    def handle_proxy(self, sock):
        with self.log_lock:
            self.next_conn += 1
            conn = self.next_conn
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = sock.recv(4096)
                if not chunk:
                    return
                head += chunk
                if len(head) > 65536:
                    return
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            parts = line.split(" ")
            method, target = (parts + ["", ""])[:2]
            host, _, port = target.rpartition(":")
            if method != "CONNECT" or host not in HOSTS or port != "443":
                self.log(conn, "refused", method or "-", target or "-")
                sock.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n"
                             b"Connection: close\r\n\r\n")
                return
            self.log(conn, "tunnel", "CONNECT", target)
            sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            sock = self.ctx.wrap_socket(sock, server_side=True)
            if sock.selected_alpn_protocol() == "h2":
                H2Connection(self, conn, sock, host).run()
            else:
                Http1Connection(self, conn, sock, host).run()
        except ConnectionDone:
            pass
        except (OSError, ssl.SSLError, ValueError):
            pass  # the client went away or spoke nonsense; the log has what got through
        finally:
            try:
                sock.close()
            except OSError:
                pass


class Http1Connection:
    def __init__(self, site, conn, tls, host):
        self.site, self.conn, self.tls, self.host = site, conn, tls, host
        self.buf = b""

    def read_head(self):
        while b"\r\n\r\n" not in self.buf:
            chunk = self.tls.recv(65536)
            if not chunk:
                return None
            self.buf += chunk
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        return head.decode("latin-1").split("\r\n")

    def run(self):
        while True:
            lines = self.read_head()
            if lines is None:
                return
            method, target = (lines[0].split(" ") + ["", ""])[:2]
            headers = {}
            for h in lines[1:]:
                k, _, v = h.partition(":")
                headers[k.strip().lower()] = v.strip()
            host = headers.get("host", "")
            if host.endswith(":443"):
                host = host[:-4]
            length = int(headers.get("content-length", "0") or 0)
            while len(self.buf) < length:
                chunk = self.tls.recv(65536)
                if not chunk:
                    return
                self.buf += chunk
            self.buf = self.buf[length:]
            self.site.log(self.conn, "http/1.1", method, host or "-", target)

            resp = self.site.scenario.lookup(host, target)
            if host != self.host:
                resp = Response({"status": 421}, "")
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
            self.tls.sendall(("\r\n".join(out) + "\r\n\r\n").encode("latin-1") + body)
            if resp.close and resp.close_wait:
                time.sleep(random.uniform(0, resp.close_wait))
            if close or resp.close or resp.reset is not None:
                return


class ConnectionDone(Exception):
    """Ends an HTTP/2 connection's loop: the connection is to be closed."""


class H2Connection:
    """One HTTP/2 connection: a single-threaded loop over reads, due responses and sends.

    Responses with a delay are scheduled, not slept on, so a stalled stream never holds up a
    later request on the same connection. Bodies go out as fast as the peer's flow-control
    window allows, in frames as large as the peer accepts."""

    def __init__(self, site, conn, tls, host):
        import h2.config
        import h2.connection
        import h2.events
        import h2.exceptions

        self.h2e, self.h2x = h2.events, h2.exceptions
        self.site, self.conn, self.tls, self.host = site, conn, tls, host
        config = h2.config.H2Configuration(client_side=False, header_encoding=None)
        self.h2 = h2.connection.H2Connection(config=config)
        self.due = []  # (time, stream id, Response) waiting for their delay
        self.resets = []  # (time, stream id, error code) due after part of a body
        self.sending = {}  # stream id -> [body, offset]

    def flush(self):
        data = self.h2.data_to_send()
        if data:
            self.tls.sendall(data)

    def start_response(self, sid, resp):
        if resp.pings or resp.settings:
            # Written as raw frames: h2 would track every SETTINGS frame's acknowledgement.
            ping = struct.pack(">I", 8)[1:] + b"\x06\x00" + struct.pack(">I", 0) + b"flooding"
            settings = struct.pack(">I", 0)[1:] + b"\x04\x00" + struct.pack(">I", 0)
            self.flush()
            self.tls.sendall(ping * resp.pings + settings * resp.settings)
        if resp.goaway:
            self.h2.close_connection(error_code=0, last_stream_id=sid - 2)
            self.flush()
            raise ConnectionDone()
        if resp.reset is not None and resp.after is None:
            self.h2.reset_stream(sid, error_code=resp.reset)
            return
        headers = [(":status", str(resp.status))] + resp.headers
        if resp.reset is not None:
            # The first bytes now; the reset once the client has had time to read them, so that
            # it does not arrive in the same read.
            self.h2.send_headers(sid, headers)
            if resp.after:
                self.h2.send_data(sid, resp.body[:resp.after])
            self.resets.append((time.monotonic() + 0.2, sid, resp.reset))
            return
        if not resp.body:
            self.h2.send_headers(sid, headers, end_stream=True)
            return
        self.h2.send_headers(sid, headers)
        self.sending[sid] = [resp.body, 0]

    def pump(self):
        """Sends as much body data as the flow-control windows allow.

        h2 costs about 60 microseconds a DATA frame, which for a 10 MiB body in 16 KiB frames
        would dominate a whole lookup. So the frames are written here directly and h2's
        outbound windows lowered by what they carried, except the last frame of a body: that
        goes through h2.send_data with END_STREAM, so h2's state machine closes the stream."""
        for sid in list(self.sending):
            body, off = self.sending[sid]
            frame = self.h2.max_outbound_frame_size
            try:
                while off < len(body):
                    window = self.h2.local_flow_control_window(sid)
                    remaining = len(body) - off
                    if window <= 0:
                        break
                    if window >= remaining:
                        tail = min(remaining, frame)
                        off = self.send_frames(sid, body, off, remaining - tail)
                        self.h2.send_data(sid, body[off:], end_stream=True)
                        off = len(body)
                    else:
                        off = self.send_frames(sid, body, off, window)
            except self.h2x.StreamClosedError:
                off = len(body)  # the client reset the stream; the rest of the body is moot
            if off >= len(body):
                del self.sending[sid]
            else:
                self.sending[sid][1] = off
            self.flush()

    def send_frames(self, sid, body, off, count):
        """Writes body[off:off+count] as DATA frames without END_STREAM; returns the new offset."""
        if count <= 0:
            return off
        self.flush()  # the HEADERS frame (and anything else h2 queued) goes first
        frame, view, sid_bytes, end = self.h2.max_outbound_frame_size, memoryview(body), struct.pack(
            ">I", sid), off + count
        while off < end:
            parts, chunk_end = [], min(end, off + (1 << 20))
            while off < chunk_end:
                n = min(frame, chunk_end - off)
                parts.append(struct.pack(">I", n)[1:] + b"\x00\x00" + sid_bytes)
                parts.append(view[off:off + n])
                off += n
            self.tls.sendall(b"".join(parts))
        self.h2.outbound_flow_control_window -= count
        self.h2.streams[sid].outbound_flow_control_window -= count
        return off

    def on_request(self, ev):
        hdr = {k.decode("latin-1"): v.decode("latin-1") for k, v in ev.headers}
        method, target, host = hdr.get(":method", ""), hdr.get(":path", ""), hdr.get(
            ":authority", "")
        if host.endswith(":443"):
            host = host[:-4]
        self.site.log(self.conn, "h2", method, host or "-", target)
        resp = self.site.scenario.lookup(host, target)
        if host != self.host:
            resp = Response({"status": 421}, "")
        if resp.delay:
            self.due.append((time.monotonic() + resp.delay, ev.stream_id, resp))
        else:
            self.start_response(ev.stream_id, resp)

    def run(self):
        # Large windows: the client never has to wait for us, and we never throttle it.
        self.h2.initiate_connection()
        self.h2.decoder.max_header_list_size = 1 << 24  # any request head the client sends
        self.h2.increment_flow_control_window(1 << 30)
        self.flush()
        while True:
            now = time.monotonic()
            for item in [d for d in self.due if d[0] <= now]:
                self.due.remove(item)
                try:
                    self.start_response(item[1], item[2])
                except self.h2x.StreamClosedError:
                    pass
            for item in [r for r in self.resets if r[0] <= now]:
                self.resets.remove(item)
                try:
                    self.h2.reset_stream(item[1], error_code=item[2])
                except self.h2x.StreamClosedError:
                    pass
            self.flush()
            self.pump()
            # Only the read waits with a time-out (for the next due response or reset); writes
            # block.
            times = [d[0] for d in self.due] + [r[0] for r in self.resets]
            wait = max(0.001, min(times) - now) if times else None
            self.tls.settimeout(wait)
            try:
                data = self.tls.recv(1 << 20)
            except socket.timeout:
                continue
            finally:
                self.tls.settimeout(None)
            if not data:
                return
            try:
                events = self.h2.receive_data(data)
            except self.h2x.ProtocolError:
                self.flush()
                return
            for ev in events:
                if isinstance(ev, self.h2e.RequestReceived):
                    self.on_request(ev)
                elif isinstance(ev, self.h2e.StreamReset):
                    self.sending.pop(ev.stream_id, None)
                    self.due = [d for d in self.due if d[1] != ev.stream_id]
                    self.resets = [r for r in self.resets if r[1] != ev.stream_id]
                elif isinstance(ev, self.h2e.ConnectionTerminated):
                    self.flush()
                    return
            self.flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--certs", help="directory for the CA and the site certificate")
    ap.add_argument("--make-certs", metavar="DIR", help="only make certificates in DIR, then exit")
    ap.add_argument("--cert-names", default=",".join(HOSTS),
                    help="comma-separated host names the site certificate is made for")
    ap.add_argument("--scenario", action="append", default=[])
    ap.add_argument("--fixtures", default=os.path.join(HERE, "fixtures"))
    ap.add_argument("--proto", choices=("h2", "http1.1"), default="h2")
    ap.add_argument("--log", default=os.devnull)
    ap.add_argument("--port-file")
    ap.add_argument("--record", help="append every byte the clients send to this file")
    args = ap.parse_args()
    if args.make_certs:
        make_certs(args.make_certs, args.cert_names.split(","))
        return
    if not args.certs or not args.scenario:
        ap.error("--certs and --scenario are required")
    if args.proto == "h2":
        try:
            # Imported now, not at the first connection, so no request pays for it.
            import h2.connection  # noqa: F401
        except ImportError:
            sys.exit("fakesite.py: --proto h2 needs the h2 module (Debian package python3-h2)")
    site = Site(args)
    port = site.listener.getsockname()[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write("%d\n" % port)
        os.rename(args.port_file + ".tmp", args.port_file)
    else:
        print(port, flush=True)
    try:
        site.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
