#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-translations-l10n libgl-dev
    libcli11-dev nlohmann-json3-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
    # The Python module (python/): built with pybind11 for the system's Python, its tables as
    # NumPy arrays, its tests run by pytest.
    pybind11-dev python3-dev python3-numpy python3-pytest
    # Compressed STEP files (.stp.gz, .stpZ) are read with zlib.
    zlib1g-dev
    xvfb xauth
    # Open CASCADE: its STEP reader, which kelvornis-bench-records compares kelvornis-cli check
    # with, and its transfer and meshing for the window's 3D view.
    libocct-data-exchange-dev libocct-foundation-dev libocct-modeling-data-dev
    libocct-modeling-algorithms-dev
    # The 3D view draws with Qt's OpenGL widget; its tests run under Xvfb with Mesa's software
    # OpenGL.
    libqt6opengl6-dev libgl1-mesa-dri
    # The window's icon at run time (Qt's SVG icon engine is in libqt6svg6 on Debian 12).
    libqt6svg6
    # The install test's validators and file typing (gio), and making the Debian package
    # (dpkg-shlibdeps needs file).
    desktop-file-utils appstream shared-mime-info libglib2.0-bin groff-base dpkg-dev file
)
# Extra groups: "fuzz" for the fuzzers and sanitizer build, "screenshot" for the README picture,
# "format" for scripts/format.sh.
for group in "$@"; do
    case "$group" in
        fuzz) packages+=(clang libclang-rt-14-dev llvm) ;;
        screenshot) packages+=(imagemagick) ;;
        format) packages+=(clang-format-14) ;;
        *) echo "install-deps.sh: unknown group '$group'" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
