#!/usr/bin/env python3
"""--m4a's files read by readers that share nothing with the tool: ffprobe and
ffmpeg (the tags, the edit list, the packets and the decoded audio), a walk
of the boxes written here from the format, a loop reader written as an RPG
engine's reads it, and with "mutagen" as the first argument, mutagen's MP4
reader. Exits 77 (skipped) where a reader is missing.

Usage: m4a_test.py [mutagen] MAKE_STANDIN PICTURE_FOLDER [EMULATOR...] BGM_EXTRACT"""
import array
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SKIPPED = 77
arguments = sys.argv[1:]
with_mutagen = arguments[:1] == ["mutagen"]
if with_mutagen:
    arguments = arguments[1:]
make_standin, pictures, command = arguments[0], arguments[1], arguments[2:]
failures = []

version = subprocess.run(command + ["--version"], capture_output=True, text=True).stdout
if "m4a" not in version[version.find("("):]:
    # A build without the libraries refuses the option, whatever its level.
    for words in (["--m4a"], ["--m4a=128", "t2"]):
        done = subprocess.run(command + words, capture_output=True, text=True)
        if done.returncode != 2 or not done.stdout.startswith("this build has no m4a support: "):
            failures.append(f"{words}: status {done.returncode}, {done.stdout!r}")
    print("\n".join(failures) or "this build has no m4a, and says so")
    sys.exit(1 if failures else 0)

if with_mutagen:
    try:
        import mutagen.mp4
    except ImportError:
        print("skipped: no mutagen (on Debian, install python3-mutagen)")
        sys.exit(SKIPPED)
elif not shutil.which("ffprobe") or not shutil.which("ffmpeg"):
    print("skipped: no ffprobe and ffmpeg (on Debian, install ffmpeg)")
    sys.exit(SKIPPED)


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: {got!r}, not {want!r}")


def run(*words, status=0):
    done = subprocess.run(command + list(words), capture_output=True, cwd=folder)
    check(f"{' '.join(words)} status", done.returncode, status)
    return done


def listed(*words):
    """The file names and lengths --list=json gives for the same options."""
    document = json.loads(run("--list=json", *words).stdout)
    return document["formats"][0]["tracks"][0]


def boxes(data, start=0, end=None):
    """The boxes from start to end: (type, where its content begins, its end)."""
    end = len(data) if end is None else end
    found = []
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[start + 8:start + 16])[0]
            header = 16
        found.append((kind.decode("latin-1"), start + header, start + size))
        start += size
    return found


def box(data, path):
    """The content of the first box along the path, "moov/trak/edts/elst"."""
    start, end = 0, len(data)
    for kind in path.split("/"):
        inside = [b for b in boxes(data, start, end) if b[0] == kind]
        if not inside:
            return None
        _, start, end = inside[0]
        if kind == "meta":  # a full box: its version and flags first
            start += 4
    return data[start:end]


def engine_loop(data, name):
    """The loop as the engine's reader takes it: top-level boxes, into moov,
    the rate from a version-0 mvhd's timescale at byte 20 of the box, then a
    scan of udta (and meta within it) for the item's name, the value being the
    ASCII digits 16 bytes after the name's end."""
    rate, value = None, None
    for kind, start, end in boxes(data):
        if kind != "moov":
            continue
        for inner, content, inner_end in boxes(data, start, end):
            if inner == "mvhd" and data[content] == 0:
                rate = struct.unpack(">I", data[content - 8 + 20:content - 8 + 24])[0]
            if inner == "udta":
                at = data.find(name.encode(), content, inner_end)
                if at >= 0:
                    digits = data[at + len(name) + 16:inner_end]
                    count = 0
                    while count < len(digits) and 48 <= digits[count] <= 57:
                        count += 1
                    value = int(digits[:count]) if count else None
    return rate, value


