"""The fetcher tests' HTTP proxy: CONNECT tunnels and absolute-form requests, passed on.

Whatever host a request names, the proxy connects to 127.0.0.1 on the port it names, so tests
can use names that resolve nowhere. Every request line it receives is appended to the log file,
followed by " auth=<Proxy-Authorization value>" when that header was sent. With auth
("USER:PASS") a request without those Basic credentials is answered 407.
"""

import base64
import socket
import threading
import urllib.parse

from core import HeadReader, split_head


def relay(src, dst):
    """Copies src to dst until src ends, then shuts both down."""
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


class Proxy:
    """The proxy for the connections of one listener (plain, or an https proxy with tls)."""

    def __init__(self, log_path, auth=None, tls=None):
        self.log_path = log_path
        self.auth = auth
        self.tls = tls
        self.lock = threading.Lock()
        open(log_path, "a").close()

    def handle(self, client, conn):
        if self.tls is not None:
            client = self.tls.wrap_socket(client, server_side=True)
        with client:
            self.serve(client)

    def serve(self, client):
        reader = HeadReader(client)
        head = reader.head()
        if head is None:
            return
        line, fields = split_head(head)
        auth = fields.get("proxy-authorization")
        with self.lock, open(self.log_path, "a") as f:
            f.write(line + (" auth=" + auth if auth else "") + "\n")

        if self.auth is not None:
            expected = "Basic " + base64.b64encode(self.auth.encode()).decode()
            if auth != expected:
                client.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                               b"Proxy-Authenticate: Basic realm=\"test\"\r\n"
                               b"Content-Length: 0\r\n\r\n")
                return

        method, target, _ = line.split(" ", 2)
        if method == "CONNECT":
            port = int(target.rsplit(":", 1)[1])
        else:
            port = urllib.parse.urlsplit(target).port or 80
        try:
            upstream = socket.create_connection(("127.0.0.1", port))
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        with upstream:
            if method == "CONNECT":
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                if reader.buf:
                    upstream.sendall(reader.buf)
            else:
                upstream.sendall(head + reader.buf)
            back = threading.Thread(target=relay, args=(upstream, client), daemon=True)
            back.start()
            relay(client, upstream)
            back.join()
