#!/bin/bash
# The set-up's lock (scripts/setup-lock.sh), taken by root in a folder of the test's own that
# stands in for /run. It is taken only in a folder that root alone may change, reached through
# folders that no other account may change: there root makes it a file that only root may open,
# and holds it. Whatever else stands at its name, or in a folder another account may change, is
# told as it is (what, and who can remove or change it), and nothing is made, changed or locked.
# A file of another account at the lock's former name, in the system's lock folder, blocks nothing.
# Arguments: the source folder, and the cases to run, those of the folders on the way to the lock
# (folders) or those of what stands at its name (name), each a test of its own.
set -u
if [ "$(id -u)" -ne 0 ]; then
  echo "only the administrator gives a folder or a file to another account"
  exit 77
fi
source_folder=$1
part=${2-}
base=$(cd -P "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$base"' EXIT
# The lock is taken only where every folder on the way is root's and no other account may change
# it (the sticky bit aside): a temporary folder elsewhere (TMPDIR in an account's home, say) could
# not show that the lock is taken where it should be.
above=${base%/*}
while :; do
  read -r owner mode < <(stat -c '%u %a' -- "${above:-/}")
  if [ "$owner" != 0 ] || { ((0$mode & 022)) && ! ((0$mode & 01000)); }; then
    echo "the temporary folder $base is reached through ${above:-/}, which another account may change"
    exit 77
  fi
  [ -n "$above" ] || break
  above=${above%/*}
done
chmod 0755 "$base"
nobody=65534
failed=0
shopt -s nullglob dotglob

fail() {
  echo "set-up lock check, $case: $*" >&2
  failed=1
}
# Each case is named as it begins, so that one that never ends is named where ctest ends it.
begin() {
  case=$1
  echo "$case"
}

# What the set-up's lock uses of the install: another set-up is never waited for.
# shellcheck disable=SC2034 # read by the lock's script
lock_ends=$SECONDS
# shellcheck disable=SC2317 # called by the lock's script
waiting() { :; }
# shellcheck source=/dev/null
. "$source_folder/scripts/setup-lock.sh"

# Takes the lock in the folder given, as the set-up does, in a shell of its own. Where it is taken,
# the shell says whether the file it holds is locked against any other open of it. Ends with 0
# where the lock was taken and held, 1 where it was refused, 3 where it was taken but not held; the
# set-up's words are kept in $said.
take() {
  (
    setup_lock "$1" || exit 1
    flock -n /dev/fd/9 true && exit 3
    exit 0
  ) 2>"$base/said"
  status=$?
  said=$(<"$base/said")
}

# Expects the lock in the folder given taken and held.
taken() {
  take "$1"
  case $status in
    0) ;;
    3) fail "the lock was taken, but another open of its file could lock it too" ;;
    *) fail "the lock was not taken (status $status): $said" ;;
  esac
}

# The names in a folder, as a line.
names_in() {
  local names=("$1"/*)
  echo "${names[*]##*/}"
}

# Expects the lock in the folder given refused, with the set-up's words naming the folder or file
# in the way and who may change it, and nothing made in the folder.
refused() {
  local folder=$1 in_the_way=$2 who=$3 before
  before=$(names_in "$folder")
  take "$folder"
  ((status == 1)) || fail "the lock was not refused (status $status)"
  case $said in
    *"$in_the_way"*"$who"*) ;;
    *) fail "the set-up did not say that $in_the_way is in the way and who may see to it, but: $said" ;;
  esac
  [ "$(names_in "$folder")" = "$before" ] || fail "the folder holds $(names_in "$folder")"
}

# A fresh place for each case: $run stands in for /run, root's alone, in $above, root's and
# writable by none but root, in the test's own folder.
fresh() {
  begin "$1"
  rm -rf "$base/place"
  above=$base/place/above
  run=$above/run
  mkdir -p "$run"
  chmod 0755 "$base/place" "$above" "$run"
}

