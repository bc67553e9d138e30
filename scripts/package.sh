#!/usr/bin/env bash
# Makes the Debian package: installs what is needed, builds a Release build with prefix /usr in
# BUILD_DIR (default build-pkg), runs cpack there and checks the package. Prints the package's
# path; install it with `apt install ./build-pkg/kelvornis_*.deb`.
#
#   scripts/package.sh [BUILD_DIR [CMAKE_ARGS...]]
#
# Tests and benchmark are left out unless CMAKE_ARGS turn them on (CI does, to reuse the build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-pkg}
[ $# -gt 0 ] && shift

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DKELVORNIS_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j2
rm -f "$build"/kelvornis_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/kelvornis_*.deb)
packaging/check-deb.sh "$deb" >&2
echo "$deb"
