#!/usr/bin/env bash
# Reads what the package and windows-package workflows made, as a user's
# machine would: the Debian package's control data, contents and lintian's
# view of it, then, where this runs as root, installs it with apt-get, runs the
# program it installed and removes it again, checking that nothing of it
# stays; and the Windows zip's listing, which must hold the program and its
# texts, and its README, which must be the Windows guide. Each package's
# program must be, byte for byte, the one its tree's tests ran (the Debian one
# stripped, as the package strips it).
#
#   tools/check_packages.sh [FOLDER [LINUX_PROGRAM WINDOWS_PROGRAM]]
#
# By default build/packages, build/optimised/bgm_extract and
# build/windows-test/bgm_extract.exe.
set -euo pipefail
folder=${1:-build/packages}
tested_linux=${2:-build/optimised/bgm_extract}
tested_windows=${3:-build/windows-test/bgm_extract.exe}
deb=$(ls "$folder"/bgm_extract_*_*.deb)
zip=$(ls "$folder"/bgm_extract-*-windows-x86_64.zip)
version=$(basename "$deb" .deb)
version=${version#bgm_extract_}
version=${version%_*}

dpkg-deb --info "$deb"
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
for path in ./usr/bin/bgm_extract ./usr/share/man/man1/bgm_extract.1.gz \
    ./usr/share/doc/bgm-extract/copyright ./usr/share/doc/bgm-extract/third-party.md \
    ./usr/share/doc/bgm-extract/licenses/ ./usr/share/doc/bgm-extract/docs/formats.md; do
    grep -q " $path\$" <<<"$contents" || { echo "$deb lacks $path" >&2; exit 1; }
done
if command -v lintian >/dev/null; then
    # Errors and warnings fail; lintian's informational tags are printed.
    lintian --fail-on error,warning --info "$deb"
else
    echo "lintian is not installed: the package was not linted" >&2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/bgm_extract >"$scratch/packaged"
strip -o "$scratch/tested" "$tested_linux"
cmp "$scratch/packaged" "$scratch/tested" ||
    { echo "$deb holds a bgm_extract that is not $tested_linux, stripped" >&2; exit 1; }
echo "$deb: usr/bin/bgm_extract is $tested_linux, stripped"

unzip -l "$zip"
listing=$(unzip -Z1 "$zip")
for name in bgm_extract.exe README.txt LICENSE.txt THIRD-PARTY.txt CHANGELOG.txt licenses/ \
    docs/formats.md; do
    grep -qx "bgm_extract-$version-windows-x86_64/$name" <<<"$listing" ||
        { echo "$zip lacks $name" >&2; exit 1; }
done

# The zip's guide is the Windows player's own, not the build guide, and every
# file it points to is in the zip, under the name it gives.
unzip -p "$zip" "bgm_extract-$version-windows-x86_64/README.txt" >"$scratch/README.txt"
sed "s/@PROJECT_VERSION@/$version/" "$(dirname "$0")/../packaging/README-windows.txt" |
    cmp - "$scratch/README.txt" ||
    { echo "$zip: README.txt is not packaging/README-windows.txt for $version" >&2; exit 1; }
while IFS= read -r named; do
    grep -qx "bgm_extract-$version-windows-x86_64/${named//\\//}" <<<"$listing" ||
        { echo "$zip: README.txt names $named, which the zip lacks" >&2; exit 1; }
done < <(grep -oE '[A-Z][A-Z-]*\.txt|docs\\[a-z-]+\.md|licenses\\|bgm_extract\.exe' \
    "$scratch/README.txt" | sort -u)
echo "$zip: README.txt is the Windows guide, and names only files the zip holds"

unzip -p "$zip" "bgm_extract-$version-windows-x86_64/bgm_extract.exe" >"$scratch/packaged.exe"
cmp "$scratch/packaged.exe" "$tested_windows" ||
    { echo "$zip holds a bgm_extract.exe that is not $tested_windows" >&2; exit 1; }
echo "$zip: bgm_extract.exe is $tested_windows"

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the package was not installed and removed" >&2
    exit 0
fi
if dpkg-query -W -f='${Status}' bgm-extract 2>/dev/null | grep -q "ok installed"; then
    echo "bgm-extract is installed already: not installed and removed here" >&2
    exit 0
fi
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$(realpath "$deb")" >/dev/null
files=$(dpkg -L bgm-extract)
/usr/bin/bgm_extract --version | grep -qx "bgm_extract $version (.*)"
/usr/bin/bgm_extract --version
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -qq bgm-extract >/dev/null
left=
while IFS= read -r path; do
    # The folders the system shares stay; only the package's own files go.
    [ -f "$path" ] || [ -L "$path" ] && left+="$path"$'\n'
done <<<"$files"
if [ -n "$left" ] || dpkg-query -W -f='${Status}' bgm-extract 2>/dev/null | grep -q installed; then
    echo "removing bgm-extract left: $left" >&2
    exit 1
fi
echo "installed, ran and removed $deb"
