#!/usr/bin/env bash
# Starts the demo server and serves the web UI in front of it on one origin,
# with /api passed through. The server listens on $DREMO_BIND (default
# 127.0.0.1:8787), the web UI on 127.0.0.1:$DREMO_WEB_PORT (default 8080).
# The web UI starts only once this server listens; when the server cannot
# start, its error is the last word and the status is not 0. Ctrl+C (or
# SIGTERM) stops both and exits 0.
set -euo pipefail
server_bin=${1:?usage: run.sh path/to/dremo-server}
api_addr=${DREMO_BIND:-127.0.0.1:8787}
web_port=${DREMO_WEB_PORT:-8080}
web_dir="$(cd "$(dirname "$0")/../web" && pwd)"

# Runs the server and the web front until either ends or a stop is asked
# for. `owner` is the pid whose end also means stop (0: none).
serve() {
  set +e
  local owner=$1 fifo_dir server_pid web_pid="" forward_pid="" watch_pid="" line listening=""

  # Until it listens the server has not taken over SIGINT, so it gets
  # SIGTERM then.
  stop_all() {
    trap '' INT TERM HUP
    if [[ -n $web_pid ]]; then kill -TERM "$web_pid" 2>/dev/null; fi
    if [[ -n $watch_pid ]]; then kill -TERM "$watch_pid" 2>/dev/null; fi
    local status=0
    if [[ -n $server_pid ]]; then
      if [[ -n $listening ]]; then kill -INT "$server_pid" 2>/dev/null; else kill -TERM "$server_pid" 2>/dev/null; fi
      wait "$server_pid" 2>/dev/null
      status=$?
    fi
    wait 2>/dev/null
    return $status
  }
  trap 'stop_all; echo "run: stopped"; exit 0' INT TERM HUP

  fifo_dir=$(mktemp -d)
  mkfifo "$fifo_dir/out"
  # The server's standard output comes through here so that its
  # "listening on" line starts the web front: a health answer could come
  # from another program already on that port.
  DREMO_BIND=$api_addr "$server_bin" --demo >"$fifo_dir/out" &
  server_pid=$!
  exec 3<"$fifo_dir/out"
  rm -rf "$fifo_dir"
  while IFS= read -r line <&3; do
    printf '%s\n' "$line"
    if [[ $line == "Dremo Server "*" listening on "* ]]; then listening=1; break; fi
  done
  if [[ -z $listening ]]; then
    local status
    wait "$server_pid"
    status=$?
    echo "run: dremo-server did not start (status $status), so the web UI was not started" >&2
    exit $(( status == 0 ? 1 : status ))
  fi
  # The rest of its output, until it closes it.
  cat <&3 &
  forward_pid=$!
  exec 3<&-

  (cd "$web_dir" && exec node scripts/serve.mjs --root dist --port "$web_port" --api "http://$api_addr") &
  web_pid=$!
  if ((owner != 0)); then
    while kill -0 "$owner" 2>/dev/null; do sleep 1; done &
    watch_pid=$!
  fi

  local ended status
  wait -n -p ended "$server_pid" "$web_pid" ${watch_pid:+"$watch_pid"}
  status=$?
  if [[ $ended == "$server_pid" ]]; then
    echo "run: dremo-server ended (status $status); stopping the web UI" >&2
    server_pid=""
    stop_all
  elif [[ $ended == "$web_pid" ]]; then
    echo "run: the web UI ended (status $status); stopping dremo-server" >&2
    web_pid=""
    stop_all
    status=$(( status == 0 ? 1 : status ))
  else
    watch_pid=""
    stop_all
    echo "run: stopped"
    status=0
  fi
  exit $status
}

# In a terminal, Ctrl+C signals the whole foreground process group, make
# included, and make then dies of it, reporting the stop as a failure. With
# job control on, the pair runs as a job of its own process group that holds
# the terminal, so Ctrl+C reaches only that group, which stops cleanly and
# leaves make a status of 0; it also stops when this script ends (make's
# SIGTERM). Only when this script holds the terminal: a `make run &` must not
# take it from the shell.
holds_terminal() {
  [[ -t 0 ]] || return 1
  local stat fields
  stat=$(</proc/$$/stat) || return 1
  read -ra fields <<<"${stat##*) }"
  # After the name: state ppid pgrp session tty_nr tpgid ...
  [[ ${fields[2]} == "${fields[5]}" ]]
}

echo "start: dremo-server with demo data on $api_addr, then the web UI on 127.0.0.1:$web_port (Ctrl+C stops both)"
if holds_terminal; then
  set -m
  (serve $$)
else
  serve 0
fi
