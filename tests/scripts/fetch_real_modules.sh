#!/bin/sh
# Fetches Debian packages that ship real MOD and S3M music and unpacks them into DIR (nothing is
# installed). The module tests then find the files through ZIRK_REAL_MODULES=DIR.
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
dest=$1
packages="ironseed-data tecnoballz-data gl-117-data bb"

mkdir -p "$dest"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

cd "$work"
if ! apt-get download $packages; then
    echo "apt-get download failed; refreshing the package lists once" >&2
    apt-get update || sudo -n apt-get update
    apt-get download $packages
fi

for deb in "$work"/*.deb; do
    dpkg -x "$deb" "$dest"
done

count=$(find "$dest" -type f \( -iname '*.mod' -o -iname '*.s3m' \) | wc -l)
echo "unpacked $count MOD/S3M files into $dest"
