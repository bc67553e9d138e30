#!/usr/bin/env bash
# The Windows build of kelvornis-cli, made and tested on Linux: installs Debian's mingw-w64 and
# Wine, cross-builds kelvornis-cli.exe and the test suites (preset "windows", in build-win/),
# runs the tests under Wine, makes the ZIP (build-win/kelvornis-cli-<version>-windows-x86_64.zip)
# and compares kelvornis-cli.exe, of the build and unpacked from the ZIP, with the Linux build on
# every corpus file and command. Prints how long each step took.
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
          wine wine64 libcli11-dev nlohmann-json3-dev googletest unzip)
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

cmake --preset windows >/dev/null
cmake --build --preset windows
timed "the Windows build"
# Under Wine a test waits mostly on starting processes, not on the cores: four at a time.
ctest --preset windows -j4 --timeout 600
timed "the tests under Wine"

rm -f build-win/kelvornis-cli-*-windows-x86_64.zip
(cd build-win && cpack -G ZIP >/dev/null)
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
timed "the ZIP"

echo "== kelvornis-cli.exe of the build against $linuxCli"
scripts/compare-windows.sh "$linuxCli" build-win/cli/kelvornis-cli.exe "$corpus"
echo "== kelvornis-cli.exe from the ZIP against $linuxCli"
scripts/compare-windows.sh "$linuxCli" "$top/kelvornis-cli.exe" "$corpus"
timed "the comparisons"
echo "windows.sh: $zip"
