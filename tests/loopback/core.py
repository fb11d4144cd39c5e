"""The loopback server core: the listening socket and its accept loop, TLS, request heads.

Every test server here listens on a loopback address only, serves each connection on a thread of
its own and runs until it is killed (SIGTERM). What a server does with a connection is the
behaviour module's `handle(sock, conn)`; this module gives it the connection, already set up.
"""

import os
import select
import socket
import ssl
import threading
import traceback

# ---------------------------------------------------------------------------------------------
# Listening


class Listener:
    """A listening TCP socket on a loopback address and the loop that accepts on it."""

    def __init__(self, address="127.0.0.1", port=0, record=None):
        # create_server sets SO_REUSEADDR, so a fixed port is free again at once after a test.
        self.sock = socket.create_server((address, port), backlog=64)
        self.port = self.sock.getsockname()[1]
        self.accepted = 0  # connections accepted so far
        self.lock = threading.Lock()
        self.record = open(record, "ab") if record else None

    def announce(self, port_file=None):
        """Tells the starter the port: "PORT <n>" on standard output, or the number alone in
        port_file, written whole at once (a reader never sees part of it)."""
        if port_file:
            with open(port_file + ".tmp", "w") as f:
                f.write("%d\n" % self.port)
            os.rename(port_file + ".tmp", port_file)
        else:
            print("PORT", self.port, flush=True)

    def serve_forever(self, handle):
        """Accepts connections and runs handle(sock, conn) for each on a thread of its own; conn
        counts the connections from 1. The socket is closed when handle returns; a client that
        goes away or speaks nonsense ends only its own connection."""
        while True:
            sock, _ = self.sock.accept()
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.lock:
                self.accepted += 1
                conn = self.accepted
            if self.record:
                sock = self._recorded(sock)
            threading.Thread(target=self._run, args=(handle, sock, conn), daemon=True).start()

    @staticmethod
    def _run(handle, sock, conn):
        try:
            handle(sock, conn)
        except (OSError, ConnectionDone):
            pass  # the client went away or refused the handshake (ssl.SSLError is an OSError)
        except Exception:
            # A fault of the server's own, or a request it cannot read: the traceback goes to
            # standard error, and only this connection ends.
            traceback.print_exc()
        finally:
            try:
                sock.close()
            except OSError:
                pass

    def _recorded(self, client):
        """Returns a socket that carries the client's connection, relayed through a thread that
        appends every byte the client sends to the record file."""
        inner, outer = socket.socketpair()

        def copy():
            try:
                while True:
                    for s in select.select([client, outer], [], [])[0]:
                        data = s.recv(65536)
                        if not data:
                            return
                        if s is client:
                            with self.lock:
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

        threading.Thread(target=copy, daemon=True).start()
        return inner


class ConnectionDone(Exception):
    """Ends a connection's loop from deep inside it: the connection is to be closed."""


# ---------------------------------------------------------------------------------------------
# TLS


class Unservable(Exception):
    """What was asked cannot be served here (an old TLS version this OpenSSL does not speak)."""


def tls_context(cert, key, alpn=None, only=None):
    """A server context with cert and key, offering the ALPN protocols alpn; with only ("1.0" or
    "1.1") it speaks that TLS version alone, or raises Unservable when this OpenSSL cannot."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    if alpn:
        ctx.set_alpn_protocols(alpn)
    if only:
        problem = _pin(ctx, only)
        if problem:
            raise Unservable(problem)
    return ctx


# TLS versions older than 1.2, which the fetcher must refuse. OpenSSL 3 offers them only at
# security level 0. The cipher suites are those of RSA key exchange (with an RSA certificate),
# which signs nothing in the handshake: a client that refuses the old versions' MD5+SHA-1
# signatures still gets as far as the version check.
OLD_TLS = {"1.0": ssl.TLSVersion.TLSv1, "1.1": ssl.TLSVersion.TLSv1_1}


def _restrict(ctx, version):
    ctx.set_ciphers("AES128-SHA:AES256-SHA:@SECLEVEL=0")
    ctx.minimum_version = OLD_TLS[version]
    ctx.maximum_version = OLD_TLS[version]


def _pin(server_ctx, version):
    """Makes server_ctx speak only TLS `version`; returns why it cannot, or None.

    The pinned context is tried once in a handshake with a client pinned alike, so that a local
    OpenSSL built or configured without the old versions is told apart from a refusal.
    """
    try:
        _restrict(server_ctx, version)
        client_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        client_ctx.check_hostname = False
        client_ctx.verify_mode = ssl.CERT_NONE
        _restrict(client_ctx, version)
    except (ssl.SSLError, ValueError) as e:
        return "this OpenSSL cannot be set to TLS %s: %s" % (version, e)
    a, b = socket.socketpair()
    failure = []

    def serve():
        try:
            with server_ctx.wrap_socket(a, server_side=True) as s:
                s.do_handshake()
        except (OSError, ssl.SSLError) as e:
            failure.append(e)

    side = threading.Thread(target=serve)
    side.start()
    try:
        with client_ctx.wrap_socket(b) as c:
            c.do_handshake()
            got = c.version()
    except (OSError, ssl.SSLError) as e:
        failure.append(e)
        got = None
    side.join()
    if failure or got != {"1.0": "TLSv1", "1.1": "TLSv1.1"}[version]:
        return "this OpenSSL cannot serve TLS %s: %s" % (version, failure[0] if failure else got)
    return None


# ---------------------------------------------------------------------------------------------
# HTTP/1.1 requests and CONNECT heads


class HeadReader:
    """Reads request heads (and bodies) off one connection, keeping what arrives beyond them."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def head(self, limit=None):
        """The next head, up to and including its blank line, as bytes; None when the peer closes
        first, or when more than limit bytes arrive without one."""
        while b"\r\n\r\n" not in self.buf:
            if limit is not None and len(self.buf) > limit:
                return None
            data = self.sock.recv(65536)
            if not data:
                return None
            self.buf += data
        end = self.buf.index(b"\r\n\r\n") + 4
        head, self.buf = self.buf[:end], self.buf[end:]
        return head

    def skip(self, length):
        """Reads past length bytes of body; False when the peer closes first."""
        while len(self.buf) < length:
            data = self.sock.recv(65536)
            if not data:
                return False
            self.buf += data
        self.buf = self.buf[length:]
        return True


def split_head(head):
    """The request line and the header fields (names lower-cased, values stripped, the last of a
    repeated name kept) of a head, both as text (latin-1: every byte is one character)."""
    lines = head.decode("latin-1").split("\r\n")
    fields = {}
    for line in lines[1:]:
        if line:
            name, _, value = line.partition(":")
            fields[name.strip().lower()] = value.strip()
    return lines[0], fields
