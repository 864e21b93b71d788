# Sourced by the Wine scripts: the Wine prefix of a Windows build.

# Makes the prefix $1 when it is missing (Windows 10, no Mono or Gecko
# asked for) and exports KORVALE_WINEPREFIX and WINEPREFIX. Then starts the
# wineserver and Wine's own services for the whole run, away from any pipe:
# a service started by a test program would keep that program's output
# open, and whoever reads it (CTest, a script) would wait for ever. One
# server for all also spares the many short programs its start and stop;
# stop_wine ends it.
make_wine_prefix() {
    export KORVALE_WINEPREFIX WINEPREFIX
    KORVALE_WINEPREFIX=$(realpath -m "$1")
    WINEPREFIX=$KORVALE_WINEPREFIX
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine: making the prefix $WINEPREFIX" >&2
        env -u DISPLAY wineboot -i </dev/null >/dev/null 2>&1
        env -u DISPLAY wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f </dev/null >/dev/null 2>&1
        wineserver -w
    fi
    # A short temporary folder, C:\t: a Linux tool given a file there reads
    # it by a path below the prefix, and direwolf takes none over 99
    # characters.
    if ! grep -q '^"TEMP"="C:\\\\t"' "$WINEPREFIX/user.reg" 2>/dev/null; then
        mkdir -p "$WINEPREFIX/drive_c/t"
        local name
        for name in TEMP TMP; do
            env -u DISPLAY wine reg add 'HKCU\Environment' /v $name /d 'C:\t' /f </dev/null >/dev/null 2>&1
        done
        wineserver -w
    fi
    make_test_fonts "$(dirname "$WINEPREFIX")/fonts"
    wineserver -p </dev/null >/dev/null 2>&1 || true # one may be running already
    env -u DISPLAY wine cmd /c exit </dev/null >/dev/null 2>&1
}

# Qt's offscreen platform on Windows reads its fonts from one folder
# (QT_QPA_FONTDIR, which wine-run.sh sets when the folder is there): the
# fonts the windows are laid out with on Linux, so that the layout tests
# measure the same text.
make_test_fonts() {
    mkdir -p "$1"
    local font
    for font in /usr/share/fonts/truetype/liberation2/*.ttf /usr/share/fonts/truetype/dejavu/*.ttf; do
        [ -e "$font" ] && ln -sf "$font" "$1/"
    done
}

stop_wine() {
    wineserver -k 2>/dev/null || true
}
