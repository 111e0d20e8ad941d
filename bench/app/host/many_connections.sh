#!/usr/bin/env bash
# The host under many connections at once, as the program runs it (host_serve sizes its
# connections from the raised limit on open descriptors):
#
# - idle: a local process holds IDLE connections open that send nothing, while an authorised
#   tools/list is asked for ten times: how long each takes, and the host's resident memory
#   before and while they are held (idle_connections);
# - burst: mcp-remote in front of the host with PINGS pings written to it at once, each of
#   which it sends on a connection of its own: how many are answered and where a lost one went
#   (ping_burst.mjs: the proxy's errors and their causes, the host's listen queue, the kernel's
#   TCP counters), how many requests the host read and answered, and its peak resident memory.
#
#     bench/app/host/many_connections.sh [BUILD_DIR [IDLE [PINGS]]]
#
# BUILD_DIR (default build/release) must hold the host_serve and idle_connections targets;
# mcp-remote is bench/peers/mcp_remote (tools/install-npm-peers.sh installs it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
idle=${2:-3000}
pings=${3:-3000}
serve="$build/bench/app/host_serve"
hold="$build/bench/app/idle_connections"
burst="$top/bench/peers/mcp_remote/ping_burst.mjs"
token=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
log=$(mktemp)

# This side holds as many descriptors as the host does.
ulimit -n "$(ulimit -Hn)"
pid=""
trap '[ -n "$pid" ] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }; rm -f "$log"' EXIT

# Starts a fresh host; sets pid, url and port.
start_host() {
  "$serve" "$token" >"$log" 2>&1 &
  pid=$!
  url=""
  for _ in $(seq 200); do
    url=$(head -n 1 "$log")
    [[ "$url" == http://* ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  [[ "$url" == http://* ]] || { echo "host_serve did not start:" >&2; cat "$log" >&2; exit 1; }
  port=${url#http://127.0.0.1:}
  port=${port%%/*}
}

stop_host() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status"; }

status=0
start_host
echo "== $idle idle connections held, tools/list asked for meanwhile"
"$hold" "$port" "$token" "$idle" "$pid" 10 || status=1
stop_host

start_host
echo "== mcp-remote with $pings pings written at once"
node "$burst" "$url" "$token" "$pings" || status=1
echo "host peak rss_kb=$(peak_kib)"
stop_host
grep '^host requests_read=' "$log" || true
exit "$status"
