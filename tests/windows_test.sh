#!/usr/bin/env bash
# The Windows zip played under Wine: the programs' messages, line ends and
# exit statuses, and the checker's reports beside the Linux checker's.
#
# Usage: tests/windows_test.sh ZIP LINUX_BUILD_DIR [UNIT_SUITES_DIR]
# Runs Wine in a scratch prefix of its own under an Xvfb of its own.
# UNIT_SUITES_DIR (packaging/windows/build-unit-suites.sh prints it) holds the
# unit suites built for Windows, which run first.
set -euo pipefail

zip=$(realpath "$1")
linux_build=$(cd "$2" && pwd)
suites=""
[ $# -ge 3 ] && suites=$(cd "$3" && pwd)
scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    # Wine's server for the prefix ends with it.
    WINEPREFIX="$scratch/prefix" wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# An X server of the test's own, on the first free display number; its
# screen is the game's picture, so the full-screen window shows it pixel for
# pixel.
# Waits poll every tenth of a second and end as soon as what they wait for
# happens; the bound (30 s) is for a loaded machine.
patience_polls=300
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
# -noreset keeps the keyboard layout the test sets when its last client
# goes.
Xvfb ":$display" -screen 0 640x480x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq $patience_polls); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

export DISPLAY=":$display"
export WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all
# No prompts to fetch Wine's .NET and HTML engines: the programs need neither.
# Wine's sound drivers stay off: with no sound card they write to standard
# error, and the game plays on without sound as it does on Linux.
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv=d;winepulse.drv=d"
started=$(date +%s)
wineboot -i >/dev/null 2>&1
wineserver -w
echo "Wine prefix made in $(($(date +%s) - started)) s"

# 0. The unit suites built for Windows; a failing test fails the stage.
if [ -n "$suites" ]; then
    while read -r suite; do
        set +e
        wine "$suites/$suite" --gtest_brief=1 >"$scratch/suite-out" 2>&1
        status=$?
        set -e
        summary=$(sed -n 's/^\[==========\] \(.* ran\).*/\1/p' "$scratch/suite-out")
        if [ "$status" -eq 0 ]; then
            pass "$suite under Wine: $summary"
        else
            fail "$suite under Wine: status $status, $summary"
            grep -v '^Running main()' "$scratch/suite-out" | tail -40 >&2
        fi
    done <"$suites/windows-unit-suites.txt"
fi

mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
top=$(ls "$scratch/unpacked")
game="$scratch/unpacked/$top"

# The Windows name of a Linux path, as Wine's Z: drive shows it.
windows_path() {
    echo "Z:${1//\//\\}"
}

# Runs a program under Wine; sets out, err and status.
run_wine() {
    set +e
    wine "$@" >"$scratch/out" 2>"$scratch/err"
    status=$?
    set -e
    out=$(od -An -c "$scratch/out" | tr -s ' ')
    err=$(cat "$scratch/err")
}

# 1. No game.txt beside the program.
mkdir "$scratch/empty"
cp "$game/drusk.exe" "$scratch/empty/"
expected=$(printf "Can't locate game file!\r\n" | od -An -c | tr -s ' ')
run_wine "$scratch/empty/drusk.exe"
if [ "$status" -eq 1 ] && cmp -s "$scratch/out" <(printf "Can't locate game file!\r\n"); then
    pass "without game.txt: the message with one CR LF, status 1"
else
    fail "without game.txt: status $status, standard output$out (wanted$expected)"
fi

# 2. A view picture missing: the same path and message as the Linux
# program gives, the folder in Windows' spelling.
for system in linux windows; do
    cp -r "$game" "$scratch/$system"
    rm "$scratch/$system"/img/1_*_s.bmp
