#!/usr/bin/env bash
# The Wayland session of the desktop tests that need one: a headless mutter with XWayland, in a
# D-Bus session of its own, as a user's Wayland desktop runs X programs.
#
#   wayland_session.sh start DIR     start it; DIR/display then holds XWayland's ":N",
#                                    DIR/wayland the compositor's socket (a full path) and
#                                    DIR/xauthority XWayland's cookie
#   wayland_session.sh stop DIR      end exactly the compositor that start started (XWayland is
#                                    its child and ends with it; the D-Bus session with both)
#
# DIR/display and DIR/artifacts are laid out as x_session.sh lays them, so that a test reads
# this session as it reads that one (VANTOR_X_SESSION=DIR; XAUTHORITY=DIR/xauthority). The
# compositor's runtime folder is DIR/runtime, its log DIR/mutter.log.
#
# Mutter, not Weston's headless backend: Weston's X window manager keeps no list of its windows
# (_NET_CLIENT_LIST_STACKING) and leaves every X window's frame at 0,0 wherever the compositor
# shows it, so no X program there can tell where a window is on screen.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage="usage: wayland_session.sh start|stop DIR"
command=${1:?$usage}
dir=${2:?$usage}

# shellcheck source=recorded_processes.sh
source "$here/recorded_processes.sh"

stop() {
  rm -f "$dir/display" "$dir/wayland"
  # The D-Bus session ends when the compositor, its one program, does.
  end_process mutter
  end_process dbus-session
}

waited_for() {  # waited_for WHAT COMMAND...: up to 30 s; else ends the session and fails
  local what=$1; shift
  for _ in $(seq 300); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "wayland_session.sh: $what didn't come; log in $dir/mutter.log" >&2
  stop
  exit 1
}

compositor_started() {
  local pid
  read -r pid _ <"$dir/dbus-session.pid"
  pid=$(pgrep -P "$pid" -x mutter) || return 1
  record mutter "$pid"
}

start() {
  mkdir -p "$dir"
  stop  # a session left over from an interrupted run
  echo "${VANTOR_ARTIFACTS_DIR:-$dir}" >"$dir/artifacts"
  mkdir -p "$(cat "$dir/artifacts")" "$dir/runtime"
  chmod 700 "$dir/runtime"
  rm -f "$dir/runtime"/.mutter-Xwaylandauth.* "$dir/xauthority"

  : >"$dir/mutter.log"
  XDG_RUNTIME_DIR=$dir/runtime dbus-run-session -- \
    mutter --headless --wayland --virtual-monitor 1600x1000 --wayland-display=wayland-vantor \
    </dev/null >"$dir/mutter.log" 2>&1 &
  record dbus-session $!
  waited_for "mutter" compositor_started
  # Mutter takes the first free X display number and logs it; XWayland wants its cookie.
  waited_for "mutter's XWayland" grep -q 'Using public X11 display' "$dir/mutter.log"
  local display
  display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$dir/mutter.log" | head -1)
  waited_for "XWayland's cookie" sh -c "ls '$dir/runtime'/.mutter-Xwaylandauth.*"
  ln -s "$(ls "$dir/runtime"/.mutter-Xwaylandauth.* | head -1)" "$dir/xauthority"
  export XAUTHORITY=$dir/xauthority
  waited_for "XWayland on $display" env DISPLAY="$display" xdpyinfo
  waited_for "mutter's X window manager" sh -c \
    "DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
  echo "$dir/runtime/wayland-vantor" >"$dir/wayland"
  echo "$display" >"$dir/display.new"
  mv "$dir/display.new" "$dir/display"
  echo "Wayland session with XWayland on $display"
}

case $command in
  start) start ;;
  stop) stop ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
