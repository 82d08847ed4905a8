#!/usr/bin/env bash
# The windows of the Windows build on a display: gui_display_tests.exe under wine's X11 driver on
# a virtual X server (Xvfb), in a wine prefix of its own (the other tests' prefix draws nothing).
# Usage: tests/windows/gui_on_display.sh BUILD_WINDOWS_DIR [TEST PROGRAM OPTIONS]
set -euo pipefail
build=$(cd "$1" && pwd)
shift

display=""
for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=":$n"
        break
    fi
done
if [ -z "$display" ]; then
    echo "gui_on_display: no free X display number" >&2
    exit 1
fi
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
export WINEPREFIX=$build/wine-x11
cleanup() {
    wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
export DISPLAY=$display
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Windows' dialog font "MS Shell Dlg" stands for Tahoma, which every Windows system has. Debian's
# wine does not find the Tahoma of its fonts-wine package, so a new prefix falls back to the first
# font it has (DejaVu Math TeX Gyre), with which Qt draws no text in a QLineEdit: the prefix gets
# wine's Tahoma in its Fonts folder, where Windows keeps it.
fonts=/usr/share/wine/fonts
if [ ! -f "$fonts/tahoma.ttf" ]; then
    echo "gui_on_display: $fonts/tahoma.ttf is missing (Debian package fonts-wine)" >&2
    exit 1
fi
if [ ! -f "$WINEPREFIX/.mavo-ready" ] || [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/tahoma.ttf" ]; then
    echo "gui_on_display: creating the wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    wine wineboot --init >/dev/null 2>&1
    wineserver -w
    cp "$fonts/tahoma.ttf" "$fonts/tahomabd.ttf" "$WINEPREFIX/drive_c/windows/Fonts/"
    touch "$WINEPREFIX/.mavo-ready"
fi

mkdir -p "$build/screenshots"
echo "gui_on_display: the windows on $DISPLAY, pictures in $build/screenshots"
wine "$build/bin/gui_display_tests.exe" "$@" </dev/null
