#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with; does nothing when they are there.
# --bench: also the peer player the drive bench (bench/measure_drive.sh) compares with; neither the
# build nor the tests need it.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcdio-dev libcdio-paranoia-dev libsndfile1-dev
  libasound2-dev libudev-dev libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils sox
  cdrdao genisoimage
  dbus dbus-bin libsystemd-dev playerctl
  desktop-file-utils appstream groff-base qt6-wayland lintian
)
[ "${1:-}" = --bench ] && packages+=(audacious audacious-plugins)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
