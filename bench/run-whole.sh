#!/usr/bin/env bash
# Whole-run benchmark: the real binary's slowest successful path, three fetches over TLS and
# HTTP/2 through the offline fake site, against the transport floor: curl fetching the same
# three pages over one connection and parsing nothing.
#
#   bench/run-whole.sh BINARY [ROUNDS] [BASELINE]   (default 10 rounds, after a warm-up round)
#
# With BASELINE (another build of the program, for example one configured with
# -DRIGSCOUT_HARDEN=OFF, or the parent of a change), it takes its turn in every round too, and
# its figures are printed with the median of the per-round ratios BINARY / BASELINE.
#
# The query "Ryzen 7 5800X3D" finds no usable direct page (a page with a name and no figures),
# so the list is fetched; its best candidate's row has no figures, so its detail page is fetched
# and parsed. Four sites serve that path: a list just under the 10 MiB body cap (~52,000 rows)
# and one of realistic size (~2 MiB), each once as plain pages and once gzip-coded, as real
# sites send them. Each round runs, for every site, rigscout and curl (and the baseline) one
# after the other, the order turning from round to round. Prints per site the medians of the wall times, the ratio
# of rigscout to the floor (of the medians, and the median of the per-round ratios) and the
# largest peak RSS (GNU time) of rigscout, then the figures against the targets.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -x "$1" ] || { [ $# -ge 3 ] && [ ! -x "$3" ]; }; then
  echo "usage: $0 path/to/rigscout [rounds] [path/to/baseline/rigscout]" >&2
  exit 2
