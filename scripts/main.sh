#!/usr/bin/env bash
# Sets up the machine, builds every Windows deliverable into out/ and runs the demonstrations under
# Wine: the simulated interface's smoke run (a simulated interface is plugged and the driver's answers
# are shown), then Brevant.exe of the demonstration build on two simulated interfaces, with a
# screenshot of each of its windows in out/screenshots/, on the user's display when DISPLAY is set and
# on a virtual one otherwise; a screenshot that is blank or of one colour fails the run.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

bash scripts/setup.sh
mkdir -p build
cmake --preset windows >build/windows-configure.log 2>&1 || { cat build/windows-configure.log; exit 1; }
# Only what the install takes and the Wine session's keep-alive program: the tests are not built here.
cmake --build --preset windows -j "$(nproc)" --target vq_install_set wine_keepalive
rm -rf out
cmake --install build/windows --prefix out >/dev/null
mkdir -p out

echo "Deliverables in out/:"
ls -1 out
if [ -f out/demo/sim_smoke.exe ]; then
  scripts/with-wine.sh cmake/wine-run.sh out/demo/sim_smoke.exe
fi

# Windows sees the machine's files on drive Z:.
windows_path() { echo "Z:${1//\//\\}"; }
if [ -n "${DISPLAY:-}" ]; then
  export VQ_WINE_DISPLAY=current
fi
VQ_SIM_SCENARIO=$(windows_path "$top/out/demo/interfaces.json") \
  scripts/with-wine.sh cmake/wine-run.sh out/demo/brevant_demo.exe \
  "$(windows_path "$top/out/demo/Brevant.exe")" "$(windows_path "$top/out/screenshots")"
if [ -f out/demo/panels_gallery.exe ]; then
  mkdir -p out/screenshots
  scripts/with-wine.sh cmake/wine-run.sh out/demo/panels_gallery.exe out/screenshots
fi
echo "Screenshots in out/screenshots/:"
ls -1 out/screenshots
# A picture that is blank or of one colour fails the demonstration.
scripts/with-wine.sh cmake/wine-run.sh out/demo/brevant_demo.exe --check "$(windows_path "$top/out/screenshots")"
