#!/bin/sh
# Starts the tool under a virtual display and saves a picture of the screen.
# Usage: scripts/screenshot.sh [build-dir] [output.png]
set -eu
build=${1:-build}
out=${2:-shot.png}
xvfb-run -a -s "-screen 0 1024x768x24" sh -c "
    '$build/morvella' &
    pid=\$!
    sleep 2
    import -window root '$out'
    kill \$pid
"
echo "saved $out"
