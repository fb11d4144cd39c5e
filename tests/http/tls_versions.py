"""TLS versions older than 1.2 for the test servers, which the fetcher must refuse.

OpenSSL 3 offers TLS 1.0 and 1.1 only at security level 0. The cipher suites are those of RSA
key exchange (with an RSA certificate), which signs nothing in the handshake: a client that
refuses the old versions' MD5+SHA-1 signatures still gets as far as the version check.
"""

import socket
import ssl
import threading

OLD = {"1.0": ssl.TLSVersion.TLSv1, "1.1": ssl.TLSVersion.TLSv1_1}


def _restrict(ctx, version):
    ctx.set_ciphers("AES128-SHA:AES256-SHA:@SECLEVEL=0")
    ctx.minimum_version = OLD[version]
    ctx.maximum_version = OLD[version]


def pin(server_ctx, version):
    """Makes server_ctx speak only TLS `version`; returns why it cannot, or None.

    The pinned context is tried once in a handshake with a client pinned alike, so that a
    local OpenSSL built or configured without the old versions is told apart from a refusal.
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
