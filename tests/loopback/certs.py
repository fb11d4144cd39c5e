#!/usr/bin/env python3
"""The test certificate maker: throwaway CAs, certificates they sign, hashed CA folders.

Every certificate the tests and the fake site serve or trust is made here, with the openssl
command line, valid for two days. Keys are EC P-256 unless RSA is asked for (TLS 1.0 and 1.1
with RSA key exchange need an RSA certificate). Files land in DIR as NAME.pem and NAME.key.

    certs.py ca DIR NAME CN              a self-signed CA
    certs.py leaf DIR NAME CA CN [--san LIST] [--rsa]
                                         a server certificate signed by the CA DIR/CA.pem (and
                                         DIR/CA.key), for the subjectAltName LIST (for example
                                         "IP:127.0.0.1,DNS:localhost"); none when LIST is empty,
                                         the name then only in the Common Name CN
    certs.py hashed DIR NAME CA...       the folder DIR/NAME holding copies of the CAs
                                         DIR/CA.pem, hashed for SSL_CERT_DIR (openssl rehash)
    certs.py site DIR [--names a,b]      the fake site's set, unless all of it is there already:
                                         ca.pem (the bundle for SSL_CERT_FILE), leaf.pem and
                                         leaf.key for the names (default: both PassMark hosts)
"""

import argparse
import os
import shutil
import subprocess
import sys

SITE_HOSTS = ("www.cpubenchmark.net", "www.videocardbenchmark.net")

CONF = """\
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
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def _req(directory, name, cn, args, san=""):
    """Runs openssl req for DIR/NAME with a configuration naming cn (and san for a leaf)."""
    conf = os.path.join(directory, name + ".cnf")
    with open(conf, "w") as f:
        f.write(CONF.format(cn=cn) + ("subjectAltName = %s\n" % san if san else ""))
    done = subprocess.run(["openssl", "req", "-config", conf, *args], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("certs.py: openssl req for %s failed: %s" % (name, done.stderr.decode().strip()))


def _key_args(rsa):
    if rsa:
        return ["-newkey", "rsa:2048", "-nodes", "-days", "2"]
    return ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2"]


def make_ca(directory, name, cn):
    """DIR/NAME.pem and DIR/NAME.key: a self-signed CA with Common Name cn."""
    os.makedirs(directory, exist_ok=True)
    pem, key = (os.path.join(directory, name + ext) for ext in (".pem", ".key"))
    _req(directory, name, cn, ["-x509", *_key_args(False), "-keyout", key, "-out", pem,
                               "-extensions", "ca_ext"])
    return pem, key


def make_leaf(directory, name, ca, cn, san="", rsa=False):
    """DIR/NAME.pem and DIR/NAME.key: a server certificate signed by the CA DIR/CA.pem. The
    certificate is written under another name first and renamed, so a reader that finds
    NAME.pem finds it whole."""
    pem, key = (os.path.join(directory, name + ext) for ext in (".pem", ".key"))
    ca_pem, ca_key = (os.path.join(directory, ca + ext) for ext in (".pem", ".key"))
    _req(directory, name, cn, ["-x509", *_key_args(rsa), "-keyout", key, "-out", pem + ".tmp",
                               "-CA", ca_pem, "-CAkey", ca_key, "-extensions", "leaf_ext"], san)
    os.rename(pem + ".tmp", pem)
    return pem, key


def make_hashed(directory, name, cas):
    """DIR/NAME: a folder of copies of the CAs DIR/<ca>.pem with OpenSSL's hash links."""
    folder = os.path.join(directory, name)
    os.makedirs(folder, exist_ok=True)
    for ca in cas:
        shutil.copyfile(os.path.join(directory, ca + ".pem"), os.path.join(folder, ca + ".pem"))
    subprocess.run(["openssl", "rehash", folder], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return folder


def make_site(directory, names=SITE_HOSTS):
    """The fake site's CA (ca.pem) and certificate (leaf.pem, leaf.key) for names, unless all
    three are there already. The CA's name carries the process id, so that two sets made apart
    never share a CA name."""
    ca, leaf, key = (os.path.join(directory, n) for n in ("ca.pem", "leaf.pem", "leaf.key"))
    if all(os.path.exists(p) for p in (ca, leaf, key)):
        return ca, leaf, key
    make_ca(directory, "ca", "rigscout test CA %d" % os.getpid())
    make_leaf(directory, "leaf", "ca", names[0], ",".join("DNS:" + n for n in names))
    return ca, leaf, key


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="what", required=True)
    p = sub.add_parser("ca")
    p.add_argument("dir")
    p.add_argument("name")
    p.add_argument("cn")
    p = sub.add_parser("leaf")
    p.add_argument("dir")
    p.add_argument("name")
    p.add_argument("ca")
    p.add_argument("cn")
    p.add_argument("--san", default="")
    p.add_argument("--rsa", action="store_true")
    p = sub.add_parser("hashed")
    p.add_argument("dir")
    p.add_argument("name")
    p.add_argument("cas", nargs="+")
    p = sub.add_parser("site")
    p.add_argument("dir")
    p.add_argument("--names", default=",".join(SITE_HOSTS))
    args = ap.parse_args()
    if args.what == "ca":
        make_ca(args.dir, args.name, args.cn)
    elif args.what == "leaf":
        make_leaf(args.dir, args.name, args.ca, args.cn, args.san, args.rsa)
    elif args.what == "hashed":
        make_hashed(args.dir, args.name, args.cas)
    else:
        make_site(args.dir, args.names.split(","))


if __name__ == "__main__":
    main()
