#!/usr/bin/env bash
# Connection-reuse race: the real binary's three-fetch CPU lookup, many times over, against the
# offline fake site speaking HTTP/1.1 and closing each connection after every complete response
# (at once, or up to 2 ms later) without saying so (no "Connection: close"). Each later fetch of
# a run then races the close: its request may go out on a connection the server is closing, and
# must then be sent once more on a fresh one. Counts the runs that did not end with the usual
# report, and the connections (tunnels) the site accepted beyond the three of each run.
#
#   bench/reuse-race.sh BINARY [RUNS]      (default 500 runs)
set -euo pipefail

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/rigscout [runs]" >&2
  exit 2
fi
BIN=$(realpath "$1")
RUNS=${2:-500}
E2E=$(cd "$(dirname "$0")/../tests/e2e" && pwd)

# shellcheck source=tests/loopback/fakesite.sh
. "$E2E/../loopback/fakesite.sh"
fakesite_python

TMP=$(mktemp -d "${TMPDIR:-/tmp}/rigscout-race-XXXXXX")
cleanup() {
  stop_fake_sites
  rm -rf "$TMP"
}
trap cleanup EXIT

origin=https://www.cpubenchmark.net
cat >"$TMP/race.json" <<EOF
{
  "routes": {
    "$origin/cpu-list/all": {"file": "cpu_list.html", "close": 0.002},
    "$origin/cpu.php?cpu=AMD+Ryzen+7+5800X3D&id=4823": {"file": "cpu_detail_4823.html", "close": 0.002}
  },
  "fallback": {"status": 404, "body": "<html><body>Not Found</body></html>", "close": 0.002}
}
EOF
start_fake_site "$TMP" site --proto http1.1 --fixtures "$E2E/fixtures" \
  --scenario "$E2E/scenarios/site.json" --scenario "$TMP/race.json"
PROXY="http://127.0.0.1:$FAKESITE_PORT"

run() {
  env -i HTTPS_PROXY="$PROXY" SSL_CERT_FILE="$TMP/certs/ca.pem" "$BIN" --cpu "Ryzen 7 5800X3D"
}
failed=0
: >"$TMP/expected"
for ((i = 1; i <= RUNS; i++)); do
  if run >"$TMP/out" 2>"$TMP/err"; then
    # Every report must be the first one.
    [ -s "$TMP/expected" ] || cp "$TMP/out" "$TMP/expected"
    cmp -s "$TMP/out" "$TMP/expected" && continue
  fi
  failed=$((failed + 1))
  echo "run $i: $(head -c 300 "$TMP/err")" >&2
done
tunnels=$(grep -c ' tunnel ' "$TMP/site.log" || true)
echo "runs: $RUNS, failed: $failed, connections: $tunnels (three a run: $((RUNS * 3)))"
[ "$failed" -eq 0 ]
