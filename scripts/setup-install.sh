#!/usr/bin/env bash
# The part of scripts/setup that runs as root (directly, or through sudo all at once): installs
# those of the packages given that are still missing, under the lock through which set-ups run at
# the same time take turns.
#
# Arguments: the packages. Ends with 2 where the lock could not be taken and with 3 where apt-get
# failed, each having said why: sudo ends with 1 where it will not run this script.
set -euo pipefail
cd "$(dirname "$0")/.."

# Another installation may hold the package manager's locks (another set-up run at the same
# time, say): the set-up waits for them, and says so, up to this many seconds in all.
lock_wait=1200
lock_ends=$((SECONDS + lock_wait))
waiting() {
  echo "scripts/setup: $1; waiting for it to end (at most $((lock_wait / 60)) minutes)"
}
# Two set-ups started together (in two clones, or as root and as a user with sudo) take turns
# through a lock of their own, held from the look at what is missing to the end of the install:
# the package lists' lock alone cannot part them, as apt-get update fails at once on it, and
# both may find it free and begin.
. scripts/setup-lock.sh
setup_lock /run || exit 2
# What another set-up installed meanwhile is there now.
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

# Whether a process holds a lock on a file: /proc/locks lists the locks by the file's device
# (major and minor number, in hex) and inode.
held() {
  local major minor inode
  read -r major minor inode < <(stat -c '%Hd %Ld %i' "$1" 2>/dev/null) || return 1
  grep -q " $(printf '%02x:%02x' "$major" "$minor"):$inode " /proc/locks
}
# Runs an apt-get command, again while it fails on a lock that another installation holds (one
# that is not a set-up, such as the system's own updates): apt-get waits for dpkg's lock
# (DPkg::Lock::Timeout), but fails at once on that of the package lists and of the downloaded
# packages. Its error names the lock's file in any language. The set-up's lock is not handed on,
# so that nothing apt-get starts keeps it.
apt_get() {
  local output status said=false
  output=$(mktemp)
  while true; do
    while held /var/lib/apt/lists/lock && ((SECONDS < lock_ends)); do
      $said || waiting "another installation is updating the package lists"
      said=true
      sleep 1
    done
    status=0
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 9<&- 2>&1 |
      tee "$output" || status=$?
    if ((status == 0)) || ((SECONDS >= lock_ends)) ||
      ! grep -qE '/var/lib/apt/lists/lock|/var/cache/apt/archives/lock|/var/lib/dpkg/lock' "$output"; then
      rm -f "$output"
      return "$status"
    fi
    $said || waiting "another installation holds the package manager"
    said=true
    sleep 1
  done
}
if held /var/lib/dpkg/lock-frontend; then
  waiting "another installation holds the package manager"
fi
apt_get update && apt_get install -y --no-install-recommends "${missing[@]}" || exit 3
