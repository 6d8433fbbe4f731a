#!/bin/sh
# Starts the tool under a virtual display and saves a picture of its window in English, then
# chooses the Russian item of the language box, as a user does, and saves a picture in Russian.
# Usage: scripts/screenshot.sh [build-dir] [english.png] [russian.png]
set -eu
build=${1:-build}
english=${2:-window-en.png}
russian=${3:-window-ru.png}
# A settings store of its own: the user's is not touched, and the window opens where it always does.
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
XDG_CONFIG_HOME=$settings xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    set -eu
    "$1" &
    pid=$!
    window=$(xdotool search --sync --onlyvisible --name "^Morvella")
    sleep 1
    import -window "$window" "$2"
    # A click opens the language box; the Russian item is the one above English.
    xdotool mousemove --window "$window" 65 21 click 1
    sleep 1
    xdotool key Up Return
    sleep 1
    import -window "$window" "$3"
    kill $pid
' screenshot "$build/morvella" "$english" "$russian"
echo "saved $english and $russian"
