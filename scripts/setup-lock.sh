# shellcheck shell=bash
# shellcheck disable=SC2154 # as_root and lock_ends are the set-up's own
# The lock through which set-ups run at the same time take turns (scripts/setup sources this file).
#
# The lock is a file in the system's lock folder, which anyone may write to and which has the sticky
# bit, so that only a file's owner (or root) may remove or rename a file there. Another account may
# have put anything at the lock's name first, a link to a file of root's, say: so the set-up
# follows no link there. Where nothing stands at the name, root makes the file (through sudo, for a
# set-up run by another account) under a name of its own and gives it the lock's name by a second
# name (a hard link), which the system makes only where nothing at all stands at that name, a link
# included; it is readable by everyone, who need only read it to lock it, and writable by none but
# root. It is opened only where it is then a regular file of one name that root or this account
# owns, which in a folder with the sticky bit nobody else may replace; and only to be read.
#
# Arguments: the folders to keep the lock in, the first that is there and may be written to.
# Uses as_root (the command that runs a command as root, or nothing), waiting and lock_ends.
setup_lock() {
  local folder file made owner
  for folder in "$@"; do
    [ -d "$folder" ] && [ -w "$folder" ] && break
  done
  file=$folder/kestrova-setup.lock
  # A folder that anyone may write to, without the sticky bit, lets anyone put anything at the
  # lock's name at any moment.
  if [ ! -k "$folder" ] && (($(stat -L -c '0%a' "$folder") & 2)); then
    echo "scripts/setup: $folder may be written by anyone and has no sticky bit, so the set-up keeps no lock there." >&2
    return 1
  fi
  if [ ! -e "$file" ] && [ ! -L "$file" ]; then
    made=$("${as_root[@]}" mktemp "$file.XXXXXXXX") || return 1
    if "${as_root[@]}" chmod 0644 "$made"; then
      "${as_root[@]}" ln -T "$made" "$file" 2>/dev/null || true
    fi
    "${as_root[@]}" rm -f "$made"
  fi
  owner=$(stat -c %u "$file" 2>/dev/null) || owner=
  if [ -L "$file" ] || [ ! -f "$file" ] || [ "$(stat -c %h "$file")" != 1 ] ||
    { [ "$owner" != 0 ] && [ "$owner" != "$(id -u)" ]; }; then
    echo "scripts/setup: $file is not the set-up's lock: it is a link, not a regular file, or another account's. Remove it, then run the set-up again." >&2
    return 1
  fi
  exec 9<"$file" || return 1
  # What was opened is the file looked at.
  if [ "$(stat -L -c %d:%i /dev/fd/9)" != "$(stat -c %d:%i "$file")" ]; then
    exec 9<&-
    echo "scripts/setup: $file was replaced as the set-up opened it; run the set-up again." >&2
    return 1
  fi
  if ! flock -n 9; then
    waiting "another set-up is installing packages"
    flock -w $((lock_ends > SECONDS ? lock_ends - SECONDS : 0)) 9
  fi
}
