#!/bin/bash
# Self-test of the harness against a fake peer with known timing, memory and CPU.
# Fails (exit 1) if tree discovery, orphan/exited-child CPU accounting, memory
# summing, X observation or teardown is broken. The fake peer sends its beacon over
# TLS to bench.test, so a run without error also shows that the test CA, the host
# mapping and the resolver's second loopback address work.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "${BENCH_WORK:-${TMPDIR:-/tmp}/murvo-bench}/results"; OUT=$(mktemp -d "${BENCH_WORK:-${TMPDIR:-/tmp}/murvo-bench}/results/selftest.XXXXXX")
rmdir "$OUT"
TOKEN=perf-selftest-$$-$RANDOM
"$HERE/../measure.sh" -n 1 -w 0 --settle 1 --idle 4 -o "$OUT" \
  fake="/usr/bin/python3 $HERE/fakepeer.py {url} $TOKEN" --size "fake=file:$HERE/fakepeer.py" >/dev/null
/usr/bin/python3 - "$OUT/runs.jsonl" "$TOKEN" <<'PY'
import json, os, sys
r = json.loads(open(sys.argv[1]).readline())
bad = []
def check(name, ok):
    print(("ok   " if ok else "FAIL ") + name)
    if not ok: bad.append(name)
check(f"no error ({r.get('error')})", "error" not in r)
check(f"ready_ms {r.get('ready_ms')} in [400, 900]", 400 <= r.get("ready_ms", 0) <= 900)
check(f"map_ms {r.get('map_ms')} in [200, ready]", 200 <= r.get("map_ms", 0) <= r.get("ready_ms", 0))
check(f"window {r.get('window')} seen", bool(r.get("window")))
check(f"connect_ms {r.get('connect_ms')} in [300, ready]", 300 <= r.get("connect_ms", 0) <= r.get("ready_ms", 0))
check(f"pss_mib {r.get('pss_mib')} in [128, 200]", 128 <= r.get("pss_mib", 0) <= 200)
check(f"idle_cpu_s {r.get('idle_cpu_s')} in [1.45, 1.7]", 1.45 <= r.get("idle_cpu_s", 0) <= 1.7)
check(f"idle_cpu_stat_s {r.get('idle_cpu_stat_s')} within 0.1 of precise",
      abs(r.get("idle_cpu_stat_s", 0) - r.get("idle_cpu_s", 9)) <= 0.1)
left = []
for p in filter(str.isdigit, os.listdir("/proc")):
    if int(p) == os.getpid(): continue
    try:
        if sys.argv[2].encode() in open(f"/proc/{p}/cmdline", "rb").read(): left.append(p)
    except OSError: pass
check(f"no process left behind ({left})", not left)
sys.exit(1 if bad else 0)
PY
