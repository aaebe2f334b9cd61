# scripts/lib.sh: what the project's scripts share: the Debian packages the
# build and the tests need, installed when missing, and a private X server
# with a warmed Wine server for the programs run under Wine.
# Sourced by scripts/run, scripts/test, scripts/screenshot, scripts/benchmark,
# scripts/release, tests/wine/suite, tests/wine/wine-run and
# tests/wine/demo-run.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Everything the build and the tests use, by Debian 12 package name.
# python3-fonttools and npm: the font that stands in for "Comic Sans MS" in
# the Wine prefixes (tests/wine/install-font); debootstrap and bubblewrap:
# Debian 13's Wine 10 for the tests (tests/wine/wine10); osslsigncode and
# openssl: the signed release (scripts/release, tests/release/signing).
packages=(wine wine32:i386 wine64 fonts-wine xvfb xdotool imagemagick
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 cmake ninja-build g++ clang
    libclang-rt-14-dev googletest libbenchmark-dev git zip unzip python3-fonttools
    debootstrap bubblewrap osslsigncode openssl)
# Packages wanted only when no program of that name is installed: a Node.js
# from elsewhere brings its own npm and conflicts with Debian's.
commands=(npm)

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
    for p in "${commands[@]}"; do
        command -v "$p" >/dev/null || missing+=("$p")
    done
    [ ${#missing[@]} = 0 ] && return 0
    echo "installing: ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" </dev/null
}

# The build folder: TARVOLE_BUILD made absolute against the current folder
# (Wine takes no relative WINEPREFIX), or build/ of the checkout.  Made when
# missing, and kept out of git status wherever it lies (keep_out_of_git).
build_folder() {
    local dir
    dir=$(realpath -m "${TARVOLE_BUILD:-$root/build}") && mkdir -p "$dir" || return 1
    keep_out_of_git "$dir"
    printf '%s\n' "$dir"
}

# The font that stands in for "Comic Sans MS" in every prefix
# (tests/wine/install-font), converted once per build folder and shared by
# all its prefixes, or the file that TARVOLE_FONT names.
font_file() {
    if [ -n "${TARVOLE_FONT:-}" ]; then
        printf '%s\n' "$TARVOLE_FONT"
    else
        printf '%s/comicrelief.ttf\n' "$(build_folder)"
    fi
}

# Gives the folder DIR a .gitignore of "*", which hides it and everything in
# it from git, unless git tracks a file below it (a source folder named by
# mistake keeps its files visible).
keep_out_of_git() {
    local dir=$1
    [ -e "$dir/.gitignore" ] && return 0
    git -c safe.directory='*' -C "$root" ls-files -- "$dir" 2>/dev/null | grep -q . && return 0
    printf '*\n' >"$dir/.gitignore"
}

# Runs a Wine command (or any other) with its output held back; when it
# fails, prints the output, Wine's own message among it, and fails.
wine_step() {
    local log status=0
    log=$(mktemp)
    "$@" >"$log" 2>&1 || status=$?
    if [ $status != 0 ]; then
        echo "failed ($status): $*" >&2
        cat "$log" >&2
    fi
    rm -f "$log"
    return $status
}

# Runs a command (a program under Wine) with its output passed on as it
# comes, and fails when that output shows a crash of any process under it,
# whatever the exit status: a program's child that crashes leaves the
# program's own status 0, and so, now and then, does a fault in a static
# destructor after main.  The signs are Wine's own lines, which no
# WINEDEBUG setting hides: the unhandled exception and the start of the
# debugger (on stderr), the debugger's report (on stdout), and a client
# that lost its Wine server.  The output goes through files, followed
# until the command ends: Wine's own processes (services.exe and the
# others that the first program of a prefix starts) keep the command's
# output open for the life of the server, so a pipe would never end.
wine_crash_signs='^wine: Unhandled |^Unhandled exception: |, starting debugger|^wine client error'
watch_for_crashes() {
    local status
    run_watching "$@"
    status=$?
    if [ "$cut_off_at_exit" = 1 ]; then
        printf '\n%s\n' "a thread's message cut off as the process ended (Wine's, above): once more" >&2
        run_watching "$@"
        status=$?
        if [ "$cut_off_at_exit" = 1 ]; then
            printf '\n%s\n' "the same again, so this run fails" >&2
            status=1
        fi
    fi
    return "$status"
}
# Wine's own fault, which this program cannot mend: as a process ends, the
# server drops the connections of its other threads, and a thread that was
# waiting for an answer starts "wine client error:TID: " on stderr and is
# ended before it writes why.  That line alone, after a run that ended
# with status 0, is not taken as a crash: run_watching sets
# cut_off_at_exit, and watch_for_crashes runs the program once more, for
# that alone.  The whole message ("wine client error:TID: recvmsg:
# Connection reset by peer", a lost server) is a failure as any other.
cut_off_at_exit=0
run_watching() {
    local out err pid status signs
    cut_off_at_exit=0
    out=$(mktemp) && err=$(mktemp) || return 1
    "$@" >"$out" 2>"$err" &
    pid=$!
    tail --pid="$pid" -s 0.1 -n +1 -f "$out" &
    tail --pid="$pid" -s 0.1 -n +1 -f "$err" >&2 &
    wait "$pid"
    status=$?
    wait
    signs=$(grep -h -E "$wine_crash_signs" "$err" "$out")
    if [ -n "$signs" ] && [ "$status" = 0 ] &&
        ! grep -q -v -E '^wine client error:[0-9a-f]+: $' <<<"$signs"; then
        cut_off_at_exit=1
    elif [ -n "$signs" ]; then
        echo "crash under Wine, so this run fails (exit status $status): ${signs%%$'\n'*}" >&2
        [ "$status" = 0 ] && status=1
    fi
    rm -f "$out" "$err"
    return "$status"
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

# Creates the prefix once, keeps its Wine server running until stop_wine and
# warms it, so that programs started side by side later start quickly.
# A server that an earlier program started (the test listing's, in the
# same prefix) does not take -p: it ends 3 seconds after its last client,
# and a program that connects just then dies with "wine client error:0:
# recvmsg: Connection reset by peer".  So that one is waited for first, and
# the run fails when no server of its own is started.
wine_prefix=
start_wine() {
    wine_prefix=$1
    export WINEPREFIX=$wine_prefix WINEDEBUG=-all
    "$root/tests/wine/prepare-prefix" "$wine_prefix" || return 1
    wineserver -w
    if ! wineserver -p; then
        echo "no lasting Wine server could be started for $wine_prefix" >&2
        return 1
    fi
    "$root/tests/wine/wine-run" "$wine_prefix" cmd /c exit >/dev/null 2>&1 || true
}
stop_wine() {
    if [ -n "$wine_prefix" ]; then
        WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true
        wine_prefix=
    fi
}

# Lays out the demo game folder DIR from the windows build BUILD: the
# fixtures' supported tarvole.exe and the patch's wsock32.dll, a sample
# patch.cfg, main/config.cfg and patch.txt, and patchconfig.exe itself, as a
# player would have them.
lay_demo() {
    local build=$1 demo=$2
    local fixtures=$build/tests/fixtures/demo
    cmake --build "$build" --target patchconfig fixture_demo >/dev/null || return 1
    mkdir -p "$demo/main"
    cp "$fixtures/tarvole.exe" "$fixtures/wsock32.dll" "$build/patchconfig.exe" "$demo/"
    printf 'enable 1\r\nwidth 1280\r\nheight 720\r\nconsolenoback 1\r\nconsoleoverlay 4\r\nconsolewidth 126\r\nchatlines 8\r\nmenudarken 1\r\nseethrugraph 0\r\nshowgun 0\r\nmaxfps 125\r\nautofov 1\r\ndlrate 0\r\nblockf12 1\r\n' \
        >"$demo/patch.cfg"
    printf 'set vid_mode "3"\r\nset gl_mode "3"\r\nset sensitivity "5"\r\n' >"$demo/main/config.cfg"
    printf 'Tarvole patch\r\n\r\nPut wsock32.dll and patchconfig.exe in the game folder and run\r\npatchconfig.exe to choose the settings.\r\n' \
        >"$demo/patch.txt"
}

# The prefix of the demo game folder, which scripts/run, scripts/screenshot,
# scripts/release and scripts/benchmark share: like the test prefix,
# without the test overrides; "Comic Sans MS" with that font's metrics, as
# the dialog is laid out for it, and Wine's own fonts in its Fonts folder.
# This Wine (Debian's 8.0) looks for them in "Z:\usr\share\wine\../fonts", a name that Windows path
# rules refuse, so it finds none of them; the caption buttons, drawn as
# Marlett glyphs, would show as the letters "0 1 r".  .tarvole-demo holds
# the version of this recipe, so that a prefix made by an older one gets
# what it lacks.
demo_recipe=2
prepare_demo_prefix() {
    local prefix=$1
    [ "$(cat "$prefix/.tarvole-demo" 2>/dev/null)" = "$demo_recipe" ] &&
        [ -f "$prefix/drive_c/windows/Fonts/comicrelief.ttf" ] && return 0
    (
        export WINEPREFIX=$prefix WINEDEBUG=-all
        if [ ! -f "$prefix/.tarvole-demo" ]; then
            # One whose making was cut off (the run interrupted) lacks what
            # wineboot would not write again: it is made anew.
            [ -f "$prefix/.tarvole-making" ] && rm -rf "$prefix"
            mkdir -p "$prefix" && touch "$prefix/.tarvole-making" || exit 1
            WINEDLLOVERRIDES="mscoree,mshtml=" wine_step wineboot -i || exit 1
            wine_step wine reg add 'HKCU\Software\Wine\WineDbg' \
                /v ShowCrashDialog /t REG_DWORD /d 0 /f || exit 1
        fi
        # Without mshtml, wineboot registers none of the file types of the
        # MIME database, .txt among them, and the help command would find no
        # program for patch.txt: the key as a full wineboot writes it, with
        # which text files open in Notepad.
        wine_step wine reg add 'HKCR\.txt' /ve /d txtfile /f &&
            wine_step wine reg add 'HKCR\.txt' /v "Content Type" /d text/plain /f || exit 1
        "$root/tests/wine/install-font" "$prefix" || exit 1
        cp /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/" &&
            wineserver -w && echo "$demo_recipe" >"$prefix/.tarvole-demo" &&
            rm -f "$prefix/.tarvole-making"
    )
}

# Saves a picture of the dialog that open_demo opened with the prefix PREFIX
# to OUT.png, taken by the windows build's dialogshot in the same Wine
# desktop.  The PNG holds no time: the same dialog gives the same bytes.
picture_demo() {
    local demo=$1 prefix=$2 build=$3 out=$4
    local bmp i log
    bmp=$(mktemp -d)/dialog.bmp
    log=$(dirname "$bmp")/wine.log
    # explorer returns at once, so wait for the picture.
    (
        cd "$demo"
        export WINEPREFIX=$prefix WINEDEBUG=-all
        shot=$(winepath -w "$build/tests/dialog/dialogshot.exe")
        exec wine explorer /desktop=Tarvole,1024x768 "$shot" "$(winepath -w "$bmp")"
    ) >"$log" 2>&1 &
    for i in $(seq 600); do
        [ -s "$bmp" ] && break
        sleep 0.1
    done
    if [ ! -s "$bmp" ]; then
        echo "no picture of the dialog; what Wine said:" >&2
        cat "$log" >&2
        rm -rf "$(dirname "$bmp")"
        return 1
    fi
    mkdir -p "$(dirname "$out")"
    convert "$bmp" -strip -define png:exclude-chunks=date,time "$out"
    rm -rf "$(dirname "$bmp")"
}

# Runs patchconfig.exe in the demo folder in a Wine virtual desktop of
# 1024 x 768 (so that it lists the desktop's modes) and returns at once.
open_demo() {
    local demo=$1 prefix=$2
    (cd "$demo" && WINEPREFIX=$prefix WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=;wsock32,winmm=n,b" \
        exec wine explorer /desktop=Tarvole,1024x768 patchconfig.exe) &
    demo_pid=$!
}
