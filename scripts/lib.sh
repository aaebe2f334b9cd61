# scripts/lib.sh: what the project's scripts share: the Debian packages the
# build and the tests need, installed when missing, and a private X server
# with a warmed Wine server for the programs run under Wine.
# Sourced by scripts/run, scripts/test, scripts/screenshot, scripts/benchmark.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Everything the build and the tests use, by Debian 12 package name.
packages=(wine wine32:i386 wine64 fonts-wine xvfb xdotool imagemagick
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 cmake ninja-build g++ clang
    libclang-rt-14-dev googletest libbenchmark-dev git)

as_root() {
    if [ "$(id -u)" = 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "need root (or sudo) to run: $*" >&2
        return 1
    fi
}

# Installs the packages that are missing; does nothing when all are there.
install_missing() {
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    [ ${#missing[@]} = 0 ] && return 0
    echo "installing: ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" </dev/null
}

# Starts Xvfb on a free display and exports DISPLAY; stop_display ends it.
xvfb_pid=
start_display() {
    local fdfile
    fdfile=$(mktemp)
    Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp 7>"$fdfile" 2>/dev/null &
    xvfb_pid=$!
    local i
    for i in $(seq 100); do
        [ -s "$fdfile" ] && break
        sleep 0.1
    done
    DISPLAY=:$(head -n1 "$fdfile")
    rm -f "$fdfile"
    [ "$DISPLAY" != ":" ] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY
}
stop_display() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    fi
}

# Creates the prefix once, keeps its Wine server running and warms it, so
# that programs started side by side later start quickly.
wine_prefix=
start_wine() {
    wine_prefix=$1
    export WINEPREFIX=$wine_prefix WINEDEBUG=-all
    "$root/tests/wine/prepare-prefix" "$wine_prefix"
    wineserver -p
    "$root/tests/wine/wine-run" "$wine_prefix" cmd /c exit >/dev/null 2>&1 || true
}
stop_wine() {
    if [ -n "$wine_prefix" ]; then
        WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true
        wine_prefix=
    fi
}
