#!/usr/bin/env bash
# Installs what building and testing Meridal needs on Debian 12, and unpacks the
# polygon-clipping source that must be compiled with per-point Z values.
# Safe to run again: every step checks before it acts.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config dpkg-dev
    # The linker of every build (CMakeLists.txt): the test executables link
    # several times faster than with ld.bfd.
    lld
    qt6-base-dev qt6-qpa-plugins qt6-svg-dev libgl-dev
    zlib1g-dev libminizip-dev libdxflib-dev libdmtx-dev libqrcodegencpp-dev
    libusb-dev libespeak-ng-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xfonts-terminus locales
    dbus-daemon
    # pdftoppm: the printed pages' PDFs are measured in their pixels.
    poppler-utils
    # The hook check (scripts/check-hooks.py) that CTest runs.
    python3-minimal
    # The reference RS-274/NGC interpreter (rs274) that every generated
    # program is checked with.
    linuxcnc-uspace
    # An independent Gerber and Excellon reader the differential test
    # compares every fixture with (tests only).
    gerbv
    # S-record files the firmware reader is checked against (tests only).
    srecord
    # Renders PDF and PostScript pages printed to Meridal's spool folder.
    ghostscript
    # Boost.Polygon's Voronoi builder, the baseline of the Voronoi benchmark
    # (bench only; no product code includes it).
    libboost-dev
    # A font for the rich-text rendering under the offscreen platform.
    fonts-dejavu-core
    # Japanese glyphs for the Japanese language texts (DejaVu has none, so
    # they showed as empty boxes); a few MB against Noto CJK's ninety.
    fonts-ipafont-gothic
    # Decoders that read the written DataMatrix and QR layers back (tests
    # only; never linked).
    zbar-tools dmtx-utils
    # A private X server and a small window manager for the window tests of
    # what only a window system shows (scripts/with-xserver.sh; tests only);
    # xprop tells when the window manager has taken the screen.
    xvfb openbox x11-utils
)

# The fuzzing copy (scripts/fuzz.sh) and the sanitizer half of scripts/test.sh
# are built with clang 16 and its runtimes (libFuzzer, the sanitizers); the
# other builds need neither.
if [ -n "${MERIDAL_NEED_CLANG:-}" ]; then
    PACKAGES+=(clang-16 libclang-rt-16-dev)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup-deps: installing ${missing[*]}"
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, so tests can prove that no number written or
# read depends on the locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    echo "setup-deps: generating the de_DE.UTF-8 locale"
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup-deps: de_DE.UTF-8 could not be generated" >&2
fi

# Clipper 6.4.2 with use_xyz: Debian's binary package is built without it, so
# the source package is fetched and compiled by CMake. The deb-src entry is
# derived from this machine's own source list and kept in a private apt state
# folder, so the system's package lists stay untouched.
CACHE_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}/meridal-deps"
CLIPPER_DIR="$CACHE_ROOT/clipper-6.4.2"
if [ ! -f "$CLIPPER_DIR/clipper.hpp" ] || [ ! -f "$CLIPPER_DIR/clipper.cpp" ]; then
    APT_DIR="$CACHE_ROOT/apt"
    mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/archives/partial" "$APT_DIR/src"
    SRC_LIST="$APT_DIR/sources.list"
    : > "$SRC_LIST"
    SRC_PARTS="$APT_DIR/sources.list.d"
    mkdir -p "$SRC_PARTS"
    rm -f "$SRC_PARTS"/*
    if [ -f /etc/apt/sources.list ]; then
        grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list \
            | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >> "$SRC_LIST" || true
    fi
    for f in /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        grep -E '^[[:space:]]*deb[[:space:]]' "$f" \
            | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >> "$SRC_LIST" || true
    done
    n=0
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        n=$((n + 1))
        sed -E 's/^Types:.*/Types: deb-src/' "$f" > "$SRC_PARTS/src$n.sources"
    done
    APT_OPTS=(
        -o "Dir::Etc::SourceList=$SRC_LIST"
        -o "Dir::Etc::SourceParts=$SRC_PARTS"
        -o "Dir::State::Lists=$APT_DIR/lists"
        -o "Dir::Cache::Archives=$APT_DIR/archives"
        -o "APT::Sandbox::User=root"
    )
    echo "setup-deps: fetching the libpolyclipping source package"
    $SUDO apt-get "${APT_OPTS[@]}" update -q
    (cd "$APT_DIR/src" && $SUDO apt-get "${APT_OPTS[@]}" source --download-only libpolyclipping)
    orig=$(ls "$APT_DIR"/src/libpolyclipping_*.orig.tar.* 2>/dev/null | head -n 1)
    if [ -z "$orig" ]; then
        echo "setup-deps: the libpolyclipping source package was not downloaded" >&2
        exit 1
    fi
    unpack="$APT_DIR/unpack"
    rm -rf "$unpack"
    mkdir -p "$unpack"
    tar -xf "$orig" -C "$unpack"
    hpp=$(find "$unpack" -name clipper.hpp -path '*cpp*' | head -n 1)
    cpp=$(find "$unpack" -name clipper.cpp -path '*cpp*' | head -n 1)
    if [ -z "$hpp" ] || [ -z "$cpp" ]; then
        echo "setup-deps: clipper.hpp or clipper.cpp missing from $orig" >&2
        exit 1
    fi
    mkdir -p "$CLIPPER_DIR"
    cp "$hpp" "$cpp" "$CLIPPER_DIR/"
    if [ -n "$SUDO" ]; then
        $SUDO chown -R "$(id -u):$(id -g)" "$CACHE_ROOT"
    fi
    rm -rf "$unpack"
fi
echo "setup-deps: clipper source in $CLIPPER_DIR"
