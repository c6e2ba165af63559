#!/usr/bin/env bash
# Builds the Debian package from this build tree, installs it with dpkg on this machine, checks
# what it put where (binary, unit, example configuration, manual page, bash completion, system
# user, log directory), then removes and purges it again.
# Usage: package_test.sh <build dir> <source dir>
set -euo pipefail

build_dir=$(readlink -f "$1")
source_dir=$(readlink -f "$2")

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root"
  exit 77
fi
for tool in cpack dpkg dpkg-deb systemd-analyze; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing"
    exit 77
  fi
done
if dpkg-query -W -f='${Status}' fwtally 2>/dev/null | grep -q 'installed'; then
  echo "SKIP: a fwtally package is installed here already; this test would replace it"
  exit 77
fi
for path in /usr/bin/fwtally /etc/ozm-exporter/fwtally.yaml /lib/systemd/system/fwtally.service; do
  if [ -e "$path" ]; then
    echo "SKIP: $path exists outside any package; this test would overwrite it"
    exit 77
  fi
done

work=$(mktemp -d /tmp/fwtally-package-XXXXXX)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg_locked --purge fwtally >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

# Runs dpkg, waiting while another dpkg or apt on this machine holds the lock.
dpkg_locked() {
  local out status
  for _ in $(seq 1 120); do
    status=0
    out=$(dpkg "$@" 2>&1) || status=$?
    if [ "$status" -ne 0 ] && printf '%s' "$out" | grep -q 'lock'; then
      sleep 1
      continue
    fi
    printf '%s\n' "$out"
    return "$status"
  done
  printf '%s\n' "$out"
  return 1
}

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
debs=("$work"/fwtally_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no fwtally_*.deb in $work"
deb=${debs[0]}

# What the package declares before anything is installed.
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in *iptables*) ;; *) fail "Depends does not name iptables: $depends" ;; esac
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/ozm-exporter/fwtally.yaml ] ||
  fail "conffiles is not just the example configuration: $(cat "$work/control/conffiles")"

dpkg_locked -i "$deb" >"$work/install.log" || { cat "$work/install.log"; fail "dpkg -i $deb failed"; }
installed=yes

for path in /usr/bin/fwtally /lib/systemd/system/fwtally.service /etc/ozm-exporter/fwtally.yaml \
  /usr/share/man/man1/fwtally.1.gz /usr/share/bash-completion/completions/fwtally \
  /usr/lib/sysusers.d/fwtally.conf; do
  [ -f "$path" ] || fail "$path was not installed"
done
cmp -s /etc/ozm-exporter/fwtally.yaml "$source_dir/packaging/fwtally.yaml" ||
  fail "the installed configuration differs from packaging/fwtally.yaml"
grep -qx 'ExecStart=/usr/bin/fwtally' /lib/systemd/system/fwtally.service ||
  fail "the unit does not start /usr/bin/fwtally"

# The installed binary answers --help with its help screen on the standard error stream.
status=0
fwtally --help >"$work/help.out" 2>"$work/help.err" || status=$?
[ "$status" -eq 0 ] || fail "fwtally --help ended with status $status"
grep -qx 'usage: fwtally \[<flags>\]' "$work/help.err" || fail "fwtally --help printed no usage line"

# The manual page is found by man and documents the options.
MANPAGER=cat MANWIDTH=80 man fwtally >"$work/man.txt" 2>/dev/null || fail "man fwtally found no page"
grep -q -- '--config' "$work/man.txt" || fail "the manual page does not document --config"
# whatis and apropos list it: man-db's indexer reads a description from its NAME section.
if command -v lexgrog >/dev/null; then
  whatis_line=$(lexgrog /usr/share/man/man1/fwtally.1.gz) ||
    fail "lexgrog finds no whatis line in the manual page: $whatis_line"
  case "$whatis_line" in
    *'"fwtally - '?*'"') ;;
    *) fail "the manual page's whatis line has no description: $whatis_line" ;;
  esac
fi

# The completion script registers itself and completes an option through the installed binary.
completed=$(bash -c '
  source /usr/share/bash-completion/completions/fwtally
  function=$(complete -p fwtally | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
  COMP_WORDS=(fwtally --con)
  COMP_CWORD=1
  "$function"
  printf "%s" "${COMPREPLY[*]}"')
[ "$completed" = --config ] || fail "completing 'fwtally --con' gave '$completed', not --config"

# The system user.
account=$(getent passwd fwtally) || fail "the package made no fwtally user"
uid=$(printf '%s' "$account" | cut -d: -f3)
[ "$uid" -lt 1000 ] || fail "fwtally is not a system user (uid $uid)"
case "$account" in *:/usr/sbin/nologin | *:/bin/false) ;; *) fail "fwtally can log in: $account" ;; esac
dpkg-query -W -f='${Conffiles}' fwtally | grep -q '/etc/ozm-exporter/fwtally.yaml' ||
  fail "dpkg does not hold the configuration as a conffile"

# systemd accepts the installed unit, man page reference included, without a single complaint.
verify=$(systemd-analyze verify /lib/systemd/system/fwtally.service 2>&1) ||
  fail "systemd-analyze verify rejected the unit: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify complained: $verify"

# Removal keeps the edited-or-not configuration; purge takes it and the logs along.
dpkg_locked -r fwtally >"$work/remove.log" || { cat "$work/remove.log"; fail "dpkg -r failed"; }
[ ! -e /usr/bin/fwtally ] || fail "dpkg -r left /usr/bin/fwtally"
[ -f /etc/ozm-exporter/fwtally.yaml ] || fail "dpkg -r removed the configuration"
# What the service would have logged by now (systemd makes the directory at its first start).
install -d -o fwtally -g fwtally -m 0750 /var/log/fwtally
echo 'level=info msg="a line"' >/var/log/fwtally/exporter.log
dpkg_locked --purge fwtally >"$work/purge.log" || { cat "$work/purge.log"; fail "dpkg --purge failed"; }
installed=no
for path in /etc/ozm-exporter/fwtally.yaml /var/log/fwtally /lib/systemd/system/fwtally.service; do
  [ ! -e "$path" ] || fail "dpkg --purge left $path"
done
echo "$(basename "$deb") installs, answers --help, passes systemd-analyze verify, and purges cleanly"
