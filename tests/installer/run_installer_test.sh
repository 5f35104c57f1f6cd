#!/usr/bin/env bash
# Runs the installer test program in a fresh Wine prefix, a copy of the
# project's prepared one: installing, associating and uninstalling there leave
# the prefix every other test runs in untouched. Removes the copy afterwards.
#   run_installer_test.sh <installer_tests.exe> [gtest options]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
. "$ROOT/scripts/env.sh"
[ -f "$WINEPREFIX/.sunvale-ready" ] || "$ROOT/scripts/setup" >&2
WORK="$(mktemp -d)"
cp -a "$WINEPREFIX" "$WORK/prefix"
export WINEPREFIX="$WORK/prefix"
# Wine's menu builder would write the shortcut and the association into the
# Unix desktop of whoever runs the test.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
cleanup() {
  # Only this prefix's wineserver and programs: the copy is the test's own.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT
sunvale_ensure_display
sunvale_ensure_wineserver
wine64 "$@"
