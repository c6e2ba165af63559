#!/usr/bin/python3
"""Times `iptables-save -c` alone against full scrapes of a running fwtally, interleaved
round by round so that drift in the machine's load hits all three alike; prints medians.
A scrape is timed by curl itself (request to last byte, without its own start-up), since a
Python client takes longer to read a large reply than the service takes to make it.

Usage: time_scrapes.py <port> <runs> <warm-up runs> <target ratio>
"""
import statistics
import subprocess
import sys
import time


def run_tool():
    # What the service itself does: read the whole dump from a pipe, then reap the tool.
    start = time.perf_counter()
    tool = subprocess.Popen(["iptables-save", "-c"], stdout=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    size = 0
    while chunk := tool.stdout.read(1 << 20):
        size += len(chunk)
    tool.stdout.close()
    if tool.wait() != 0:
        sys.exit("iptables-save failed")
    return time.perf_counter() - start, size


def scrape(port, encoding):
    out = subprocess.run(
        ["curl", "-s", "-o", "/dev/null", "-H", f"Accept-Encoding: {encoding}",
         "-w", "%{http_code} %{time_total} %{size_download}",
         f"http://127.0.0.1:{port}/metrics"],
        check=True, capture_output=True, text=True).stdout.split()
    if out[0] != "200":
        sys.exit(f"scrape failed with {out[0]}")
    return float(out[1]), int(out[2])


def main():
    port, runs, warm = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    target = float(sys.argv[4])
    times = {"tool": [], "identity": [], "gzip": []}
    sizes = {}
    for round_ in range(warm + runs):
        results = {"tool": run_tool(),
                   "identity": scrape(port, "identity"),
                   "gzip": scrape(port, "gzip")}
        for name, (elapsed, size) in results.items():
            sizes[name] = size
            if round_ >= warm:
                times[name].append(elapsed)
    tool = statistics.median(times["tool"])
    print(f"  iptables-save -c alone  median {tool * 1000:9.1f} ms  ({sizes['tool']} bytes)")
    for name in ("identity", "gzip"):
        median = statistics.median(times[name])
        print(f"  scrape, {name:<8}        median {median * 1000:9.1f} ms  "
              f"({sizes[name]} bytes)  ratio {median / tool:.3f} "
              f"(target {target:.2f}: {'met' if median / tool <= target else 'MISSED'})")


if __name__ == "__main__":
    main()
