#!/usr/bin/env bash
# The host's memory under a burst of big authorised requests: host_serve is given COUNT
# requests at once (default 64), each a 4 MiB body (the most the host reads) whose params hold
# an array of zeros. The host holds a few big requests at once and refuses the rest with 503
# and Retry-After; each is sent again as that asks, until it is answered. Prints the host's
# resident memory idle, its peak during the burst, and what it holds 1 and 3 seconds after the
# last answer, in MB, and the final answers.
#
#     bench/app/host/burst_memory.sh [BUILD_DIR [COUNT]]
#
# BUILD_DIR (default build/release) must hold the host_serve target.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
count=${2:-64}
serve="$build/bench/app/host_serve"
token=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
work=$(mktemp -d)
pid=""
cleanup() {
  if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# 4 MiB exactly: the envelope, then "0," until the array closes at the limit.
python3 - "$work/body.json" <<'EOF'
import sys
size = 4 * 1024 * 1024
head = '{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"zeros":[0'
tail = ']}}'
zeros = (size - len(head) - len(tail)) // 2
body = head + ',0' * zeros + tail
body += ' ' * (size - len(body))
open(sys.argv[1], 'w').write(body)
EOF

"$serve" "$token" >"$work/log" 2>&1 &
pid=$!
url=""
for _ in $(seq 200); do
  url=$(head -n 1 "$work/log")
  [[ "$url" == http://* ]] && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/log" >&2; exit 1; }
  sleep 0.05
done
[[ "$url" == http://* ]] || { echo "host_serve did not start" >&2; exit 1; }

status_mb() { awk -v key="$1:" '$1 == key { printf "%.0f", $2 / 1024 }' "/proc/$pid/status"; }

sleep 0.5
idle=$(status_mb VmRSS)
for i in $(seq "$count"); do
  curl -s --retry 1000 --retry-max-time 300 -o "$work/reply.$i" -w '%{http_code}\n' \
    -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' -H 'Accept: application/json, text/event-stream' \
    --data-binary "@$work/body.json" "$url" >"$work/code.$i" &
done
wait $(jobs -p | grep -v "^$pid\$") 2>/dev/null || true
peak=$(status_mb VmHWM)
sleep 1
after1=$(status_mb VmRSS)
sleep 2
after3=$(status_mb VmRSS)
codes=$(cat "$work"/code.* | sort | uniq -c | awk '{ printf "%s%s x%s", sep, $2, $1; sep=", " }')
printf 'requests=%d body_MB=%s idle_MB=%s peak_MB=%s after_1s_MB=%s after_3s_MB=%s answers: %s\n' \
  "$count" "$(awk 'BEGIN { print 4 * 1024 * 1024 / 1e6 }')" "$idle" "$peak" "$after1" "$after3" "$codes"
head -c 300 "$work/reply.1"; echo