def probe(name):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-show_streams",
                           "-show_packets", "-show_data_hash", "md5", "-of", "json", name],
                          capture_output=True, cwd=folder)
    found = json.loads(done.stdout)
    # The audio's stream and packets; a cover is a stream of its own.
    found["streams"].sort(key=lambda s: s["codec_type"] != "audio")
    found["packets"] = [p for p in found["packets"] if p["codec_type"] == "audio"]
    return found


def decoded(name, sample_format="s16le", code="h"):
    done = subprocess.run(["ffmpeg", "-v", "error", "-i", name, "-map", "0:a", "-f",
                           sample_format, "-"], capture_output=True, cwd=folder)
    samples = array.array(code)
    samples.frombytes(done.stdout)
    return samples


def elst(data):
    """The edit list's one entry, version 0 or 1: (duration, media time)."""
    content = box(data, "moov/trak/edts/elst")
    version, count = content[0], struct.unpack(">I", content[4:8])[0]
    check("one edit", count, 1)
    if version == 1:
        return struct.unpack(">Qq", content[8:24])
    return struct.unpack(">Ii", content[8:16])


def timescale(data, path):
    content = box(data, path)
    return struct.unpack(">I", content[12:16] if content[0] == 0 else content[20:24])[0]


def check_exact(name, frames, what):
    """The length as a decoder that honours the edit list takes it."""
    data = open(os.path.join(folder, name), "rb").read()
    duration, media_time = elst(data)
    check(f"{what} edit duration", duration, frames)
    check(f"{what} movie timescale", timescale(data, "moov/mvhd"), 44100)
    check(f"{what} track timescale", timescale(data, "moov/trak/mdia/mdhd"), 44100)
    roll = box(data, "moov/trak/mdia/minf/stbl/sgpd")
    check(f"{what} roll group", roll is not None and roll[4:8] == b"roll", True)
    info = probe(name)
    stream = info["streams"][0]
    check(f"{what} codec", (stream["codec_name"], stream["profile"], stream["sample_rate"],
                            stream["channels"]), ("aac", "LC", "44100", 2))
    check(f"{what} stream length", int(stream["duration_ts"]), frames)
    first = info["packets"][0]
    skip = [s for s in first.get("side_data_list", []) if "skip_samples" in s]
    check(f"{what} priming skipped", skip and int(skip[0]["skip_samples"]), media_time)
    # ffmpeg 5.1 skips the priming and decodes the last packet whole: the
    # track's frames and the rest of the last AAC frame.
    coded = sum(int(p["duration"]) for p in info["packets"][:-1]) + 1024
    samples = decoded(name)
    check(f"{what} ffmpeg's decoded frames", len(samples) // 2, coded - media_time)
    brands = info["format"]["tags"]["compatible_brands"]
    check(f"{what} brands", [brands[i:i + 4] for i in range(0, len(brands), 4)],
          ["M4A ", "isom", "mp42"])
    check(f"{what} major brand", info["format"]["tags"]["major_brand"], "M4A ")
    return data, info, samples


def error_at(encoded, source, lag, count):
    return sum((encoded[i + lag] - source[i]) ** 2 for i in range(4096, 4096 + count))


with tempfile.TemporaryDirectory() as folder:
    subprocess.run([make_standin, os.path.join(folder, "rkbgm.dat")], check=True,
                   capture_output=True)
    cover = os.path.join(pictures, "cover.png")
    tags = ["--tag=ALBUM=Harbour Album", "--tag=ARTIST=Someone", "--tag=ALBUMARTIST=Everyone",
            "--tag=DATE=2027-01-01", "--tag=GENRE=Game", "--tag=COMMENT=A comment",
            "--tag=COMPOSER=A Composer", "--tag=DISCNUMBER=1/2", "--tag=MOOD=Calm"]
    plain = ["t2", "1", "--m4a", "--loop-points", "--replaygain", f"--picture={cover}"] + tags
    track = listed("t2", "1", "--m4a", "--loop-points")
    run(*plain)
    name = track["file"]
    if with_mutagen:
        items = mutagen.mp4.MP4(os.path.join(folder, name))
        # Freeform values are bytes; the cover's are the picture's.
        text = {key: [v.decode() if isinstance(v, bytes) else v for v in value]
                for key, value in items.tags.items() if key != "covr"}
        want = {"\xa9nam": ["harbor lights"], "trkn": [(2, 7)], "disk": [(1, 2)],
                "\xa9alb": ["Harbour Album"], "\xa9ART": ["Someone"], "aART": ["Everyone"],
                "\xa9day": ["2027-01-01"], "\xa9gen": ["Game"], "\xa9cmt": ["A comment"],
                "\xa9wrt": ["A Composer"], "----:com.apple.iTunes:MOOD": ["Calm"],
                "----:com.apple.iTunes:LOOPSTART": [str(track["loop_start"])],
                "----:com.apple.iTunes:LOOPLENGTH": [str(track["loop_length"])]}
        for key, value in want.items():
            check(f"mutagen {key}", text.get(key), value)
        for key in ("replaygain_track_gain", "replaygain_track_peak", "replaygain_album_gain",
                    "replaygain_album_peak", "iTunSMPB"):
            check(f"mutagen has {key}", f"----:com.apple.iTunes:{key}" in text, True)
        check("mutagen cover", bytes(items.tags["covr"][0]), open(cover, "rb").read())
        check("mutagen cover is a PNG", items.tags["covr"][0].imageformat,
              mutagen.mp4.MP4Cover.FORMAT_PNG)
        # mutagen's length is the movie's or the track's whole media, which
        # holds the priming and the padding too: at most two AAC frames more.
        over = items.info.length - track["frames"] / 44100
        check("mutagen's length", 0 <= over < 2048 / 44100, True)
        check("mutagen's stream", (items.info.codec, items.info.sample_rate, items.info.channels),
              ("mp4a.40.2", 44100, 2))
        print("\n".join(failures) or "every check held")
        sys.exit(1 if failures else 0)

    data, info, samples = check_exact(name, track["frames"], "plain")
    got = info["format"]["tags"]
    for key, value in {"title": "harbor lights", "track": "2/7", "album": "Harbour Album",
                       "artist": "Someone", "album_artist": "Everyone", "date": "2027-01-01",
                       "genre": "Game", "comment": "A comment", "composer": "A Composer",
                       "disc": "1/2", "MOOD": "Calm", "LOOPSTART": str(track["loop_start"]),
                       "LOOPLENGTH": str(track["loop_length"])}.items():
        check(f"tag {key}", got.get(key), value)
    smpb = got.get("iTunSMPB", "").split()
    check("iTunSMPB priming and length", [int(smpb[1], 16), int(smpb[3], 16)] if smpb else None,
          [elst(data)[1], track["frames"]])
    check("iTunSMPB padding", int(smpb[2], 16) if smpb else None,
          sum(int(p["duration"]) for p in info["packets"][:-1]) + 1024 - elst(data)[1]
          - track["frames"])
    pictures_in = [s for s in info["streams"] if s.get("disposition", {}).get("attached_pic")]
    check("cover as ffprobe sees it", [s["codec_name"] for s in pictures_in], ["png"])
    check("engine's loop start", engine_loop(data, "LOOPSTART"), (44100, track["loop_start"]))
    check("engine's loop length", engine_loop(data, "LOOPLENGTH"), (44100, track["loop_length"]))
    check("ilst under moov/udta/meta", box(data, "moov/udta/meta/ilst") is not None, True)

    # The gains, and the peak the file decodes to: ffmpeg's floats, the
    # priming skipped, up to the track's last frame.
    floats = decoded(name, "f32le", "f")[:2 * track["frames"]]
    peak = max(max(floats), -min(floats))
    check("track peak as decoded", round(float(got.get("replaygain_track_peak", "nan")), 5),
          round(peak, 5))
    for key in ("replaygain_track_gain", "replaygain_album_gain"):
        check(f"{key} in dB", got.get(key, "").endswith(" dB"), True)

    # The audio where the source's is: the WAV of the same options, at the
    # lag of the edit list and not a frame either side, and close to it.
    run("t2", "1")
    wav = name.replace(".m4a", ".wav")
    source = decoded(wav)
    # FFmpeg's own command line, the same encoder at the same rate on the
    # same samples, makes the same AAC frames, packet for packet. A program
    # run through an emulator (Wine) holds an FFmpeg built for its own
    # system, whose math functions round otherwise: the same number of
    # frames, not the same bytes.
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a",
                    "192k", "-flags", "+bitexact", "reference.m4a"], cwd=folder, check=True)
    reference = [p["data_hash"] for p in probe("reference.m4a")["packets"]]
    if len(command) == 1:
        check("the packets of ffmpeg -c:a aac -b:a 192k",
              [p["data_hash"] for p in info["packets"]] == reference, True)
    else:
        check("as many packets as ffmpeg -c:a aac -b:a 192k makes", len(info["packets"]),
              len(reference))
    count = 2 * 20000
    errors = {lag: error_at(samples, source, lag, count) for lag in (-4, -2, 0, 2, 4)}
    check("aligned at the edit list's lag", min(errors, key=errors.get), 0)
    energy = sum(source[i] ** 2 for i in range(4096, 4096 + count))
    check("within 30 dB of the source", errors[0] * 1000 < energy, True)

    # The same bytes from the same options.
    first = open(os.path.join(folder, name), "rb").read()
    run(*plain)
    check("the same bytes twice", open(os.path.join(folder, name), "rb").read() == first, True)

    # A faded file, and both parts of a split track, are exact too.
    faded = listed("t2", "1", "F3", "--m4a")
    run("t2", "1", "F3", "--m4a")
    check_exact(faded["file"], faded["frames"], "faded")
    split = listed("t2", "--split", "--m4a", "--loop-points")
    run("t2", "--split", "--m4a", "--loop-points")
    intro, _, _ = check_exact(split["intro_file"], split["intro_frames"], "intro")
    loop, _, _ = check_exact(split["loop_file"], split["loop_frames"], "loop")
    check("loop file's loop", [engine_loop(loop, n) for n in ("LOOPSTART", "LOOPLENGTH")],
          [(44100, 0), (44100, split["loop_frames"])])

    # Beside another format, the bytes of a run of its own, with a playlist
    # of its own.
    run("t2", "1", "--m4a")
    alone = open(os.path.join(folder, name), "rb").read()
    # Standard output takes the file as a file does: it is written in one pass.
    check("standard output's bytes", run("t2", "1", "--m4a", "--stdout").stdout == alone, True)
    run("t2", "1", "--vorbis", "--m4a", "--playlist")
    playlist = open(os.path.join(folder, "playlist.m4a.m3u8"), encoding="utf-8").read()
    check("playlist names the file", name in playlist, True)
    check("beside Vorbis, the same bytes", open(os.path.join(folder, name), "rb").read(), alone)

    # Refusals, before anything is written.
    for words, said in ((["--m4a=31"], "m4a bitrate must be 32-320\n"),
                        (["--m4a=321"], "m4a bitrate must be 32-320\n"),
                        (["--m4a=128.5"], "m4a bitrate must be 32-320\n"),
                        (["--m4a=-64"], "m4a bitrate must be 32-320\n")):
        check(f"{words} says", run(*words, status=2).stdout.decode(), said)
    for tag, said in (("TRACKNUMBER=two", "65535"), ("DISCNUMBER=1/x", "65535"),
                      ("TRACKTOTAL=70000", "65535"), ("iTunSMPB=0", "iTunSMPB")):
        refused = run("--m4a", f"--tag={tag}", status=2).stdout.decode()
        check(f"--tag={tag} refused", said in refused and refused.count("\n") == 1, True)
    for level in ("32", "320"):
        low = listed("t2", "1", f"--m4a={level}")
        run("t2", "1", f"--m4a={level}")
        check(f"--m4a={level} length", int(probe(low["file"])["streams"][0]["duration_ts"]),
              low["frames"])

print("\n".join(failures) or "every check held")
sys.exit(1 if failures else 0)
