# Sourced by every script: the project's Wine environment (prefix, code page 936
# locale, display, no proxy). Safe to source more than once.
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
ENVDIR="$ROOT/build/env"
export PATH="/usr/lib/wine:$PATH"
# SUNVALE_WINEPREFIX and SUNVALE_DISPLAY_NUM give a second environment of its own:
# named objects (the instance semaphore) are per prefix, so parallel runs must not share one.
export WINEPREFIX="${SUNVALE_WINEPREFIX:-$ENVDIR/prefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export LOCPATH="$ENVDIR/locale"
{ export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8; } 2>/dev/null
export PULSE_SERVER="unix:$ENVDIR/pulse.sock"
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
export SUNVALE_DISPLAY_NUM="${SUNVALE_DISPLAY_NUM:-77}"

# A display is needed for top-level windows; start our own Xvfb when none is
# given. A stale lock of a killed server makes Xvfb refuse a number: try the next.
sunvale_ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local n
  for n in $(seq "$SUNVALE_DISPLAY_NUM" $((SUNVALE_DISPLAY_NUM + 20))); do
    export DISPLAY=":$n"
    xdpyinfo >/dev/null 2>&1 && return 0
    (Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &)
    for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  done
  echo "env: no X display could be started" >&2
  return 1
}

# A persistent wineserver with its pipes detached keeps ctest from hanging on them.
sunvale_ensure_wineserver() {
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# A PulseAudio null sink gives DirectSound a device with real-time timing.
sunvale_ensure_sound() {
  if [ ! -S "$ENVDIR/pulse.sock" ] || ! pactl info >/dev/null 2>&1; then
    rm -f "$ENVDIR/pulse.sock"
    mkdir -p "$ENVDIR/pulse-runtime" "$ENVDIR/pulse-state"
    # A runtime folder of its own: a PulseAudio of another checkout or user
    # session would otherwise make this one refuse to start ("already running").
    (PULSE_RUNTIME_PATH="$ENVDIR/pulse-runtime" PULSE_STATE_PATH="$ENVDIR/pulse-state" pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false \
      -L "module-null-sink sink_name=nul rate=44100" \
      -L "module-native-protocol-unix auth-anonymous=1 socket=$ENVDIR/pulse.sock" \
      </dev/null >"$ENVDIR/pulse.log" 2>&1 &)
    for _ in $(seq 1 50); do [ -S "$ENVDIR/pulse.sock" ] && break; sleep 0.1; done
  fi
}
