#!/usr/bin/env bash
# A display of the tests' own with a real window manager on it: Xvfb on a free
# display number and openbox, so that window frames and placement behave as
# on a user's desktop.
#   window_manager.sh start DIR [WxH]   starts both, the screen 1280x1024 unless
#                                       given; DIR/display.env holds DISPLAY=:N
#   window_manager.sh stop DIR          stops both (whatever state they are in)
set -euo pipefail
command=${1:?start or stop}
dir=${2:?folder}
size=${3:-1280x1024}
mkdir -p "$dir"

# How long a start or a stop waits before it takes a program for hung:
# minutes, which only a hang reaches, even on two busy cores.
hang_limit=300

# Runs the command until it succeeds, every tenth of a second; fails once
# hang_limit seconds have passed.
wait_until() {
  local until=$((SECONDS + hang_limit))
  until "$@"; do
    ((SECONDS < until)) || return 1
    sleep 0.1
  done
}

gone() { ! kill -0 "$1" 2>/dev/null; }

stop() {
  for name in openbox xvfb; do
    if [[ -s $dir/$name.pid ]]; then
      pid=$(<"$dir/$name.pid")
      kill "$pid" 2>/dev/null || true
      hang_limit=30 wait_until gone "$pid" || kill -9 "$pid" 2>/dev/null || true
      rm -f "$dir/$name.pid"
    fi
  done
  rm -f "$dir/display.env"
}

case $command in
  start)
    stop
    for tool in Xvfb openbox xdotool wmctrl xwininfo xprop; do
      command -v "$tool" >/dev/null || { echo "window_manager: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
    done
    rm -f "$dir/display"
    # Xvfb picks a free display and writes its number once it is ready.
    exec 3>"$dir/display"
    setsid Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    exec 3>&-
    xvfb_ready() { [[ -s $dir/display ]] || gone "$(<"$dir/xvfb.pid")"; }
    wait_until xvfb_ready || true
    [[ -s $dir/display ]] || { echo "window_manager: Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; stop; exit 1; }
    display=:$(tr -d '\n' <"$dir/display")
    DISPLAY=$display setsid openbox --sm-disable >"$dir/openbox.log" 2>&1 &
    echo $! >"$dir/openbox.pid"
    openbox_ready() { DISPLAY=$display wmctrl -m 2>/dev/null | grep -q '^Name: Openbox'; }
    openbox_ready_or_gone() { openbox_ready || gone "$(<"$dir/openbox.pid")"; }
    wait_until openbox_ready_or_gone || true
    DISPLAY=$display wmctrl -m 2>/dev/null | grep -q '^Name: Openbox' ||
      { echo "window_manager: openbox did not start" >&2; cat "$dir/openbox.log" >&2; stop; exit 1; }
    echo "DISPLAY=$display" >"$dir/display.env"
    echo "window manager on $display"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
