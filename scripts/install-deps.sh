#!/usr/bin/env bash
# Installs what Ondrel needs to build, run and test, with apt-get only, and only what is missing.
# Safe to run again: when everything is present it does nothing and does not touch the network.
set -euo pipefail

PACKAGES=(
    # tool chain
    build-essential cmake ninja-build pkg-config ccache clang libclang-rt-dev clang-format lld
    # Qt 6
    qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
    # libraries
    libmediainfo-dev libzip-dev zipcmp zipmerge ziptool zlib1g-dev libcdio-dev libcdio-paranoia-dev
    libmpv-dev libgif-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
    # backends
    ffmpeg sox libsox-fmt-all lame flac opus-tools vorbis-tools wavpack musepack-tools mp3gain
    vorbisgain mediainfo
    # tests and benchmarks
    libgtest-dev xvfb xauth imagemagick python3-mutagen libtag1-dev dbus-daemon unzip
    bash-completion zsh
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
