#!/usr/bin/env bash
# A real Prometheus server scrapes the service, which reads the real iptables-save, inside a
# private network namespace; traffic over loopback must show up as a moved rule counter.
# Usage: prometheus_scrape_test.sh <fwtally binary>
set -euo pipefail

binary=$(readlink -f "$1")
if ! unshare --net true 2>/dev/null; then
  echo "SKIP: this kernel refuses a private network namespace"
  exit 77
fi

work=$(mktemp -d /tmp/fwtally-prom-e2e-XXXXXX)
trap 'rm -rf "$work"' EXIT

cat >"$work/rules" <<'RULES'
*filter
:INPUT ACCEPT [0:0]
:FORWARD DROP [0:0]
:OUTPUT ACCEPT [0:0]
:probe-guard - [0:0]
-A OUTPUT -p tcp -m tcp --dport 9 -m comment --comment "e2e probe" -j probe-guard
-A probe-guard -j ACCEPT
COMMIT
RULES

cat >"$work/fwtally.yaml" <<YAML
log:
  level: debug
  log_path: $work/log/exporter.log
  max_size: 10MB
  max_age: 168h
address: 127.0.0.1
port: 19101
metricsPath: /metrics
YAML

cat >"$work/prometheus.yml" <<'YAML'
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: fwtally
    static_configs:
      - targets: ['127.0.0.1:19101']
YAML

# Everything below runs inside the namespace: its loopback is ours alone, so fixed ports are safe.
unshare --net bash -s "$binary" "$work" <<'INSIDE'
set -euo pipefail
binary=$1
work=$2
ip link set lo up
iptables-restore <"$work/rules"

"$binary" --config "$work/fwtally.yaml" >"$work/fwtally.out" 2>"$work/fwtally.err" &
exporter=$!
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
  --web.listen-address=127.0.0.1:19090 >"$work/prometheus.log" 2>&1 &
server=$!
cleanup() { kill "$exporter" "$server" 2>/dev/null || true; wait 2>/dev/null || true; }
trap cleanup EXIT

for _ in $(seq 1 50); do
  curl -fsS http://127.0.0.1:19101/healthz >/dev/null 2>&1 && break
  sleep 0.1
done

# Three connection attempts to a closed port: three SYNs through the probe rule.
for _ in 1 2 3; do curl -s --max-time 1 http://127.0.0.1:9/ >/dev/null 2>&1 || true; done

query='iptables_rule_packets_total{table="filter",chain="OUTPUT",rule="-p tcp -m tcp --dport 9 -m comment --comment \"e2e probe\" -j probe-guard"}'
for _ in $(seq 1 60); do
  answer=$(curl -fsS -G http://127.0.0.1:19090/api/v1/query --data-urlencode "query=$query" || true)
  value=$(printf '%s' "$answer" | sed -n 's/.*"value":\[[0-9.]*,"\([0-9.e+]*\)"\].*/\1/p')
  if [ -n "$value" ] && [ "${value%%.*}" -ge 3 ]; then
    echo "Prometheus sees $value packets on the probe rule"
    up=$(curl -fsS -G http://127.0.0.1:19090/api/v1/query --data-urlencode 'query=up{job="fwtally"}')
    case "$up" in *'"1"]'*) ;; *) echo "FAIL: up is not 1: $up"; exit 1 ;; esac
    # promtool judges the body as served, by its own rules for names, help and types.
    curl -fsS http://127.0.0.1:19101/metrics >"$work/body"
    if ! promtool check metrics <"$work/body"; then
      echo "FAIL: promtool check metrics refused the body"
      exit 1
    fi
    # A sanitized build reports a fault on stderr and may still have answered every scrape.
    if grep -q 'SUMMARY: [A-Za-z]*Sanitizer' "$work/fwtally.err"; then
      echo "FAIL: sanitizer report from the exporter"
      cat "$work/fwtally.err"
      exit 1
    fi
    exit 0
  fi
  sleep 0.5
done
echo "FAIL: the probe rule's counter never reached 3 in Prometheus; last answer: ${answer:-none}"
echo "--- exporter stderr"; cat "$work/fwtally.err"
echo "--- exporter log"; cat "$work/log/exporter.log" 2>/dev/null || true
echo "--- prometheus log"; tail -20 "$work/prometheus.log"
exit 1
INSIDE
