# Sourced by every script: the project's Wine environment (prefix, code page 936
# locale, display, no proxy). Safe to source more than once.
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
ENVDIR="$ROOT/build/env"
export PATH="/usr/lib/wine:$PATH"
# Wine takes the ANSI code page from the Unix locale: 936 is the lab's (and the
# users'), the others are those of Windows set to another language. Each has a
# private locale made by scripts/setup.
sunvale_code_page_locale() {
  case "$1" in
    936) echo zh_CN.UTF-8 ;;
    1252) echo en_US.UTF-8 ;;
    65001) echo hi_IN.UTF-8 ;;  # Windows' "UTF-8 for worldwide language support"
    *) return 1 ;;
  esac
}
export SUNVALE_CODE_PAGE="${SUNVALE_CODE_PAGE:-936}"
if ! SUNVALE_LOCALE="$(sunvale_code_page_locale "$SUNVALE_CODE_PAGE")"; then
  echo "env: no locale for code page $SUNVALE_CODE_PAGE (936, 1252 or 65001)" >&2
  return 1
fi
# SUNVALE_WINEPREFIX and SUNVALE_DISPLAY_NUM give a second environment of its own:
# named objects (the instance semaphore) are per prefix, so parallel runs must not share one.
# Another code page runs in a copy of that prefix (its window list and named
# objects are its own too) and on a display of its own, so a run of each can
# follow another without meeting its leftovers.
SUNVALE_BASE_PREFIX="${SUNVALE_WINEPREFIX:-$ENVDIR/prefix}"
if [ "$SUNVALE_CODE_PAGE" = 936 ]; then
  export WINEPREFIX="$SUNVALE_BASE_PREFIX"
else
  export WINEPREFIX="$SUNVALE_BASE_PREFIX-$SUNVALE_CODE_PAGE"
fi
# SUNVALE_DPI=144 runs in a copy of that prefix set to 150 % display scaling
# (scripts/setup), on a display of its own as well.
export SUNVALE_DPI="${SUNVALE_DPI:-96}"
case "$SUNVALE_DPI" in
  96) ;;
  144) WINEPREFIX="$WINEPREFIX-dpi$SUNVALE_DPI" ;;
  *) echo "env: no prefix for $SUNVALE_DPI DPI (96 or 144)" >&2; return 1 ;;
esac
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export LOCPATH="$ENVDIR/locale"
{ export LANG="$SUNVALE_LOCALE" LC_ALL="$SUNVALE_LOCALE"; } 2>/dev/null
export PULSE_SERVER="unix:$ENVDIR/pulse.sock"
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
export SUNVALE_DISPLAY_NUM="${SUNVALE_DISPLAY_NUM:-77}"
case "$SUNVALE_CODE_PAGE" in
  936) SUNVALE_OWN_DISPLAY_NUM="$SUNVALE_DISPLAY_NUM" ;;
  1252) SUNVALE_OWN_DISPLAY_NUM=$((SUNVALE_DISPLAY_NUM + 100)) ;;
  *) SUNVALE_OWN_DISPLAY_NUM=$((SUNVALE_DISPLAY_NUM + 200)) ;;
esac
[ "$SUNVALE_DPI" = 96 ] || SUNVALE_OWN_DISPLAY_NUM=$((SUNVALE_OWN_DISPLAY_NUM + 300))

# A display is needed for top-level windows; start our own Xvfb when none is
# given. A display found running is somebody else's (another checkout, another
# job on a shared machine): sharing it would mix their windows and focus with
# ours, so only the Xvfb recorded here as started by this environment is
# reused. A stale lock of a killed server makes Xvfb refuse a number: try the next.
sunvale_ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local record="$ENVDIR/xvfb-$SUNVALE_OWN_DISPLAY_NUM" n pid
  if [ -f "$record" ] && read -r n pid <"$record" && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ] &&
     DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
    export DISPLAY=":$n"
    return 0
  fi
  for n in $(seq "$SUNVALE_OWN_DISPLAY_NUM" $((SUNVALE_OWN_DISPLAY_NUM + 40))); do
    DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && continue
    pid="$(Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 & echo $!)"
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        mkdir -p "$ENVDIR"
        echo "$n $pid" >"$record"
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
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
