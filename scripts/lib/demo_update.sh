#!/usr/bin/env bash
# scripts/demo update: an installed player meets a newer version on the comment
# service's update tree. The player hands over to Updater.exe, which shows the
# release notes, replaces the changed files (the player itself, a library, a
# file in a new sub-folder), deletes the files listed for deletion, and offers
# to start the player again. Sourced by scripts/demo with ROOT, DEMO_UPDATE,
# the environment, the demo's config.ini (DEMO) and a running service set up.
set -euo pipefail
PLAYER="Sunvale播放器Tarvo版.exe"
TREE="$ROOT/build/services/root/sunvale/reelmax/update"
rm -rf "$DEMO_UPDATE" "$TREE"
mkdir -p "$DEMO_UPDATE/config" "$TREE/1.1/插件"

# The installation as version 1.0 left it.
cp -f "$ROOT/build/dist/$PLAYER" "$ROOT/build/dist/Updater.exe" "$DEMO_UPDATE/"
cp -f "$ROOT/build/dist/config/background.png" "$DEMO_UPDATE/config/"
printf 'library of version 1.0\r\n' > "$DEMO_UPDATE/sunvale.dat"
printf 'not needed any more\r\n' > "$DEMO_UPDATE/obsolete.dat"
cp -f "$DEMO/config/config.ini" "$DEMO_UPDATE/config/config.ini"

# Version 1.1 on the server: a new player (the same program with a tag after
# its image), a changed library, a plug-in in a new folder, one deletion.
cp -f "$ROOT/build/dist/$PLAYER" "$TREE/1.1/$PLAYER"
printf '\0version 1.1' >> "$TREE/1.1/$PLAYER"
printf 'library of version 1.1\r\n' > "$TREE/1.1/sunvale.dat"
printf 'a plug-in new in 1.1\r\n' > "$TREE/1.1/插件/新插件.dat"
gbk() { iconv -f UTF-8 -t GBK; }
md5() { md5sum "$1" | cut -d' ' -f1; }
{
  printf '%s|%s\r\n' "$PLAYER" "$(md5 "$TREE/1.1/$PLAYER")"
  printf 'sunvale.dat|%s\r\n' "$(md5 "$TREE/1.1/sunvale.dat")"
  printf '插件\\新插件.dat|%s\r\n' "$(md5 "$TREE/1.1/插件/新插件.dat")"
} | gbk > "$TREE/1.1/updatelist.txt"
printf 'obsolete.dat\r\n' > "$TREE/1.1/dellist.txt"
printf 'Sunvale播放器Tarvo版 1.1\r\n\r\n- 新的解说插件\r\n- 修正若干问题\r\n' | gbk > "$TREE/updatelog.txt"
printf '1.1' > "$TREE/version.txt"
NEW_PLAYER_MD5="$(md5 "$TREE/1.1/$PLAYER")"

echo "demo update: display $DISPLAY; the player starts, hands over to the updater, and the"
echo "      updater replaces the files of $DEMO_UPDATE. Press 立即启动 to start the player"
echo "      again, then close it to end."
# The new player would carry version 1.1 itself: once it is in place, the
# server's version is no longer newer than the installed one.
(
  for _ in $(seq 1 1200); do
    if [ "$(md5 "$DEMO_UPDATE/$PLAYER" 2>/dev/null)" = "$NEW_PLAYER_MD5" ]; then
      printf '1.0' > "$TREE/version.txt"
      break
    fi
    sleep 0.5
  done
) &
# Whether a program of this name runs in the demo's Wine prefix (the updater
# and the player it restarts are not children of this script).
running_here() {
  local pid
  for pid in $(pgrep -f "$1" || true); do
    { tr '\0' '\n' < "/proc/$pid/environ" | grep -qx "WINEPREFIX=$WINEPREFIX"; } 2>/dev/null && return 0
  done
  return 1
}
wine64 "$DEMO_UPDATE/$PLAYER"
sleep 2
while running_here Updater.exe || running_here "$PLAYER"; do sleep 1; done
echo "demo update: the program folder now holds:"
(cd "$DEMO_UPDATE" && find . -type f ! -path './config/*' | sort | sed 's/^/  /')
