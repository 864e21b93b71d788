#!/usr/bin/env bash
# Checks that a manual page describes every option its program's --help
# lists, so that the two cannot drift apart unnoticed.
#
#   check-manpages.sh PROGRAM MANPAGE [PROGRAM MANPAGE ...]
#
# Exit status: 0 when every option is found, 1 when one is missing or a
# program's --help fails, 2 on bad usage.
set -euo pipefail

if [ $# -eq 0 ] || [ $(($# % 2)) -ne 0 ]; then
    echo "usage: $0 PROGRAM MANPAGE [PROGRAM MANPAGE ...]" >&2
    exit 2
fi

# The options of a --help text as QCommandLineParser lays it out: each
# option line starts with blanks and a dash, and its description begins
# after a run of two or more blanks ("  -o, --output <file>  Write ...").
help_options() {
    sed -n 's/^ \{1,\}\(-[^ ].*\)$/\1/p' | sed 's/   *.*$//' | tr ',' '\n' |
        sed 's/^ *//; s/ .*$//; s/=.*$//' | grep -E '^--?[A-Za-z0-9?]' | sort -u
}

# The page's text with roff's escapes for dashes and fonts taken out.
page_text() {
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' -e 's/\\&//g' "$1"
}

status=0
while [ $# -gt 0 ]; do
    program=$1 page=$2
    shift 2
    name=$(basename "$program")
    if ! help=$(timeout 20 "$program" --help </dev/null 2>&1); then
        echo "FAIL $name: \"$name --help\" failed or did not end within 20 s:" >&2
        printf '%s\n' "$help" | head -n 20 >&2
        status=1
        continue
    fi
    options=$(printf '%s\n' "$help" | help_options)
    if [ -z "$options" ]; then
        echo "FAIL $name: no options found in its --help output" >&2
        status=1
        continue
    fi
    text=$(page_text "$page")
    missing=()
    while read -r option; do
        pattern=$(printf '%s' "$option" | sed 's/[?]/\\?/g')
        grep -Eq -- "(^|[^A-Za-z0-9-])${pattern}([^A-Za-z0-9-]|\$)" <<<"$text" || missing+=("$option")
    done <<<"$options"
    if [ ${#missing[@]} -gt 0 ]; then
        echo "FAIL $name: $(basename "$page") does not describe ${missing[*]}" >&2
        status=1
    else
        echo "ok   $name: $(basename "$page") describes $(echo $options)"
    fi
done
exit $status
