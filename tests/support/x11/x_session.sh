#!/usr/bin/env bash
# The X session of the desktop tests: Xvfb on a free display with two screens, openbox and trayer.
#
#   x_session.sh start DIR            start it; DIR/display then holds ":N"
#   x_session.sh start-monitors DIR   instead one screen of 3200x1080 split into two monitors,
#                                     LEFT 1280x1024+0+0 and RIGHT 1920x1080+1280+0 (Xorg's
#                                     dummy driver: Xvfb takes no user-defined monitors), with
#                                     openbox and no tray
#   x_session.sh stop DIR             end exactly the processes that start started
#   x_session.sh run DIR -- CMD ...   run CMD on the session's display
#   x_session.sh tray-stop DIR        end the session's tray, until its window is gone
#   x_session.sh tray-start DIR       start the tray again (after tray-stop), until it is up
#
# DIR/artifacts names the folder for the tests' screenshots (VANTOR_ARTIFACTS_DIR, else DIR).
# A test that needs a desktop of another shape starts a session of its own with
# VANTOR_X_SCREENS (Xvfb's screen options), VANTOR_X_TRAY_EDGE and VANTOR_X_TRAY_HEIGHT (where
# the tray's panel stands, and how tall it is).
# Each started process is recorded in DIR/<name>.pid as "pid start-time", so that stop never
# ends another process that happens to reuse the pid.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage="usage: x_session.sh start|start-monitors|stop|run|tray-stop|tray-start DIR"
command=${1:?$usage}
dir=${2:?$usage}
order=(trayer openbox xvfb xorg)  # the order in which stop ends them
read -r -a screens <<<"${VANTOR_X_SCREENS:--screen 0 1600x1000x24 -screen 1 1280x1024x24}"
tray_edge=${VANTOR_X_TRAY_EDGE:-bottom}
tray_height=${VANTOR_X_TRAY_HEIGHT:-24}

# shellcheck source=recorded_processes.sh
source "$here/recorded_processes.sh"

stop() {
  rm -f "$dir/display"
  for name in "${order[@]}"; do end_process "$name"; done
}

wait_for() {  # wait_for WHAT COMMAND...: up to 10 s; else ends the session
  waited_for "$@" && return 0
  stop
  exit 1
}

waited_for() {  # waited_for WHAT COMMAND...: up to 10 s; fails, saying so, when it doesn't come
  local what=$1; shift
  for _ in $(seq 100); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "x_session.sh: $what didn't come; logs in $dir" >&2
  return 1
}

tray_shown() { xwininfo -root -children | grep -q '"Trayer")'; }

start_tray() {
  trayer --edge "$tray_edge" --align right --widthtype pixel --width 120 --height "$tray_height" \
    --SetDockType true --SetPartialStrut true --expand false --transparent false \
    </dev/null >>"$dir/trayer.log" 2>&1 &
  record trayer $!
}

tray_stop() {
  export DISPLAY=$(cat "$dir/display")
  end_process trayer
  waited_for "the tray's end" sh -c '! xwininfo -root -children | grep -q "\"Trayer\")"'
}

tray_start() {
  export DISPLAY=$(cat "$dir/display")
  alive trayer && return 0
  start_tray
  waited_for "trayer" tray_shown
}

start() {
  mkdir -p "$dir"
  stop  # a session left over from an interrupted run
  echo "${VANTOR_ARTIFACTS_DIR:-$dir}" >"$dir/artifacts"
  mkdir -p "$(cat "$dir/artifacts")"

  # -displayfd: the server takes the first free display number and writes it to fd 3.
  : >"$dir/displayfd"
  Xvfb -displayfd 3 "${screens[@]}" -nolisten tcp -noreset \
    3>"$dir/displayfd" </dev/null >"$dir/xvfb.log" 2>&1 &
  record xvfb $!
  wait_for "Xvfb" grep -q '[0-9]' "$dir/displayfd"
  local display=":$(tr -d '[:space:]' <"$dir/displayfd")"
  export DISPLAY=$display
  wait_for "the display $display" xdpyinfo

  openbox --sm-disable --config-file "$here/openbox-rc.xml" </dev/null >"$dir/openbox.log" 2>&1 &
  record openbox $!
  wait_for "openbox" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

  : >"$dir/trayer.log"
  start_tray
  wait_for "trayer" tray_shown

  xdotool mousemove --screen 0 1599 0
  echo "$display" >"$dir/display.new"
  mv "$dir/display.new" "$dir/display"
  echo "X session on $display"
}

start_monitors() {
  mkdir -p "$dir"
  stop
  echo "${VANTOR_ARTIFACTS_DIR:-$dir}" >"$dir/artifacts"
  mkdir -p "$(cat "$dir/artifacts")"
  cat >"$dir/xorg.conf" <<'CONF'
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "3200x1080" 100.0 3200 3208 3216 3224 1080 1081 1082 1083
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3200 1080
    Modes "3200x1080"
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
CONF
  : >"$dir/displayfd"
  Xorg -displayfd 3 -config "$dir/xorg.conf" -logfile "$dir/xorg.log" -nolisten tcp -noreset \
    -novtswitch -sharevts vt1 3>"$dir/displayfd" </dev/null >"$dir/xorg.out" 2>&1 &
  record xorg $!
  wait_for "Xorg" grep -q '[0-9]' "$dir/displayfd"
  local display=":$(tr -d '[:space:]' <"$dir/displayfd")"
  export DISPLAY=$display
  wait_for "the display $display" xdpyinfo

  # The sizes in millimetres make 96 dots per inch: Qt scales each monitor only as it is told.
  local output
  output=$(xrandr --listmonitors | awk 'NR == 2 {print $NF}')
  xrandr --setmonitor LEFT 1280/339x1024/271+0+0 "$output"
  xrandr --setmonitor RIGHT 1920/508x1080/286+1280+0 none
  wait_for "the monitors" sh -c 'xrandr --listmonitors | grep -q " RIGHT "'

  openbox --sm-disable --config-file "$here/openbox-rc.xml" </dev/null >"$dir/openbox.log" 2>&1 &
  record openbox $!
  wait_for "openbox" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

  xdotool mousemove 1599 0
  echo "$display" >"$dir/display.new"
  mv "$dir/display.new" "$dir/display"
  echo "X session with two monitors on $display"
}

run() {
  shift 2
  [ "${1:-}" = "--" ] && shift
  DISPLAY=$(cat "$dir/display") exec "$@"
}

case $command in
  start) start ;;
  start-monitors) start_monitors ;;
  stop) stop ;;
  run) run "$@" ;;
  tray-stop) tray_stop ;;
  tray-start) tray_start ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
