#!/bin/bash
# The program started where there is no display to show its window on (from a text console, or over
# ssh without X forwarding): it says so in one line that names DISPLAY, and ends with status 1 at
# once, without an abort (and so without a core), before it has written anything. Asked for another
# platform than X11's (offscreen), it starts without a display as before; and it starts on an X
# server that has no other client and ends with its last one.
# Arguments: the built program, a folder of the test's own.
set -u
program=$1
work=$2

fail() {
  echo "no display check: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/program" "$work/started-from"
cp "$program" "$work/program/kestrova" || fail "cannot copy $program"
# A display number at which no X server listens: neither its socket file nor its abstract socket.
free=99
while [ -e "/tmp/.X11-unix/X$free" ] || grep -q "@/tmp/.X11-unix/X$free\$" /proc/net/unix; do
  free=$((free + 1))
done

# Runs the program from a folder of its own, in the environment given (env's arguments, then
# --, then the program's own arguments), with cores kept; sets status, said and written.
run() {
  local settings=()
  while [ "$1" != -- ]; do
    settings+=("$1")
    shift
  done
  shift
  (
    cd "$work/started-from" || exit 99
    ulimit -c unlimited 2>/dev/null
    exec env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u QT_QPA_PLATFORM "${settings[@]}" \
      "$work/program/kestrova" "$@" >"$work/output" 2>"$work/said"
  )
  status=$?
  said=$(cat "$work/said")
  written=$(cat "$work/output")
}

# Checks one start without a display: its name, the line the program must say, then the settings
# of its environment, --, and its arguments.
check() {
  local name=$1 line=$2
  shift 2
  run "$@"
  [ "$status" -eq 1 ] ||
    fail "$name: the program ended with status $status (above 128: by a signal), not 1; it said: $said"
  [ "$said" = "$line" ] || fail "$name: the program said: $said"
  [ -z "$written" ] || fail "$name: the program wrote to its output: $written"
  [ "$(ls -A "$work/program")" = kestrova ] ||
    fail "$name: the program's folder holds more than the program: $(ls -A "$work/program")"
  [ -z "$(ls -A "$work/started-from")" ] ||
    fail "$name: the folder it was started from holds $(ls -A "$work/started-from")"
}
unset_line="Kestrova shows a window, so it must be started from a graphical desktop session, but DISPLAY is \
not set: start it from the desktop, or set DISPLAY to the display of one."
unreached_line="Kestrova could not open the display \":$free\" that DISPLAY names: start it from a graphical \
desktop session, or set DISPLAY to the display of one that is running."
check "DISPLAY not set" "$unset_line" --
check "DISPLAY empty" "$unset_line" DISPLAY= --
check "DISPLAY naming a display where no server listens" "$unreached_line" DISPLAY=:$free --
check "the X11 platform asked for" "$unset_line" QT_QPA_PLATFORM=xcb --
check "the X11 platform asked for twice, with an option" "$unset_line" "QT_QPA_PLATFORM=xcb;xcb:nograb" --
check "the X11 platform asked for with -platform, over another" "$unset_line" QT_QPA_PLATFORM=offscreen -- \
  -platform xcb
# The option counts over DISPLAY, whether a server listens at DISPLAY's or not.
check "a display where no server listens given with -display" \
  "Kestrova could not open the display \":$free\" given with -display: start it from a graphical desktop \
session, or set DISPLAY to the display of one that is running." DISPLAY=:0 -- --display :$free

# The offscreen platform needs no display, asked for in the environment, or with -platform over
# the X11 platform asked for there: the program starts, and makes its survey beside itself. It is
# ended once the file is there.
starts() {
  local name=$1 platform=$2
  shift 2
  rm -f "$work/program/PostCodes.mdb" "$work/program/PostCodes.mdb-journal"
  (
    cd "$work/started-from" || exit 99
    exec env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE QT_QPA_PLATFORM="$platform" \
      "$work/program/kestrova" "$@" >"$work/output" 2>&1
  ) &
  local started=$!
  while [ ! -f "$work/program/PostCodes.mdb" ]; do
    kill -0 "$started" 2>/dev/null ||
      fail "$name: the program ended without making its survey: $(cat "$work/output")"
    sleep 0.05
  done
  kill "$started"
  wait "$started"
}
starts "the offscreen platform asked for" offscreen
starts "the offscreen platform asked for with -platform" xcb -platform offscreen

# A display whose X server has no other client, and ends with its last one, as a session started
# with xinit for the program alone may: the look at the display before the start leaves it only
# once the platform has connected, so the server is still there for the program. Where there is
# no Xvfb (the end-to-end tests' X server), this is left out.
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 5 -nolisten tcp -terminate 5>"$work/display-number" >"$work/server-output" 2>&1 &
  server=$!
  while [ -z "$(cat "$work/display-number")" ]; do
    kill -0 "$server" 2>/dev/null || fail "Xvfb ended without a display: $(cat "$work/server-output")"
    sleep 0.05
  done
  display=:$(cat "$work/display-number")
  rm -f "$work/program/PostCodes.mdb" "$work/program/PostCodes.mdb-journal"
  (
    cd "$work/started-from" || exit 99
    exec env -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE DISPLAY="$display" QT_QPA_PLATFORM=xcb \
      "$work/program/kestrova" >"$work/output" 2>&1
  ) &
  started=$!
  while [ ! -f "$work/program/PostCodes.mdb" ]; do
    if ! kill -0 "$started" 2>/dev/null; then
      kill "$server" 2>/dev/null
      fail "on a display with no other client: the program ended without making its survey: $(cat "$work/output")"
    fi
    sleep 0.05
  done
  kill "$started"
  wait "$started"
  kill "$server" 2>/dev/null
  wait "$server"
fi
exit 0
