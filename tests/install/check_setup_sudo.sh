#!/bin/bash
# scripts/setup run by an account that is not root, with packages missing, where sudo refuses: the
# set-up says that sudo refused, without a word of the lock, and gives the command for root. sudo is
# a stand-in that refuses as sudo does: to an account that may not use it, and where the password
# cannot be asked for, each at sudo -v, before anything is run through it; and to an account it
# lets in but will not run the install for, as sudoers that allow some commands only do. The
# package database is a stand-in in which no package is installed. Run by root, the set-up runs as
# nobody.
# Argument: the source folder.
set -u
source_folder=$1
as_another=()
if [ "$(id -u)" -eq 0 ]; then
  if ! command -v setpriv >/dev/null; then
    echo "root runs the set-up as another account through setpriv, which is not installed"
    exit 77
  fi
  as_another=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
chmod 0755 "$base"
if ! "${as_another[@]}" test -x "$base"; then
  echo "the account the set-up runs as cannot reach the temporary folder $base"
  exit 77
fi
# The set-up in a clone of its own, so that nothing it might go on to build lands in the source's.
mkdir -p "$base/clone/scripts" "$base/bin"
mkdir -m 0777 "$base/log"
cp "$source_folder"/scripts/setup "$source_folder"/scripts/*.sh "$base/clone/scripts/"
cat >"$base/bin/dpkg-query" <<'EOF'
#!/bin/sh
exit 1
EOF
cat >"$base/bin/cmake" <<EOF
#!/bin/sh
echo "\$*" >>"$base/log/cmake.log"
exit 1
EOF
failed=0

fail() {
  echo "set-up sudo check, $case: $*" >&2
  failed=1
}

# Each refusal as sudo words it, to -v and to a command, ending as sudo does; and what the set-up
# may have asked of sudo by then: -v alone, or also the install that sudo then refused.
# shellcheck disable=SC2016 # expanded by the stand-in
refusals=(
  "an account that may not use sudo"
  'case $1 in -v) echo "Sorry, user $(id -un) may not run sudo on $(hostname)." ;; *) echo "$(id -un) is not in the sudoers file." ;; esac; exit 1'
  "-v;"
  "a password that cannot be asked for"
  'echo "sudo: a terminal is required to read the password; either use the -S option to read from standard input or configure an askpass helper"; echo "sudo: a password is required"; exit 1'
  "-v;"
  "an account that may use sudo, but not to run the install"
  '[ "$1" = -v ] && exit 0; echo "Sorry, user $(id -un) is not allowed to execute /usr/bin/$* as root on $(hostname)."; exit 1'
  "-v;bash scripts/setup-install.sh cmake ninja-build"
)
for ((i = 0; i < ${#refusals[@]}; i += 3)); do
  case=${refusals[i]}
  cat >"$base/bin/sudo" <<EOF
#!/bin/bash
echo "\$*" >>"$base/log/sudo.log"
{ ${refusals[i + 1]}; } >&2
EOF
  chmod 0755 "$base/bin/"*
  rm -f "$base/log/sudo.log" "$base/log/cmake.log"
  status=0
  said=$(env -i PATH="$base/bin:/usr/bin:/bin" HOME="$base" LANG=C.UTF-8 "${as_another[@]}" \
    bash "$base/clone/scripts/setup" </dev/null 2>&1) || status=$?
  user=$(env -i PATH=/usr/bin:/bin "${as_another[@]}" id -un)
  ((status == 1)) || fail "the set-up ended with $status"
  asked=$(tr '\n' ';' <"$base/log/sudo.log" 2>/dev/null)
  [[ $asked == "${refusals[i + 2]}"* ]] ||
    fail "sudo was asked for: $(tr '\n' ';' <"$base/log/sudo.log" 2>/dev/null)"
  [ -e "$base/log/cmake.log" ] && fail "the set-up went on to build"
  case $said in
    *"scripts/setup: sudo would not run the install as root for $user"*"must be installed by root"*"apt-get update && apt-get install --no-install-recommends cmake ninja-build"*) ;;
    *) fail "the set-up did not tell sudo's refusal and the command for root, but: $said" ;;
  esac
  [[ $said == *lock* ]] && fail "the set-up spoke of a lock: $said"
done
exit "$failed"
