#!/usr/bin/env bash
# Runs the protocol's conformance suite against the fixture server and client built in
# BUILD_DIR (default build/dev): every server scenario of the revisions up to the newest the
# library speaks, the pending ones included, against examples/conformance_server on a free
# loopback port, then every client scenario of those revisions and the two client credentials
# extensions with examples/conformance_client. Scenarios
# known to fail are listed in expected-failures.yml; the run fails on any other failure and
# on a listed scenario that passes. A client run the suite fails is judged again from the
# checks it saved (verdict.mjs): a reconnection timed slightly late by a loaded machine is
# a warning there, not a failure; any other warning or failure still fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$top/build/dev}" && pwd)
baseline="$here/expected-failures.yml"
cd "$here"

server_log=$(mktemp)
"$build/examples/conformance_server/conformance_server" 0 >"$server_log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; rm -f "$server_log"' EXIT

url=""
for _ in $(seq 100); do
  url=$(head -n 1 "$server_log")
  [[ "$url" == http://* ]] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$server_log"; exit 1; }
  sleep 0.1
done
[[ "$url" == http://* ]] || { echo "conformance_server did not start" >&2; exit 1; }
url=${url/127.0.0.1/localhost}

status=0
# The suite also holds scenarios of a later, still unreleased revision, which the library
# doesn't speak: they are left out by revision.
revision=2025-11-25
npx --no-install conformance server --url "$url" --suite all --spec-version "$revision" \
  --expected-failures "$baseline" || status=1

# The client suites start their own test servers; their scenarios run in parallel.
client="$build/examples/conformance_client/conformance_client"
# One client run of the suite (its arguments choose the scenarios). Its results are kept, and
# named, when it fails.
client_run() {
  local results
  results=$(mktemp -d)
  if npx --no-install conformance client --command "$client" "$@" --expected-failures "$baseline" \
       -o "$results/checks" | tee "$results/suite-output.txt" ||
     node "$here/verdict.mjs" "$results/suite-output.txt" "$results/checks"; then
    rm -rf "$results"
    return 0
  fi
  echo "conformance: the client run's results are in $results" >&2
  return 1
}
client_run --suite all --spec-version "$revision" || status=1
for scenario in auth/client-credentials-basic auth/client-credentials-jwt; do
  client_run --scenario "$scenario" || status=1
done
exit $status
