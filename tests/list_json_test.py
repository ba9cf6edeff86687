#!/usr/bin/env python3
"""--list=json read by another parser than the one that wrote it (Python's own),
held against lengths worked out here from the catalogue's frame counts."""
import json
import os
import subprocess
import sys
import tempfile
from fractions import Fraction

# The program, after the emulator (Wine) where it runs under one.
command = sys.argv[1:]

# (intro, loop) frames at 44100 Hz of tracks 1 and 2, from the catalogue's
# offsets, and the byte where each track's audio ends in the data file.
TRACKS = {1: ("harbor lights (slow take)", 97323, 1274837),
          2: ("harbor lights", 121821, 1816213)}
DATA_END = {1: 92476188, 2: 7752152}
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: {got!r}, not {want!r}")


def run(*arguments):
    return subprocess.run(command + list(arguments), capture_output=True, cwd=folder)


def formats_of(done):
    """The document's formats, once its shape is checked: the version, then
    one entry for each format, whatever their number."""
    try:
        document = json.loads(done.stdout.decode("utf-8"))
    except ValueError as error:
        # The status and what the program said, rather than only the parser's
        # complaint about an empty or broken document.
        sys.exit(f"{' '.join(map(str, done.args))}: status {done.returncode}, {error}\n"
                 f"standard output: {done.stdout[:200]!r}\n"
                 f"standard error: {done.stderr.decode('utf-8', 'replace')}")
    check("keys", list(document), ["version", "formats"])
    check("version", document["version"], 2)
    return document["formats"]


def only_format(done):
    formats = formats_of(done)
    check("one format", len(formats), 1)
    return formats[0]


