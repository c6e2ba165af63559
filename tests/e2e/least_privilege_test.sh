#!/usr/bin/env bash
# The service runs the way its systemd unit starts it: as the unprivileged user nobody, with
# only the unit's ambient capabilities (taken from the unit file itself), no new privileges, a
# read-only root file system, a private /tmp and the host's log directory swapped for one of its
# own at /var/log, using the example configuration unchanged (every key at its built-in value).
# All of it inside a private network and mount namespace: the real iptables-save must read real
# counters, and traffic over loopback must show up on a rule. Without the capabilities the same
# sandbox must fail the scrape, so the test proves they are needed as well as enough.
# Usage: least_privilege_test.sh <fwtally binary> <source dir>
set -euo pipefail

binary=$(readlink -f "$1")
source_dir=$(readlink -f "$2")
unit=$source_dir/packaging/fwtally.service.in
config=$source_dir/packaging/fwtally.yaml

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: building the sandbox needs root"
  exit 77
fi
if ! unshare --net --mount true 2>/dev/null; then
  echo "SKIP: this kernel refuses private network and mount namespaces"
  exit 77
fi

# "CAP_NET_ADMIN CAP_NET_RAW" -> "+net_admin,+net_raw", the form setpriv takes.
setpriv_caps() {
  local out="" cap
  for cap in $1; do
    cap=${cap#CAP_}
    out+="${out:+,}+${cap,,}"
  done
  printf '%s' "$out"
}
ambient=$(sed -n 's/^AmbientCapabilities=//p' "$unit")
bounding=$(sed -n 's/^CapabilityBoundingSet=//p' "$unit")
if [ -z "$ambient" ] || [ -z "$bounding" ]; then
  echo "FAIL: $unit names no AmbientCapabilities= or CapabilityBoundingSet="
  exit 1
fi
for key in NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes LogsDirectory=fwtally \
  BindPaths=/var/log/fwtally:/var/log UMask=0027; do
  if ! grep -qx "$key" "$unit"; then
    echo "FAIL: the sandbox below mirrors $key, which $unit no longer has"
    exit 1
  fi
done

# Not under /tmp, which the sandbox replaces; world-traversable so that nobody reaches the binary.
work=$(mktemp -d /var/tmp/fwtally-least-privilege-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir "$work/bin" "$work/log"
cp "$binary" "$work/bin/fwtally"
cp "$config" "$work/fwtally.yaml"
chown nobody:nogroup "$work/log"
chmod 0750 "$work/log"

cat >"$work/rules" <<'RULES'
*filter
:INPUT ACCEPT [0:0]
:FORWARD DROP [0:0]
:OUTPUT ACCEPT [0:0]
-A OUTPUT -p tcp -m tcp --dport 9 -m comment --comment "least privilege probe" -j ACCEPT
COMMIT
RULES

unshare --net --mount bash -s "$work" "$(setpriv_caps "$ambient")" "$(setpriv_caps "$bounding")" <<'INSIDE'
set -euo pipefail
work=$1
ambient=$2
bounding=$3

ip link set lo up
iptables-restore <"$work/rules"

# The unit's file system, in this mount namespace only (unshare makes its mounts private):
# PrivateTmp=yes, LogsDirectory= with BindPaths=/var/log/fwtally:/var/log, then ProtectSystem=strict.
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp
mount --bind "$work/log" /var/log
mount -o remount,bind,ro /

exporter=""
stop_exporter() {
  [ -n "$exporter" ] || return 0
  kill -TERM "$exporter" 2>/dev/null || true
  local status=0
  wait "$exporter" || status=$?
  exporter=""
  return "$status"
}
trap stop_exporter EXIT

# Starts the service as nobody with the given capabilities (empty: none at all), with the clean
# environment and umask systemd gives it, and waits until it answers its health check.
start_exporter() {
  local caps=$1 args=(--reuid=nobody --regid=nogroup --clear-groups --no-new-privs)
  if [ -n "$caps" ]; then
    args+=(--inh-caps="-all,$caps" --ambient-caps="-all,$caps" --bounding-set="-all,$bounding")
  else
    args+=(--inh-caps=-all --ambient-caps=-all --bounding-set=-all)
  fi
  (umask 0027 && exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    setpriv "${args[@]}" "$work/bin/fwtally" --config "$work/fwtally.yaml" \
    >>/tmp/stdout 2>>/tmp/stderr) &
  exporter=$!
  for _ in $(seq 1 100); do
    curl -fsS http://127.0.0.1:8080/healthz >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "FAIL: the exporter never answered on 127.0.0.1:8080"
  cat /tmp/stderr
  exit 1
}

probe_packets() {
  curl -sS http://127.0.0.1:8080/metrics |
    awk '/^iptables_rule_packets_total\{/ && /chain="OUTPUT"/ && /least privilege probe/ { print $NF }'
}

# Without capabilities the sandbox is not enough: the scrape fails with 500.
start_exporter ""
status=$(curl -s -o /tmp/denied -w '%{http_code}' http://127.0.0.1:8080/metrics)
if [ "$status" != 500 ]; then
  echo "FAIL: without capabilities the scrape answered $status, not 500"
  cat /tmp/denied
  exit 1
fi
stop_exporter || { echo "FAIL: without capabilities the exporter did not stop with status 0"; cat /tmp/stderr; exit 1; }

start_exporter "$ambient"

# The process holds exactly the unit's capabilities and no way to gain more.
status_file=/proc/$exporter/status
want=$(setpriv --reuid=nobody --regid=nogroup --clear-groups \
  --inh-caps="-all,$ambient" --ambient-caps="-all,$ambient" --bounding-set="-all,$bounding" \
  sed -n 's/^CapEff:\t//p' /proc/self/status)
tab=$'\t'
for field in "Uid:${tab}65534${tab}65534${tab}65534${tab}65534" "Gid:${tab}65534${tab}65534${tab}65534${tab}65534" \
  "NoNewPrivs:${tab}1" "CapEff:${tab}$want" "CapAmb:${tab}$want"; do
  if ! grep -qxF "$field" "$status_file"; then
    echo "FAIL: the exporter's $status_file lacks \"$field\":"
    cat "$status_file"
    exit 1
  fi
done
if [ "$want" = 0000000000000000 ]; then
  echo "FAIL: the unit's capabilities decode to none"
  exit 1
fi

before=$(probe_packets)
if [ -z "$before" ]; then
  echo "FAIL: the probe rule is missing from the scrape:"
  curl -sS http://127.0.0.1:8080/metrics
  exit 1
fi
# Three connection attempts to a closed port: three SYNs through the probe rule.
for _ in 1 2 3; do curl -s --max-time 1 http://127.0.0.1:9/ >/dev/null 2>&1 || true; done
after=$(probe_packets)
if [ "$after" -lt $((before + 3)) ]; then
  echo "FAIL: the probe rule's packet counter went from $before to $after, expected at least 3 more"
  exit 1
fi
if ! curl -fsS http://127.0.0.1:8080/metrics | grep -qx 'fwtally_scrape_success 1'; then
  echo "FAIL: the scrape did not report success"
  exit 1
fi

# SIGTERM ends it gracefully, with status 0.
if ! stop_exporter; then
  echo "FAIL: the exporter did not end with status 0 after SIGTERM"
  cat /tmp/stderr
  exit 1
fi

# The built-in log path /var/log/exporter.log landed in the service's own log directory.
log=$work/log/exporter.log
if [ "$(stat -c '%U %a' "$log")" != 'nobody 640' ] || ! grep -q 'Exit exporter server completed' "$log"; then
  echo "FAIL: $log is not nobody's with mode 640, or lacks the last line of the run:"
  ls -l "$work/log"
  cat "$log" 2>/dev/null || true
  exit 1
fi
echo "as nobody with $ambient: probe rule counted $before -> $after packets; log in the bound directory"
INSIDE
