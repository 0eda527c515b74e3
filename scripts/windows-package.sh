#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows package from the Windows build: a zip and an NSIS installer (made here with Debian's
# makensis) of vt36 and vt36ctl with the Qt and MinGW DLLs they load, Qt's plugins (platforms,
# styles, image formats) and translations, and the licence:
#   scripts/windows-package.sh [windows build dir]      (also: cmake --build build/windows --target windows-package)
# Prints the two files' paths.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$top/build/windows}" && pwd)"
qt="$(sed -n 's/^VT36_WINQT:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
[ -f "$qt/.complete" ] || { echo "windows-package.sh: $build is no Windows build (scripts/windows-build.sh)" >&2; exit 1; }
command -v makensis >/dev/null || { echo "windows-package.sh: no makensis (Debian's nsis)" >&2; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "windows-package.sh: no version in $build/CMakeCache.txt" >&2; exit 1; }
objdump=x86_64-w64-mingw32-objdump
gcc_dlls="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
name="vt36-$version-windows-x64"
out="$build/package"
stage="$out/$name"
rm -rf "$out"
mkdir -p "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null
bin="$stage/bin"
rm -f "$bin/vt36-sim.exe" # serves on a pseudo-terminal: Linux only
# Qt finds its plugins beside the program and its translations under the prefix named here.
printf '[Paths]\nPrefix = .\n' >"$bin/qt.conf"
for dir in platforms styles imageformats; do mkdir -p "$bin/$dir"; done
cp "$qt/plugins/platforms/qwindows.dll" "$bin/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$bin/styles/"
# The splash picture is a JPEG; icons may come as ICO or GIF.
cp "$qt/plugins/imageformats/"{qjpeg,qico,qgif}.dll "$bin/imageformats/"
mkdir -p "$bin/translations"
find "$qt/translations" \( -name 'qt_*.qm' -o -name 'qtbase_*.qm' \) ! -name 'qt_help_*' -exec cp {} "$bin/translations/" \;
cp "$top/LICENSE" "$stage/LICENSE.txt"

# Every DLL the programs, the module and the plugins import, found in Qt's or MinGW's folders (the
# system's own are on every Windows and not shipped), until nothing new is needed.
find_dll() {
  local d
  for d in "$qt/bin" "$gcc_dlls" /usr/x86_64-w64-mingw32/lib; do
    [ -f "$d/$1" ] && { echo "$d/$1"; return 0; }
  done
  return 0
}
queue=()
while IFS= read -r -d '' f; do queue+=("$f"); done < <(find "$bin" \( -name '*.exe' -o -name '*.dll' \) -print0)
while [ ${#queue[@]} -gt 0 ]; do
  f="${queue[0]}"
  queue=("${queue[@]:1}")
  while read -r dll; do
    [ -e "$bin/$dll" ] && continue
    src="$(find_dll "$dll")"
    [ -n "$src" ] || continue # a system DLL
    cp "$src" "$bin/$dll"
    queue+=("$bin/$dll")
  done < <("$objdump" -p "$f" | sed -n 's/^\s*DLL Name: //p')
done
find "$bin" -name '*.dll' -o -name '*.exe' | xargs x86_64-w64-mingw32-strip --strip-unneeded

# The installer's file lists: the uninstaller removes these files and then the folders if empty.
lists="$out/lists"
mkdir -p "$lists"
(cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | sort) >"$lists/dirs"
(cd "$stage" && find . -type f | sed 's|^\./||' | sort) >"$lists/files"
{
  while read -r d; do printf 'CreateDirectory "$INSTDIR\\%s"\n' "${d//\//\\}"; done <"$lists/dirs"
  while read -r f; do
    dir="$(dirname "$f")"
    [ "$dir" = . ] && dir="" || dir="\\${dir//\//\\}"
    printf 'SetOutPath "$INSTDIR%s"\nFile "%s"\n' "$dir" "$stage/$f"
  done <"$lists/files"
  printf 'SetOutPath "$INSTDIR"\n'
} >"$lists/install.nsh"
{
  while read -r f; do printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"; done <"$lists/files"
  sort -r "$lists/dirs" | while read -r d; do printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"; done
} >"$lists/uninstall.nsh"

zip="$out/$name.zip"
(cd "$out" && cmake -E tar cf "$zip" --format=zip "$name")
setup="$out/vt36-$version-setup-x64.exe"
makensis -V2 -NOCD -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" \
  -DINSTALL_LIST="$lists/install.nsh" -DUNINSTALL_LIST="$lists/uninstall.nsh" \
  "$top/packaging/windows/vt36.nsi" >"$out/makensis.log" 2>&1 ||
  { cat "$out/makensis.log" >&2; echo "windows-package.sh: makensis failed" >&2; exit 1; }
echo "$zip"
echo "$setup"
