# shellcheck shell=bash
# Starting the offline fake PassMark site from a shell script; sourced by tests/e2e/demo,
# bench/run-whole.sh and bench/reuse-race.sh (bash).
#
#   fakesite_python            sets FAKESITE_PY to a python3 that has the h2 module, or ends the
#                              script (status 2) saying what to install
#   start_fake_site DIR NAME [serve.py site options...]
#                              starts a site with its certificates in DIR/certs (made by the
#                              first site, then shared; the CA bundle is DIR/certs/ca.pem), its
#                              request log in DIR/NAME.log and its errors in DIR/NAME.err; waits
#                              until it listens, then sets FAKESITE_PORT; ends the script when it
#                              does not start
#   stop_fake_sites            stops every site started so far (for the script's EXIT trap)

FAKESITE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FAKESITE_PIDS=()

fakesite_python() {
  FAKESITE_PY=""
  local p
  # Debian's own interpreter first: one earlier on PATH (pyenv, a virtualenv) may lack its modules.
  for p in /usr/bin/python3 python3; do
    if "$p" -c "import h2" 2>/dev/null; then FAKESITE_PY=$p; return 0; fi
  done
  echo "$0: needs a python3 with the h2 module (Debian package python3-h2)" >&2
  exit 2
}

start_fake_site() {
  local dir=$1 name=$2 pid
  shift 2
  [ -n "${FAKESITE_PY:-}" ] || fakesite_python
  "$FAKESITE_PY" "$FAKESITE_DIR/serve.py" site --certs "$dir/certs" --log "$dir/$name.log" \
    --port-file "$dir/$name.port" "$@" >"$dir/$name.err" 2>&1 &
  pid=$!
  FAKESITE_PIDS+=("$pid")
  for _ in $(seq 400); do
    [ -s "$dir/$name.port" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$dir/$name.err" >&2; exit 1; }
    sleep 0.05
  done
  if [ ! -s "$dir/$name.port" ]; then
    echo "$0: the fake site did not start" >&2
    cat "$dir/$name.err" >&2
    exit 1
  fi
  # shellcheck disable=SC2034  # for the script that sources this file
  FAKESITE_PORT=$(cat "$dir/$name.port")
}

stop_fake_sites() {
  local pid
  for pid in "${FAKESITE_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${FAKESITE_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}
