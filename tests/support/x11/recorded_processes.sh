# The processes a session script started, recorded so that ending them never ends another
# process that happens to reuse a pid. Sourced by x_session.sh and wayland_session.sh, which set
# $dir, the session's folder: each process is recorded in $dir/<name>.pid as "pid start-time".

start_time() { awk '{print $22}' "/proc/$1/stat" 2>/dev/null || true; }

record() {  # record NAME PID
  echo "$2 $(start_time "$2")" >"$dir/$1.pid"
}

alive() {  # alive NAME: the recorded process still runs (a zombie counts as ended)
  local file="$dir/$1.pid" pid started state
  [ -f "$file" ] || return 1
  read -r pid started <"$file"
  [ -n "$pid" ] && [ "$(start_time "$pid")" = "$started" ] || return 1
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || echo Z)
  [ "$state" != Z ]
}

end_process() {  # end_process NAME: TERM, then KILL after 5 s
  local file="$dir/$1.pid" pid
  if alive "$1"; then
    read -r pid _ <"$file"
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do alive "$1" || break; sleep 0.1; done
    if alive "$1"; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$file"
}
