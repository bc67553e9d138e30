#!/usr/bin/env bash
# Checks a Debian copyright file in the machine-readable format: the Format line first, an
# Upstream-Name, a "Files: *" paragraph, every Files paragraph with a Copyright and a License,
# and every licence a Files paragraph names given with its text in a License paragraph of its
# own. Prints what is wrong and exits with 1, or prints nothing and exits with 0.
#
#   packaging/check-copyright.sh FILE
set -uo pipefail
file=${1:?usage: check-copyright.sh FILE}
[ -f "$file" ] || { echo "$file: missing"; exit 1; }

awk '
function endParagraph() {
    if (!lines) return
    if (paragraph == 1) {
        if (!("Format" in f) || f["Format"] !~ /^https?:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/?$/)
            bad("the first paragraph does not begin with the Format line of the copyright format 1.0")
        if (!("Upstream-Name" in f)) bad("no Upstream-Name")
    } else if ("Files" in f) {
        if (f["Files"] == "*") wildcard = 1
        if (!("Copyright" in f) || f["Copyright"] == "") bad("Files: " f["Files"] " has no Copyright")
        if (!("License" in f) || f["License"] == "") bad("Files: " f["Files"] " has no License")
        else {
            used[f["License"]] = 1
            if (hasText) given[f["License"]] = 1
        }
    } else if ("License" in f) {
        if (!hasText) bad("License: " f["License"] " has no text")
        given[f["License"]] = 1
    } else {
        bad("paragraph " paragraph " is neither Files nor License")
    }
    delete f; lines = 0; hasText = 0; key = ""
}
function bad(message) { print FILENAME ": " message; faults++ }
/^[ \t]*$/ { endParagraph(); next }
{
    if (!lines) paragraph++
    lines++
    if ($0 ~ /^[ \t]/) {
        if (key == "") bad("line " NR " continues no field")
        else if (key == "License") hasText = 1
        next
    }
    if ($0 !~ /^[A-Za-z][A-Za-z0-9-]*:/) { bad("line " NR " is no field: " $0); next }
    key = substr($0, 1, index($0, ":") - 1)
    value = substr($0, index($0, ":") + 1)
    sub(/^[ \t]+/, "", value); sub(/[ \t]+$/, "", value)
    if (key in f) bad("paragraph " paragraph " has " key " twice")
    f[key] = value
}
END {
    endParagraph()
    if (!wildcard) bad("no \"Files: *\" paragraph")
    for (l in used) if (!(l in given)) bad("the licence " l " is named but its text is not given")
    exit faults > 0
}' "$file"
