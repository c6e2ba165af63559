#!/usr/bin/env bash
# Runs the real systemd unit under a real systemd, on a machine (or container) where systemd is
# not PID 1: boots systemd as PID 1 of private PID, mount, network and cgroup namespaces, over a
# read-only view of this root file system, and starts fwtally.service there with the given binary.
# Prints the unit's status, the process's credentials, a scrape and the log directory, then stops.
# A developer's check of a changed unit; not part of CTest, since it boots an init system.
# Usage (as root): packaging/try_unit.sh <fwtally binary>
set -euo pipefail

binary=$(readlink -f "$1")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "try_unit.sh: run as root" >&2
  exit 1
fi

boot=$(mktemp /tmp/fwtally-try-unit-XXXXXX.sh)
trap 'rm -f "$boot"' EXIT
cat >"$boot" <<BOOT
#!/bin/bash
set -e
# Everything below changes only this mount namespace.
mount --make-rprivate /
mount -t tmpfs tmpfs /run
mkdir -p /run/systemd/system /run/fwtally /run/etc
cp "$binary" /run/fwtally/fwtally
sed 's|@FWTALLY_INSTALL_BINARY@|/run/fwtally/fwtally|' "$source_dir/packaging/fwtally.service.in" \
  >/run/systemd/system/fwtally.service
printf '[Unit]\nRequires=fwtally.service\nAfter=fwtally.service\n' >/run/systemd/system/try-fwtally.target
# Nothing of the host's own start-up may run in here, udev least of all: /dev is the host's.
for unit in systemd-udevd.service systemd-udevd-control.socket systemd-udevd-kernel.socket \
  systemd-udev-trigger.service; do
  ln -s /dev/null "/run/systemd/system/\$unit"
done
cp /etc/passwd /etc/group /run/etc/
grep -q '^fwtally:' /run/etc/passwd || echo 'fwtally:x:64999:64999::/nonexistent:/usr/sbin/nologin' >>/run/etc/passwd
grep -q '^fwtally:' /run/etc/group || echo 'fwtally:x:64999:' >>/run/etc/group
mount --bind /run/etc/passwd /etc/passwd
mount --bind /run/etc/group /etc/group
mount -t tmpfs tmpfs /var/log
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /var/tmp
mount -o remount,bind,ro /
ip link set lo up
iptables -A OUTPUT -p tcp --dport 9 -j ACCEPT
exec env container=fwtally-try /lib/systemd/systemd --unit=try-fwtally.target
BOOT
chmod 0755 "$boot"

unshare --pid --fork --mount --uts --ipc --net --cgroup --mount-proc "$boot" >/dev/null 2>&1 &
launcher=$!
init=""
for _ in $(seq 1 50); do
  init=$(pgrep -P "$launcher" -x systemd || true)
  [ -n "$init" ] && break
  sleep 0.2
done
if [ -z "$init" ]; then
  echo "try_unit.sh: systemd did not start" >&2
  exit 1
fi
stop() { kill -KILL "$init" 2>/dev/null || true; wait "$launcher" 2>/dev/null || true; }
trap 'stop; rm -f "$boot"' EXIT

nsenter -t "$init" -a bash -c '
  for _ in $(seq 1 50); do
    systemctl is-active --quiet fwtally.service 2>/dev/null && break
    sleep 0.2
  done
  systemctl status fwtally.service --no-pager || true
  pid=$(systemctl show -p MainPID --value fwtally.service)
  [ "$pid" != 0 ] || exit 1
  grep -E "^(Uid|Gid|CapEff|CapAmb|CapBnd|NoNewPrivs|Seccomp):" /proc/$pid/status
  for _ in 1 2 3; do curl -s --max-time 1 http://127.0.0.1:9/ >/dev/null || true; done
  curl -sS http://127.0.0.1:8080/metrics | grep -E "^(fwtally_scrape_success|iptables_rule_packets_total)"
  ls -la /var/log/fwtally
'
