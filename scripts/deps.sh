#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the launcher need,
# or, given package names, those instead (the other scripts' own tools). Only
# missing packages are installed; a machine that has them all is left alone.
set -euo pipefail

packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=(
  build-essential cmake ninja-build ccache lld pkg-config git clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev libzstd-dev zstd
  nlohmann-json3-dev libfmt-dev libicu-dev libsecret-1-dev libxcb1-dev
  libcpp-httplib-dev libqrcodegencpp-dev
  gnome-keyring dbus-x11 xvfb openbox trayer xdotool fonts-liberation2 chromium
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins qt6-declarative-dev qt6-translations-l10n
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates
  qml6-module-qtquick-shapes qml6-module-qtqml-workerscript qml6-module-qtqml
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
