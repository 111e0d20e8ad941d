#!/usr/bin/env bash
# The menu entry's Exec key, as the install writes it, for prefixes with characters the key
# reserves: desktop-file-validate takes the entry, and `gio launch` (GLib's reading of the key, as
# GNOME's and many other menus read it) runs the installed program by its whole path. A prefix
# with a space used to be cut at the space.
#
#   tests/app/desktop_entry_test.sh ROOT   ROOT: the source tree
set -euo pipefail

root=${1:?usage: desktop_entry_test.sh ROOT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The entry for the program installed at $1, written as the install writes it.
cat >"$work/entry.cmake" <<END
include([[$root/cmake/desktop_entry.cmake]])
set(PROJECT_DESCRIPTION "Lets an AI see and point at a window you share")
vantor_desktop_exec_argument("\${EXECUTABLE}" VANTOR_INSTALLED_EXECUTABLE)
configure_file([[$root/app/resources/desktop/vantor-mcp.desktop.in]] "\${OUTPUT}" @ONLY)
END

passed=0
failed=0
fail() {
  echo "FAILED: $1" >&2
  failed=$((failed + 1))
}

# prefix | the Exec line wanted | whether gio launches it (GLib's loader looks for the program
# before it reads a doubled %, so it can't find one whose path holds a %)
cases=(
  "/usr|Exec=/usr/bin/vantor-mcp|no"
  "$work/plain|Exec=$work/plain/bin/vantor-mcp|yes"
  "$work/my apps|Exec=\"$work/my apps/bin/vantor-mcp\"|yes"
  "$work/q\"uote \$dollar \\back \`tick|Exec=\"$work/q\\\\\"uote \\\\\$dollar \\\\\\\\back \\\\\`tick/bin/vantor-mcp\"|yes"
  "$work/50%|Exec=$work/50%%/bin/vantor-mcp|no"
)
for row in "${cases[@]}"; do
  IFS='|' read -r prefix wanted launches <<<"$row"
  entry=$work/vantor-mcp.desktop
  rm -f "$entry" "$work/ran"
  cmake "-DEXECUTABLE=$prefix/bin/vantor-mcp" "-DOUTPUT=$entry" -P "$work/entry.cmake"
  exec_line=$(grep '^Exec=' "$entry")
  if [ "$exec_line" != "$wanted" ]; then
    fail "$prefix: $exec_line, wanted $wanted"
    continue
  fi
  if ! desktop-file-validate "$entry"; then
    fail "$prefix: desktop-file-validate refuses the entry"
    continue
  fi
  if [ "$launches" = yes ]; then
    # A stand-in for the program that records the path it was started by.
    mkdir -p "$prefix/bin"
    printf '#!/bin/sh\nprintf "%%s\\n" "$0" >"%s/ran"\n' "$work" >"$prefix/bin/vantor-mcp"
    chmod +x "$prefix/bin/vantor-mcp"
    if ! gio launch "$entry"; then
      fail "$prefix: gio can't launch the entry"
      continue
    fi
    for _ in $(seq 200); do
      [ -s "$work/ran" ] && break
      sleep 0.05
    done
    if [ "$(cat "$work/ran" 2>/dev/null)" != "$prefix/bin/vantor-mcp" ]; then
      fail "$prefix: gio launch ran $(cat "$work/ran" 2>/dev/null || echo nothing)"
      continue
    fi
  fi
  passed=$((passed + 1))
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
