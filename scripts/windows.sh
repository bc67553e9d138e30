#!/usr/bin/env bash
# The Windows build of kelvornis-cli, made and tested on Linux: installs Debian's mingw-w64 and
# Wine, cross-builds kelvornis-cli.exe and the test suites (preset "windows", in build-win/),
# runs the tests under Wine, compares kelvornis-cli.exe with the Linux build on every corpus file
# and command, and makes the ZIP (build-win/kelvornis-cli-<version>-windows-x86_64.zip), whose
# exe is compared once more.
#
# Wine runs with one persistent wineserver; its first start (which also creates the prefix) runs
# once with its output thrown away, since the services it starts hold on to standard output; the
# server is stopped at the end. KELVORNIS_CORPUS_DIR: the corpus (default ../shared/corpus).
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${KELVORNIS_CORPUS_DIR:-$(cd .. && pwd)/shared/corpus}

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
          wine wine64 libcli11-dev nlohmann-json3-dev googletest)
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

# The Linux kelvornis-cli to compare with: build/'s when it is configured, else a build of its own.
linuxBuild=build
if [ ! -f build/build.ninja ]; then
    linuxBuild=build-linux-cli
    cmake -S . -B "$linuxBuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORNIS_WERROR=ON \
          -DKELVORNIS_BUILD_UI=OFF -DKELVORNIS_BUILD_TESTS=OFF -DKELVORNIS_BUILD_BENCH=OFF \
          -DKELVORNIS_BUILD_PYTHON=OFF >/dev/null
fi
cmake --build "$linuxBuild" -j2 --target kelvornis-cli

export WINEDEBUG=${WINEDEBUG:--all}
wineserver -p
trap 'wineserver -k || true' EXIT
wine cmd /c exit >/dev/null 2>&1 || true

cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows -j2 --timeout 600

scripts/compare-windows.sh "$linuxBuild/cli/kelvornis-cli" build-win/cli/kelvornis-cli.exe "$corpus"

(cd build-win && cpack -G ZIP >/dev/null)
zip=$(ls build-win/kelvornis-cli-*-windows-x86_64.zip)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"; wineserver -k || true' EXIT
python3 -m zipfile -e "$zip" "$unpacked"
exe=$(find "$unpacked" -name kelvornis-cli.exe)
for f in README.md LICENSE; do
    [ -f "$(dirname "$exe")/$f" ] || { echo "windows.sh: $f missing in $zip" >&2; exit 1; }
done
scripts/compare-windows.sh "$linuxBuild/cli/kelvornis-cli" "$exe" "$corpus"
echo "windows.sh: $zip"
