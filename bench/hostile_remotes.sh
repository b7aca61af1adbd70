#!/usr/bin/env bash
# Runs the built BS2_Quendra against bs2-sim services that answer 100 MB, drip two bytes a second or hang,
# and prints a Markdown section for bench/RESULTS.md: the service's peak memory, how much its log grew and
# how long a SIGTERM took to end it. Nothing here passes or fails on a figure.
#
#   bench/hostile_remotes.sh            every case (about two minutes)
#
# BUILD_DIR chooses the build folder (default: build); HOSTILE_BYTES the size of the huge answers
# (default 104857600); HOSTILE_PUNCHES the punches waiting in BioStar 2 (default 16).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
quendra=$(pwd)/$build_dir/src/service/BS2_Quendra
sim=$(pwd)/$build_dir/tools/sim/bs2-sim
bytes=${HOSTILE_BYTES:-104857600}
punches=${HOSTILE_PUNCHES:-16}
for program in "$quendra" "$sim"; do
  [ -x "$program" ] || {
    echo "hostile_remotes: $program is not built (cmake --build $build_dir)" >&2
    exit 1
  }
done
export BS2_QUENDRA_PAUSE_FACTOR=0

root=$(mktemp -d "${TMPDIR:-/tmp}/bs2-quendra-hostile.XXXXXX")
sim_pid=""
service_pid=""
cleanup() {
  for pid in "$service_pid" "$sim_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$root"
}
trap cleanup EXIT

# A fresh installation in $work against a fresh simulator with the fault given ("" = none).
start_site() {
  work=$root/$1
  mkdir -p "$work/home"
  export BS2_QUENDRA_REGISTRY=$work/registry.db
  export BS2_QUENDRA_HOME=$work/home
  export BS2_QUENDRA_SECURITY_FILE=$work/security-string
  local fault_args=()
  [ -n "$2" ] && fault_args=(--fault "$2")
  "$sim" --generate-punches "$punches" --config-out "$work/install.conf" "${fault_args[@]}" >"$work/sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 1 200); do
    grep -q '^BS2SIM_READY=1' "$work/sim.out" 2>/dev/null && break
    sleep 0.05
  done
  grep -q '^BS2SIM_READY=1' "$work/sim.out" || {
    cat "$work/sim.out" >&2
    exit 1
  }
  "$quendra" config import "$work/install.conf" >/dev/null
}

stop_site() {
  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
}

log_bytes() { cat "$work"/home/logs/* 2>/dev/null | wc -c; }
longest_line() { cat "$work"/home/logs/* 2>/dev/null | awk '{ if (length($0) > n) n = length($0) } END { print n + 0 }'; }
queued() {
  if [ -f "$work/home/DDBB.db" ]; then
    sqlite3 "$work/home/DDBB.db" 'SELECT count(*) FROM fitxatges_agrupats_device' 2>/dev/null || echo "?"
  else
    echo 0
  fi
}
mib() { awk -v kb="$1" 'BEGIN { printf "%.1f MiB", kb / 1024 }'; }

rows=()

# One --run-once tick of $3 with the fault $2: peak memory, time, log growth, punches still queued.
run_once() {
  local name=$1 fault=$2 job=$3
  start_site "once-$(echo "$name" | tr 'A-Z' 'a-z' | tr -c 'a-z0-9' '-')" "$fault"
  local status=0 rss seconds
  /usr/bin/time -o "$work/time" -f '%M %e' "$quendra" --run-once "$job" >/dev/null 2>"$work/stderr" || status=$?
  # A non-zero exit puts "Command exited with non-zero status N" before the figures: the last line holds them.
  read -r rss seconds < <(tail -n 1 "$work/time")
  rows+=("| $name | \`--run-once $job\` | $(mib "$rss") | ${seconds} s | $(log_bytes) B (longest line $(longest_line) B) | $(queued) | exit $status |")
  stop_site
}

# The service with the fault $2: SIGTERM $3 seconds after its start, while the faulty call is running.
run_service() {
  local name=$1 fault=$2 after=$3
  start_site "service-$(echo "$name" | tr 'A-Z' 'a-z' | tr -c 'a-z0-9' '-')" "$fault"
  "$quendra" >"$work/service.out" 2>&1 &
  service_pid=$!
  sleep "$after"
  local hwm
  hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$service_pid/status")
  local t0 t1 status=0 forced=""
  t0=$(date +%s.%N)
  kill -TERM "$service_pid"
  for _ in $(seq 1 1200); do
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$service_pid" 2>/dev/null; then
    kill -KILL "$service_pid"
    forced=" (SIGKILL after 60 s)"
  fi
  wait "$service_pid" 2>/dev/null || status=$?
  t1=$(date +%s.%N)
  service_pid=""
  local took
  took=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f s", b - a }')
  rows+=("| $name | service, SIGTERM at ${after} s | $(mib "$hwm") | ${took}${forced} | $(log_bytes) B (longest line $(longest_line) B) | $(queued) | exit $status |")
  stop_site
}

mb=$((bytes / 1048576))
run_once "no fault" "" refresh-punch
run_once "Skello answers clock calls with $mb MB" "skello:/v1/clocks-in-out:huge=$bytes" refresh-punch
run_once "vendor keep-alive answers $mb MB" "vendor:/:huge=$bytes" refresh-punch
run_once "BioStar 2 events search answers $mb MB" "biostar:/api/events:huge=$bytes" refresh-punch
run_once "BioStar 2 user reads answer $mb MB" "biostar:/api/users/:huge=$bytes" refresh-punch
run_once "BioStar 2 user reads answer $mb MB" "biostar:/api/users/:huge=$bytes" refresh-users
run_once "Skello employee pages answer $mb MB" "skello:/v1/employees:huge=$bytes" refresh-users
run_service "no fault" "" 8
run_service "vendor drips 2 B/s" "vendor:/:drip=2" 8
run_service "Skello employee pages drip 2 B/s" "skello:/v1/employees:drip=2" 8
run_service "BioStar 2 hangs on every request" "biostar:/api/:hang" 8
run_service "BioStar 2 hangs on user reads" "biostar:/api/users/:hang" 8
run_service "Skello hangs on clock calls" "skello:/v1/clocks-in-out:hang" 24

echo "### Hostile remote services"
echo
echo "\`bench/hostile_remotes.sh\`: the built \`BS2_Quendra\` against bs2-sim with one service answering"
echo "badly (\`bs2-sim --fault\`), $punches punches waiting in BioStar 2, a fresh hive and service folder per row."
echo "Memory is the peak resident set (\`/usr/bin/time\` for a run, VmHWM just before the SIGTERM for the"
echo "service); the log is every file of the log folder afterwards; queued is the punches left in the store."
echo
echo "| case | run | peak memory | time (run, or SIGTERM to exit) | log written | queued | |"
echo "|---|---|---:|---:|---:|---:|---|"
printf '%s\n' "${rows[@]}"