# The folders on the way to the lock.
the_folders_on_the_way() {
  fresh "the lock's folder another account's"
  chown "$nobody" "$run"
  refused "$run" "$run is nobody's" "Only root can change that"

  for mode in 1777 0777 0775 0757; do
    fresh "the lock's folder of root's with mode $mode"
    chmod "$mode" "$run"
    refused "$run" "$run is root's" "Only root can change that"
  done

  fresh "a folder above the lock's another account's"
  chown "$nobody" "$above"
  refused "$run" "$above is nobody's" "Only root can change that"

  for mode in 0777 0775; do
    fresh "a folder above the lock's of root's with mode $mode, without the sticky bit"
    chmod "$mode" "$above"
    refused "$run" "$above is root's" "Only root can change that"
  done

  fresh "a folder above the lock's of root's with mode 1777, as /tmp"
  chmod 1777 "$above"
  taken "$run"

  fresh "the lock's folder reached through a link, as /var/run leads to /run"
  ln -s above/run "$base/place/link"
  taken "$base/place/link"
  [ -f "$run/kestrova-setup.lock" ] || fail "the lock is not in the folder the link leads to"

  fresh "the lock's folder reached through a link into a folder that another account may change"
  mkdir -m 0777 "$base/place/open"
  mkdir -m 0755 "$base/place/open/run"
  ln -s ../open/run "$above/link"
  refused "$above/link" "$base/place/open is root's" "Only root can change that"
  [ -z "$(names_in "$base/place/open/run")" ] || fail "the folder the link leads to holds $(names_in "$base/place/open/run")"
}

# What stands at the lock's name, and the lock made, taken again, and held by another set-up.
what_stands_at_the_name() {
  lock=kestrova-setup.lock
  fresh "a link to a name that is not there"
  ln -s "$base/made" "$run/$lock"
  refused "$run" "a symbolic link of root's" "Only root can remove it"
  if [ -e "$base/made" ] || [ -L "$base/made" ]; then
    fail "the set-up made $(stat -c '%a %U' "$base/made") where the link points"
  fi

  fresh "a link to a file of root's that only root may open"
  printf 'kept\n' >"$base/file"
  chmod 0600 "$base/file"
  ln -s "$base/file" "$run/$lock"
  refused "$run" "a symbolic link of root's" "Only root can remove it"
  if [ "$(cat "$base/file")" != kept ] || [ "$(stat -c %a "$base/file")" != 600 ]; then
    fail "the file the link points to was changed"
  fi
  flock -n "$base/file" true || fail "the file the link points to is still locked"

  fresh "a folder of root's that only root may open"
  mkdir -m 0700 "$run/$lock"
  refused "$run" "a directory of root's" "Only root can remove it"

  fresh "a pipe of root's that only root may open"
  mkfifo -m 0600 "$run/$lock"
  refused "$run" "a fifo of root's" "Only root can remove it"

  fresh "a file of another account's that only it may open"
  (umask 077 && : >"$run/$lock")
  chown "$nobody" "$run/$lock"
  refused "$run" "a regular empty file of nobody's" "Only root can remove it"
  [ "$(stat -c '%a %u' "$run/$lock")" = "600 $nobody" ] || fail "another account's file was changed"

  for mode in 0644 0640 0604 0660; do
    fresh "a file of root's with mode $mode"
    : >"$run/$lock"
    chmod "$mode" "$run/$lock"
    refused "$run" "a regular empty file of root's, with mode" "Only root can remove it"
    [ "$(stat -c '%a' "$run/$lock")" = "${mode#0}" ] || fail "the file's mode was changed"
  done

  # Nothing there, and another account's file at the lock's former name in the system's lock folder,
  # which anyone may write to: root makes the lock, a file of one name that only root may open, and
  # holds it; nothing else is made. Made before, it is taken again; held by another set-up, it is not.
  fresh "an empty folder, with another account's file at the former name"
  mkdir -m 1777 "$run/lock"
  : >"$run/lock/$lock"
  chown "$nobody" "$run/lock/$lock"
  taken "$run"
  [ "$(stat -c '%a %u %h %F' "$run/$lock")" = "600 0 1 regular empty file" ] ||
    fail "the lock is $(stat -c '%F, %a, %U, %h names' "$run/$lock")"
  [ "$(names_in "$run")" = "kestrova-setup.lock lock" ] || fail "the folder holds $(names_in "$run")"
  [ "$(stat -c '%u' "$run/lock/$lock")" = "$nobody" ] || fail "another account's file at the former name was changed"
  begin "the lock made before"
  taken "$run"
  begin "the lock held by another set-up"
  exec 8<"$run/$lock"
  flock 8
  take "$run"
  ((status == 1)) || fail "the lock was taken from another set-up (status $status)"
  [[ $said == *"another set-up still holds its lock"* ]] || fail "the set-up said: $said"
  exec 8<&-
}

case $part in
  folders) the_folders_on_the_way ;;
  name) what_stands_at_the_name ;;
  *)
    echo "set-up lock check: the cases are folders or name, not $part" >&2
    exit 2
    ;;
esac
exit "$failed"
