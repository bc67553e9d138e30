#!/usr/bin/env bash
# Checks a kelvornis .deb without installing it: its name and control fields, that it holds the
# programs, desktop entry, icon, AppStream data, manual pages, file type and copyright file (in
# Debian's machine-readable format) and nothing generated,
# that its programs find their libraries and run, and (as root) that dpkg would install it here.
#
#   packaging/check-deb.sh DEB
set -uo pipefail
deb=${1:?usage: check-deb.sh DEB}
root=$(cd "$(dirname "$0")/.." && pwd)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

field() { dpkg-deb -f "$deb" "$1"; }
version=$(field Version)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "kelvornis_${version}_${arch}.deb" ] \
    || fail "named $(basename "$deb"), not kelvornis_${version}_${arch}.deb"
[ "$(field Package)" = kelvornis ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
# The package names in a relationship field, one a line, without versions.
names() { tr ',|' '\n\n' <<<"$1" | sed 's/^ *//; s/[ (].*//'; }
depends=$(field Depends)
for dep in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6 qt6-qpa-plugins; do
    names "$depends" | grep -qxF "$dep" || fail "Depends does not name $dep: $depends"
done
recommends=$(field Recommends)
for dep in libqt6svg6 qt6-translations-l10n; do
    names "$recommends" | grep -qxF "$dep" || fail "Recommends does not name $dep: $recommends"
done

contents=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c"
files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$contents")
desktop=$(grep -E '^\./usr/share/applications/[^/]+\.desktop$' <<<"$files")
[ "$(wc -l <<<"$desktop")" -eq 1 ] && [ -n "$desktop" ] || fail "not one desktop entry: $desktop"
id=$(basename "$desktop" .desktop)
for f in ./usr/bin/kelvornis ./usr/bin/kelvornis-cli \
    "./usr/share/metainfo/$id.metainfo.xml" \
    ./usr/share/icons/hicolor/scalable/apps/kelvornis.svg \
    ./usr/share/mime/packages/kelvornis-step.xml \
    ./usr/share/man/man1/kelvornis.1.gz ./usr/share/man/man1/kelvornis-cli.1.gz \
    ./usr/share/doc/kelvornis/copyright; do
    grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done
stray=$(grep -vE '^\./usr/(bin|share/(applications|metainfo|icons|man|mime/packages|doc|kelvornis)/|lib/python3/dist-packages/kelvornis(\.cpython-[^/]*\.so|\.pyi)$|lib/kelvornis/kelvornis-validation\.so$)' <<<"$files")
[ -z "$stray" ] || fail "unexpected files in the package (a generated cache?): $stray"
owners=$(awk '{ print $2 }' <<<"$contents" | sort -u)
[ "$owners" = root/root ] || fail "files not owned by root/root: $owners"

# The programs, unpacked: every library found, and the command-line tool works.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
out=$(bash "$root/packaging/check-copyright.sh" "$scratch/usr/share/doc/kelvornis/copyright") \
    || fail "the copyright file: $out"
mode=$(awk '$6 == "./usr/share/doc/kelvornis/copyright" { print $1 }' <<<"$contents")
[ "$mode" = "-rw-r--r--" ] || fail "the copyright file's mode is $mode, not -rw-r--r--"
for bin in kelvornis kelvornis-cli; do
    missing=$(ldd "$scratch/usr/bin/$bin" 2>&1 | grep 'not found')
    [ -z "$missing" ] || fail "$bin: $missing"
done
cli_version=$("$scratch/usr/bin/kelvornis-cli" --version 2>&1)
[ "$cli_version" = "kelvornis-cli $version" ] || fail "kelvornis-cli --version: $cli_version"
listed=$("$scratch/usr/bin/kelvornis-cli" list --matches CONICAL_SURFACE "$root/examples/block.stp" 2>&1)
grep -q '=CONICAL_SURFACE(' <<<"$listed" || fail "kelvornis-cli list on the example: $listed"

# The Python module, when the package holds one: for the system's python3, which imports it from
# the unpacked tree and reads the example with it.
module=$(grep -E '^\./usr/lib/python3/dist-packages/kelvornis\.cpython-[^/]*\.so$' <<<"$files")
if [ -n "$module" ]; then
    grep -qxF ./usr/lib/python3/dist-packages/kelvornis.pyi <<<"$files" \
        || fail "the package lacks the Python module's stubs"
    names "$depends" | grep -qxF python3 || fail "Depends does not name python3: $depends"
    missing=$(ldd "$scratch/${module#./}" 2>&1 | grep 'not found')
    [ -z "$missing" ] || fail "the Python module: $missing"
    out=$(PYTHONPATH=$scratch/usr/lib/python3/dist-packages /usr/bin/python3 -c \
        "import kelvornis; print(len(kelvornis.open('$root/examples/block.stp')))" 2>&1)
    [ "$out" = 234 ] || fail "python3 cannot import the module or read the example: $out"
fi

if [ "$(id -u)" -eq 0 ]; then
    out=$(dpkg --dry-run -i "$deb" 2>&1) || fail "dpkg --dry-run -i: $out"
fi

if [ "$failures" -gt 0 ]; then
    echo "$deb: $failures check(s) failed" >&2
    exit 1
fi
echo "$deb: $(wc -l <<<"$files") files, Depends: $depends"
