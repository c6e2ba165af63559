#!/usr/bin/env bash
# Compares a full scrape of fwtally with `iptables-save -c` alone on the real tool: for each
# size a fresh private network namespace is loaded with a generated rule set, the service is
# started inside it, and the median of repeated, interleaved runs is printed for the tool
# alone and for identity and gzip scrapes, with the service's idle memory.
#
# Needs iptables (nf_tables or legacy), iproute2, util-linux (unshare), curl and python3.
# Usage, as root, after building fwtally and fwtally_gen_dump:
#   bench/real_tool/compare.sh [build-dir]            (default: build)
# Settings through the environment: SIZES="1000 10000 50000", RUNS=11 (RUNS_LARGE=5 for 50,000
# rules and more), WARMUP=2, PORT=9100.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
export SIZES="${SIZES:-1000 10000 50000}" RUNS="${RUNS:-11}" RUNS_LARGE="${RUNS_LARGE:-5}"
export WARMUP="${WARMUP:-2}" PORT="${PORT:-9100}"
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"

if [ "${1:-}" = "--in-namespace" ]; then
  # Runs inside the namespace: $2 build dir, $3 rule count.
  build="$2"
  rules="$3"
  work="$(mktemp -d)"
  trap 'kill "${service:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
  ip link set lo up

  "$build/bench/fwtally_gen_dump" "$rules" > "$work/dump"
  start=$(date +%s.%N)
  iptables-restore -c < "$work/dump"
  loaded=$(date +%s.%N)
  # The generated filter table drops by default; the scrapes come over loopback.
  iptables -I INPUT -i lo -j ACCEPT
  iptables -I OUTPUT -o lo -j ACCEPT
  chains=$(grep -c '^:' "$work/dump")
  awk -v r="$rules" -v c="$chains" -v a="$start" -v b="$loaded" \
    'BEGIN { printf "%d rules in %d chains, loaded by iptables-restore in %.1f s\n", r, c, b - a }'

  cat > "$work/fwtally.yaml" <<YAML
log:
  level: info
  log_path: $work/logs/exporter.log
address: 127.0.0.1
port: $PORT
YAML
  "$build/fwtally" --config="$work/fwtally.yaml" > "$work/stdout" 2> "$work/stderr" &
  service=$!
  for _ in $(seq 100); do
    curl -sf --max-time 2 "http://127.0.0.1:$PORT/healthz" > /dev/null && break
    sleep 0.1
  done
  rss() { awk '/^VmRSS/ { printf "%.1f MB", $2 / 1024 }' "/proc/$service/status"; }
  echo "  idle RSS after start: $(rss)"

  # The scrape must hold every rule the tool reports before its time means anything.
  exported=$(curl -sf --max-time 600 "http://127.0.0.1:$PORT/metrics" | grep -c '^iptables_rule_packets_total{' || true)
  echo "  rules exported by one scrape: $exported"

  case "$rules" in
    1000) target=1.25 ;;
    10000) target=1.10 ;;
    *) target=1.05 ;;
  esac
  runs=$RUNS
  [ "$rules" -ge 50000 ] && runs=$RUNS_LARGE
  echo "  median of $runs runs after $WARMUP warm-up runs:"
  /usr/bin/python3 "$here/time_scrapes.py" "$PORT" "$runs" "$WARMUP" "$target"
  echo "  idle RSS after the scrapes: $(rss)"
  exit 0
fi

build="$(cd "${1:-$here/../../build}" && pwd)"
if [ "$(id -u)" -ne 0 ]; then
  echo "compare.sh: run as root (it makes network namespaces and loads rules into them)" >&2
  exit 1
fi
for program in fwtally bench/fwtally_gen_dump; do
  [ -x "$build/$program" ] || { echo "compare.sh: $build/$program is not built" >&2; exit 1; }
done
echo "iptables-save: $(iptables-save --version)"
echo "kernel $(uname -r), $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for rules in $SIZES; do
  # A fresh namespace per size: its rules vanish with it.
  unshare --net "$here/compare.sh" --in-namespace "$build" "$rules"
done
