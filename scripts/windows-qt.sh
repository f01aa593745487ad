#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (MinGW-w64 -posix) from Debian's own qt6-base
# source, once per machine, and prints the install prefix on stdout.
#
# The result lives in a cache outside the clone, named by the Qt version and a
# hash of the options below, so a changed option builds anew:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/vendrill/qt-6.4.2-mingw64-<hash>/
# A prefix counts only when its stamp file (written last) is there; a missing
# or half-built one is built again from scratch.
#
# Qt is built shared: the package ships Qt's DLLs beside vendrill.exe, the
# plain way to meet the LGPL (a user can swap them), and the many test
# programs link fast against import libraries.
#
# Only what the program uses is built: Core, Gui, Widgets, Test, the Windows
# platform plugin, the Vista style and the GIF image plugin (PNG is built in).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

qt_version=6.4.2
host_prefix=/usr
host_cmake_dir=/usr/lib/x86_64-linux-gnu/cmake
triple=x86_64-w64-mingw32

options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
  -DFEATURE_optimize_size=ON
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_testlib=ON -DFEATURE_widgets=ON
  # Debian's source lacks the tablet header the Windows plugin includes.
  -DFEATURE_tabletevent=OFF
  # The Windows plugin of 6.4.2 does not compile without OpenGL; keep the
  # desktop one, drop the rest.
  -DFEATURE_opengl=ON -DFEATURE_opengl_desktop=ON -DFEATURE_opengles2=OFF
  -DFEATURE_opengl_dynamic=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_ico=OFF -DFEATURE_gif=ON -DFEATURE_png=ON
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF
  # The DirectWrite font database of the Windows plugin is built only with
  # Direct2D; the plugin's default GDI one serves.
  -DFEATURE_directwrite3=OFF
  # (XPM stays: drag and drop depends on it, and 6.4.2 does not compile without.)
  -DFEATURE_sessionmanager=OFF
  -DFEATURE_style_fusion=ON -DFEATURE_style_windows=ON -DFEATURE_style_windowsvista=ON
)

hash=$(printf '%s\n' "$qt_version" "${options[@]}" | sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vendrill
prefix=$cache/qt-$qt_version-mingw64-$hash
stamp=$prefix/.vendrill-built
# The copyright lines and licences of the third-party code inside Qt's DLLs
# (zlib, PCRE2, HarfBuzz, libpng and others), which the package ships.
notices=$prefix/licenses/THIRD-PARTY-NOTICES.txt

built() { [[ -f $stamp && -x $prefix/bin/qt-cmake && -f $prefix/bin/Qt6Widgets.dll ]]; }
if built && [[ -f $notices ]]; then
  echo "$prefix"
  exit 0
fi

log() { echo "windows-qt: $*" >&2; }
# One build at a time: the test command may start this script early in the
# background, and the cross build then waits here for it.
mkdir -p "$cache"
exec 9>"$cache/qt-$qt_version-$hash.lock"
flock 9
if built && [[ -f $notices ]]; then
  echo "$prefix"
  exit 0
fi
work=$cache/qt-$qt_version-work-$hash
rm -rf "$work"
built || rm -rf "$prefix"
mkdir -p "$work"

# apt's own sources list only binary packages: a private deb-src list made
# from the machine's Debian entries, with lists of its own, leaves the
# system's apt state as it is.
system_sources=$(grep -l 'debian' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1 || true)
[[ -n $system_sources ]] || { log "no deb822 Debian sources file in /etc/apt/sources.list.d"; exit 1; }
sed 's/^Types:.*/Types: deb-src/' "$system_sources" >"$work/deb-src.sources"
mkdir -p "$work/lists/partial" "$work/archives/partial"
apt_private=(
  -o Dir::Etc::sourcelist="$work/deb-src.sources" -o Dir::Etc::sourceparts=-
  -o Dir::State::Lists="$work/lists" -o Dir::Cache::Archives="$work/archives"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  -o APT::Sandbox::User=root
)
log "fetching qt6-base $qt_version source"
apt-get "${apt_private[@]}" -qq update
(cd "$work" && apt-get "${apt_private[@]}" -qq source qt6-base >&2)
src=$(find "$work" -maxdepth 1 -type d -name "qt6-base-$qt_version*" | head -n 1)
[[ -n $src && -f $src/CMakeLists.txt ]] || { log "no unpacked qt6-base source in $work"; exit 1; }

write_notices() {
  cmake -DQT_SOURCE="$src" -DOUTPUT="$notices" -P "$here/../cmake/qt_third_party_notices.cmake"
}
# A Qt built before the notices were kept gets them from its source.
if built; then
  write_notices
  rm -rf "$work"
  echo "$prefix"
  exit 0
fi

toolchain=$work/toolchain.cmake
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

log "configuring Qt for Windows into $prefix"
cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH="$host_prefix" -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
  "${options[@]}" >"$work/configure.log" 2>&1 || { tail -n 60 "$work/configure.log" >&2; exit 1; }
log "building Qt for Windows (long the first time; cached afterwards)"
cmake --build "$work/build" --parallel >"$work/build.log" 2>&1 || { tail -n 80 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -n 40 "$work/install.log" >&2; exit 1; }
mkdir -p "$prefix/licenses"
cp "$src"/LICENSES/* "$prefix/licenses/"
write_notices
# Qt's DLLs need the compiler's runtime DLLs; they go beside them, so that
# one folder on Wine's DLL path serves every program of the cross build.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  found=$($triple-g++-posix -print-file-name="$dll")
  [[ -f $found ]] || found=/usr/$triple/lib/$dll
  cp "$found" "$prefix/bin/"
done
rm -rf "$work"
date -u +%FT%TZ >"$stamp"
echo "$prefix"
