#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Qt for Windows (MinGW-w64), built from Debian's own source of the Qt this machine has:
#   scripts/windows-qt.sh            builds it unless cached, then prints its prefix (last line)
# qtbase, qtserialport and qtcharts at the source versions of the installed Linux Qt packages (the
# host tools must be the same version), kept in $VT36_WINQT_CACHE (/var/cache/vt36-winqt) under a
# key made of those versions, the compiler's and the options', so a later run skips the build.
# VT36_JOBS sets the build's parallelism (default: every processor).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${VT36_WINQT_CACHE:-/var/cache/vt36-winqt}"
jobs="${VT36_JOBS:-$(nproc)}"
say() { echo "windows-qt.sh: $*" >&2; }
die() { say "$*"; exit 1; }

cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || die "no $cxx (scripts/install-deps.sh build test)"
srcver() {
  local v
  v="$(dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null)" || die "$1 is not installed"
  [ -n "$v" ] || die "$1 has no source version"
  echo "$v"
}
base_v="$(srcver qt6-base-dev-tools)"
serial_v="$(srcver qt6-serialport-dev)"
charts_v="$(srcver qt6-charts-dev)"
gcc_v="$("$cxx" -dumpfullversion)"

# Debian's source drops wintab.h (no tablet events); Direct2D stays on, or the Windows platform
# plugin fails to link. Bundled third-party copies: there are no MinGW builds of them here.
base_opts=(-DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DFEATURE_pkg_config=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF
  -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DINPUT_openssl=no -DFEATURE_openssl=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF
  -DFEATURE_glib=OFF -DFEATURE_vulkan=OFF -DFEATURE_androiddeployqt=OFF -DFEATURE_testlib=ON
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_tabletevent=OFF)
module_opts=(-DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF)
recipe="$(printf '%s\n' "${base_opts[@]}" "${module_opts[@]}" | cat - "$top/cmake/mingw-w64.cmake" |
  sha256sum | cut -c1-10)"
key="qt${base_v}_serialport${serial_v}_charts${charts_v}_gcc${gcc_v}_${recipe}"
key="${key//[^A-Za-z0-9._+-]/_}"
prefix="$cache/$key"

mkdir -p "$cache"
# One build at a time per cache; a second caller waits for the first and then finds it done.
exec 9>"$cache/.lock"
flock -w 3600 9 || die "another build has held $cache/.lock for an hour"
# Qt's own texts (standard buttons, menus) in every language: the same files as the Linux Qt's
# (qt6-translations-l10n, of the same Qt version), where Windows Qt looks for them. Renewed on every
# run, so that the cache's key need not name that package.
add_translations() {
  local from=/usr/share/qt6/translations
  [ -d "$from" ] || die "no $from (qt6-translations-l10n)"
  mkdir -p "$prefix/translations"
  cp -u "$from"/qt_*.qm "$from"/qtbase_*.qm "$from"/qtserialport_*.qm "$prefix/translations/"
}
# Other entries of this cache (by their names' shape only) go when a build was interrupted there or
# no run has used them for 30 days; the lock keeps every builder out meanwhile.
prune() {
  local d
  for d in "$cache"/qt*_serialport*_charts*_gcc*; do
    [ -d "$d" ] && [ "$d" != "$prefix" ] || continue
    if [ ! -f "$d/.complete" ] || [ -n "$(find "$d/.complete" -mtime +30)" ]; then
      say "removing the old entry $d"
      rm -rf -- "$d"
    fi
  done
}
if [ -f "$prefix/.complete" ]; then
  touch "$prefix/.complete"
  prune
  add_translations
  say "cached: $prefix"
  echo "$prefix"
  exit 0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/vt36-winqt.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# Built where it stays (Qt's CMake files name some paths whole); marked complete only at the end, so
# an interrupted build is started again from nothing.
stage="$prefix"
rm -rf "$stage"
mkdir -p "$stage"
cp "$top/cmake/mingw-w64.cmake" "$stage/mingw-w64.cmake"
say "building $key with $jobs jobs (log: $work/*.log)"

# The source, through apt state of its own: a deb-src copy of this machine's own entries, in a
# folder that goes away with $work, so the system's apt configuration is never changed.
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$work/apt/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -nE 's/^deb[[:space:]]+/deb-src /p' "$f" >"$work/apt/sources.list.d/$(basename "$f").list"
done
shopt -u nullglob
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
  -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
  -o APT::Sandbox::User=root -o Debug::NoLocking=true)
timeout 600 apt-get "${apt_opts[@]}" update -qq >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; die "apt-get update of the deb-src entries failed"; }
mkdir -p "$work/src"
(cd "$work/src" && timeout 1200 apt-get "${apt_opts[@]}" source -qq \
  "qt6-base=$base_v" "qt6-serialport=$serial_v" "qt6-charts=$charts_v") >>"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log" >&2; die "apt-get source failed"; }
srcdir() { find "$work/src" -maxdepth 1 -type d -name "$1-*" | head -1; }

build() { # name source-dir cmake-options...
  local name="$1" src="$2"
  shift 2
  [ -d "$src" ] || die "no source for $name"
  local t0=$SECONDS
  cmake -S "$src" -B "$work/build-$name" -G Ninja -DCMAKE_INSTALL_PREFIX="$stage" "$@" \
    >"$work/$name.log" 2>&1 || { tail -40 "$work/$name.log" >&2; die "$name: configure failed"; }
  cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log" 2>&1 ||
    { grep -B2 -A20 -m3 'FAILED:' "$work/$name.log" >&2 || tail -40 "$work/$name.log" >&2; die "$name: build failed"; }
  cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 || die "$name: install failed"
  say "$name: $((SECONDS - t0)) s"
}
build qtbase "$(srcdir qt6-base)" -DCMAKE_TOOLCHAIN_FILE="$stage/mingw-w64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "${base_opts[@]}"
for m in serialport charts; do
  build "qt$m" "$(srcdir "qt6-$m")" -DCMAKE_TOOLCHAIN_FILE="$stage/lib/cmake/Qt6/qt.toolchain.cmake" \
    "${module_opts[@]}"
done

# No debug symbols are carried: they would double the size and nothing here reads them.
find "$stage" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
add_translations
touch "$prefix/.complete"
prune
say "done: $prefix ($(du -sh "$prefix" | cut -f1))"
echo "$prefix"
