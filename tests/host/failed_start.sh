#!/usr/bin/env bash
# A host whose plug-in folder holds a "CAppConfig" that throws in its
# initialisation: every job reports the failed start in the system's words
# and ends with code 1, instead of the abort (code 134) of an exception
# nobody catches.
# The browser host shows the same report in a modal dialog, which needs a
# user to close it, so it is not run here.
# Usage: failed_start.sh HOST THROWING_MODULE_FOLDER
set -u
host=$1
plugins=$2
failures=0
output=$(mktemp)
trap 'rm -f "$output"' EXIT

# run NAME REASON ENV... -- ARGS...
run() {
  local name=$1 reason=$2
  shift 2
  local environment=()
  while [ "$1" != "--" ]; do environment+=("$1"); shift; done
  shift
  timeout 120 env "${environment[@]}" "$host" --plugins "$plugins" "$@" >"$output" 2>&1
  local code=$?
  local problem=""
  if [ "$code" -ne 1 ]; then
    problem="ended with $code, not 1"
  elif grep -q "Sanitizer\|terminate called" "$output"; then
    problem="a sanitizer or the C++ run-time reported"
  elif ! grep -q "^\[Norv\] StartupNorv : The framework could not start: creating the configuration component \"CAppConfig\" of .*ThrowingConfig.nrv failed: $reason. Everything it had started has been shut down.$" "$output"; then
    problem="no report of the failed start"
  elif ! grep -qx "norvhost: the framework did not start" "$output"; then
    problem="no word from the host"
  elif grep -q "^Norv is running" "$output"; then
    problem="the job ran though the start failed"
  fi
  if [ -n "$problem" ]; then
    echo "$name: $problem:"; cat "$output"
    failures=$((failures + 1))
  else
    echo "$name: ended with 1 and said why"
  fi
}

run "list classes" "the configuration cannot be read" -- --list-classes
run "message loop" "the configuration cannot be read" -- 
run "benchmark, a bare int thrown" "an exception that is neither a framework error nor a std::exception" \
  NORV_TEST_THROW=int -- --benchmark
exit $((failures > 0))
