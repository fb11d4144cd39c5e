#!/usr/bin/env python3
"""The loopback test server: one command for every server the tests and scripts start.

    serve.py http [--tls CERT KEY [--tls-only 1.0|1.1]]
        the fetcher tests' scripted HTTP/1.1 server (scripted.py): https with CERT and KEY
    serve.py proxy --log FILE [--auth USER:PASS] [--bind ADDR] [--port N]
                   [--tls CERT KEY [--tls-only 1.0|1.1]]
        the fetcher tests' proxy, CONNECT and absolute form (proxy.py): an https proxy with TLS
    serve.py site --certs DIR --scenario FILE [--scenario FILE...] [--log FILE]
                  [--port-file FILE] [--fixtures DIR] [--proto h2|http1.1] [--cert-names a,b]
                  [--record FILE]
        the offline fake PassMark site behind its own proxy (fakesite.py), its certificates made in
        DIR (certs.py site) unless they are there; with --record every byte the clients send to
        the proxy port (the CONNECT requests and the TLS records inside the tunnels, as they
        arrive) is appended to FILE as well

Each listens on 127.0.0.1 (or --bind) on a free port (or --port), tells the port ("PORT <n>" on
standard output, or the number alone in --port-file) and serves until it is killed. With
--tls-only, a server whose local OpenSSL cannot speak that version prints "SKIP <reason>" instead
of the port and exits.
"""

import argparse
import os
import sys

import certs
import core

HERE = os.path.dirname(os.path.abspath(__file__))


def tls_option(p):
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    p.add_argument("--tls-only", choices=sorted(core.OLD_TLS))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="server", required=True)
    p = sub.add_parser("http")
    tls_option(p)
    p = sub.add_parser("proxy")
    p.add_argument("--log", required=True)
    p.add_argument("--auth")
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    tls_option(p)
    p = sub.add_parser("site")
    p.add_argument("--certs", required=True, help="folder for the CA and the site certificate")
    p.add_argument("--cert-names", default=",".join(certs.SITE_HOSTS),
                   help="comma-separated host names the site certificate is made for")
    p.add_argument("--scenario", action="append", required=True)
    p.add_argument("--fixtures", default=os.path.join(HERE, "..", "e2e", "fixtures"))
    p.add_argument("--proto", choices=("h2", "http1.1"), default="h2")
    p.add_argument("--log", default=os.devnull)
    p.add_argument("--port-file")
    p.add_argument("--record", help="append every byte the clients send to this file")
    args = ap.parse_args()

    try:
        if args.server == "site":
            import fakesite as fake

            if args.proto == "h2":
                try:
                    # Imported now, not at the first connection, so no request pays for it.
                    import http2  # noqa: F401
                except ImportError:
                    sys.exit("serve.py: --proto h2 needs the h2 module (Debian package python3-h2)")
            scenario = fake.Scenario(args.scenario, args.fixtures)
            _, leaf, key = certs.make_site(args.certs, args.cert_names.split(","))
            alpn = ["h2", "http/1.1"] if args.proto == "h2" else ["http/1.1"]
            server = fake.Site(scenario, core.tls_context(leaf, key, alpn), args.log)
            listener = core.Listener(record=args.record)
        else:
            tls = None
            if args.tls:
                alpn = ["http/1.1"] if args.server == "http" else None
                tls = core.tls_context(args.tls[0], args.tls[1], alpn, args.tls_only)
            if args.server == "http":
                import scripted

                listener = core.Listener()
                server = scripted.Scripted(listener, tls)
            else:
                import proxy

                listener = core.Listener(args.bind, args.port)
                server = proxy.Proxy(args.log, args.auth, tls)
    except core.Unservable as e:
        print("SKIP", e, flush=True)
        return 0
    listener.announce(getattr(args, "port_file", None))
    try:
        listener.serve_forever(server.handle)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
