#!/usr/bin/env bash
# Installs BUILD_DIR into a scratch DESTDIR with prefix /usr, as a package does, and checks what is
# installed: the desktop entry and the AppStream data pass their validators and agree with each
# other, with the icon, the binaries and the file type; the file type claims STEP files by name
# and by content, but no building model (.ifc), which begins alike; the manual pages are there and
# render without warnings and mention every command and option of kelvornis-cli; the copyright
# file is in Debian's machine-readable format; and no generated MIME cache is written into the
# prefix.
#
#   check_install.sh BUILD_DIR APP_ID VERSION
# Needs desktop-file-utils, appstream, shared-mime-info, libglib2.0-bin (gio) and groff-base
# (scripts/install-deps.sh).
set -uo pipefail

build=${1:?usage: check_install.sh BUILD_DIR APP_ID VERSION}
id=${2:?}
version=${3:?}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in desktop-file-validate appstreamcli update-mime-database gio groff gzip; do
    command -v "$tool" >/dev/null || { echo "check_install.sh: $tool is missing (run scripts/install-deps.sh)" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

dest=$scratch/dest
if ! DESTDIR=$dest cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi
usr=$dest/usr
share=$usr/share

desktop=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml
icon=$share/icons/hicolor/scalable/apps/kelvornis.svg
copyright=$share/doc/kelvornis/copyright
mimexml=$share/mime/packages/kelvornis-step.xml
for f in "$usr/bin/kelvornis" "$usr/bin/kelvornis-cli" "$desktop" "$metainfo" "$icon" "$mimexml" \
    "$share/man/man1/kelvornis.1.gz" "$share/man/man1/kelvornis-cli.1.gz" "$copyright"; do
    [ -f "$f" ] || fail "not installed: ${f#"$dest"}"
done
for f in "$usr/bin/kelvornis" "$usr/bin/kelvornis-cli"; do
    [ -x "$f" ] || fail "not executable: ${f#"$dest"}"
done
outside=$(find "$dest" -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] && outside=$(find "$usr" -mindepth 1 -maxdepth 1 ! -name bin ! -name share ! -name lib)
[ -z "$outside" ] || fail "installed outside the prefix's bin, lib and share: $outside"

# --- No MIME cache in the prefix, with DESTDIR (a package) or without (cmake --install --prefix).
mime_files() { (cd "$1" && find . -type f | sort); }
stray=$(mime_files "$share/mime" | grep -v '^\./packages/.*\.xml$')
[ -z "$stray" ] || fail "generated files in DESTDIR's share/mime: $stray"
direct=$scratch/direct
if ! env -u DESTDIR cmake --install "$build" --prefix "$direct" >"$scratch/direct.log" 2>&1; then
    cat "$scratch/direct.log" >&2
    fail "cmake --install --prefix $direct"
else
    stray=$(mime_files "$direct/share/mime" | grep -v '^\./packages/.*\.xml$')
    [ -z "$stray" ] || fail "generated files in the prefix's share/mime: $stray"
fi

# --- Validators.
if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
    fail "desktop-file-validate: $out"
fi
if ! out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
    fail "appstreamcli validate: $out"
fi
if ! out=$(appstreamcli validate-tree --no-net "$dest" 2>&1); then
    fail "appstreamcli validate-tree: $out"
fi

# --- The desktop entry, the AppStream data and the installed files agree.
key() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
exec_line=$(key Exec)
[ -x "$usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line: no such program in /usr/bin"
case " $exec_line " in
    *' %f '* | *' %F '* | *' %u '* | *' %U '*) ;;
    *) fail "Exec=$exec_line takes no file, so the file manager cannot open files with it" ;;
esac
icon_name=$(key Icon)
[ "$icon_name" = kelvornis ] || fail "Icon=$icon_name, but the icon is installed as kelvornis"
grep -q '<svg' "$icon" || fail "the icon is not an SVG image"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ "$launchable" = "$id.desktop" ] || fail "metainfo launches '$launchable', the desktop entry is $id.desktop"
component=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[ "$component" = "$id" ] || fail "metainfo's id is '$component', its file is named $id"
release=$(sed -n 's:.*<release version="\([^"]*\)".*:\1:p' "$metainfo" | head -n 1)
[ "$release" = "$version" ] || fail "metainfo's newest release is '$release', the project's version $version"
for bin in $(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo"); do
    [ -x "$usr/bin/$bin" ] || fail "metainfo provides the binary $bin, which is not installed"
done

# --- The file type: the MIME database built from what is installed (in a scratch copy, as
# update-mime-database on the target system would) maps .stp and .step to the types the desktop
# entry opens.
mimedb=$scratch/mime
mkdir -p "$mimedb"
cp -r "$share/mime/packages" "$mimedb/"
if ! out=$(update-mime-database -V "$mimedb" 2>&1); then
    fail "update-mime-database: $out"
elif grep -qi 'warning\|error\|invalid\|unknown' <<<"$out"; then
    fail "update-mime-database: $out"
fi
mimetypes=$(key MimeType)
[ -n "$mimetypes" ] || fail "the desktop entry names no MimeType"
for type in ${mimetypes//;/ }; do
    grep -q "type=\"$type\"" "$mimexml" || fail "MimeType $type is not defined by kelvornis-step.xml"
done
for ext in stp step; do # the database matches globs regardless of case
    type=$(awk -F: -v g="*.$ext" '$3 == g { print $2; exit }' "$mimedb/globs2" 2>/dev/null)
    case ";$mimetypes" in
        *";$type;"*) ;;
        *) fail "*.$ext is of type '$type', which the desktop entry (MimeType=$mimetypes) does not open" ;;
    esac
