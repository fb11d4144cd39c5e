#!/usr/bin/env python3
"""A small HTTP proxy for the fetcher tests: CONNECT tunnels and absolute-form requests.

Listens on 127.0.0.1 on a free port (or on --bind and --port), prints "PORT <n>" on standard
output and serves until it is killed; with --tls CERT KEY it is an https proxy, and with
--tls-only 1.0 (or 1.1) as well it speaks that TLS version alone (or prints "SKIP <reason>" and
exits when the local OpenSSL cannot). Whatever host a request names, the proxy connects to 127.0.0.1 on the port it names, so
tests can use names that resolve nowhere. Every request line it receives is appended to the
--log file, followed by " auth=<Proxy-Authorization value>" when that header was sent. With
--auth USER:PASS a request without those Basic credentials is answered 407.
"""

import argparse
import base64
import socket
import socketserver
import ssl
import sys
import threading
import urllib.parse

import tls_versions

log_lock = threading.Lock()
log_path = None
required_auth = None


def relay(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        client = self.request
        if self.server.tls is not None:
            try:
                client = self.server.tls.wrap_socket(client, server_side=True)
            except OSError:
                return  # the client refused the certificate or gave up
        buf = b""
        while b"\r\n\r\n" not in buf:
            chunk = client.recv(65536)
            if not chunk:
                return
            buf += chunk
        head, rest = buf.split(b"\r\n\r\n", 1)
        lines = head.split(b"\r\n")
        auth = None
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"proxy-authorization":
                auth = value.strip().decode("latin-1")
        entry = lines[0].decode("latin-1") + (" auth=" + auth if auth else "")
        with log_lock, open(log_path, "a") as f:
            f.write(entry + "\n")

        if required_auth is not None:
            expected = "Basic " + base64.b64encode(required_auth.encode()).decode()
            if auth != expected:
                client.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                               b"Proxy-Authenticate: Basic realm=\"test\"\r\n"
                               b"Content-Length: 0\r\n\r\n")
                return

        method, target, _ = lines[0].decode("latin-1").split(" ", 2)
        if method == "CONNECT":
            port = int(target.rsplit(":", 1)[1])
        else:
            port = urllib.parse.urlsplit(target).port or 80
        try:
            upstream = socket.create_connection(("127.0.0.1", port))
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        if method == "CONNECT":
            client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if rest:
                upstream.sendall(rest)
        else:
            upstream.sendall(buf)
        back = threading.Thread(target=relay, args=(upstream, client), daemon=True)
        back.start()
        relay(client, upstream)
        back.join()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None


def main():
    global log_path, required_auth
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--auth")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--tls-only", choices=sorted(tls_versions.OLD))
    args = parser.parse_args()
    log_path = args.log
    required_auth = args.auth
    open(log_path, "a").close()
    server = Server((args.bind, args.port), Handler)
    if args.tls:
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(args.tls[0], args.tls[1])
        if args.tls_only:
            problem = tls_versions.pin(server.tls, args.tls_only)
            if problem:
                print("SKIP", problem, flush=True)
                sys.exit(0)
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
