#!/usr/bin/env bash
# Qt 6 for 64-bit Windows, cross-built on Debian 12 from Debian's own qt6-base (and qt6-svg)
# source with the mingw-w64 toolchain the rest of the Windows build uses (cmake/mingw-w64-x86_64.cmake).
# Debian ships no Qt for mingw-w64; the window for Windows is built against this one.
#
#   scripts/qt-mingw.sh          prints the Qt's folder (the last line of its output), building
#                                it first when the cache has none for these inputs
#   scripts/qt-mingw.sh --path   only prints where it is or would be; exits 1 when not built
#
# The Qt lives outside the clone, in KELVORNIS_QT_CACHE (default /var/cache/kelvornis), in a
# folder named by a key of everything it is made from: this script, the toolchain file and the
# versions of the Qt source, mingw-w64 and Debian's host Qt tools (moc, rcc, uic run on the host:
# QT_HOST_PATH=/usr). So a hit takes seconds, and a change of any input builds anew.
# A build goes into a folder of its own and is moved into place only when complete, so an
# interrupted build leaves no half Qt behind.
#
# What is built: qtbase with Core, Gui, Widgets, OpenGL, Test and the Windows platform, style and
# image-format plugins; Qt's own zlib, pcre2, harfbuzz, freetype, libpng, libjpeg and
# double-conversion; and qtsvg (the icon). Left out: examples, tests, tools, D-Bus, SQL (Debian
# removed the bundled SQLite), network, XML, print support, Vulkan; tablet events (Debian removed
# the bundled Wintab headers). Direct2D 1.1 is off; Direct2D itself must stay (the platform
# plugin does not link without it).
#   KELVORNIS_QT_JOBS   parallel compile jobs (default: the cores, at most 6)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cache=${KELVORNIS_QT_CACHE:-/var/cache/kelvornis}
cores=$(nproc)
jobs=${KELVORNIS_QT_JOBS:-$((cores < 6 ? cores : 6))}
export DEBIAN_FRONTEND=noninteractive

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# version PACKAGE: the installed version of a Debian package, empty when not installed.
version() {
    dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null | sed -n 's/^install ok installed //p'
}

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-tools dpkg-dev qt6-base-dev-tools
          qt6-base-dev xz-utils)
missing=()
for p in "${packages[@]}"; do
    [ -n "$(version "$p")" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] && [ "${1:-}" != --path ]; then
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The source's version: what apt would fetch, else (no deb-src entry yet) the host Qt's, which
# Debian builds from that same source.
sourceVersion() {
    { apt-cache showsrc "$1" 2>/dev/null || true; } | sed -n 's/^Version: //p' | sort -V | tail -1
}
baseVersion=$(sourceVersion qt6-base)
[ -n "$baseVersion" ] || baseVersion=$(version qt6-base-dev)
svgVersion=$(sourceVersion qt6-svg)
[ -n "$svgVersion" ] || svgVersion=$({ apt-cache policy libqt6svg6 2>/dev/null || true; } | sed -n 's/^ *Candidate: //p')
mingwVersion=$(version g++-mingw-w64-x86-64-posix)
hostVersion=$(version qt6-base-dev-tools)
qtVersion=${baseVersion%%+*}
qtVersion=${qtVersion#*:}
key=$( { sha256sum "$0" "$toolchain" | cut -d' ' -f1
         echo "$baseVersion $svgVersion $mingwVersion $hostVersion"; } | sha256sum | cut -c1-12)
prefix=$cache/qt6-mingw-$qtVersion-$key

if [ "${1:-}" = --path ]; then
    echo "$prefix"
    [ -f "$prefix/.complete" ]
    exit
fi
if [ -f "$prefix/.complete" ]; then
    echo "qt-mingw.sh: cached"
    echo "$prefix"
    exit 0
fi

started=$SECONDS
echo "qt-mingw.sh: building Qt $baseVersion for mingw-w64 $mingwVersion into $prefix"
$sudo mkdir -p "$cache"
work=$(mktemp -d "$cache/build-$key.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Debian's sources: a deb-src entry beside the archive's deb entry, when there is none.
if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base'; then
    list=/etc/apt/sources.list.d/kelvornis-deb-src.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$list" >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee "${list%.sources}.list" >/dev/null
    fi
    $sudo apt-get update -qq
fi
# As root, apt fetches into a folder its own user cannot write: it says so, and fetches anyway.
fetch=(apt-get source -qq -o APT::Sandbox::User=root)
[ "$(id -u)" -ne 0 ] && fetch=(apt-get source -qq)
(cd "$work" && "${fetch[@]}" qt6-base="$baseVersion" >/dev/null)
svgSource=""
if [ -n "$svgVersion" ] && (cd "$work" && "${fetch[@]}" qt6-svg >"$work/svg-source.log" 2>&1); then
    svgSource=$(find "$work" -maxdepth 1 -type d -name 'qt6-svg-*' | head -1)
else
    echo "qt-mingw.sh: no qt6-svg source to be had ($(grep -m1 '^E:' "$work/svg-source.log" || true));" \
         "the window's icon is then a PNG" >&2
fi
baseSource=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
[ -n "$baseSource" ] || { echo "qt-mingw.sh: apt-get source qt6-base gave no source" >&2; exit 1; }

install=$work/install
off=(dbus sql network xml printsupport vulkan tabletevent direct2d1_1 sql_sqlite)
bundled=(zlib pcre2 harfbuzz freetype png jpeg doubleconversion)
args=()
for f in "${off[@]}"; do args+=("-DFEATURE_$f=OFF"); done
for f in "${bundled[@]}"; do args+=("-DFEATURE_system_$f=OFF"); done
cmake -S "$baseSource" -B "$work/base" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$install" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
    -DBUILD_SHARED_LIBS=ON -DFEATURE_opengl=ON -DINPUT_opengl=desktop \
    -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON -DFEATURE_concurrent=ON \
    -DFEATURE_png=ON -DFEATURE_jpeg=ON -DFEATURE_ico=ON -DFEATURE_gif=ON \
    "${args[@]}" >"$work/configure.log" 2>&1 \
    || { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/base" -j"$jobs" >"$work/build.log" 2>&1 \
    || { tail -40 "$work/build.log" >&2; exit 1; }
cmake --install "$work/base" >/dev/null
echo "qt-mingw.sh: qtbase took $((SECONDS - started)) s"

# qtsvg, for the window's icon. When it does not build, the window's icon is a PNG of its own.
if [ -n "$svgSource" ]; then
    if cmake -S "$svgSource" -B "$work/svg" -G Ninja -Wno-dev \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_PREFIX_PATH="$install" -DCMAKE_FIND_ROOT_PATH="$install;/usr/x86_64-w64-mingw32" \
            -DCMAKE_INSTALL_PREFIX="$install" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >"$work/svg.log" 2>&1 \
        && cmake --build "$work/svg" -j"$jobs" >>"$work/svg.log" 2>&1 \
        && cmake --install "$work/svg" >/dev/null; then
        echo "qt-mingw.sh: qtsvg built"
    else
        echo "qt-mingw.sh: qtsvg did not build (last lines below); the window's icon is then a PNG" >&2
        tail -15 "$work/svg.log" >&2
    fi
fi

echo "$baseVersion $svgVersion $mingwVersion $hostVersion" >"$install/.complete"
rm -rf "$prefix"
mv "$install" "$prefix"
echo "qt-mingw.sh: Qt built in $((SECONDS - started)) s"
echo "$prefix"
