#!/usr/bin/env bash
# Runs one command inside a private Wine session: a virtual X display, a persistent Wine server and
# a prefix of our own (made once). Stops exactly what it started when the command ends, fails or is
# interrupted. Usage: scripts/with-wine.sh <command> [args...]
#   WINEPREFIX  the prefix to use (default: build/wineprefix)
#   VQ_KEEPALIVE  the keep-alive program (default: <test dir>/bin/wine_keepalive.exe when the command
#                 names a --test-dir, else build/windows/bin/wine_keepalive.exe, else any build's copy)
#   VQ_WINE_DISPLAY=current  use the display in DISPLAY instead of a virtual one
set -uo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$top/build/wineprefix}
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=${WINEDEBUG:--all}

session=$(mktemp -d "${TMPDIR:-/tmp}/vq-wine.XXXXXX")
xvfb_pid=""
server_started=0

stop_session() {
  if [ $server_started -eq 1 ]; then
    wineserver -k </dev/null >/dev/null 2>&1
    wineserver -w </dev/null >/dev/null 2>&1
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$session"
}
child=""
on_signal() {
  [ -n "$child" ] && kill -TERM "$child" 2>/dev/null
  exit "$1"
}
trap stop_session EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM

start_virtual_display() {
  # Xvfb picks a free display and writes its number to fd 3.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$session/display" </dev/null >"$session/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$session/display" ] && break
    sleep 0.05
  done
  if [ ! -s "$session/display" ]; then
    echo "with-wine: Xvfb did not start" >&2
    cat "$session/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$session/display")"
}

if [ "${VQ_WINE_DISPLAY:-}" != current ] || [ -z "${DISPLAY:-}" ]; then
  start_virtual_display
fi

# The server must start after DISPLAY is set, or no window can be created. Every wait and wake of
# every Wine thread passes through it, as through a kernel: where the system allows, it runs at a fixed
# priority above the simulated bus's threads (which take fixed priorities of their own), so that
# neither a busy machine nor those threads hold up a wake-up; else above ordinary work.
mkdir -p "$WINEPREFIX"
server_priority=()
if chrt -f 30 true 2>/dev/null; then
  server_priority=(chrt -f 30)
elif nice -n -10 true 2>/dev/null; then
  server_priority=(nice -n -10)
fi
"${server_priority[@]}" wineserver -p </dev/null >"$session/wineserver.log" 2>&1
server_started=1

if [ ! -f "$WINEPREFIX/.vq-ready" ]; then
  wine wineboot </dev/null >"$session/wineboot.log" 2>&1
  # A crash must end the process with a failure, not open a dialog that hangs a headless run;
  # unmanaged windows close at once instead of waiting for a window manager.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f \
    </dev/null >>"$session/wineboot.log" 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >>"$session/wineboot.log" 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    </dev/null >>"$session/wineboot.log" 2>&1
  touch "$WINEPREFIX/.vq-ready"
fi

keepalive=${VQ_KEEPALIVE:-}
if [ -z "$keepalive" ]; then
  test_dir=$top/build/windows
  prev=""
  for a in "$@"; do
    [ "$prev" = "--test-dir" ] && test_dir=$a
    prev=$a
  done
  keepalive=$test_dir/bin/wine_keepalive.exe
  # Any build's copy serves: without one, the first GUI test's desktop holds ctest's output open.
  [ -f "$keepalive" ] || keepalive=$(ls -t "$top"/build/*/bin/wine_keepalive.exe 2>/dev/null | head -n1)
fi
if [ -f "$keepalive" ]; then
  # The session's first Wine process starts Wine's own processes (services, the desktop); they inherit
  # its output and outlive it. Were that the command, whoever reads the command's output to its end
  # (ctest) would wait for them until its timeout. So the command starts once the keep-alive has them.
  ready="$session/keepalive-ready"
  wine "$keepalive" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 &
  keepalive_pid=$!
  # A keep-alive built before it learnt to say so never creates the file: wait 30 s at most.
  for _ in $(seq 600); do
    { [ -e "$ready" ] || ! kill -0 "$keepalive_pid" 2>/dev/null; } && break
    sleep 0.05
  done
  [ -e "$ready" ] || echo "with-wine: $keepalive did not report the desktop up; rebuild wine_keepalive" >&2
else
  echo "with-wine: no wine_keepalive.exe is built; a GUI program may hold this command's output open" >&2
fi

# In the background, so that a signal reaches the traps at once rather than after the command.
"$@" &
child=$!
wait "$child"
status=$?
child=""
exit $status
