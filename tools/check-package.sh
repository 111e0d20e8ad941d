#!/usr/bin/env bash
# Checks the Debian package that `make package` built, as `make test` runs it:
#
#   tools/check-package.sh DIR BUILD   DIR holds exactly one vantor-mcp_*.deb, made from the
#                                      build tree BUILD
#
# It holds the program, its menu entry, its icons and its copyright, and nothing else, the same
# files as `cmake --install` puts under another prefix; its
# Depends were computed; the menu entry is valid and says what the program says of itself;
# lintian finds no error (its warnings are printed); and the program unpacked from it (never
# installed into this machine's /usr) starts in an X session of its own and answers tools/list
# through its --stdio bridge. Ends with "N passed, N failed".
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
usage="usage: check-package.sh DIR BUILD"
dir=${1:?$usage}
build=${2:?$usage}
session_script=$root/tests/support/x11/x_session.sh

shopt -s nullglob
debs=("$dir"/vantor-mcp_*.deb)
shopt -u nullglob
if [ ${#debs[@]} -ne 1 ]; then
  echo "check-package.sh: expected one vantor-mcp_*.deb in $dir, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}

work=$(mktemp -d)
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  "$session_script" stop "$work/x" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # check NAME COMMAND...: one result line
  local name=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then
    passed=$((passed + 1))
    echo "ok: $name"
  else
    failed=$((failed + 1))
    echo "FAILED: $name" >&2
    sed 's/^/    /' "$work/check.log" >&2
  fi
}

# ---- what the package holds ----
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/contents"
icon_files=(/usr/share/icons/hicolor/scalable/apps/vantor-mcp.svg)
for size in 16 22 24 32 48 64 128 256; do
  icon_files+=("/usr/share/icons/hicolor/${size}x${size}/apps/vantor-mcp.png")
done
printf '%s\n' /usr/bin/vantor-mcp /usr/share/applications/vantor-mcp.desktop "${icon_files[@]}" \
  /usr/share/doc/vantor-mcp/copyright /usr/share/doc/vantor-mcp/changelog.gz | sort >"$work/wanted"
holds_exactly_its_files() { diff "$work/wanted" "$work/contents"; }
check "the package holds the program, its menu entry, icons and copyright, and nothing else" \
  holds_exactly_its_files

installs_the_same_files() {
  local prefix="$work/my prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  (cd "$prefix" && find . -type f | sed 's|^\.|/usr|' | sort) >"$work/installed"
  diff "$work/contents" "$work/installed" &&
    grep -qxF "Exec=\"$prefix/bin/vantor-mcp\"" "$prefix/share/applications/vantor-mcp.desktop" &&
    desktop-file-validate "$prefix/share/applications/vantor-mcp.desktop"
}
check "cmake --install under another prefix (with a space) puts the same files there, the entry naming it" \
  installs_the_same_files

depends_computed() {
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  # Qt's widgets and xcb's libraries come only from the binary's own links, not from a list.
  grep -q 'libqt6widgets6' <<<"$depends" && grep -q 'libxcb1' <<<"$depends" && grep -q 'libc6' <<<"$depends"
}
check "its Depends are those of the program's libraries" depends_computed

mkdir -p "$work/root"
dpkg-deb -x "$deb" "$work/root"
entry=$work/root/usr/share/applications/vantor-mcp.desktop
check "desktop-file-validate passes on the menu entry" desktop-file-validate "$entry"

entry_value() { sed -n "s/^$1=//p" "$entry"; }
entry_says_what_the_program_says() {
  local comment
  comment=$(entry_value Comment)
  [ "$(entry_value Name)" = "Vantor MCP" ] && [ "$(entry_value Exec)" = /usr/bin/vantor-mcp ] &&
    [ "$(entry_value Icon)" = vantor-mcp ] && [ "$(entry_value Terminal)" = false ] &&
    [ -n "$(entry_value Categories)" ] &&
    # The comment is the program's own line about itself, the one its welcome window shows.
    grep -qF "QStringLiteral(\"$comment\")" "$root/app/ui/welcome_view.cpp"
}
check "the menu entry names the program, its icon and the welcome window's line" entry_says_what_the_program_says

icons_are_their_size() {
  for size in 16 22 24 32 48 64 128 256; do
    identify -format '%w %h\n' "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/vantor-mcp.png" |
      grep -qx "$size $size" || { echo "the ${size}x${size} icon isn't that size"; return 1; }
  done
}
check "each PNG icon is drawn at its size" icons_are_their_size

lintian_finds_no_error() {
  local status=0
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || status=$?
  cat "$work/lintian.log"
  return $status
}
check "lintian finds no error" lintian_finds_no_error
if [ -s "$work/lintian.log" ]; then
  echo "lintian says:"
  sed 's/^/    /' "$work/lintian.log"
fi

# ---- the unpacked program in an X session of its own ----
program=$work/root/usr/bin/vantor-mcp
home=$work/home
mkdir -p "$home/config/vantor-mcp" "$home/runtime"
chmod 700 "$home/runtime"
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    ss -ltnH "sport = :$port" | grep -q . || { echo "$port"; return 0; }
  done
  return 1
}
port=$(free_port)
token=00112233445566778899aabbccddeeff0011223344556677
printf 'port=%s\ntoken=%s\nhasSeenWelcome=true\n' "$port" "$token" >"$home/config/vantor-mcp/settings.ini"
chmod 600 "$home/config/vantor-mcp/settings.ini"
program_env=(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/config"
  XDG_RUNTIME_DIR="$home/runtime")

answers_tools_list() {
  "$session_script" start "$work/x"
  local display
  display=$(cat "$work/x/display")
  "${program_env[@]}" DISPLAY="$display" "$program" </dev/null >"$work/program.log" 2>&1 &
  program_pid=$!
  # Listening, or ended: up to 30 s.
  for _ in $(seq 300); do
    ss -ltnH "sport = :$port" | grep -q . && break
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  printf '%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"package check","version":"1"}}}' \
    '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
    '{"jsonrpc":"2.0","id":2,"method":"tools/list"}' >"$work/lines"
  "${program_env[@]}" DISPLAY="$display" timeout 60 "$program" --stdio <"$work/lines" >"$work/answers" \
    2>"$work/bridge.log" || true
  echo "program:"; cat "$work/program.log"
  echo "bridge:"; cat "$work/bridge.log"
  echo "answers:"; cat "$work/answers"
  grep '"id":2' "$work/answers" | grep -q '"name":"look"'
}
check "the unpacked program starts under Xvfb and answers tools/list" answers_tools_list

echo "check-package.sh: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