done
cp "$linux_build/drusk" "$scratch/linux/drusk"
set +e
DRUSK_SCREEN=null "$scratch/linux/drusk" >/dev/null 2>"$scratch/linux-err"
linux_status=$?
set -e
linux_line=$(cat "$scratch/linux-err")
missing=${linux_line#"$scratch/linux"}
DRUSK_SCREEN=null run_wine "$scratch/windows/drusk.exe"
wanted="$(windows_path "$scratch/windows")$missing"
if [ "$linux_status" -eq 1 ] && [ "$status" -eq 1 ] && [ "$err" = "$wanted" ] && [ "${missing% not found!}" != "$missing" ]; then
    pass "a missing view: \"$err\", status 1"
else
    fail "a missing view: status $status, \"$err\" (wanted \"$wanted\", the Linux program's status $linux_status)"
fi

# Both checkers on the castle in DIR, the Windows one being EXE; SPELLING
# (a sed script) turns the Windows paths into the Linux ones. Leaves the
# statuses in $status and $linux_status, and the two reports in
# $scratch/linux-NAME and $scratch/windows-NAME.
check_both() {
    local dir=$1 exe=$2 spelling=$3 name=$4
    cd "$dir"
    set +e
    "$linux_build/drusk-check" . >"$scratch/linux-$name" 2>&1
    linux_status=$?
    set -e
    run_wine "$exe" .
    cd - >/dev/null
    sed -e "$spelling" "$scratch/out" >"$scratch/windows-$name"
    cat "$scratch/err" >>"$scratch/windows-$name"
}

# 3. The checker's report on the sample castle, as the Linux checker
# prints it (but for the path's spelling).
check_both "$game" "$game/drusk-check.exe" 's|\\|/|g' check
if [ "$status" -eq "$linux_status" ] && cmp -s "$scratch/linux-check" "$scratch/windows-check"; then
    pass "drusk-check on the sample castle prints what the Linux checker prints (status $status)"
else
    fail "drusk-check on the sample castle: status $status (Linux $linux_status), the difference:"
    diff "$scratch/linux-check" "$scratch/windows-check" | head -20 >&2 || true
fi

# 4. The checker's report on a castle with pictures missing, both checkers
# in the same folder: the paths differ in their spelling alone (Wine's Z:
# drive and the separators).
check_both "$scratch/windows" "$scratch/windows/drusk-check.exe" 's|\\|/|g; s|Z:/|/|g' broken
if [ "$status" -eq "$linux_status" ] && [ "$status" -ne 0 ] && cmp -s "$scratch/linux-broken" "$scratch/windows-broken"; then
    pass "drusk-check on a castle with pictures missing prints what the Linux checker prints (status $status)"
else
    fail "drusk-check on a castle with pictures missing: status $status (Linux $linux_status), the difference:"
    diff "$scratch/linux-broken" "$scratch/windows-broken" | head -20 >&2 || true
fi

# 4b. The checker where game.txt is no file at all: a pipe (Wine shows a
# FIFO as one), an endless character device, a directory. It says what the
# Linux checker says in the same folder, with the same status.
for kind in pipe device directory; do
    mkdir "$scratch/check-$kind"
    cp -r "$game/img" "$game/sfx" "$game/drusk-check.exe" "$scratch/check-$kind/"
    case $kind in
        pipe) mkfifo "$scratch/check-$kind/game.txt" ;;
        device) ln -s /dev/zero "$scratch/check-$kind/game.txt" ;;
        directory) mkdir "$scratch/check-$kind/game.txt" ;;
    esac
    check_both "$scratch/check-$kind" "$scratch/check-$kind/drusk-check.exe" 's|\\|/|g; s|Z:/|/|g' "$kind"
    if [ "$status" -eq "$linux_status" ] && [ "$status" -ne 0 ] && cmp -s "$scratch/linux-$kind" "$scratch/windows-$kind"; then
        pass "drusk-check with a $kind as game.txt: \"$(cat "$scratch/windows-$kind")\" (status $status)"
    else
        fail "drusk-check with a $kind as game.txt: status $status (Linux $linux_status), the difference:"
        diff "$scratch/linux-$kind" "$scratch/windows-$kind" | head -20 >&2 || true
    fi
