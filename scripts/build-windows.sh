#!/usr/bin/env bash
# Cross-builds the Windows libraries, simhost.exe and the test programs into build-windows/bin/.
# Usable on a fresh Debian machine and idempotent:
# - installs the mingw-w64 cross compiler and wine,
# - fetches the Debian source packages of the dependencies and builds them for Windows once per
#   machine into a cache folder outside the clone, one folder per package, version and build
#   recipe (MAVO_WIN_CACHE, default ~/.cache/vissim2mavo-win),
# - builds the Linux tree first when it has not been built (Zolquin.jar comes from there),
# - configures and builds build-windows/ and puts beside the binaries what they need to run.
#
# Options: --deps-only [PACKAGE...] stops after the dependencies (or after the named ones).
# MAVO_WIN_JOBS sets the parallel jobs of the dependency builds (default: all cores);
# MAVO_LINUX_BUILD the Linux build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

DEPS_ONLY=0
ONLY_DEPS=()
for arg in "$@"; do
    case $arg in
    --deps-only) DEPS_ONLY=1 ;;
    pugixml | gettext | googletest | cpp-httplib | qt6-base) ONLY_DEPS+=("$arg") ;;
    *)
        echo "build-windows: unknown option $arg" >&2
        exit 2
        ;;
    esac
done

CACHE=${MAVO_WIN_CACHE:-${HOME:-/root}/.cache/vissim2mavo-win}
JOBS=${MAVO_WIN_JOBS:-$(nproc)}
LINUX_BUILD=${MAVO_LINUX_BUILD:-build}
case $LINUX_BUILD in
/*) ;;
*) LINUX_BUILD=$ROOT/$LINUX_BUILD ;;
esac
TRIPLE=x86_64-w64-mingw32
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
mkdir -p "$CACHE"

log() { echo "build-windows: $*"; }

sudo_cmd() {
    if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

# --- Toolchain and wine ---------------------------------------------------------------------

install_packages() {
    local packages=(
        mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
        wine wine64 fonts-wine xvfb
        dpkg-dev xz-utils perl libboost-dev
    )
    local missing=() p
    for p in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if ((${#missing[@]})); then
        log "installing ${missing[*]}"
        sudo_cmd apt-get update
        DEBIAN_FRONTEND=noninteractive sudo_cmd apt-get install -y --no-install-recommends \
            "${missing[@]}"
    fi
}

# Source packages come from the same Debian archive as the binary ones: a deb-src entry with the
# URIs, suites and components of every Debian deb entry.
ensure_deb_src() {
    if apt-get source --print-uris pugixml >/dev/null 2>&1; then return; fi
    local list=/etc/apt/sources.list.d/vissim2mavo-deb-src.sources tmp
    tmp=$(mktemp)
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] && [ "$f" != "$list" ] || continue
        # Stanzas are separated by blank lines; keep the Debian deb ones, as deb-src.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:([^\n]* )?deb( [^\n]*)?(\n|$)/ && /debian\.org|debian-archive-keyring/ {
                 sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" >>"$tmp"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*debian\.org.*\)$/Types: deb-src\nURIs-line: \1\n/p' /etc/apt/sources.list |
            awk '/^URIs-line:/ { n = split(substr($0, 12), w, " "); i = 1
                     if (w[1] ~ /^\[/) { while (w[i] !~ /\]$/) i++; i++ }
                     printf "URIs: %s\nSuites: %s\nComponents:", w[i], w[i + 1]
                     for (j = i + 2; j <= n; j++) printf " %s", w[j]
                     printf "\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"; next }
                 { print }' >>"$tmp"
    fi
    if ! grep -q "deb-src" "$tmp"; then
        rm -f "$tmp"
        echo "build-windows: no Debian deb entry found to derive a deb-src entry from" >&2
        exit 1
    fi
    log "adding $list"
    sudo_cmd install -m 644 "$tmp" "$list"
    rm -f "$tmp"
    sudo_cmd apt-get update
}

# --- Dependencies -------------------------------------------------------------------------------

# Version of the source package apt would fetch.
source_version() {
    apt-get source --print-uris "$1" 2>/dev/null |
        sed -n "s/^'[^']*' \\($1_\\([^ ]*\\)\\.dsc\\) .*/\\2/p" | head -1
}

