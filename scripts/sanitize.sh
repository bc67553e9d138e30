#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer in build-asan (the "asan"
# preset) and runs the whole test suite there. Any report of either fails the run.
#
#   scripts/sanitize.sh [ctest arguments...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake --preset asan
cmake --build --preset asan

# Leaks that belong to system libraries below Qt (fontconfig's caches, D-Bus), not to us. Nothing
# of Qt itself is suppressed: a suppression matches any frame of a leak's stack, and every leak
# made in one of our handlers has Qt's event loop on its stack. Open CASCADE's toolkits (libTK*)
# keep what their STEP reader's static tables and memory manager allocate for the process (the
# XCAF presentation's driver table, libTKVCAF, too).
cat >build-asan/lsan.supp <<'SUPP'
leak:libfontconfig
leak:libdbus
leak:libTKernel
leak:libTKXSBase
leak:libTKSTEP
leak:libTKVCAF
SUPP

# The 3D view's tests draw on an X server through xcb and Mesa; libxkbcommon-x11 reads past a
# string's end there (strndup under strict_string_checks), so they run in the other builds only.
# The meshing behind the view (Tessellation.*) runs here.

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/build-asan/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir build-asan --output-on-failure -j2 -E '^View3DTest\.' "$@"
