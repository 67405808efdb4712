#!/usr/bin/env bash
# GET /api/health under load: 64 keep-alive connections from wrk, first
# alone, then with 1,000 more idle keep-alive connections held open.
# Prints requests per second and the 99th-percentile latency of each run.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
server="$root/$build/server/app/dremo-server"
data=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
duration=${BENCH_SECONDS:-10}

cleanup() {
  [[ -n "${idle_pid:-}" ]] && kill "$idle_pid" 2>/dev/null || true
  [[ -n "${server_pid:-}" ]] && kill -INT "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT

ulimit -n 65536 2>/dev/null || true
DREMO_DATA_DIR="$data" DREMO_BIND="127.0.0.1:$port" "$server" >/dev/null &
server_pid=$!
for _ in $(seq 100); do
  curl -fs "http://127.0.0.1:$port/api/health" >/dev/null 2>&1 && break
  sleep 0.1
done

measure() {
  local label=$1
  local out
  out=$(wrk -t4 -c64 -d"${duration}s" --latency "http://127.0.0.1:$port/api/health")
  local rps p99
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  printf '%-40s %12s req/s   p99 %s\n' "$label" "$rps" "$p99"
}

echo "GET /api/health, 64 keep-alive connections, ${duration}s per run"
measure "alone"

python3 "$root/bench/idle_connections.py" "$port" 1000 &
idle_pid=$!
sleep 3
measure "with 1,000 idle keep-alive connections"

# verify_audit over long chains and the cost of an audited write.
audit_bench="$root/$build/bench/audit_bench"
if [[ -x "$audit_bench" ]]; then
  echo
  "$audit_bench"
fi

# The debt list and a customer's page on a synthetic shop.
debts_bench="$root/$build/bench/debts_bench"
if [[ -x "$debts_bench" ]]; then
  echo
  "$debts_bench"
fi

# Durable sales over HTTP against the same statements on raw SQLite.
sales_bench="$root/$build/bench/sales_bench"
if [[ -x "$sales_bench" ]]; then
  echo
  "$sales_bench" "$server" "${BENCH_SECONDS:-5}"
fi

# Keyed audited writes over HTTP against raw SQLite; health under that load.
write_bench="$root/$build/bench/write_bench"
if [[ -x "$write_bench" ]]; then
  echo
  "$write_bench" "$server" "${BENCH_SECONDS:-5}"
fi

# The dashboard and the day close on a ten-year shop.
cash_bench="$root/$build/bench/cash_bench"
if [[ -x "$cash_bench" ]]; then
  echo
  "$cash_bench"
fi

# The till and the stock screen in Chromium on 5,000 items, beside the same
# API calls made alone (needs the web bundle and its packages: make build).
if command -v node >/dev/null && [[ -f "$root/web/dist/index.html" && -d "$root/web/node_modules/playwright-core" ]]; then
  echo
  node "$root/bench/web/sales-bench.mjs" "$server" "${BENCH_WEB_SALES:-200}"
fi

# The debt screens in Chromium on the same synthetic shop, beside the API
# calls alone in the same page.
if [[ -d "$root/web/node_modules" && -x "$root/$build/bench/debts_bench" ]]; then
  echo
  node "$root/bench/web/debts.mjs" "$build" "${WEB_BENCH_RUNS:-40}"
fi

# The home screen and the full report in Chromium on the same ten-year shop,
# beside the API calls they make.
if [[ -x "$cash_bench" ]] && command -v node >/dev/null && [[ -d "$root/web/node_modules" ]]; then
  echo
  node "$root/bench/web/home.mjs" "$root/$build" "${WEB_BENCH_ROUNDS:-30}"
fi