# Unpacks a source package (with Debian's patches applied) into a fresh folder.
unpack_source() {
    local package=$1 version=$2 work=$3
    local downloads=$CACHE/sources
    mkdir -p "$downloads"
    if [ ! -f "$downloads/${package}_${version}.dsc" ]; then
        (cd "$downloads" && apt-get source --download-only "$package=$version" >/dev/null)
    fi
    rm -rf "$work"
    mkdir -p "$(dirname "$work")"
    dpkg-source --no-check -x "$downloads/${package}_${version}.dsc" "$work" >/dev/null
}

# The recipe of a dependency is the text of its build function plus the toolchain: a change to
# either gives the build a new cache folder.
recipe_key() {
    { declare -f "build_$1"; cat "$TOOLCHAIN"; ${TRIPLE}-g++-posix --version | head -1; } |
        sha256sum | cut -c1-12
}

DEP_PREFIXES=()

# Runs the build function of a dependency in a subshell that stops at its first failed step.
run_recipe() {
    local package=$1 work=$2 prefix=$3
    (
        set -euo pipefail
        cd "$work"
        "build_${package//-/_}" "$work/src" "$prefix"
    )
}

# Replaces every line of a source file that is exactly `old` by `new`. The build stops when no
# line is replaced: the sources have changed and the patch must be looked at again.
patch_line() {
    local file=$1 old=$2 new=$3
    if ! grep -qxF -- "$old" "$file"; then
        echo "build-windows: the patch of $file no longer applies: no line '$old'" >&2
        return 1
    fi
    OLD=$old NEW=$new awk '$0 == ENVIRON["OLD"] { print ENVIRON["NEW"]; next } { print }' \
        "$file" >"$file.patched"
    mv "$file.patched" "$file"
}

# Builds one dependency into $CACHE/<package>-<version>-<recipe>/ unless it is there already.
dependency() {
    local package=$1 version key prefix
    version=$(source_version "$package")
    if [ -z "$version" ]; then
        echo "build-windows: no source package $package found" >&2
        exit 1
    fi
    key=$(recipe_key "${package//-/_}")
    prefix=$CACHE/$package-$version-$key
    if [ ! -f "$prefix/.complete" ]; then
        log "building $package $version for Windows (log: $prefix.log)"
        local work=$CACHE/work/$package
        unpack_source "$package" "$version" "$work/src"
        rm -rf "$prefix"
        local started=$SECONDS status=0
        # The recipe runs as a command of its own, so that set -e stops it at the first failed
        # step (inside "if" or before "||" the shell would ignore set -e).
        set +e
        run_recipe "$package" "$work" "$prefix" >"$prefix.log" 2>&1
        status=$?
        set -e
        if ((status != 0)); then
            tail -40 "$prefix.log" >&2
            echo "build-windows: building $package failed (exit code $status), see $prefix.log" >&2
            exit 1
        fi
        touch "$prefix/.complete"
        rm -rf "$work"
        log "$package done in $((SECONDS - started)) s"
    fi
    DEP_PREFIXES+=("$prefix")
}

cross_cmake() {
    nice -n 19 cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release "$@"
}

cmake_build_install() {
    nice -n 19 cmake --build "$1" --parallel "$JOBS"
    nice -n 19 cmake --install "$1"
}

build_pugixml() {
    cross_cmake -S "$1" -B build -DCMAKE_INSTALL_PREFIX="$2" -DBUILD_SHARED_LIBS=OFF \
        -DPUGIXML_BUILD_TESTS=OFF
    cmake_build_install build
}

build_googletest() {
    cross_cmake -S "$1" -B build -DCMAKE_INSTALL_PREFIX="$2" -DBUILD_SHARED_LIBS=OFF \
        -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON
    cmake_build_install build
}

# The test programs' HTTP server: the single header as released (Debian's binary package splits
# it into a header and a Linux library).
build_cpp_httplib() {
    install -D -m 644 "$1/httplib.h" "$2/include/httplib.h"
}

