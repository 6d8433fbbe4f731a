#!/bin/sh
# Installs what the tool needs, builds it and starts it.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$here/build"
exec "$here/build/morvella" "$@"
