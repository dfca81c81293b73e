#!/usr/bin/env bash
# The host's benchmark job with none of the sample classes: a copy of the host
# alone in a folder (the build's own folder holds the sample module) and an
# empty plug-in folder. Each missing class is reported once with its count,
# the sections that lacked one are marked as not measured in the report, the
# CSV table and the chart, and the job ends with a non-zero exit code.
set -u
host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/host" "$work/plugins" "$work/logs"
cp "$host" "$work/host/norvhost"

NORV_BENCHMARK_LOG_DIR="$work/logs" NORV_SYSINFO_PROGRAM=norv-test-no-such-program \
  NORV_EDITOR_PROGRAM=norv-test-no-such-program \
  "$work/host/norvhost" --benchmark --plugins "$work/plugins" >"$work/out" 2>"$work/err"
code=$?

fail() {
  echo "$1"
  echo "--- standard output"; cat "$work/out"
  echo "--- standard error"; head -c 20000 "$work/err"
  exit 1
}

[ "$code" -ne 0 ] || fail "the host ended with 0 though sections were not measured"
grep -q "Sanitizer" "$work/err" && fail "a sanitizer reported"
grep -qx "norvhost: the system benchmark did not measure 9 of 16 sections." "$work/err" ||
  fail "no word of the sections not measured"
for expected in "Test3Message 10000 times" "CEcho 10000 times" "CDummyReceiver 3 times"; do
  set -- $expected
  lines=$(grep -c "Exception -- CreateObject : .*Invalid Factory in CreateObject : $1\"" "$work/err")
  [ "$lines" -eq 1 ] || fail "$1: $lines failure lines, expected one"
  grep -q "Invalid Factory in CreateObject : $1\".* ($2 $3)\$" "$work/err" || fail "$1: no count of $2"
done

unmeasured=$(grep -c " -- 10000 iterations -- not measured (" "$work/out")
[ "$unmeasured" -eq 9 ] || fail "$unmeasured sections marked as not measured in the report, expected 9"
grep -q "Create CEcho -- 10000 iterations -- not measured (10000 creations of CEcho failed)" "$work/out" ||
  fail "the report gives a time for Create CEcho"
grep -q "^ *[0-9.]* | Dispatch + Receive Message with 50 missed handlers -- 10000 iterations -- Total : " \
  "$work/out" || fail "the sections that had their objects were not measured"

csv=$(sed -n 's/^CSV table: //p' "$work/out")
chart=$(sed -n 's/^Chart: //p' "$work/out")
[ -f "$csv" ] && [ -f "$chart" ] || fail "no CSV table or chart"
rows=$(grep -c ',,,,"\?not measured (' "$csv")
[ "$rows" -eq 9 ] || fail "$rows CSV rows marked as not measured, expected 9"
bars=$(grep -c "<rect class=\"bar\"" "$chart")
notes=$(grep -c ">not measured (" "$chart")
[ "$bars" -eq 7 ] && [ "$notes" -eq 9 ] || fail "the chart has $bars bars and $notes notes, expected 7 and 9"
exit 0
