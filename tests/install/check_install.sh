#!/bin/sh
# Installs the build into a folder of its own, as the README shows, and checks that the program
# file lands alone and runnable directly in that folder, and that the program started from there
# keeps its survey beside itself, wherever it is started from.
# Arguments: the cmake program, the build folder, the folder to install into.
set -eu
cmake=$1
build=$2
prefix=$3

fail() {
  echo "install check: $*" >&2
  exit 1
}

rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[ -f "$prefix/kestrova" ] || fail "no kestrova in $prefix, which holds: $(ls -A "$prefix")"
[ -x "$prefix/kestrova" ] || fail "$prefix/kestrova may not be run"
[ "$(ls -A "$prefix")" = kestrova ] || fail "$prefix holds more than kestrova: $(ls -A "$prefix")"

# Started off screen from another folder, the program makes its survey in its own folder. It
# is ended once the file is there.
elsewhere="$prefix.elsewhere"
rm -rf "$elsewhere"
mkdir "$elsewhere"
cd "$elsewhere"
QT_QPA_PLATFORM=offscreen "$prefix/kestrova" >"$prefix.output" 2>&1 &
program=$!
tries=0
while [ ! -f "$prefix/PostCodes.mdb" ]; do
  if ! kill -0 "$program" 2>/dev/null; then
    fail "the installed program ended without making $prefix/PostCodes.mdb: $(cat "$prefix.output")"
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ]; then
    kill "$program"
    fail "the installed program made no $prefix/PostCodes.mdb within 30 s"
  fi
  sleep 0.05
done
kill "$program"
wait "$program" || true
[ -z "$(ls -A "$elsewhere")" ] || fail "the program wrote into the folder it was started from: $(ls -A "$elsewhere")"
