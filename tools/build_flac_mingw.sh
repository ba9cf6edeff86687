#!/usr/bin/env bash
# Builds a static libFLAC for the Windows cross build from Debian's own flac
# source package, with the MinGW-w64 toolchain, into PREFIX. Needs dpkg-dev
# (dpkg-source) and the machine's apt sources; does nothing when PREFIX already
# holds the library.
#
#   tools/build_flac_mingw.sh PREFIX TOOLCHAIN_FILE
set -euo pipefail

prefix=$1
toolchain=$2
[ -e "$prefix/lib/libFLAC.a" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources" "$work/lists/partial" "$work/source"

# The source entries mirror the machine's own binary ones, in a private apt
# setup, so that the system's lists stay as they are.
shopt -s nullglob
for file in /etc/apt/sources.list.d/*.sources; do
    sed 's/^Types:.*/Types: deb-src/' "$file" > "$work/sources/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$file" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$file" >> "$work/sources/machine.list"
done
apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/sources"
             -o "Dir::State::Lists=$work/lists" -o "Debug::NoLocking=1"
             -o "APT::Sandbox::User=root")
apt-get "${apt_options[@]}" update -qq
(cd "$work/source" && apt-get "${apt_options[@]}" source -qq flac >/dev/null)
source_dir=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'flac-*' | head -n 1)
[ -n "$source_dir" ] || { echo "no flac source package was unpacked" >&2; exit 1; }

cmake -S "$source_dir" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_CXXLIBS=OFF \
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
    -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/configure.log" ||
    { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
