#!/usr/bin/env bash
# Installs what Ostrel needs, builds it, installs Ostrel.clap into ~/.clap and the resources into
# the user's data folder, and starts the standalone app.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/release
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target OstrelClap OstrelStandalone

mkdir -p "$HOME/.clap"
install -m 0755 "$build/clap/Ostrel.clap" "$HOME/.clap/Ostrel.clap"

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
resources="$data_home/Lumtak/Ostrel/Resources"
rm -rf "$resources"
mkdir -p "$resources"
cp -R Resources/. "$resources/"

# The manual's page viewer goes beside the resources, where an installed plug-in looks for it.
# It is built only where WebKitGTK's development files are installed.
viewer="$build/tools/manual-viewer/ostrel-manual-viewer"
installed_viewer="$(dirname "$resources")/ostrel-manual-viewer"
rm -f "$installed_viewer"
if [ -x "$viewer" ]; then
    install -m 0755 "$viewer" "$installed_viewer"
    echo "Installed $installed_viewer"
fi

echo "Installed $HOME/.clap/Ostrel.clap and $resources"
exec "$build/Ostrel"
