#!/usr/bin/env bash
# Keeps the folders of the product in their layers (README, "Architecture"):
# - a folder includes headers only from the folders listed for it below;
# - only simhost/ and the test, benchmark and fuzz programs include simhost/;
# - only platform/ includes the operating system's headers (the test, benchmark and fuzz
#   programs may: they set up servers, processes and files around the product);
# - the folders without windows include neither Qt nor support/'s windows;
# - no include climbs out of its folder ("../"), however the "#" and "include" are spaced;
# - every folder with C++ sources is in the table below, or among the programs around the
#   product.
# Every source of the work tree counts, also one not yet added to git; ignored ones do not.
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
    [config_gui]="abi server_client support platform"
    [simhost]="abi server_client support platform"
)

os_headers='windows\.h|winsock2\.h|ws2tcpip\.h|shlobj\.h|direct\.h|io\.h|unistd\.h|dlfcn\.h|fcntl\.h|poll\.h|spawn\.h|netdb\.h|pthread\.h|signal\.h|csignal|sys/[a-z_]+\.h|arpa/[a-z_]+\.h|netinet/[a-z_]+\.h'

# The programs around the product: tests, benchmarks and fuzz harnesses, which may include any
# folder.
around="tests bench fuzz"

# Folders without windows, and the headers of support/ that bring windows along.
no_windows=" abi platform server_client controller core "
window_headers='support/(QtApp|MessageDlg|StartForm|EmailUtils)\.h'

in_git=0
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then in_git=1; fi

# The C++ sources under a folder, tracked or not, without the ignored ones.
sources() {
    if ((in_git)); then
        # Files deleted but not yet committed are listed too: they are skipped.
        git ls-files --cached --others --exclude-standard -- "$1/*.cpp" "$1/*.h"
    else
        find "$1" -type f \( -name '*.cpp' -o -name '*.h' \) -not -path './build*' | sed 's|^\./||'
    fi
}

# The includes of a file in quotes, as "line:target" with any blanks around "#" and "include".
includes() {
    grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$1" |
        sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1:\2/' || true
}
# The includes in angle brackets, likewise.
system_includes() {
    grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$1" |
        sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]*)>.*/\1:\2/' || true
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
            case "$target" in
            */*) top=${target%%/*} ;;
            *) continue ;; # beside the file itself
            esac
            case " $folder ${allowed[$folder]} " in
            *" $top "*) ;;
            *) fault "$file:$line includes $target, which $folder/ may not use" ;;
            esac
            case "$no_windows" in
            *" $folder "*)
                if [[ "$target" =~ ^$window_headers$ ]]; then fault "$file:$line: $folder/ has no windows"; fi
                ;;
            esac
        done < <(includes "$file")
        while IFS=: read -r line target; do
            case "$no_windows" in
            *" $folder "*)
                if [[ "$target" =~ ^Q[A-Za-z]*$ ]]; then fault "$file:$line: $folder/ has no windows"; fi
                ;;
            esac
            if [ "$folder" != platform ] && [[ "$target" =~ ^($os_headers)$ ]]; then
                fault "$file:$line: the operating system is reached through platform/ only"
            fi
        done < <(system_includes "$file")
    done < <(sources "$folder")
done

while IFS= read -r file; do
    [ -f "$file" ] || continue
    top=${file%%/*}
    if [ "$top" = "$file" ]; then
        fault "$file: a source outside every folder is in no layer"
        continue
    fi
    case " ${!allowed[*]} $around " in
    *" $top "*) ;;
    *) fault "$file: the folder $top/ is in no layer (add it to scripts/check-layers.sh)" ;;
    esac
    while IFS=: read -r line target; do
        case "$target" in
        ../* | */../* | ./*)
            fault "$file:$line: includes $target: name an include from the source root"
            ;;
        simhost/*)
            case " simhost $around " in
            *" $top "*) ;;
            *) fault "$file:$line: only the stand-in simulator and its tests use simhost/" ;;
            esac
            ;;
        esac
    done < <(includes "$file")
done < <(sources .)

if ((faults)); then
    echo "check-layers: $faults include(s) against the layers" >&2
    exit 1
fi
echo "check-layers: every include keeps to its layer"