# Only the message-catalogue runtime (libintl.a and libintl.h), static, without iconv.
build_gettext() {
    # Debian's patches leave some autotools inputs newer than what is generated from them; one
    # time stamp for all keeps make from regenerating (and needing autotools).
    find "$1" -exec touch -h -d "2000-01-01 00:00:00" {} +
    mkdir -p build
    cd build
    nice -n 19 "$1/gettext-runtime/configure" --host=$TRIPLE --prefix="$2" --disable-shared \
        --enable-static --disable-java --disable-csharp --disable-libasprintf \
        --with-included-gettext --without-libiconv-prefix --without-libintl-prefix \
        am_cv_func_iconv=no CC=${TRIPLE}-gcc-posix CXX=${TRIPLE}-g++-posix
    nice -n 19 make -C intl -j"$JOBS"
    nice -n 19 make -C intl install
}

# Core, Gui, Widgets, Test and the windows and offscreen platform plugins (the latter needs
# FreeType, built from the bundled copy), as DLLs, with the
# build machine's Qt of the same version as host tools (moc, rcc, uic).
build_qt6_base() {
    # Without OpenGL the Windows plugin must not ask for the dynamic GL module.
    patch_line "$1/src/plugins/platforms/windows/qwindowswindow.cpp" \
        '#if QT_CONFIG(dynamicgl)' '#if QT_CONFIG(dynamicgl) && QT_CONFIG(opengl)'
    # Qt Gui has the DirectWrite font database only together with Direct2D; the Windows plugin
    # must not use it without.
    patch_line "$1/src/plugins/platforms/windows/qwindowsintegration.cpp" \
        '#if QT_CONFIG(directwrite3)' '#if QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)'
    cross_cmake -S "$1" -B build -DCMAKE_INSTALL_PREFIX="$2" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_opengles2=OFF \
        -DFEATURE_vulkan=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
        -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
        -DFEATURE_direct2d=OFF -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON
    cmake_build_install build
}

# Boost's headers (Boost.Beast reads the server's HTTP answers) need no build: the headers of
# Debian's libboost-dev serve every platform. A prefix of their own keeps the build machine's
# other headers out of the Windows build.
boost_headers() {
    if ((${#ONLY_DEPS[@]})); then return; fi
    local version prefix
    version=$(dpkg-query -W -f='${Version}' libboost-dev)
    prefix=$CACHE/boost-headers-$version
    if [ ! -e "$prefix/include/boost/version.hpp" ]; then
        mkdir -p "$prefix/include"
        ln -sfn /usr/include/boost "$prefix/include/boost"
    fi
    DEP_PREFIXES+=("$prefix")
}

build_dependencies() {
    local package
    for package in pugixml gettext googletest cpp-httplib qt6-base; do
        if ((${#ONLY_DEPS[@]})) && [[ " ${ONLY_DEPS[*]} " != *" $package "* ]]; then continue; fi
        dependency "$package"
    done
}

install_packages
ensure_deb_src
# One build of the dependencies at a time: clones that build at once share the cache folder (its
# work folders, downloads and half-built prefixes). The lock goes with the process.
exec 9>"$CACHE/.lock"
if ! flock -n 9; then
    log "waiting for another build of the dependencies in $CACHE"
    flock 9
fi
build_dependencies
boost_headers
exec 9>&-
if ((DEPS_ONLY)); then
    log "dependencies in ${DEP_PREFIXES[*]}"
    exit 0
fi

# --- The project --------------------------------------------------------------------------------

# Zolquin.jar (a Java program) comes from the Linux build; Qt's host tools from the Linux Qt.
scripts/setup.sh
if [ ! -f "$LINUX_BUILD/bin/Zolquin.jar" ]; then
    log "building Zolquin.jar in $LINUX_BUILD"
    cmake -S . -B "$LINUX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$LINUX_BUILD" --target Zolquin
fi

mkdir -p build-windows
deps=$(
    IFS=';'
    echo "${DEP_PREFIXES[*]}"
)
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DMAVO_WIN_DEPS="$deps" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DMAVO_ZOLQUIN_JAR="$LINUX_BUILD/bin/Zolquin.jar" >build-windows/configure.log 2>&1 ||
    {
        tail -40 build-windows/configure.log >&2
        exit 1
    }
rm -f build-windows/configure.log
cmake --build build-windows --parallel "$(nproc)"
log "Windows binaries in build-windows/bin"
