#!/usr/bin/env bash
# Builds libzip, jsoncpp and libmpg123 as static MinGW-w64 libraries into
# build/deps from Debian's source packages. The source list is derived from the
# machine's own apt sources and kept under build/apt: the system's apt
# configuration is never changed. Rebuilt only when the versions change.
set -euo pipefail
# The tools here need no locale of ours, which may not exist yet: without this
# every shell they start warns that it cannot set it.
export LC_ALL=C LANG=C
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
DEPS="$ROOT/build/deps"
APT="$ROOT/build/apt"
SRC="$ROOT/build/deps-src"
PACKAGES="libzip libjsoncpp mpg123"
TOOLCHAIN="$ROOT/cmake/mingw-toolchain.cmake"

mkdir -p "$APT/lists/partial" "$APT/cache" "$SRC"
python3 "$ROOT/scripts/lib/deb_src_list.py" > "$APT/deb-src.list"
APTOPT=(-o Dir::Etc::SourceList="$APT/deb-src.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$APT/lists" -o Dir::Cache="$APT/cache"
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)

versions() {
  for p in $PACKAGES; do
    apt-cache "${APTOPT[@]}" showsrc "$p" 2>/dev/null | awk -v p="$p" '$1=="Package:"{ok=($2==p)} ok&&$1=="Version:"{print p"="$2; exit}'
  done
}

want="$(versions || true)"
if [ "$(echo "$want" | grep -c =)" != 3 ]; then
  apt-get "${APTOPT[@]}" -qq update >/dev/null 2>&1 || true
  want="$(versions)"
fi
if [ "$(echo "$want" | grep -c =)" != 3 ]; then
  echo "deps: no source packages found for $PACKAGES" >&2
  exit 1
fi
if [ -f "$DEPS/.stamp" ] && [ "$(cat "$DEPS/.stamp")" = "$want" ]; then exit 0; fi

echo "deps: building $(echo $want) for MinGW-w64"
rm -rf "$DEPS" "$SRC"
mkdir -p "$DEPS" "$SRC"
LOG="$ROOT/build/deps-build.log"
: > "$LOG"
trap 'echo "deps: build failed, see $LOG" >&2' ERR
cd "$SRC"
for p in $PACKAGES; do
  # mpg123's upstream signature file is missing on the mirror: apt reports an
  # error after the tarball and Debian files have arrived, so judge by the files.
  apt-get "${APTOPT[@]}" -qq source --download-only "$p" >/dev/null 2>&1 || true
done
unpack() {
  local tarball
  tarball="$(ls "$SRC"/"$1"_*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1)"
  [ -n "$tarball" ] || { echo "deps: source of $1 not downloaded" >&2; exit 1; }
  mkdir -p "$SRC/$1"
  tar -xf "$tarball" -C "$SRC/$1" --strip-components=1
}
unpack libzip
unpack libjsoncpp
unpack mpg123

JOBS="$(nproc)"
cmake -S "$SRC/libzip" -B "$SRC/libzip/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$DEPS" -DSUNVALE_DEPS="$DEPS" \
  -DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
  -DENABLE_WINDOWS_CRYPTO=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_DOC=OFF -Wno-dev >>"$LOG" 2>&1
cmake --build "$SRC/libzip/build" --target install >>"$LOG" 2>&1

cmake -S "$SRC/libjsoncpp" -B "$SRC/libjsoncpp/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$DEPS" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
  -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
  -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF -Wno-dev >>"$LOG" 2>&1
cmake --build "$SRC/libjsoncpp/build" --target install >>"$LOG" 2>&1

(cd "$SRC/mpg123" && ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix \
  --prefix="$DEPS" --enable-static --disable-shared --with-cpu=x86-64 >>"$LOG" 2>&1 &&
  make -j"$JOBS" >>"$LOG" 2>&1 && make install >>"$LOG" 2>&1)

rm -rf "$SRC"
echo "$want" > "$DEPS/.stamp"
