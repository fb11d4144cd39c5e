#!/usr/bin/env bash
# Fixed-cost benchmark: what a run costs before and around its first connection, on a lookup that
# ends at once: its proxy is a loopback port that refuses connections, so each run starts, sets
# itself up (environment, sandbox, HTTP client), fails to connect, prints its error line and exits.
#
#   bench/fixed-cost.sh BINARY [RUNS] [BASELINE...]   (default 300 runs each, after 5 warm-up rounds)
#
# Each round runs BINARY and every BASELINE once, the order turning from round to round. Prints
# each program's median wall time (process start to exit, as its parent sees it) and, for each
# baseline, the median of the per-round differences BINARY - BASELINE and of the ratios. Every
# run must give the same exit status and error line. Compare a build against one configured with
# -DRIGSCOUT_SANDBOX=OFF to see the sandbox's cost, or a change against its parent.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/rigscout [runs] [path/to/baseline/rigscout ...]" >&2
  exit 2
fi
BIN=$1
RUNS=${2:-300}
shift $(($# >= 2 ? 2 : 1))
for base in "$@"; do
  if [ ! -x "$base" ]; then
    echo "$0: not an executable: $base" >&2
    exit 2
  fi
done

exec python3 - "$RUNS" "$BIN" "$@" <<'EOF'
import os, re, socket, statistics, sys, time

runs = int(sys.argv[1])
programs = [os.path.realpath(p) for p in sys.argv[2:]]

# A port no one listens on, held for the whole run so that nothing else can take it.
closed = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
closed.bind(("127.0.0.1", 0))
port = closed.getsockname()[1]

env = {"PATH": "/usr/bin:/bin", "https_proxy": f"http://127.0.0.1:{port}"}
args = ["--cpu", "Ryzen 7 5800X3D"]
err_r, err_w = os.pipe()
os.set_blocking(err_r, False)
devnull = os.open(os.devnull, os.O_WRONLY)
actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, err_w, 2)]

def run(program):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(program, [program] + args, env, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    wall = (time.perf_counter_ns() - start) / 1000
    try:
        err = os.read(err_r, 65536).decode(errors="replace").strip()
    except BlockingIOError:
        err = ""
    # libcurl names the time the connect took
    return wall, os.waitstatus_to_exitcode(status), re.sub(r"after \d+ ms", "after N ms", err)

warmup = 5
times = {p: [] for p in programs}
seen = {}
for i in range(warmup + runs):
    order = programs if i % 2 == 0 else programs[::-1]
    for p in order:
        wall, code, err = run(p)
        if seen.setdefault(p, (code, err)) != (code, err):
            sys.exit(f"{p}: a run ended differently: {code} {err!r}, before {seen[p]!r}")
        if i >= warmup:
            times[p].append(wall)

first = programs[0]
for p in programs:
    code, err = seen[p]
    print(f"{p}\n  median {statistics.median(times[p]):8.0f} us   exit {code}: "
          f"{err}")
for p in programs[1:]:
    diffs = [a - b for a, b in zip(times[first], times[p])]
    ratios = [a / b for a, b in zip(times[first], times[p])]
    print(f"{os.path.basename(os.path.dirname(first))} - {os.path.basename(os.path.dirname(p))}: "
          f"median of the per-round differences {statistics.median(diffs):+.0f} us, "
          f"of the ratios {statistics.median(ratios):.3f} ({runs} rounds)")
EOF
