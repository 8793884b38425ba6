#!/usr/bin/env bash
# Installs the Debian packages Ostrel builds, runs and tests with. Quiet and quick when they are
# already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache
    juce-modules-source
    libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
    libfreetype-dev libfontconfig1-dev libgtk-3-dev libwebkit2gtk-4.0-dev libpng-dev libjpeg-dev zlib1g-dev
    libsqlite3-dev ninja-build mold
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth
    python3 python3-jsonschema python3-mido
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
