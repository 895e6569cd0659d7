#!/usr/bin/env bash
# Sets up the machine, builds every Windows deliverable into out/ and runs the simulated interface's
# smoke run under Wine: a simulated interface is plugged and the driver's answers are shown.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

bash scripts/setup.sh
mkdir -p build
cmake --preset windows >build/windows-configure.log 2>&1 || { cat build/windows-configure.log; exit 1; }
cmake --build --preset windows -j "$(nproc)"
rm -rf out
cmake --install build/windows --prefix out >/dev/null
mkdir -p out

echo "Deliverables in out/:"
ls -1 out
if [ -f out/demo/sim_smoke.exe ]; then
  scripts/with-wine.sh cmake/wine-run.sh out/demo/sim_smoke.exe
fi
if [ -f out/demo/panels_gallery.exe ]; then
  mkdir -p out/screenshots
  scripts/with-wine.sh cmake/wine-run.sh out/demo/panels_gallery.exe out/screenshots
fi