done
# And a pipe in place of a view picture: there, but no file to read.
cp -r "$game" "$scratch/check-view-pipe"
views=("$scratch/check-view-pipe"/img/*.bmp)
view_pipe=${views[0]}
rm "$view_pipe"
mkfifo "$view_pipe"
check_both "$scratch/check-view-pipe" "$scratch/check-view-pipe/drusk-check.exe" 's|\\|/|g; s|Z:/|/|g' view-pipe
if [ "$status" -eq "$linux_status" ] && [ "$status" -ne 0 ] && cmp -s "$scratch/linux-view-pipe" "$scratch/windows-view-pipe"; then
    pass "drusk-check with a pipe as a view picture prints what the Linux checker prints (status $status)"
else
    fail "drusk-check with a pipe as a view picture: status $status (Linux $linux_status), the difference:"
    diff "$scratch/linux-view-pipe" "$scratch/windows-view-pipe" | head -20 >&2 || true
fi

# 4c. The checker in a console (Wine gives it one on the terminal that
# script makes): the folder names of its report and of its complaints come
# out as written, "é" and all. Wine draws the console with cursor moves and
# wraps it at the terminal's width, so the text is compared without its
# blanks and line ends.
console_text() {
    sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' "$1" | tr -d ' \r\n'
}
accented="$scratch/Jeux de Zoé"
mkdir "$accented"
cp -r "$game" "$accented/cassé"
rm "$accented/cassé"/img/1_1_s.bmp
mkdir "$accented/vide"
for what in report complaint; do
    if [ "$what" = report ]; then
        target=. wanted="$(windows_path "$accented/cassé")/img/1_1_s.bmp not found!"
    else
        target=$(windows_path "$accented/vide")
        wanted="drusk-check: $target/game.txt: cannot be read"
    fi
    set +e
    (cd "$accented/cassé" && script -qec "wine ./drusk-check.exe '$target'" /dev/null) >"$scratch/console-$what"
    status=$?
    set -e
    shown=$(console_text "$scratch/console-$what")
    if [ "$status" -ne 0 ] && [[ "$shown" == *"$(echo "$wanted" | tr -d ' ')"* ]]; then
        pass "drusk-check in a console: its $what shows \"$wanted\" (status $status)"
    else
        fail "drusk-check in a console: its $what (status $status) lacks \"$wanted\": $(echo "$shown" | head -c 600)"
    fi
done

# 4d. The checker's preview in a folder named "aperçu": made by that name,
# every file written in it.
cp -r "$game" "$scratch/preview"
cd "$scratch/preview"
run_wine ./drusk-check.exe --preview aperçu .
cd - >/dev/null
if [ "$status" -eq 0 ] && [ -f "$scratch/preview/aperçu/index.html" ] && [ -f "$scratch/preview/aperçu/map.png" ]; then
    pass "drusk-check --preview aperçu writes its preview in aperçu/ (status 0)"
else
    fail "drusk-check --preview aperçu: status $status, $err; folders made: $(ls "$scratch/preview" | grep ^aper || true)"
fi

# 5. A castle under a folder whose name holds a space and "é", played by a
# renamed copy: its window carries the copy's name, and it plays on (a file
# it could not open by that path would end it at once).
window_titled() {
    xwininfo -root -tree 2>/dev/null | grep -q "\"$1\": (\"$1.exe\""
}
far="$scratch/Zoë's castles/my castle"
mkdir -p "$(dirname "$far")"
cp -r "$game" "$far"
mv "$far/drusk.exe" "$far/castle.exe"
wine "$far/castle.exe" >"$scratch/play-out" 2>"$scratch/play-err" &
player=$!
# Ended by wineserver below; the shell need not report how.
disown "$player"
titled=no
for _ in $(seq 600); do
    if window_titled castle; then titled=yes; break; fi
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
done
sleep 5
if [ "$titled" = yes ] && kill -0 "$player" 2>/dev/null && [ ! -s "$scratch/play-err" ]; then
    pass "castle.exe under \"$far\" opens its window titled \"castle\" and plays on"
else
    fail "castle.exe under \"$far\": window titled: $titled; standard error: $(cat "$scratch/play-err")"
fi
wineserver -k 2>/dev/null || true
for _ in $(seq $patience_polls); do kill -0 "$player" 2>/dev/null || break; sleep 0.1; done

# 6. Walks compared frame for frame: drusk.exe plays the castle in DIR
# under Wine, keys typed through the X server, and every frame its window
# shows must be the frame the Linux program's code composes for the same
# castle and keys (the browser test's helper reads the window).
walk_compared() {
    local what=$1 dir=$2
    shift 2
    cp "$linux_build/tests/web/web_test_helper" "$dir/web_test_helper"
    cp "$game/drusk.exe" "$dir/drusk.exe"
    set +e
    (cd "$dir" && ./web_test_helper program-frames "$scratch/frames" "$(command -v wine)" \
        "$(windows_path "$dir")\\drusk.exe" -- "$@") >/dev/null 2>"$scratch/walk-err"
    status=$?
    set -e
    rm -f "$dir/web_test_helper"
    local frames=$(($# + 1))
    if [ "$status" -eq 0 ] && [ "$(ls "$scratch/frames" | wc -l)" -eq "$frames" ]; then
        pass "$what: the $frames frames of a walk ($*) are the Linux program's, pixel for pixel"
    else
        fail "$what: status $status; $(cat "$scratch/walk-err")"
    fi
    rm -rf "$scratch/frames"
    wineserver -w
}
mkdir "$scratch/own"
"$linux_build/tests/web/web_test_helper" castle "$scratch/own" >/dev/null
walk_compared "the test's castle" "$scratch/own" right up right up down left left left left
cp -r "$game" "$scratch/sample"
walk_compared "the sample castle" "$scratch/sample" right up up left up right right up down left
# Speech asked for: the same walk, each frame told to the system's voice
# (which under Wine may answer that it cannot speak), is still the Linux
# program's frame for frame: speech holds up nothing and the game plays on.
DRUSK_SPEECH=on walk_compared "the test's castle with speech on" "$scratch/own" \
    right up right up down left left left left

# 7. What is not a file on a disk in place of the castle's files never
# holds the game: a pipe (Wine shows a FIFO as one) or an endless character
# device as game.txt or as the view pictures gives the game's message (its
# line end is checked above), and an event's sound named after a device
# (CON, NUL, COM1) plays nothing.
ends_with_message() {
    local what=$1 dir=$2 wanted=$3
    set +e
    DRUSK_SCREEN=null timeout 30 wine "$dir/drusk.exe" >"$scratch/out" 2>"$scratch/wine-err"
    status=$?
    set -e
    # Now and then, on a loaded machine, Wine's own loader reports a failed
    # call to its server as the process ends ("wine client error:TID: ");
    # that line is Wine's, not the game's.
    grep -v '^wine client error:[0-9a-f]*: *$' "$scratch/wine-err" >"$scratch/err" || true
    if [ "$status" -eq 1 ] && [ "$(cat "$scratch/out" "$scratch/err" | tr -d '\r')" = "$wanted" ]; then
        pass "$what: \"$wanted\", status 1"
    else
        fail "$what: status $status, standard output$(od -An -c "$scratch/out" | tr -s ' '), standard error \"$(cat "$scratch/err")\""
    fi
}
for kind in pipe device; do
    place_device() {
        rm -f "$1"
        if [ "$kind" = pipe ]; then mkfifo "$1"; else ln -s /dev/zero "$1"; fi
    }
    mkdir "$scratch/$kind-game"
    cp "$game/drusk.exe" "$scratch/$kind-game/"
    place_device "$scratch/$kind-game/game.txt"
    ends_with_message "a $kind as game.txt" "$scratch/$kind-game" "Can't locate game file!"
    cp -r "$game" "$scratch/$kind-view"
    for view in "$scratch/$kind-view"/img/1_*_s.bmp; do place_device "$view"; done
    ends_with_message "a $kind as the view pictures" "$scratch/$kind-view" \
        "$(windows_path "$scratch/$kind-view")$missing"
done
for device in CON NUL COM1; do
    mkdir "$scratch/sound-$device"
    "$linux_build/tests/web/web_test_helper" castle "$scratch/sound-$device" >/dev/null
    sed -i "s/,chime,/,$device,/" "$scratch/sound-$device/game.txt"
    walk_compared "an event's sound named $device" "$scratch/sound-$device" right up right up down left
done

# 8. A castle deeper than MAX_PATH (260 characters) plays.
deep="$scratch/deep"
for level in 1 2 3 4 5; do deep+="/a folder named at length so that the castle lies past MAX_PATH $level"; done
mkdir -p "$(dirname "$deep")"
cp -r "$game" "$deep"
walk_compared "a castle at a path of $(($(windows_path "$deep\\drusk.exe" | wc -c) - 1)) characters" "$deep" right up

# 9. AltGr, which Windows reports as Left Ctrl + Right Alt, is Ctrl+Alt:
# with F1 it is the exit key, Right Alt alone (plain Alt on a US layout) or
# Left Alt gives nothing. The X server's own Ctrl+Alt+F1 is turned off so
# the press reaches the window. (Wine turns the X server's AltGr of a German
# layout into a key of its own, not Left Ctrl + Right Alt, so a German
# AltGr+Q cannot be typed as Windows types it.)
setxkbmap -layout us -option srvrkeys:none
keycode_q=24 keycode_f1=67 keycode_escape=9 keycode_space=65 keycode_return=36
keycode_left_ctrl=37 keycode_left_alt=64 keycode_right_alt=108
set +e
wine "$suites/key_probe.exe" >"$scratch/keys" 2>"$scratch/err" &
probe=$!
"$linux_build/tests/web/web_test_helper" chords key_probe $keycode_q \
    $keycode_left_ctrl+$keycode_right_alt+$keycode_f1 $keycode_right_alt+$keycode_f1 \
    $keycode_left_alt+$keycode_f1 $keycode_escape
wait "$probe"
status=$?
set -e
keys=$(tr -d '\r' <"$scratch/keys" | tr '\n' '|')
if [ "$status" -eq 0 ] && [ "$keys" = "71|ff 68|1b|" ]; then
    pass "Left Ctrl + Right Alt + F1 gives the exit key, Alt + F1 nothing"
else
    fail "keys taken for q, Left Ctrl + Right Alt + F1, Right Alt + F1, Left Alt + F1, Escape: \"$keys\" (wanted \"71|ff 68|1b|\"), status $status; $(cat "$scratch/err")"
fi
cp -r "$game" "$scratch/altgr"
set +e
wine "$scratch/altgr/drusk.exe" >/dev/null 2>"$scratch/err" &
player=$!
"$linux_build/tests/web/web_test_helper" chords drusk $keycode_space \
    $keycode_left_ctrl+$keycode_right_alt+$keycode_f1
ended=no
for _ in $(seq $patience_polls); do kill -0 "$player" 2>/dev/null || { ended=yes; break; }; sleep 0.1; done
[ "$ended" = yes ] && wait "$player"
status=$?
set -e
if [ "$ended" = yes ] && [ "$status" -eq 0 ]; then
    pass "AltGr (Left Ctrl + Right Alt) + F1 ends the game with status 0"
else
    fail "AltGr + F1: ended $ended, status $status; $(cat "$scratch/err")"
    wineserver -k 2>/dev/null || true
fi
setxkbmap -layout us -option ''
wineserver -w

# 10. Started without standard output, as Explorer starts it, the game
# shows its message in a box (Wine keeps its text off the X server, so the
# box is seen by its title and size), and ends with status 1 once it is
# answered.
set +e
wine start /wait /unix "$scratch/empty/drusk.exe" >"$scratch/out" 2>"$scratch/err" &
starter=$!
box=""
for _ in $(seq $patience_polls); do
    box=$(xwininfo -root -tree | grep '"drusk.exe": ("drusk.exe"' | grep -v 'Default IME' | head -1)
    [ -n "$box" ] && break
    sleep 0.1
done
"$linux_build/tests/web/web_test_helper" chords drusk.exe $keycode_return
wait "$starter"
status=$?
set -e
if [ -n "$box" ] && [ "$status" -eq 1 ] && [ ! -s "$scratch/out" ]; then
    pass "without standard output, the message shows in a box titled drusk.exe (${box##*)  }), status 1 once answered"
else
    fail "without standard output: box \"$box\", status $status, standard output \"$(cat "$scratch/out")\""
fi

# 10b. The box's words, which Wine keeps off the X server, read through
# Windows itself (box_text_probe.exe, which then answers the box): the
# console's message first, byte for byte and on a line of its own, then
# where the game looked and that the whole folder must be unzipped.
set +e
wine start /wait /unix "$scratch/empty/drusk.exe" >"$scratch/out" 2>"$scratch/err" &
starter=$!
wine "$suites/box_text_probe.exe" drusk.exe >"$scratch/box" 2>"$scratch/probe-err"
probe_status=$?
wait "$starter"
status=$?
set -e
box_first=$(head -1 "$scratch/box")
looked="The game looked for $(windows_path "$scratch/empty")/game.txt, beside the program."
if [ "$probe_status" -eq 0 ] && [ "$status" -eq 1 ] && [ "$box_first" = "Can't locate game file!" ] &&
    grep -qF "$looked" "$scratch/box" && grep -qF "Unzip the whole folder" "$scratch/box"; then
    pass "the box says \"$box_first\", where the game looked and to unzip the whole folder (status 1)"
else
    fail "the box's words (probe status $probe_status, game status $status): \"$(cat "$scratch/box")\" $(cat "$scratch/probe-err")"
fi

# 11. A figure, not a check: start-up to the title of a castle with all 48
# rooms (194 flat pictures, 170.5 MiB, no music), against reading the same
# files under Wine (cmd's copy /b to NUL; its type stops at the first ^Z),
# both from Wine's spawn, the page cache warm; the median of five runs each.
mkdir "$scratch/full"
"$linux_build/tests/web/web_test_helper" rooms-castle "$scratch/full" 48
cp "$game/drusk.exe" "$scratch/full/"
titles=() copies=()
cd "$scratch/full"
for _ in 1 2 3 4 5; do
    if ! title=$("$linux_build/tests/web/web_test_helper" title-time "$(command -v wine)" \
        "$(windows_path "$scratch/full")\\drusk.exe" 2>"$scratch/err"); then
        fail "48 rooms: no title under Wine; $(cat "$scratch/err")"
        break
    fi
    titles+=("$title")
    copy_start=$(date +%s%N)
    wine cmd /c 'copy /b game.txt+img\*.bmp NUL' >/dev/null 2>&1
    copies+=($((($(date +%s%N) - copy_start) / 1000000)))
done
cd - >/dev/null
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
if [ ${#titles[@]} -eq 5 ]; then
    title=$(median "${titles[@]}") copy=$(median "${copies[@]}")
    echo "figure: 48 rooms under Wine, spawn to title $title ms (runs: ${titles[*]}), reading the files $copy ms (runs: ${copies[*]}): $(awk "BEGIN { printf \"%.2f\", $title / $copy }") times"
fi

# 12. Escape ends the game through its normal shut-down, five times over the
# same castle: status 0, and the process ends by itself, not by the
# shut-down's bound. The bound leaves its note in the debugger's output
# (Wine's debugstr channel), and Wine's X11 driver says when it waits for a
# window manager to confirm a hidden window (this X server has none, so the
# wait would run out its 2 s and the bound would end the game first). The
# time from Escape to the end of the process is a figure, not a check.
escapes=() escape_failures=0
cd "$scratch/full"
for _ in 1 2 3 4 5; do
    set +e
    result=$(WINEDEBUG=-all,warn+debugstr,trace+event "$linux_build/tests/web/web_test_helper" \
        escape-time "$(command -v wine)" "$(windows_path "$scratch/full")\\drusk.exe" 2>"$scratch/wine-err")
    helper_status=$?
    set -e
    read -r took status <<<"$result"
    held=$(grep -E 'ran past its bound|to become not withdrawn' "$scratch/wine-err" | head -2 || true)
    if [ "$helper_status" -ne 0 ] || [ "$status" != 0 ] || [ -n "$held" ]; then
        escape_failures=$((escape_failures + 1))
        fail "Escape: status ${status:-none}; $held$(grep -v ':trace:\|:warn:' "$scratch/wine-err" | tail -5)"
    else
        escapes+=("$took")
    fi
done
cd - >/dev/null
if [ "$escape_failures" -eq 0 ]; then
    pass "Escape ends the game with status 0 through its normal shut-down, 5 runs of 5"
    echo "figure: Escape to the end of the process under Wine $(median "${escapes[@]}") ms (runs: ${escapes[*]})"
fi

# 13. drusk-publish.exe, from the unpacked zip alone (its page and game in
# web\ beside it), publishes the zip's own castle: the folder, the zip for
# game hosts and the single file are byte for byte what the Linux
# publisher writes from the same castle and page, whose pages the web
# stage plays frame for frame. Started from the castle's folder with
# relative names, as an author types them at a command prompt.
mkdir "$scratch/publish"
cd "$game"
publish_start=$(date +%s%N)
run_wine drusk-publish.exe --zip "$(windows_path "$scratch/publish/castle.zip")" \
    --single-file "$(windows_path "$scratch/publish/castle.html")" . "$(windows_path "$scratch/publish/web")"
publish_ms=$((($(date +%s%N) - publish_start) / 1000000))
cd - >/dev/null
mkdir "$scratch/publish-linux-castle"
cp -r "$game/game.txt" "$game/img" "$game/sfx" "$scratch/publish-linux-castle/"
"$linux_build/drusk-publish" --web "$game/web" --title "$top" --zip "$scratch/publish/linux.zip" \
    --single-file "$scratch/publish/linux.html" "$scratch/publish-linux-castle" "$scratch/publish/linux-web" \
    >/dev/null
if [ "$status" -ne 0 ]; then
    fail "drusk-publish.exe: status $status; $err"
elif ! diff -r "$scratch/publish/web" "$scratch/publish/linux-web" >"$scratch/publish-diff" 2>&1; then
    fail "drusk-publish.exe wrote another folder than the Linux publisher: $(head -5 "$scratch/publish-diff")"
elif ! cmp -s "$scratch/publish/castle.zip" "$scratch/publish/linux.zip" ||
    ! cmp -s "$scratch/publish/castle.html" "$scratch/publish/linux.html"; then
    fail "drusk-publish.exe wrote another zip or single file than the Linux publisher"
else
    pass "drusk-publish.exe writes the folder, zip and single file of the Linux publisher, byte for byte"
    echo "figure: drusk-publish.exe of the sample castle under Wine, with zip and single file: $publish_ms ms"
fi

echo "windows test: $(($(date +%s) - started)) s, $failures failure(s)"
[ "$failures" -eq 0 ]
