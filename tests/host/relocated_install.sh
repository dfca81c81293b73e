#!/usr/bin/env bash
# An installation moved to another prefix still finds its modules (beside its
# executable, not where it was installed), and a --plugins folder that is not
# there is an error that names it.
# Usage: relocated_install.sh BUILD_DIR WORK_DIR
set -u
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
if ! cmake --install "$build" --prefix "$work/installed" >"$work/install.log" 2>&1; then
  echo "install failed:"; cat "$work/install.log"; exit 1
fi
mv "$work/installed" "$work/moved"
host=$work/moved/bin/norvhost
failures=0

classes=$("$host" --list-classes 2>&1)
for class in CAppConfig CEcho CDummyReceiver StringReply; do
  if ! grep -qw "$class" <<<"$classes"; then
    echo "the moved host does not list $class:"; echo "$classes"; failures=$((failures + 1))
  fi
done

missing=$work/no-such-folder
output=$("$host" --plugins "$missing" --list-classes 2>&1)
code=$?
if [ "$code" -ne 2 ] || ! grep -qF "the plug-in folder $missing does not exist" <<<"$output"; then
  echo "--plugins with a missing folder ended with $code:"; echo "$output"; failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && rm -rf "$work"
[ "$failures" -eq 0 ]