def to_rate(frames, rate, rounding):
    exact = Fraction(frames * rate, 44100)
    if rounding == "up":
        return -(-exact.numerator // exact.denominator)
    return int(exact + Fraction(1, 2))  # to the nearest, as the loop tags


with tempfile.TemporaryDirectory() as folder:
    # The formats this build writes, as --version names them: "(wav, flac, ...)".
    version = run("--version").stdout.decode("utf-8")
    built = version[version.index("(") + 1:version.rindex(")")].split(", ")
    check("wav is always built", "wav" in built, True)
    # Each case: its options, the format and rate it names, the repeat count.
    cases = [([], "wav", 44100, 2), (["--flac", "3"], "flac", 44100, 3),
             (["--opus", "F10"], "opus", 48000, 2), (["--mp3", "1"], "mp3", 44100, 1),
             (["--m4a", "F10"], "m4a", 44100, 2)]
    for options, name, rate, repeats in (case for case in cases if case[1] in built):
        done = run("--list=json", *options)
        check(f"{options} status", done.returncode, 0)
        document = only_format(done)
        check(f"{options} format", document["format"], name)
        check(f"{options} rate", document["rate"], rate)
        check(f"{options} tracks", [t["track"] for t in document["tracks"]], list(range(1, 8)))
        extension = {"wav": ".wav", "flac": ".flac", "opus": ".opus", "mp3": ".mp3",
                     "m4a": ".m4a"}[name]
        for track in document["tracks"][:2]:
            title, intro, loop = TRACKS[track["track"]]
            fade = 10 * 44100 if "F10" in options else 0
            frames = to_rate(intro + repeats * loop + fade, rate, "up")
            start = to_rate(intro, rate, "nearest")
            length = to_rate(intro + loop, rate, "nearest") - start
            want = {"title": title, "file": f"{track['track']:02d} {title}{extension}",
                    "frames": frames, "intro_frames": start, "loop_frames": length,
                    "loop_start": start, "loop_length": length,
                    "length_seconds": float(Fraction(frames, rate)),
                    "loop_start_seconds": float(Fraction(start, rate)),
                    "loop_length_seconds": float(Fraction(length, rate)),
                    "data_end": DATA_END[track["track"]]}
            for key, value in want.items():
                check(f"{options} track {track['track']} {key}", track[key], value)

    # Split: the intro file, then the loop file looped; at 48 kHz the loop
    # file is a whole period, round(L x 160/147) frames, and the intro file
    # what makes the two with the loop twice as long as the one-file track.
    for options, rate in (([], 44100), (["--opus"], 48000)) if "opus" in built else (([], 44100),):
        split = only_format(run("--list=json", "--split", *options))
        for track in split["tracks"][:2]:
            title, intro, loop = TRACKS[track["track"]]
            whole = to_rate(intro + 2 * loop, rate, "up")
            period = to_rate(loop, rate, "nearest")
            extension = ".opus" if options else ".wav"
            name = f"{track['track']:02d} {title}"
            want = {"intro_file": f"{name} (intro){extension}",
                    "loop_file": f"{name} (loop){extension}",
                    "frames": whole - period, "intro_frames": whole - 2 * period,
                    "loop_frames": period, "loop_start": whole - 2 * period,
                    "loop_length": period,
                    "loop_start_seconds": float(Fraction(whole - 2 * period, rate)),
                    "data_end": DATA_END[track["track"]]}
            for key, value in want.items():
                check(f"--split {options} track {track['track']} {key}", track.get(key), value)
            check(f"--split {options} has no file", "file" in track, False)

    # Several formats: each one's document, in the order first named.
    if "flac" in built and "opus" in built:
        several = formats_of(run("--list=json", "--flac", "F10", "--opus", "--flac=2"))
        check("several formats", several,
              [only_format(run("--list=json", "F10", option)) for option in ("--flac", "--opus")])

    # One track, the table unchanged, refusals, and never a file.
    one = only_format(run("--list=json", "t6"))
    check("t6", [(t["track"], t["title"]) for t in one["tracks"]], [(6, "雨あがりの港町")])
    check("--list=text", run("--list=text", "t3").stdout, run("--list", "t3").stdout)
    for refused in (["--list=xml"], ["--list=json", "t9"], ["--list="],
                    ["--list=json", "--split", "3"]):
        check(f"{refused} status", run(*refused).returncode, 2)

    # --list=settings: the ranges and names as docs/usage.md gives them, each
    # range's ends taken by the command line itself and one past them refused,
    # and the curves named as --help names them.
    done = run("--list=settings")
    check("--list=settings status", done.returncode, 0)
    settings = json.loads(done.stdout.decode("utf-8"))
    check("settings keys", list(settings),
          ["version", "repeat", "fade", "curves", "default_curve", "formats"])
    check("settings version", settings["version"], 1)
    check("repeat", settings["repeat"], {"lowest": 1, "highest": 10, "default": 2})
    check("fade kinds", settings["fade"]["kinds"],
          [{"setting": "f", "name": "inside"}, {"setting": "F", "name": "after"}])
    check("fade", {k: v for k, v in settings["fade"].items() if k != "kinds"},
          {"lowest": 0, "highest": 30, "default": 0})
    curves = ["exponential", "linear", "blend", "cosine"]
    check("curves", settings["curves"],
          [{"setting": f"p{n}", "number": n, "name": name} for n, name in enumerate(curves)])
    check("default curve", settings["default_curve"], 0)
    help_text = run("--help").stdout.decode("utf-8")
    check("curves as --help names them",
          ", ".join(f"{c['number']} {c['name']}" for c in settings["curves"]) in help_text, True)
    levels = {"flac": ("level", 0, 8, 5, False), "vorbis": ("quality", -1, 10, 6, True),
              "opus": ("kbit/s", 6, 256, 128, False), "mp3": ("quality", 0, 9, 2, False),
              "m4a": ("kbit/s", 32, 320, 192, False)}
    rates = {"opus": 48000}
    extensions = {"vorbis": ".ogg"}
    want = [{"format": "wav", "option": None, "extension": ".wav", "rate": 44100,
             "built": True, "level": None}]
    for name, (level, lowest, highest, default, fractions) in levels.items():
        want.append({"format": name, "option": f"--{name}",
                     "extension": extensions.get(name, f".{name}"),
                     "rate": rates.get(name, 44100), "built": name in built,
                     "level": {"name": level, "lowest": lowest, "highest": highest,
                               "default": default, "fractions": fractions}})
    check("formats", settings["formats"], want)
    for setting, lowest, highest in (("", 1, 10), ("f", 0, 30), ("F", 0, 30), ("p", 0, 3)):
        for value, status in ((lowest, 0), (highest, 0), (highest + 1, 2)):
            check(f"{setting}{value}", run("--list=json", f"{setting}{value}").returncode, status)
    for entry in settings["formats"]:
        if entry["level"] is None or not entry["built"]:
            continue
        level = entry["level"]
        for value, status in ((level["lowest"], 0), (level["highest"], 0),
                              (level["highest"] + 1, 2), (level["lowest"] - 1, 2)):
            check(f"{entry['option']}={value}",
                  run("--list=json", f"{entry['option']}={value}").returncode, status)
        fraction = run("--list=json", f"{entry['option']}={level['lowest'] + 0.5}").returncode
        check(f"{entry['option']} takes fractions", fraction == 0, level["fractions"])
    check("--list=settings --output-dir",
          run("--list=settings", "--output-dir=.").returncode, 2)
    check("files written", os.listdir(folder), [])

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
