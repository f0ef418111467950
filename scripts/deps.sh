#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need.
# Sourced by the run and test commands; installs only what is missing.
set -euo pipefail

MIRABU_PACKAGES=(
    build-essential cmake ninja-build pkg-config lld
    libsdl2-dev libfreetype-dev libharfbuzz-dev
    fonts-ipafont-gothic fonts-ipafont-mincho
    libpng-dev libjpeg-dev libjpeg62-turbo-dev zlib1g-dev libvorbis-dev libogg-dev
    libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev libosmesa6-dev
    libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
    xvfb xauth libx11-dev openbox xdotool
)

mirabu_install_deps() {
    local missing=()
    for p in "${MIRABU_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
