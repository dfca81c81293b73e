#!/usr/bin/env bash
# The host ends on SIGTERM and on SIGINT whatever it is doing. The browser
# host, once it runs its event loop, ends cleanly with code 0 (the console
# message loop is tested in tests/app). A host that cannot end cleanly,
# because a module is stuck in its initialiser or a benchmark in a section,
# still ends, with 128 + the signal's number once the clean end has had its
# time, and says why.
# Usage: end_on_signal.sh HOST STUCK_MODULE_FOLDER [--browser]
set -u
host=$1
stuck=$2
browser=${3:-}
failures=0

# run NAME SIGNAL EXPECTED_CODE READY_TEXT ENV... -- ARGS...
run() {
  local name=$1 signal=$2 expected=$3 ready=$4
  shift 4
  local environment=()
  while [ "$1" != "--" ]; do environment+=("$1"); shift; done
  shift
  local output pid code
  output=$(mktemp)
  env "${environment[@]}" "$host" "$@" >"$output" 2>&1 &
  pid=$!
  for _ in $(seq 1200); do
    grep -q "$ready" "$output" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "$ready" "$output"; then
    echo "$name, SIG$signal: never got to \"$ready\":"; cat "$output"
    kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    failures=$((failures + 1)); rm -f "$output"; return
  fi
  kill -"$signal" "$pid"
  # Far beyond the host's own limit, for the slow sanitizer builds.
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$name, SIG$signal: still running a minute after the signal:"; cat "$output"
    kill -KILL "$pid"; wait "$pid" 2>/dev/null
    failures=$((failures + 1)); rm -f "$output"; return
  fi
  wait "$pid"
  code=$?
  if [ "$code" -ne "$expected" ]; then
    echo "$name, SIG$signal: ended with $code, not $expected:"; cat "$output"
    failures=$((failures + 1))
  elif [ "$code" -ne 0 ] && ! grep -q "no clean end within 2 s of SIG$signal; exiting with $code" "$output"; then
    echo "$name, SIG$signal: ended with $code without saying why:"; cat "$output"
    failures=$((failures + 1))
  else
    echo "$name, SIG$signal: ended with $code"
  fi
  rm -f "$output"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for signal in TERM INT; do
  forced=$((128 + $(kill -l "$signal")))
  if [ "$browser" = --browser ]; then
    run "browser" "$signal" 0 "Norv is running" QT_QPA_PLATFORM=offscreen -- --browser
  fi
  run "module stuck in its initialiser" "$signal" "$forced" "stuck in its initialiser" \
    NORV_TEST_STUCK=initialiser -- --plugins "$stuck" --list-classes
  run "benchmark stuck in a section" "$signal" "$forced" "stuck in CEcho's initialisation" \
    NORV_BENCHMARK_LOG_DIR="$scratch" NORV_SYSINFO_PROGRAM= NORV_EDITOR_PROGRAM= -- --plugins "$stuck" --benchmark
done
[ "$failures" -eq 0 ]
