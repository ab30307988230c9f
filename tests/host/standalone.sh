#!/usr/bin/env bash
# Starts the standalone application on a virtual display with no sound card, under a real
# window manager (openbox), waits for its window, saves a screenshot, checks that the window
# is the editor's size and that the window manager cannot resize it, then asks it to quit
# (SIGINT, which JUCE turns into a normal quit) and expects a clean exit.
set -euo pipefail

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

app="$1"
out="$2"
mkdir -p "$out"

home="$(mktemp -d)"
wm=""
cleanup() {
    if [ -n "$wm" ]; then
        kill "$wm" 2>/dev/null || true
        wait "$wm" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

# The window manager, as a user has one: it is what honours or ignores the window's size
# hints. It announces itself on the root window once it manages the screen.
HOME="$home" openbox > "$out/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    if ! kill -0 "$wm" 2>/dev/null; then
        echo "openbox exited at start" >&2
        cat "$out/openbox.log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    echo "openbox did not take over the screen" >&2
    exit 1
fi

# "W H" of a size line of the window's WM_NORMAL_HINTS ("minimum size", "maximum size"),
# empty when the hints have none.
size_hint() {
    xprop -id "$1" WM_NORMAL_HINTS | sed -n "s/.*$2: \([0-9]*\) by \([0-9]*\).*/\1 \2/p"
}

run() {
    HOME="$home" "$app" > "$out/standalone.log" 2>&1 &
    pid=$!

    wid=""
    for _ in $(seq 1 100); do
        wid="$(xdotool search --onlyvisible --name '^KelmReverb$' 2>/dev/null | head -n 1 || true)"
        [ -n "$wid" ] && break
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the application exited before showing its window" >&2
            cat "$out/standalone.log" >&2
            exit 1
        fi
        sleep 0.2
    done
    if [ -z "$wid" ]; then
        echo "no window named KelmReverb appeared" >&2
        kill -9 "$pid" 2>/dev/null || true
        exit 1
    fi

    sleep "${KELM_SCREENSHOT_DELAY:-2}"
    import -window root "$out/standalone.png"

    # The editor's fixed 1120 x 680 in a thin frame, below the standalone's title bar and,
    # with no audio device, its notice about the muted input.
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    if [ "$WIDTH" -lt 1120 ] || [ "$WIDTH" -gt 1130 ] || [ "$HEIGHT" -le 680 ] || [ "$HEIGHT" -gt 780 ]; then
        echo "the window is ${WIDTH} x ${HEIGHT}; the editor is 1120 x 680 plus the title bar" >&2
        kill -9 "$pid" 2>/dev/null || true
        exit 1
    fi

    # The window keeps the editor's size: its hints say it cannot be resized, and a resize
    # asked of the window manager (as Alt + right-drag in openbox does) changes nothing.
    for which in "minimum size" "maximum size"; do
        hint="$(size_hint "$wid" "$which")"
        if [ "$hint" != "$WIDTH $HEIGHT" ]; then
            echo "the window's $which hint is '${hint}', expected '$WIDTH $HEIGHT':" >&2
            xprop -id "$wid" WM_NORMAL_HINTS >&2
            kill -9 "$pid" 2>/dev/null || true
            exit 1
        fi
    done

    before="$WIDTH x $HEIGHT"
    xdotool windowsize "$wid" 820 540
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    if [ "$WIDTH x $HEIGHT" != "$before" ]; then
        echo "the window manager resized the window from $before to $WIDTH x $HEIGHT" >&2
        kill -9 "$pid" 2>/dev/null || true
        exit 1
    fi

    kill -INT "$pid"
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "the application did not quit within 10 s" >&2
        kill -9 "$pid"
        exit 1
    fi
    wait "$pid"
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "the application quit with status $status" >&2
        cat "$out/standalone.log" >&2
        exit 1
    fi
    echo "standalone showed its ${WIDTH} x ${HEIGHT} window, kept its size and quit cleanly; screenshot: $out/standalone.png"
}

run
