#!/usr/bin/env bash
# Installs everything both builds need on a Debian 12 machine (run as root). Safe to run again:
# it installs only what is missing and fetches the libpng source once.
set -euo pipefail

packages=(
  cmake ninja-build python3 dpkg-dev
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 libwine-dev xvfb xauth fonts-wine fonts-liberation
  googletest libz-mingw-w64-dev juce-modules-source-data
  clang clang-format libclang-rt-14-dev libbenchmark-dev nlohmann-json3-dev
  libxml2-utils   # xmllint reads back every configuration file the tests write
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sources=/etc/apt/sources.list.d/bookworm-src.sources
need_update=0
if [ ! -f "$sources" ]; then
  cat >"$sources" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  [ ${#missing[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# libpng for mingw is not packaged: keep Debian's source beside the project's build trees (not in
# them, so that removing build/ does not lose it).
top=$(cd "$(dirname "$0")/.." && pwd)
src_root="$top/third_party"
if ! ls -d "$src_root"/libpng1.6-*/CMakeLists.txt >/dev/null 2>&1; then
  mkdir -p "$src_root"
  (cd "$src_root" && apt-get source -qq libpng1.6 >/dev/null 2>&1)
fi
echo "setup: done"
