#!/usr/bin/env bash
# Builds the Windows binaries (scripts/build-windows.sh) and runs their tests under wine:
# the test programs through ctest, then the main job end to end, simhost.exe on the example
# corridor against the stand-in VELX server started here on Linux, compared with the Linux run.
# Wine runs headless in a private prefix (build-windows/wine) on its null graphics driver.
# Last, tests/windows/gui_on_display.sh shows the windows of the DLLs on a virtual X server
# through wine's X11 driver (a prefix of its own) and keeps their screenshots in
# build-windows/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

scripts/build-windows.sh
LINUX_BIN=${MAVO_LINUX_BUILD:-build}/bin
case $LINUX_BIN in
/*) ;;
*) LINUX_BIN=$ROOT/$LINUX_BIN ;;
esac

export WINEPREFIX=$ROOT/build-windows/wine
export WINEDEBUG=-all
# No Mono or Gecko installers at prefix creation; no display, nothing to wait for.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/.mavo-ready" ]; then
    echo "test-windows: creating the wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    wine wineboot --init >/dev/null 2>&1
    # Windows and message boxes exist without a display, nobody sees them.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.mavo-ready"
fi

# One wine server for all the programs: a program started while the previous one's server is
# shutting down can fail before its first line. Wine's own services start with it here, so that
# they do not hold on to the output of the first test program (ctest would wait for them).
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit >/dev/null 2>&1 </dev/null

ctest --test-dir build-windows --output-on-failure --timeout 900

tests/windows/main_job.sh "$LINUX_BIN" "$ROOT/build-windows/bin"

tests/windows/gui_on_display.sh "$ROOT/build-windows"
