#!/usr/bin/env bash
# Prints what a build does for a matrix of command lines: each line's exit
# status, its standard output and error, and the checksum of every file it
# leaves. Two builds that print the same report behave the same, byte for byte;
# a change that moves code around shows its report unchanged against the last
# release's.
#
#   tools/behaviour_matrix.sh path/to/bgm_extract path/to/stand-in.dat > report
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BGM_EXTRACT STAND_IN" >&2; exit 2; }
tool=$(realpath "$1")
standin=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A 1x1 RGBA PNG, for the cover.
picture="$work/cover.png"
base64 -d >"$picture" <<<"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="

lines=(
    ""
    "t2 1"
    "t2 3 F10 p3"
    "t1 1 f5 p1 --loop-points --tags"
    "1 --flac"
    "t2 1 --flac=8 --jobs=1"
    "t2 1 --flac=0 --loop-points"
    "t2 1 --vorbis"
    "t2 1 --vorbis=2 --jobs=1 --loop-points"
    "t2 1 --opus"
    "t2 1 --opus=64 --jobs=1 --loop-points"
    "t2 1 --mp3"
    "t2 1 --mp3=7 --jobs=1 --loop-points"
    "t2 1 --stdout"
    "t2 1 --flac --stdout"
    "t2 1 --mp3 --stdout"
    "t3 --split --flac --loop-points"
    "t2 1 --tags --tag=ALBUM=Harbor --tag=ARTIST=Ünïcode --tag=MOOD=calm --flac --mp3"
    "t2 1 --tag=ALBUM=Harbor"
    "1 --replaygain --flac --vorbis"
    "t4 1 --replaygain --mp3 --opus --stdout"
    "t2 1 --picture=PICTURE --flac --mp3 --vorbis --opus"
    "1 --playlist --flac --opus"
    "t5 1 --flac --vorbis --opus --mp3 --loop-points --output-dir=out"
    "--list"
    "--list=json"
    "--list=json --flac --mp3"
    "--list --split t3"
    "t8"
    "11"
    "f31"
    "--bogus"
    "--stdout"
    "--stdout --flac --mp3 t1"
    "--play --loop-points"
    "--play --flac"
    "--split 3"
    "--tag=LOOPSTART=1"
    "--tag=GENRE=12 --mp3"
    "--list --picture=missing.png"
    "--picture=missing.png --flac"
    "--output-dir=missing"
    "--data=short.dat t1 1"
    "--data=short.dat 1 --flac"
    "--data=nothing.dat"
    "--version"
    "--help"
)

for line in "${lines[@]}"; do
    run="$work/run"
    rm -rf "$run"
    mkdir -p "$run/out"
    ln -s "$standin" "$run/rkbgm.dat"
    head -c 20000000 "$standin" >"$run/short.dat"
    read -r -a words <<<"${line//PICTURE/$picture}"
    status=0
    (cd "$run" && LC_ALL=C.UTF-8 "$tool" "${words[@]}" >"$work/stdout" 2>"$work/stderr" </dev/null) ||
        status=$?
    echo "=== bgm_extract $line"
    echo "status $status"
    if grep -q -- --stdout <<<"$line" && [ "$status" -eq 0 ]; then
        echo "stdout $(sha256sum <"$work/stdout" | cut -c1-16) $(wc -c <"$work/stdout") bytes"
    else
        sed 's/^/out: /' "$work/stdout"
    fi
    sed 's/^/err: /' "$work/stderr"
    (cd "$run" && find . -type f ! -name short.dat -print0 | sort -z |
        xargs -0 -r sha256sum | cut -c1-16,65-)
done
