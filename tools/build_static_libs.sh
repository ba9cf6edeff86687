#!/usr/bin/env bash
# Builds static libraries for a cross build from Debian's own source packages,
# with its toolchain, into PREFIX: MinGW-w64's for Windows, or Emscripten's
# for the browser's WebAssembly. Each is at the upstream version of the -dev
# package that the Linux build links, so that the builds write the same WAV
# and FLAC files, byte for byte. Vorbis, Opus, MP3 and M4A files differ
# slightly, as libvorbis, libsoxr (which resamples for Opus), LAME and FFmpeg's
# AAC encoder compute in floating point, and the two builds' compilers and
# math functions round differently. Needs dpkg-dev
# (dpkg-source) and deb-src access to the machine's Debian mirror.
#
#   tools/build_static_libs.sh PREFIX TOOLCHAIN_FILE LIBRARY...
#
# LIBRARY is a Debian source package named below. A library whose stamp (the
# library, its version and the toolchain) is in PREFIX is left as it is; any
# other is built again, and its stamp is written only once it is installed, so
# a build cut short is never taken as done. Each library builds on
# CMAKE_BUILD_PARALLEL_LEVEL jobs where it is set, as CMake's own builds do,
# or one for each CPU.
set -euo pipefail

if [ $# -lt 3 ] || [ "$1" = --help ]; then
    echo "usage: $0 PREFIX TOOLCHAIN_FILE LIBRARY..." >&2
    exit 2
fi
# Its real path: the options name it, and a link to it (a clone's
# build/windows-libs into the machine's cache) must find the same stamps.
prefix=$(mkdir -p "$1" && cd "$1" && pwd -P)
toolchain=$2
shift 2
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# Run from a build that installs (CPack sets DESTDIR), the libraries' own
# installs would land in that package rather than in PREFIX.
unset DESTDIR

# What to build of each library, and how.
here=$(dirname "$0")
# shellcheck source=tools/static_lib_recipes.sh
. "$here/static_lib_recipes.sh"

# 1.4.2+ds-2 and 1:1.4.2-3 both have the upstream version 1.4.2.
upstream_of() {
    local version=${1#*:}
    version=${version%-*}
    echo "${version%%+*}"
}

# The configure scripts' host and compiler: Emscripten's toolchain file names
# no compiler of its own, and its tools wrap the configure scripts' tests.
wrap=()
if [ "$(basename "$toolchain")" = Emscripten.cmake ]; then
    # No --host: older sources' config.sub knows no wasm32, and emconfigure
    # runs their tests' programs under node.
    host_option=()
    compiler=emcc
    wrap=(emconfigure)
    # Its configure tests run what they build, under node.
    cmake_emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR=node)
else
    host_option=(--host=x86_64-w64-mingw32)
    compiler=$(sed -n 's/^set(CMAKE_C_COMPILER \(.*\))$/\1/p' "$toolchain")
    cmake_emulator=()
fi
# The version's first line, read whole: emcc fails on a pipe that head has
# closed, and a busy machine let it.
compiler_version=$("${compiler:-cc}" --version)
toolchain_id="$(sha256sum <"$toolchain" | cut -c1-16) ${compiler_version%%$'\n'*}"
# This script's own text too: a library it would now build otherwise is
# built again.
script_id=$(cat "$0" "$here/static_lib_recipes.sh" | sha256sum | cut -c1-16)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sources' paths, which assertions' messages carry into the libraries'
# code, as one folder's whatever the temporary one was: two builds give the
# same libraries, and the page built on them the same bytes.
path_map=-ffile-prefix-map=$work=/build
mkdir -p "$work/sources" "$work/lists/partial" "$prefix"
# PREFIX may be a cache that another run shares: one build of it at a time.
exec 9>>"$prefix/.lock"
flock 9

# Source entries for the machine's Debian archive entries only, in a private
# apt setup, so that the system's lists stay as they are and a third-party
# repository without a Sources index cannot fail the update.
shopt -s nullglob
for file in /etc/apt/sources.list.d/*.sources; do
    awk -v RS= -v ORS='\n\n' '/URIs:[^\n]*debian\.org/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
        "$file" >"$work/sources/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$file" ] &&
        sed -n 's/^deb \(\(\[[^]]*\] \)\?[a-z+]*:\/\/[^ ]*debian\.org[^ ]* .*\)/deb-src \1/p' \
            "$file" >>"$work/sources/machine.list"
done
apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/sources"
    -o "Dir::State::Lists=$work/lists" -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root")
updated=false

# Downloads and unpacks the source package into FOLDER: the version named, or
# the archive's own where the -dev package's is a rebuild's (1.2.6-1+b1). The
# archive does not serve every upstream signature that a .dsc lists
# (mpg123_1.31.2.orig.tar.bz2.asc), so apt-get's own unpack, which wants them
# all, is not used: apt checks what it downloads against the signed index,
# and each file here is checked against the .dsc again before it is unpacked,
# a missing signature alone being let through.
fetch_source() {
    local library=$1 version=$2 folder=$3 dsc='' wanted
    for wanted in "$library=$version" "$library"; do
        (cd "$folder" && apt-get "${apt_options[@]}" source --download-only -qq "$wanted") \
            >/dev/null 2>"$work/fetch.log" || true
        dsc=$(find "$folder" -maxdepth 1 -name '*.dsc' | head -n 1)
        [ -z "$dsc" ] || break
    done
    [ -n "$dsc" ] || { cat "$work/fetch.log" >&2; echo "$0: no $library source package" >&2; return 1; }
    (cd "$folder" &&
        awk '/^Checksums-Sha256:/ { listed = 1; next } /^[^ ]/ { listed = 0 }
            listed && $3 !~ /\.asc$/ { print $1 "  " $3 }' "$dsc" | sha256sum --check --quiet &&
        dpkg-source --no-check -x "$dsc" >/dev/null) ||
        { echo "$0: the $library source package does not match its .dsc" >&2; return 1; }
}

for library in "$@"; do
    dev=$(dev_package_of "$library")
    version=$(dpkg-query -W -f='${Version}' "$dev" 2>/dev/null) || version=
    if [ -z "$version" ]; then
        echo "$0: $dev is not installed; the cross build takes its version of $library" >&2
        exit 1
    fi
    stamp="$prefix/.built-$library"
    # The options too: a library built with others is built again.
    options=$(cmake_options_of "$library"; configure_options_of "$library"; make_options_of "$library")
    want="$library $version $toolchain_id $script_id $(echo "$options" | sha256sum | cut -c1-16)"
    if [ -e "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
        continue
    fi
    rm -f "$stamp"
    started=$SECONDS
    if ! $updated; then
        apt-get "${apt_options[@]}" update -qq
        updated=true
    fi

    source_root="$work/source-$library"
    mkdir -p "$source_root"
    fetch_source "$library" "$version" "$source_root"
    source_dir=$(find "$source_root" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    [ -n "$source_dir" ] || { echo "$0: no $library source package was unpacked" >&2; exit 1; }
    got=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
    if [ "$(upstream_of "$got")" != "$(upstream_of "$version")" ]; then
        echo "$0: Debian's archive has $library $got, but $dev is $version;" \
            "the cross build would not match the Linux one" >&2
        exit 1
    fi

    prepare_source_of "$library" "$source_dir"
    build="$work/build-$library"
    if uses_cmake "$library" "$source_dir"; then
        # shellcheck disable=SC2046
        # The options are one list for every version of a source, and one that
        # a version does not know is no fault of it.
        cmake -S "$source_dir" -B "$build" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_C_FLAGS="$path_map" -DCMAKE_CXX_FLAGS="$path_map" \
            "${cmake_emulator[@]}" \
            $(cmake_options_of "$library") \
            >"$work/configure.log" ||
            { cat "$work/configure.log" >&2; exit 1; }
        cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1 ||
            { tail -50 "$work/build.log" >&2; exit 1; }
        cmake --install "$build" >/dev/null
    else
        [ -x "$source_dir/configure" ] || (cd "$source_dir" && autoreconf -fi >/dev/null)
        mkdir -p "$build"
        if [ "$library" = ffmpeg ]; then
            # In its source folder, whose files it then names by relative
            # paths: its libraries keep its options' text, which would
            # otherwise carry the temporary folder's name.
            build=$source_dir
            # shellcheck disable=SC2046
            (cd "$build" && ./configure $(ffmpeg_target_options) --prefix="$prefix" \
                --libdir="$prefix/lib" --enable-static --disable-shared \
                $(configure_options_of "$library"))
        else
            # shellcheck disable=SC2046
            (cd "$build" && PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH='' \
                EM_PKG_CONFIG_PATH="$prefix/lib/pkgconfig" \
                "${wrap[@]}" "$source_dir/configure" "${host_option[@]}" --prefix="$prefix" \
                --libdir="$prefix/lib" --enable-static --disable-shared \
                CC="$compiler $path_map" $(configure_options_of "$library"))
        fi >"$work/configure.log" 2>&1 || { tail -50 "$work/configure.log" >&2; exit 1; }
        # shellcheck disable=SC2046
        make -C "$build" -j "$jobs" $(make_options_of "$library") >"$work/build.log" 2>&1 ||
            { tail -50 "$work/build.log" >&2; exit 1; }
        # shellcheck disable=SC2046
        make -C "$build" $(make_options_of "$library") install >"$work/install.log" 2>&1 ||
            { tail -50 "$work/install.log" >&2; exit 1; }
    fi
    echo "$want" >"$stamp"
    # Where a first run's minutes go.
    echo "$library: built in $((SECONDS - started)) s"
done
