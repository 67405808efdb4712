#!/usr/bin/env bash
# Starts the demo server and serves the web UI in front of it on one origin,
# with /api passed through. Ctrl+C stops both.
set -euo pipefail
server_bin=${1:?usage: run.sh path/to/dremo-server}
api_addr=${DREMO_BIND:-127.0.0.1:8787}
web_port=${DREMO_WEB_PORT:-8080}

DREMO_BIND=$api_addr "$server_bin" --demo &
server_pid=$!
trap 'kill -INT $server_pid 2>/dev/null; wait $server_pid 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  if node -e "fetch(process.argv[1]).then(r => process.exit(r.ok ? 0 : 1), () => process.exit(1))" "http://$api_addr/api/health"; then break; fi
  if ! kill -0 $server_pid 2>/dev/null; then echo "run: dremo-server stopped" >&2; exit 1; fi
  sleep 0.1
done

cd "$(dirname "$0")/../web"
node scripts/serve.mjs --root dist --port "$web_port" --api "http://$api_addr"
