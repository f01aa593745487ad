#!/usr/bin/env bash
# Runs the Windows programs of a cross build under Wine, in a prefix of the
# build folder's own, never in the developer's ~/.wine.
#
#   wine-prefix.sh start PREFIX               create or update the prefix, start its wineserver
#   wine-prefix.sh run PREFIX PROGRAM [ARG..] run a program there (CTest's emulator)
#   wine-prefix.sh stop PREFIX                stop the wineserver and the prefix's programs
#
# The wineserver is started detached from every stream. One that a test
# program starts by itself inherits CTest's output pipe, and CTest then waits
# for that pipe to close for as long as the server lives.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 start|run|stop PREFIX [PROGRAM ARG...]" >&2
  exit 2
fi
action=$1
export WINEPREFIX=$2
shift 2

export WINEDEBUG=-all
# No Mono or Gecko installer dialogs, and no menu entries or file
# associations written to the desktop's folders in $HOME.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# A Russian Windows, as the program's users run: ANSI code page 1251. Wine
# takes this from the name alone; the Unix locale need not be installed. Set
# for Wine only, so that no shell complains about a locale it lacks.
wine_locale=ru_RU.UTF-8
wine=${VENDRILL_WINE:-wine}
wineserver=${VENDRILL_WINESERVER:-wineserver}

case $action in
start)
  mkdir -p "$WINEPREFIX"
  # A server left over from an earlier run may hold anyone's streams.
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w </dev/null >/dev/null 2>&1 || true
  # Returns once the server is listening; it then lives until "stop".
  "$wineserver" -p </dev/null >/dev/null 2>&1
  # The programs that wineboot leaves running inherit its log file, not the
  # caller's streams.
  env LC_ALL=$wine_locale "$wine" wineboot --init </dev/null >"$WINEPREFIX/wineboot.log" 2>&1
  # The windows of the Qt tests go to the X server of the test run
  # (xvfb-run); without one, Windows has no display: the null driver.
  graphics=null
  [[ -n ${DISPLAY:-} ]] && graphics=x11
  env LC_ALL=$wine_locale "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d $graphics /f \
    </dev/null >>"$WINEPREFIX/wineboot.log" 2>&1
  # No window manager runs there: Wine places and frames the windows itself,
  # rather than wait for one (two seconds) at every window it hides.
  env LC_ALL=$wine_locale "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    </dev/null >>"$WINEPREFIX/wineboot.log" 2>&1
  ;;
run)
  # Programs that Wine starts on demand (the desktop, the RPC service) outlive
  # the one that needed them and inherit its streams, which CTest would wait
  # on until they end. The output goes through a file instead and is copied
  # out when the program ends.
  output=$(mktemp "${TMPDIR:-/tmp}/vendrill-wine.XXXXXX")
  # Qt Test on Windows writes its log to the debugger, not to a redirected
  # standard output; the Qt tests write it to this file, copied out here.
  log=${VENDRILL_WINE_TEST_LOG:-}
  [[ -n $log ]] && rm -f "$log"
  trap 'cat "$output"; rm -f "$output"; [[ -n $log && -f $log ]] && cat "$log"' EXIT
  env LC_ALL=$wine_locale "$wine" "$@" </dev/null >"$output" 2>&1 &
  program=$!
  trap 'kill "$program" 2>/dev/null; exit 143' TERM INT
  status=0
  wait "$program" || status=$?
  exit "$status"
  ;;
stop)
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w </dev/null >/dev/null 2>&1 || true
  ;;
*)
  echo "$0: unknown action $action" >&2
  exit 2
  ;;
esac
