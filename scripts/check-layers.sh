#!/usr/bin/env bash
# Keeps the folders of the product in their layers (README, "Architecture"):
# - a folder includes headers only from the folders listed for it below;
# - only simhost/ and the test, benchmark and fuzz programs include simhost/;
# - only platform/ includes the operating system's headers (the test, benchmark and fuzz
#   programs may: they set up servers, processes and files around the product);
# - the folders without windows include neither Qt nor support/'s windows.
# Prints each include that breaks a rule and exits 1 if there is one.
# Usage: scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# folder: the folders its sources may include from (itself always).
declare -A allowed=(
    [abi]=""
    [platform]="abi"
    [support]="platform"
    [server_client]="support platform"
    [controller]="abi support platform"
    [core]="abi server_client support platform"
    [panel]="core server_client support platform"
    [core_lib]="abi core panel server_client support platform"
    [config_gui]="abi panel server_client support platform"
    [simhost]="abi panel server_client support platform"
)

os_headers='windows\.h|winsock2\.h|ws2tcpip\.h|shlobj\.h|direct\.h|io\.h|unistd\.h|dlfcn\.h|fcntl\.h|poll\.h|spawn\.h|netdb\.h|pthread\.h|signal\.h|csignal|sys/[a-z_]+\.h|arpa/[a-z_]+\.h|netinet/[a-z_]+\.h'

# The folders beside the core, which take only the panel's settings.
settings_only="config_gui simhost"

# Folders without windows, and the headers of support/ that bring windows along.
no_windows=" abi platform server_client controller core "
window_headers='support/(QtApp|MessageDlg|StartForm|EmailUtils)\.h'

sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        # Files deleted but not yet committed are listed too: they are skipped.
        git ls-files -- "$1/*.cpp" "$1/*.h"
    else
        find "$1" -type f \( -name '*.cpp' -o -name '*.h' \)
    fi
}

faults=0
fault() {
    echo "check-layers: $1" >&2
    faults=$((faults + 1))
}

for folder in "${!allowed[@]}"; do
    [ -d "$folder" ] || continue
    while IFS= read -r file; do
        [ -f "$file" ] || continue
        while IFS=: read -r line target; do
            [ -n "$target" ] || continue
            case " $folder ${allowed[$folder]} " in
            *" $target "*) ;;
            *) fault "$file:$line includes $target/, which $folder/ may not use" ;;
            esac
        done < <(grep -n -o -E '^#include "[a-z_]+/' "$file" | sed -E 's/#include "([a-z_]+)\//\1/')
        # Beside the core, the panel lends only its settings string.
        case " $settings_only " in
        *" $folder "*)
            while IFS= read -r hit; do
                fault "$file:$hit: $folder/ uses only the panel's settings (panel/BTProps.h)"
            done < <(grep -n -o -E '^#include "panel/[^"]*"' "$file" | grep -v 'panel/BTProps\.h' || true)
            ;;
        esac
        case "$no_windows" in
        *" $folder "*)
            while IFS= read -r hit; do
                fault "$file:$hit: $folder/ has no windows"
            done < <(grep -n -o -E "^#include (<Q[A-Za-z]*>|\"$window_headers\")" "$file" || true)
            ;;
        esac
        if [ "$folder" != platform ]; then
            while IFS= read -r hit; do
                fault "$file:$hit: the operating system is reached through platform/ only"
            done < <(grep -n -o -E "^#include <($os_headers)>" "$file" || true)
        fi
    done < <(sources "$folder")
done

while IFS= read -r file; do
    [ -f "$file" ] || continue
    case "$file" in
    simhost/* | tests/* | bench/* | fuzz/*) continue ;;
    esac
    while IFS= read -r hit; do
        fault "$file:$hit: only the stand-in simulator and its tests use simhost/"
    done < <(grep -n -o -E '^#include "simhost/[^"]*"' "$file" || true)
done < <(sources .)

if ((faults)); then
    echo "check-layers: $faults include(s) against the layers" >&2
    exit 1
fi
echo "check-layers: every include keeps to its layer"
