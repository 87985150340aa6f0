#!/usr/bin/env bash
# Installs, on Debian, everything the build, the tests and the benchmarks use. Run as root
# (or with sudo on the path); the README's quick start and .ci/run both call it.
set -euo pipefail

packages=(
  # build and libraries
  build-essential cmake pkg-config libcairo2-dev libgif-dev libpng-dev
  libwebp-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libmicrohttpd-dev libcpp-httplib-dev nlohmann-json3-dev
  # tests and benchmarks (dpkg-dev: dpkg-shlibdeps, for the Debian package's dependencies;
  # lintian checks the package; blender and python3-numpy import the glTF files)
  libgtest-dev libgmock-dev dpkg-dev lintian libbenchmark-dev clang libclang-rt-14-dev
  gnuplot-nox imagemagick libxml2-utils chromium blender python3-numpy gifsicle hyperfine
  time locales zsh webp ffmpeg librsvg2-bin
)

# node and npm drive the browser test; a node that is already there (with its own npm) is
# kept, as Debian's npm would conflict with it.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then packages+=(nodejs npm); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${packages[@]}" </dev/null

# A locale with a decimal comma, for the tests that show the number formats ignore it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi

# puppeteer-core for the browser test, as package-lock.json pins it, into
# tests/browser/node_modules. It drives Debian's chromium and downloads no browser.
cd "$(dirname "$0")/../tests/browser"
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
# gltf-validator, three and puppeteer-core for the binary glTF's client tests, as
# tests/gltf/package-lock.json pins them, into tests/gltf/node_modules.
cd ../gltf
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
