#!/usr/bin/env bash
# The Windows build, made and tested on Linux: installs Debian's mingw-w64 and Wine, builds Qt for
# mingw-w64 (scripts/qt-mingw.sh; once, then from its cache), cross-builds kelvornis-cli.exe,
# kelvornis.exe and the test suites (preset "windows", in build-win/), runs the tests under Wine
# (the window's on Qt's offscreen platform), makes and checks both ZIPs
# (build-win/kelvornis-cli-<version>-windows-x86_64.zip, build-win/kelvornis-<version>-...zip),
# starts the window's exe from its unpacked ZIP, and compares kelvornis-cli.exe, of the build and
# unpacked from the ZIP, with the Linux build on every corpus file and command. Prints how long
# each step took.
#
#   scripts/windows.sh           everything
#   scripts/windows.sh install   only the packages (CI runs this beside a build)
#
# Wine runs in a prefix of this run's own (in a temporary folder, unless WINEPREFIX names one),
# with one persistent wineserver: so no other run, of this clone or another, nor the user's own
# Wine can stop the server under a starting program (which then exits 1 having never run), and
# stopping it at the end stops nobody else's. Its first start (which creates the prefix, some
# seconds) runs once with its output thrown away, since the services it starts hold on to
# standard output.
#   KELVORNIS_CORPUS_DIR  the corpus (default ../shared/corpus)
#   KELVORNIS_LINUX_CLI   the Linux kelvornis-cli to compare with (default: build/'s when build/
#                         is configured, else one built in build-linux-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${KELVORNIS_CORPUS_DIR:-$(cd .. && pwd)/shared/corpus}
export WINEDEBUG=${WINEDEBUG:--all}

step=$SECONDS
# timed NAME: prints how long the step since the last one took.
timed() {
    echo "windows.sh: $1 took $((SECONDS - step)) s"
    step=$SECONDS
}

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
          wine wine64 libcli11-dev nlohmann-json3-dev googletest unzip
          qt6-base-dev qt6-base-dev-tools qt6-translations-l10n dpkg-dev xz-utils fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
timed "installing"
[ "${1:-}" = install ] && exit 0

# One wineserver for every run, in a prefix of our own; Wine's first start (the prefix and the
# services) takes long and leaves services holding the output.
scratch=$(mktemp -d)
if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX=$scratch/wine
    trap 'wineserver -k || true; rm -rf "$scratch"' EXIT
else
    trap 'rm -rf "$scratch"' EXIT
fi
mkdir -p "$WINEPREFIX" # wineserver needs the prefix's folder, which wine fills
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true
timed "Wine's start"

# The Linux kelvornis-cli to compare with.
linuxCli=${KELVORNIS_LINUX_CLI:-}
if [ -z "$linuxCli" ]; then
    linuxBuild=build
    if [ ! -f build/build.ninja ]; then
        linuxBuild=build-linux-cli
        cmake -S . -B "$linuxBuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
              -DKELVORNIS_WERROR=ON -DKELVORNIS_BUILD_UI=OFF -DKELVORNIS_BUILD_TESTS=OFF \
              -DKELVORNIS_BUILD_BENCH=OFF -DKELVORNIS_BUILD_PYTHON=OFF >/dev/null
    fi
    cmake --build "$linuxBuild" -j2 --target kelvornis-cli
    linuxCli=$linuxBuild/cli/kelvornis-cli
    timed "the Linux kelvornis-cli"
fi
[ -x "$linuxCli" ] || { echo "windows.sh: no Linux kelvornis-cli at $linuxCli" >&2; exit 1; }

unpacked=$scratch/unpacked

# Qt for mingw-w64: about 1,300 s of processor time when not in its cache.
KELVORNIS_QT_MINGW=$(scripts/qt-mingw.sh | tee /dev/stderr | tail -1)
export KELVORNIS_QT_MINGW
timed "Qt for mingw-w64"

cmake --preset windows >/dev/null
cmake --build --preset windows
timed "the Windows build"
# Under Wine a test waits mostly on starting processes, not on the cores: four at a time.
ctest --preset windows -j4 --timeout 600
timed "the tests under Wine"

rm -f build-win/kelvornis-*-windows-x86_64.zip
(cd build-win && cpack >/dev/null && cpack --config CPackWindowConfig.cmake >/dev/null)
zip=$(ls build-win/kelvornis-cli-*-windows-x86_64.zip)
unzip -q "$zip" -d "$unpacked"
top=$unpacked/$(basename "$zip" .zip)
for f in kelvornis-cli.exe README.md LICENSE; do
    [ -f "$top/$f" ] || { echo "windows.sh: $f missing in $zip" >&2; exit 1; }
done
extra=$(cd "$top" && find . -type f ! -name kelvornis-cli.exe ! -name README.md ! -name LICENSE)
[ -z "$extra" ] || { echo "windows.sh: unexpected files in $zip: $extra" >&2; exit 1; }
cmp -s README.md "$top/README.md" && cmp -s LICENSE "$top/LICENSE" \
    || { echo "windows.sh: README.md or LICENSE in $zip differs from the repository's" >&2; exit 1; }

# The window's ZIP: exactly these files, every DLL that one of them needs (but Windows' own) in
# it, and the window starting from it: its DLLs and platform plugin load, then it answers a usage
# error (exit 2) as it does on Linux.
windowZip=$(ls build-win/kelvornis-[0-9]*-windows-x86_64.zip)
unzip -q "$windowZip" -d "$unpacked"
windowTop=$unpacked/$(basename "$windowZip" .zip)
expected="LICENSE README.md Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll kelvornis-cli.exe kelvornis.exe
libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll plugins/imageformats/qgif.dll
plugins/imageformats/qico.dll plugins/imageformats/qjpeg.dll plugins/platforms/qwindows.dll
plugins/styles/qwindowsvistastyle.dll qt.conf translations/qtbase_de.qm"
listed=$(cd "$windowTop" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$listed" = "$(echo $expected | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ')" ] \
    || { echo "windows.sh: $windowZip holds $listed, not $expected" >&2; exit 1; }
for f in $(cd "$windowTop" && find . -name '*.exe' -o -name '*.dll'); do
    for dll in $(x86_64-w64-mingw32-objdump -p "$windowTop/$f" | sed -n 's/^\s*DLL Name: //p'); do
        case $dll in
            Qt6* | lib*) [ -f "$windowTop/$dll" ] \
                || { echo "windows.sh: $f needs $dll, which $windowZip lacks" >&2; exit 1; } ;;
        esac
    done
done
moved=$scratch/elsewhere/Kelvornis
mkdir -p "$(dirname "$moved")"
mv "$windowTop" "$moved"
said=$(cd "$scratch" && DISPLAY= wine "$moved/kelvornis.exe" --goto 2>&1 </dev/null) && code=0 || code=$?
if [ "$code" != 2 ] || ! grep -q -- '--goto needs a record number' <<<"$said"; then
    echo "windows.sh: kelvornis.exe from $windowZip did not start (exit $code): $said" >&2
    exit 1
fi
timed "the ZIPs"

echo "== kelvornis-cli.exe of the build against $linuxCli"
scripts/compare-windows.sh "$linuxCli" build-win/cli/kelvornis-cli.exe "$corpus"
echo "== kelvornis-cli.exe from the ZIP against $linuxCli"
scripts/compare-windows.sh "$linuxCli" "$top/kelvornis-cli.exe" "$corpus"
timed "the comparisons"
echo "windows.sh: $zip $windowZip"