done

# --- Typing by content, as a file manager does it (gio, with the system's own types beside ours):
# a STEP file whose name says nothing is model/step; a building model begins with the same header
# line and is not, with its extension .ifc (which no type of ours claims) or without; and a name's
# extension decides before the content.
typedb=$scratch/typed
mkdir -p "$typedb/mime/packages" "$scratch/files"
cp "$mimexml" "$typedb/mime/packages/"
[ -f /usr/share/mime/packages/freedesktop.org.xml ] \
    && cp /usr/share/mime/packages/freedesktop.org.xml "$typedb/mime/packages/"
if ! out=$(update-mime-database "$typedb/mime" 2>&1); then
    fail "update-mime-database with the system's types: $out"
else
    step_header="ISO-10303-21;
HEADER;
FILE_DESCRIPTION((''),'2;1');
FILE_NAME('part.stp','2024-05-23T20:24:58',(''),(''),'','','');
FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));
ENDSEC;
DATA;"
    ifc_header="ISO-10303-21;
HEADER;
FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');
FILE_NAME('house.ifc','2024-05-23T20:24:58',(''),(''),'','','');
FILE_SCHEMA(('IFC4'));
ENDSEC;
DATA;"
    typed() {
        XDG_DATA_HOME=$typedb XDG_DATA_DIRS=$typedb gio info -a standard::content-type "$1" 2>&1 \
            | sed -n 's/^ *standard::content-type: //p'
    }
    # name, content, and whether it is model/step
    while read -r name content expected; do
        if [ "$content" = step ]; then printf '%s\n' "$step_header" >"$scratch/files/$name"
        else printf '%s\n' "$ifc_header" >"$scratch/files/$name"; fi
        type=$(typed "$scratch/files/$name")
        if [ "$expected" = yes ] && [ "$type" != model/step ]; then
            fail "a STEP file named $name is typed '$type', not model/step"
        elif [ "$expected" = no ] && [ "$type" = model/step ]; then
            fail "a file named $name with $content content is typed model/step"
        fi
    done <<'CASES'
part step yes
part.stp step yes
PART.STEP step yes
part.txt step no
house.ifc ifc no
house ifc no
CASES
fi

# --- The copyright file.
if [ -f "$copyright" ]; then
    out=$(bash "$(dirname "$0")/../../packaging/check-copyright.sh" "$copyright") \
        || fail "the copyright file: $out"
fi

# --- Manual pages: valid gzip, no warnings from groff, the project's version, and every command
# and option that kelvornis-cli --help shows is described.
render() {
    gzip -dc "$1" | LC_ALL=C.UTF-8 groff -man -rLL=250n -rHY=0 -Tutf8 -ww -P-cbou 2>"$scratch/groff.err"
}
for page in kelvornis kelvornis-cli; do
    file=$share/man/man1/$page.1.gz
    [ -f "$file" ] || continue
    gzip -t "$file" || fail "$page.1.gz is not a valid gzip file"
    text=$(render "$file")
    [ -s "$scratch/groff.err" ] && fail "groff warns on $page.1: $(cat "$scratch/groff.err")"
    grep -q "^NAME" <<<"$text" || fail "$page.1 has no NAME section"
    grep -q "Kelvornis $version" <<<"$text" || fail "$page.1 does not carry the version $version"
done
cli=$usr/bin/kelvornis-cli
if [ -x "$cli" ] && [ -f "$share/man/man1/kelvornis-cli.1.gz" ]; then
    text=$(render "$share/man/man1/kelvornis-cli.1.gz")
    commands=$("$cli" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p')
    [ -n "$commands" ] || fail "kelvornis-cli --help lists no commands"
    for command in $commands; do
        grep -qE "^ +$command( |$)" <<<"$text" \
            || fail "kelvornis-cli.1 does not describe the command '$command' (docs/man/kelvornis-cli.1.in)"
        for option in $("$cli" "$command" --help | grep -oE -- '(^|[ ,])--[a-z][a-z0-9-]*' | tr -d ' ,' | sort -u); do
            grep -qE -- "(^|[ ,])$option( |,|$)" <<<"$text" \
                || fail "kelvornis-cli.1 does not describe '$command $option' (docs/man/kelvornis-cli.1.in)"
        done
    done
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed tree checked: $(cd "$dest" && find . -type f | wc -l) files"
