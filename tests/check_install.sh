#!/bin/sh
# Installs the build into a scratch prefix and checks what the desktop reads there: the
# desktop entry, the AppStream metainfo and the icons.
#   check_install.sh BUILD_DIR
set -eu
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
share="$prefix/share"
desktop-file-validate "$share/applications/morvela.desktop"
appstreamcli validate --no-net "$share/metainfo/org.example.morvela.metainfo.xml"
for size in 16 32 48 64 128 256; do
    test -s "$share/icons/hicolor/${size}x${size}/apps/morvela.png"
done
test -s "$share/icons/hicolor/scalable/apps/morvela.svg"
test -x "$prefix/bin/morvela"
