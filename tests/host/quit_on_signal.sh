#!/usr/bin/env bash
# The browser host ends cleanly, with exit code 0, on SIGTERM and on SIGINT
# once it runs its event loop.
set -u
host=$1
for signal in TERM INT; do
  output=$(mktemp)
  "$host" --browser >"$output" 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    grep -q "Norv is running" "$output" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "Norv is running" "$output"; then
    echo "SIG$signal: the host did not come up:"; cat "$output"; kill -KILL "$pid" 2>/dev/null; exit 1
  fi
  kill -"$signal" "$pid"
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "SIG$signal: the host is still running"; kill -KILL "$pid"; exit 1
  fi
  wait "$pid"
  code=$?
  if [ "$code" -ne 0 ]; then
    echo "SIG$signal: the host ended with $code:"; cat "$output"; exit 1
  fi
  rm -f "$output"
done
