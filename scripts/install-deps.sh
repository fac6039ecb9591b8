#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run, test and benchmark.
# Idempotent: packages already present are not downloaded again, and apt is not
# touched at all when nothing is missing.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config make git clang-format
  # libraries
  qt6-base-dev qcoro-qt6-dev libboost1.81-dev libboost-json1.81-dev libssl-dev
  libpulse-dev libturbojpeg0-dev libqrencode-dev libfmt-dev
  libx11-dev libxext-dev libxrandr-dev libxfixes-dev libxtst-dev libxcb1-dev libxcb-keysyms1-dev libx11-xcb-dev libxcb-shm0-dev
  # run and test environment
  openssl xvfb xdotool xclip trayer x11-apps pulseaudio pulseaudio-utils espeak-ng sox fonts-noto-cjk
  libgtest-dev libgmock-dev libbenchmark-dev python3
  # browser tests of the web pages
  chromium
  # the Windows backends, cross-compiled and tested under Wine (GoogleTest's sources come
  # with libgtest-dev's googletest); not needed to run the program on Linux
  g++-mingw-w64-x86-64-posix wine wine64 googletest
)
# Node.js and npm for the browser tests' driver; a machine that has them already keeps its own.
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The browser tests' npm packages, pinned by tests/web/package-lock.json.
install_web_packages() {
  local web="$(dirname "$0")/../tests/web"
  local stamp="$web/node_modules/.quillon-installed-lock"
  if ! cmp -s "$web/package-lock.json" "$stamp" 2>/dev/null; then
    echo "install-deps: npm ci in tests/web"
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$web/package-lock.json" "$stamp"
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  install_web_packages
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_web_packages
