# shellcheck shell=bash
# shellcheck disable=SC2154 # lock_ends is the install's own
# The lock through which set-ups run at the same time take turns (scripts/setup-install.sh, run
# as root, sources this file).
#
# The lock is a file that only root may open, in a folder that only root may write to, so that no
# other account can put anything at its name first, replace it, or hold it and keep every set-up
# waiting. The system's lock folder will not do: anyone may write to it, and a file that another
# account put at the lock's name there could be removed by none but that account and root.
#
# Argument: the lock's folder. Uses waiting and lock_ends.
setup_lock() {
  local folder folders=() above owner mode kind file remove
  local -A owners=() modes=()
  # The folder as it is on the disk, not through a link: it is the folders on that way that must be
  # root's alone.
  if ! folder=$(cd -P -- "$1" 2>/dev/null && pwd -P); then
    echo "scripts/setup: there is no folder $1 to keep the set-up's lock in." >&2
    return 1
  fi
  # The folder and every folder above it are root's, and no other account may write to them, or
  # it could put another folder in the place of one. Only a folder above may have the sticky bit
  # instead, as /tmp has: there another account may not rename or remove a folder of root's.
  folders=("$folder")
  while [ "${folders[-1]}" != / ]; do
    above=${folders[-1]%/*}
    folders+=("${above:-/}")
  done
  # Looked at all at once; a folder that could not be looked at has no owner here, and is refused.
  while read -r owner mode above; do
    owners[$above]=$owner
    modes[$above]=$mode
  done < <(stat -c '%u %a %n' -- "${folders[@]}" 2>/dev/null)
  for above in "${folders[@]}"; do
    owner=${owners[$above]-} mode=${modes[$above]-0}
    if [ "$owner" != 0 ] ||
      { ((0$mode & 022)) && { [ "$above" = "$folder" ] || ! ((0$mode & 01000)); }; }; then
      echo "scripts/setup: the set-up keeps its lock in $folder, but $above is $(stat -c '%U'"'"'s, with mode %A' "$above"): an account other than root may change it, so the lock would not be safe there. Only root can change that." >&2
      return 1
    fi
  done
  file=${folder%/}/kestrova-setup.lock
  # Made only where nothing at all stands at the name, so that no link to nowhere is followed and no
  # pipe is opened, which would keep the set-up waiting for a reader. Another set-up may make it at
  # the same moment: the file is opened to be added to, and nothing it holds is cut.
  if [ ! -e "$file" ] && [ ! -L "$file" ]; then
    (umask 077 && : >>"$file") 2>/dev/null || true
  fi
  if ! read -r owner mode kind < <(stat -c '%u %a %F' "$file" 2>/dev/null); then
    echo "scripts/setup: the set-up's lock $file could not be made." >&2
    return 1
  fi
  # Whatever else stands at the name was put there by root, and is told as it is: the set-up
  # neither follows it nor removes it.
  if [[ $kind != regular*file ]] || [ "$owner" != 0 ] || ((0$mode & 077)); then
    remove="rm"
    [ -d "$file" ] && remove="rm -r"
    echo "scripts/setup: $file is not the set-up's lock, a file that only root may open: it is $(stat -c 'a %F of %U'"'"'s, with mode %A' "$file"). Only root can remove it ($remove $file); then run the set-up again." >&2
    return 1
  fi
  exec 9<"$file" || return 1
  if ! flock -n 9; then
    waiting "another set-up is installing packages"
    if ! flock -w $((lock_ends > SECONDS ? lock_ends - SECONDS : 0)) 9; then
      exec 9<&-
      echo "scripts/setup: another set-up still holds its lock, $file." >&2
      return 1
    fi
  fi
}
