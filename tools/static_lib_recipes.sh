# Sourced by tools/build_static_libs.sh: for each Debian source package it
# builds, the -dev package whose version it matches and the options of the
# package's own build. $prefix, the folder the libraries go in, and $compiler,
# the C compiler (emcc for the page), are the script's.
# shellcheck shell=bash disable=SC2154

# The -dev package whose version is matched, for each source package.
dev_package_of() {
    case $1 in
    flac) echo libflac-dev ;;
    libogg) echo libogg-dev ;;
    libvorbis) echo libvorbis-dev ;;
    opus) echo libopus-dev ;;
    libopusenc) echo libopusenc-dev ;;
    libsoxr) echo libsoxr-dev ;;
    libsdl2) echo libsdl2-dev ;;
    lame) echo libmp3lame-dev ;;
    opusfile) echo libopusfile-dev ;;
    nettle) echo nettle-dev ;;
    libebur128) echo libebur128-dev ;;
    mpg123) echo libmpg123-dev ;;
    ffmpeg) echo libavcodec-dev ;;
    taglib) echo libtag1-dev ;;
    *) echo "$0: no recipe for $1" >&2; return 1 ;;
    esac
}

# Only what the program links: no C++ bindings, programs, tests or docs.
# The libraries built before are found in PREFIX.
cmake_options_of() {
    case $1/$compiler in
    # Its own module path hides Emscripten's check of a type's size, and
    # CMake's reads the size from the program, which for the page is in the
    # .wasm file beside the one it reads: WebAssembly's sizes, given.
    taglib/emcc) echo -DHAVE_SIZEOF_SHORT=TRUE -DSIZEOF_SHORT=2 -DHAVE_SIZEOF_INT=TRUE \
        -DSIZEOF_INT=4 -DHAVE_SIZEOF_LONGLONG=TRUE -DSIZEOF_LONGLONG=8 \
        -DHAVE_SIZEOF_WCHAR_T=TRUE -DSIZEOF_WCHAR_T=4 -DHAVE_SIZEOF_FLOAT=TRUE \
        -DSIZEOF_FLOAT=4 -DHAVE_SIZEOF_DOUBLE=TRUE -DSIZEOF_DOUBLE=8 ;;
    esac
    case $1 in
    flac) echo -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF \
        -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF ;;
    libogg) echo -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF ;;
    libvorbis) echo -DOGG_INCLUDE_DIR="$prefix/include" -DOGG_LIBRARY="$prefix/lib/libogg.a" \
        -DBUILD_TESTING=OFF ;;
    # Audio alone: no window, input or rendering.
    # (Its video part stays: SDL for Windows calls into it from every part.)
    libsdl2) echo -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
        -DSDL_RENDER=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF \
        -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF ;;
    # Its CMake files predate the policies CMake now warns of.
    libsoxr) echo -Wno-dev -DWITH_OPENMP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
        -DWITH_LSR_BINDINGS=OFF ;;
    # The library alone; MP4's tags have no compressed frames for zlib.
    taglib) echo -DBUILD_TESTING=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_BINDINGS=OFF -DWITH_ZLIB=OFF ;;
    esac
}

# FFmpeg's configure script is its own: it names the target in words of its
# own, and runs its tools by the names given rather than by CC alone. Its
# threads are named rather than left to be found: Windows's own make its
# one-time set-ups safe for the tracks encoded side by side, and the page has
# none (a Worker runs one file at a time), nor assembly that WebAssembly runs.
ffmpeg_target_options() {
    case $compiler in
    emcc) echo --target-os=none --arch=x86_32 --enable-cross-compile --disable-asm \
        --disable-inline-asm --disable-stripping --cc=emcc --cxx=em++ --ar=emar \
        --ranlib=emranlib --nm=emnm --disable-pthreads ;;
    *) echo --target-os=mingw32 --arch=x86_64 --enable-cross-compile \
        --cross-prefix="${compiler%%gcc*}" --cc="$compiler" --cxx="${compiler/gcc/g++}" \
        --enable-w32threads ;;
    esac
}

# What a source needs before it is built, in its folder $2. Debian's taglib
# takes utf8-cpp, a library of headers, from the system (libutfcpp-dev) as
# <utf8/checked.h>, which a cross build cannot use; the source carries the same
# headers, put where that name finds them.
prepare_source_of() {
    case $1 in
    taglib) cp -R "$2/3rdparty/utf8-cpp" "$2/taglib/toolkit/utf8" ;;
    esac
}

# CMake where the source's own CMake build is whole, else its configure script
# (opus 1.3's tarball lacks a file its CMakeLists.txt includes).
uses_cmake() {
    case $1 in
    opus) return 1 ;;
    *) [ -e "$2/CMakeLists.txt" ] ;;
    esac
}

configure_options_of() {
    # WebAssembly has no x86 intrinsics, nor a processor to ask at run time.
    case $1/$compiler in
    opus/emcc) echo --disable-intrinsics --disable-rtcd ;;
    mpg123/emcc) echo --with-cpu=generic_fpu ;;
    esac
    case $1 in
    # The smallest LGPL build that writes AAC in MP4 and decodes it back (for
    # the decoded file's peak): no GPL parts, programs, documents, network or
    # any library it would find on the machine, so that each machine builds
    # the same. Its x86 assembly would need nasm, which the Linux build's
    # machine need not have.
    ffmpeg) echo --disable-everything --disable-autodetect --disable-programs --disable-doc \
        --disable-network --disable-debug --disable-avdevice --disable-avfilter \
        --disable-swscale --disable-swresample --disable-postproc --disable-x86asm \
        --pkg-config=false --enable-encoder=aac --enable-decoder=aac --enable-muxer=ipod,mp4 \
        --enable-protocol=file ;;
    esac
    case $1 in
    flac) echo --disable-cpplibs --disable-programs --disable-examples --disable-doxygen-docs \
        --disable-ogg --disable-stack-smash-protection ;;
    opus) echo --disable-extra-programs --disable-doc --disable-stack-protector ;;
    libopusenc) echo --disable-examples --disable-doc ;;
    # Its decoder measures the MP3 files' peak (--replaygain).
    lame) echo --disable-frontend --disable-gtktest ;;
    opusfile) echo --disable-http --disable-examples --disable-doc ;;
    # Its decoder alone: its programs come along, but play to nowhere and
    # load no modules (1.31 has no switch to leave them out).
    mpg123) echo --with-audio=dummy --with-default-audio=dummy --disable-modules \
        --disable-network ;;
    # Only its hashes: no public-key part, which would need GMP.
    nettle) echo --disable-public-key --disable-documentation --disable-openssl \
        --disable-assembler ;;
    esac
}

# Make's own settings. Nettle's makefile remakes its generated files where an
# unpacked source's times look stale; they are current as packaged.
make_options_of() {
    case $1 in
    nettle) echo AUTOCONF=: AUTOHEADER=: ;;
    esac
}

