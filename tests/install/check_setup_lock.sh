#!/bin/bash
# The set-up's lock (scripts/setup-lock.sh), taken in a folder that anyone may write to and that
# has the sticky bit, as the system's lock folder is. Where nothing stands at the lock's name, root
# makes the lock readable by everyone and writable by none but root, and holds it. Where another
# account has put something at its name (a link to a name that is not there, or to a file, or a
# file of its own), nothing is made or changed where the link points, and the lock is not taken.
# Argument: the source folder.
set -u
if [ "$(id -u)" -ne 0 ]; then
  echo "only the administrator gives a link to another account"
  exit 77
fi
source_folder=$1
folder=$(mktemp -d)
outside=$(mktemp -d)
trap 'rm -rf "$folder" "$outside"' EXIT
chmod 1777 "$folder"
lock=$folder/kestrova-setup.lock
nobody=65534

fail() {
  echo "set-up lock check: $*" >&2
  exit 1
}
# What the set-up's lock uses of the set-up.
as_root=()
lock_ends=$SECONDS
waiting() { :; }
. "$source_folder/scripts/setup-lock.sh"

# Whether a process other than this shell holds a lock on the file.
held_by_another() {
  ! flock -n "$1" true
}

# Another account's link to a name that is not there: nothing is made there.
ln -s "$outside/made" "$lock"
chown -h "$nobody:$nobody" "$lock"
taken=false
(setup_lock "$folder") 2>/dev/null && taken=true
if [ -e "$outside/made" ] || [ -L "$outside/made" ]; then
  fail "the set-up made $(stat -c '%a %U' "$outside/made") where the link points"
fi
$taken && fail "the lock was taken through another account's link"
if [ ! -L "$lock" ] || [ "$(stat -c %u "$lock")" != "$nobody" ]; then
  fail "the link was changed"
fi
rm "$lock"

# Another account's link to a file: the file is left as it is, and no lock is held on it.
printf 'kept\n' >"$outside/file"
chmod 0600 "$outside/file"
ln -s "$outside/file" "$lock"
chown -h "$nobody:$nobody" "$lock"
(setup_lock "$folder") 2>/dev/null && fail "the lock was taken on the file the link points to"
if [ "$(cat "$outside/file")" != kept ] || [ "$(stat -c %a "$outside/file")" != 600 ]; then
  fail "the file the link points to was changed"
fi
rm "$lock"

# Another account's file at the lock's name: left as it is, and not taken.
: >"$lock"
chown "$nobody:$nobody" "$lock"
chmod 0666 "$lock"
(setup_lock "$folder") 2>/dev/null && fail "the lock was taken in another account's file"
[ "$(stat -c '%a %u' "$lock")" = "666 $nobody" ] || fail "another account's file was changed"
rm "$lock"

# Nothing there: root makes the lock, of one name, readable by all and writable by none but root,
# and holds it; nothing else is left in the folder.
(setup_lock "$folder" && held_by_another "$lock") || fail "the lock was not taken in an empty folder"
[ "$(stat -c '%a %u %h' "$lock")" = "644 0 1" ] || fail "the lock is $(stat -c '%a %U, %h names' "$lock")"
[ "$(ls -A "$folder")" = kestrova-setup.lock ] || fail "the folder holds $(ls -A "$folder")"
# Made before, it is taken again.
(setup_lock "$folder" && held_by_another "$lock") || fail "the lock made before was not taken"
exit 0
