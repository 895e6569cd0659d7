#!/usr/bin/env bash
# Runs one Windows program under Wine with the project's test environment. The session
# (scripts/with-wine.sh) exports WINEPREFIX and DISPLAY; the defaults serve a manual run.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$top/build/wineprefix}
export WINEARCH=win64
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
export WINEDEBUG=${WINEDEBUG:--all}
exec wine "$@"