fi
BIN=$(realpath "$1")
ROUNDS=${2:-10}
BASE=""
[ $# -ge 3 ] && BASE=$(realpath "$3")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
E2E=$ROOT/tests/e2e
TARGET_RATIO=1.5
GOAL_RATIO=1.2
TARGET_MIB=32
QUERY="Ryzen 7 5800X3D"
ORIGIN="https://www.cpubenchmark.net"
PAGES=("$ORIGIN/cpu.php?cpu=Ryzen+7+5800X3D" "$ORIGIN/cpu-list/all"
  "$ORIGIN/cpu.php?cpu=AMD+Ryzen+7+5800X3D&id=4823")

# The page generator's program, built beside the binary with the tests or the benchmarks.
PAGEGEN=${PAGEGEN:-$(dirname "$BIN")/pagegen}
if [ ! -x "$PAGEGEN" ]; then
  echo "$0: needs the page generator $PAGEGEN (built with the tests or benchmarks; or set PAGEGEN)" >&2
  exit 2
fi
if [ ! -x /usr/bin/time ]; then
  echo "$0: needs GNU time (/usr/bin/time, Debian package time)" >&2
  exit 2
fi
if ! command -v curl >/dev/null 2>&1; then
  echo "$0: needs curl for the transport floor (Debian package curl)" >&2
  exit 2
fi
# shellcheck source=tests/loopback/fakesite.sh
. "$ROOT/tests/loopback/fakesite.sh"
fakesite_python

TMP=$(mktemp -d "${TMPDIR:-/tmp}/rigscout-bench-XXXXXX")
cleanup() {
  stop_fake_sites
  rm -rf "$TMP"
}
trap cleanup EXIT

# The sites: name, list size in bytes, gzip or not.
SITES=(big-plain big-gzip small-plain small-gzip)
declare -A SIZE=([big-plain]=$((10 * 1024 * 1024 - 1024)) [big-gzip]=$((10 * 1024 * 1024 - 1024))
  [small-plain]=$((2 * 1024 * 1024)) [small-gzip]=$((2 * 1024 * 1024)))
declare -A GZIP=([big-plain]=false [big-gzip]=true [small-plain]=false [small-gzip]=true)
declare -A TITLE=([big-plain]="10 MiB list, plain" [big-gzip]="10 MiB list, gzip-coded"
  [small-plain]="2 MiB list, plain" [small-gzip]="2 MiB list, gzip-coded")
declare -A PORT ROWS

mkdir -p "$TMP/fixtures"
cp "$E2E/fixtures/cpu_detail_4823.html" "$E2E/fixtures/cpu_not_found.html" \
  "$E2E/fixtures/not_found.html" "$TMP/fixtures/"
# The lists: generated rows about 200 bytes each; the query's own row, with no figures and so
# sending the lookup on to its detail page, two thirds down; no other row of that name.
for big in big small; do
  "$PAGEGEN" list cpu "${SIZE[$big-plain]}" 3481 "$TMP/fixtures/cpu_list_$big.html" \
    "AMD Ryzen 7 5800X3D" 4823 >"$TMP/list_$big.txt"
done

# The sites start one after another, so that the first makes the certificates the others use.
for site in "${SITES[@]}"; do
  z=${GZIP[$site]}
  cat >"$TMP/$site.json" <<EOF
{
  "routes": {
    "${PAGES[0]}": {"file": "cpu_not_found.html", "gzip": $z},
    "${PAGES[1]}": {"file": "cpu_list_${site%%-*}.html", "gzip": $z},
    "${PAGES[2]}": {"file": "cpu_detail_4823.html", "gzip": $z}
  },
  "fallback": {"status": 404, "file": "not_found.html", "gzip": $z}
}
EOF
  start_fake_site "$TMP" "$site" --proto h2 --fixtures "$TMP/fixtures" --scenario "$TMP/$site.json"
  PORT[$site]=$FAKESITE_PORT
  ROWS[$site]=$(cat "$TMP/list_${site%%-*}.txt")
done

echo "rigscout whole run: $BIN --cpu \"$QUERY\""
[ -z "$BASE" ] || echo "baseline, in turn with it: $BASE"
echo "three fetches over HTTP/2 and TLS through a CONNECT proxy on loopback; $ROUNDS rounds"
for site in "${SITES[@]}"; do
  printf '  %-24s list page: %s\n' "${TITLE[$site]}" "${ROWS[$site]}"
done
echo

# The requests one command made on a site since line $2 of its log: "<requests> <connections>".
requests_since() {
  local lines
  lines=$(tail -n +"$(($2 + 1))" "$TMP/$1.log" | grep -v ' tunnel ' || true)
  printf '%s\n' "$lines" | awk 'NF {n++; c[$1]=1} END {k=0; for (i in c) k++; print n+0, k}'
}

# One timed command on a site: appends "wall_us rss_kib" to $TMP/<site>.<who>.
run_timed() {
  local site=$1 who=$2 before t0 t1 rss req conn
  before=$(wc -l <"$TMP/$site.log")
  local cmd
  if [ "$who" != curl ]; then
    local bin=$BIN
    [ "$who" = baseline ] && bin=$BASE
    cmd=(env -i HTTPS_PROXY="http://127.0.0.1:${PORT[$site]}" SSL_CERT_FILE="$TMP/certs/ca.pem"
      "$bin" --cpu "$QUERY")
  else
    cmd=(curl -sS --http2 --proxy "http://127.0.0.1:${PORT[$site]}" --cacert "$TMP/certs/ca.pem")
    if ${GZIP[$site]}; then cmd+=(--compressed); fi
    for page in "${PAGES[@]}"; do cmd+=(-o /dev/null "$page"); done
  fi
  t0=$EPOCHREALTIME
  if ! /usr/bin/time -v -o "$TMP/time" "${cmd[@]}" >"$TMP/out" 2>"$TMP/err"; then
    echo "$0: $who on ${TITLE[$site]} failed:" >&2
    cat "$TMP/err" >&2
    exit 1
  fi
  t1=$EPOCHREALTIME
  read -r req conn < <(requests_since "$site" "$before")
  if [ "$req" -ne 3 ] || [ "$conn" -ne 1 ]; then
    echo "$0: $who on ${TITLE[$site]}: $req requests over $conn connections, not 3 over 1" >&2
    exit 1
  fi
  if [ "$who" != curl ]; then
    # Every run, plain or gzip-coded, big list or small, of either build, prints the same report.
    if [ ! -e "$TMP/report" ]; then
      cp "$TMP/out" "$TMP/report"
      if ! head -n 1 "$TMP/report" | grep -qx "PassMark CPU: AMD Ryzen 7 5800X3D"; then
        echo "$0: unexpected report:" >&2
        cat "$TMP/report" >&2
        exit 1
      fi
    elif ! cmp -s "$TMP/out" "$TMP/report"; then
      echo "$0: ${TITLE[$site]} printed another report:" >&2
      diff "$TMP/report" "$TMP/out" >&2 || true
      exit 1
    fi
  fi
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$TMP/time")
  local us=$(((${t1/./} - ${t0/./})))
  echo "$us $rss" >>"$TMP/$site.$who"
}

WHO=(rigscout curl)
[ -z "$BASE" ] || WHO+=(baseline)

# Warm-up: page cache, each site's first connection and its compressed bodies.
for site in "${SITES[@]}"; do
  for who in "${WHO[@]}"; do run_timed "$site" "$who"; done
  for who in "${WHO[@]}"; do rm -f "$TMP/$site.$who"; done
done

for round in $(seq 1 "$ROUNDS"); do
  for site in "${SITES[@]}"; do
    # Each command goes first in turn.
    for k in $(seq 0 $((${#WHO[@]} - 1))); do
      run_timed "$site" "${WHO[$(((round + k) % ${#WHO[@]}))]}"
    done
  done
  printf '.' >&2
done
echo >&2

median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
ms() { awk -v a="$1" 'BEGIN {printf "%.1f", a / 1000}'; }

printf '%-24s %10s %10s %8s %8s %10s %10s\n' "" "floor" "rigscout" "ratio" "paired" \
  "peak RSS" "(floor)"
over=0
for site in "${SITES[@]}"; do
  f=$(cut -d' ' -f1 "$TMP/$site.curl" | median)
  r=$(cut -d' ' -f1 "$TMP/$site.rigscout" | median)
  paired=$(paste -d' ' "$TMP/$site.rigscout" "$TMP/$site.curl" | awk '{print $1 / $3}' | median)
  rss=$(cut -d' ' -f2 "$TMP/$site.rigscout" | sort -n | tail -n 1)
  crss=$(cut -d' ' -f2 "$TMP/$site.curl" | sort -n | tail -n 1)
  ratio=$(awk -v r="$r" -v f="$f" 'BEGIN {printf "%.2f", r / f}')
  printf '%-24s %7s ms %7s ms %7sx %7.2fx %6.1f MiB %6.1f MiB\n' "${TITLE[$site]}" "$(ms "$f")" \
    "$(ms "$r")" "$ratio" "$paired" "$(awk -v k="$rss" 'BEGIN {print k / 1024}')" \
    "$(awk -v k="$crss" 'BEGIN {print k / 1024}')"
  if [[ $site == big-* ]]; then
    awk -v a="$ratio" -v t="$TARGET_RATIO" 'BEGIN {exit !(a > t)}' && over=1
    [ "$rss" -gt $((TARGET_MIB * 1024)) ] && over=1
  fi
done
if [ -n "$BASE" ]; then
  echo
  printf '%-24s %10s %8s %10s %18s\n' "baseline" "wall" "ratio" "peak RSS" "this / baseline"
  for site in "${SITES[@]}"; do
    f=$(cut -d' ' -f1 "$TMP/$site.curl" | median)
    b=$(cut -d' ' -f1 "$TMP/$site.baseline" | median)
    brss=$(cut -d' ' -f2 "$TMP/$site.baseline" | sort -n | tail -n 1)
    pair=$(paste -d' ' "$TMP/$site.rigscout" "$TMP/$site.baseline" | awk '{print $1 / $3}' | median)
    printf '%-24s %7s ms %7.2fx %6.1f MiB %17.3f\n' "${TITLE[$site]}" "$(ms "$b")" \
      "$(awk -v b="$b" -v f="$f" 'BEGIN {print b / f}')" "$(awk -v k="$brss" 'BEGIN {print k / 1024}')" \
      "$pair"
  done
fi
echo
echo "floor: curl, the same three fetches over one connection (decoding gzip), no parsing;"
echo "times are medians of wall time; ratio: of the medians; paired: median of per-round ratios;"
echo "peak RSS: the largest of the runs; this / baseline: median of the per-round ratios."
printf 'targets on the 10 MiB list: ratio <= %s (goal %s), peak RSS <= %d MiB: %s\n' \
  "$TARGET_RATIO" "$GOAL_RATIO" "$TARGET_MIB" "$([ $over -eq 0 ] && echo within || echo OVER)"
