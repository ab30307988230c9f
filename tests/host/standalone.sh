#!/usr/bin/env bash
# Starts the standalone application on a virtual display with no sound card, waits for its
# window, saves a screenshot, checks that the window is the editor's size, then asks it to
# quit (SIGINT, which JUCE turns into a normal quit) and expects a clean exit.
set -euo pipefail

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

app="$1"
out="$2"
mkdir -p "$out"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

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
    echo "standalone showed its ${WIDTH} x ${HEIGHT} window and quit cleanly; screenshot: $out/standalone.png"
}

run
