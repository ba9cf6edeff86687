#!/usr/bin/env python3
"""What --replaygain costs: each format's default job with and without it, the
median of RUNS paired runs, against its target on 8 cores or more
(FLAC at most 1.25 times, Vorbis, Opus, MP3 and M4A at most 1.10).

    bench/loudness_cost.py BGM_EXTRACT DATA_FILE [RUNS [FORMAT,...]]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

program, data = sys.argv[1], os.path.abspath(sys.argv[2])
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
version = subprocess.run([program, "--version"], capture_output=True, text=True).stdout
if "--replaygain" not in subprocess.run([program, "--help"], capture_output=True,
                                        text=True).stdout:
    sys.exit("this build has no --replaygain")
# Only the formats named, where the bench's time is short: all of them else.
only = sys.argv[4].split(",") if len(sys.argv) > 4 else None


def wall(arguments, folder):
    started = time.monotonic()
    subprocess.run([program, f"--data={data}", f"--output-dir={folder}"] + arguments,
                   check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - started


print(f"{len(os.sched_getaffinity(0))} usable cores, median of {runs} pairs each")
print(f"{'job':<12} {'without s':>10} {'with s':>10} {'ratio':>7} {'target':>7}")
with tempfile.TemporaryDirectory() as folder:
    for name, target in (("flac", 1.25), ("vorbis", 1.10), ("opus", 1.10), ("mp3", 1.10),
                         ("m4a", 1.10)):
        if name not in version or (only is not None and name not in only):
            continue
        # Without and with in turn, the ratio taken pair by pair: a machine
        # whose speed drifts moves both runs of a pair alike.
        pairs = [(wall([f"--{name}"], folder), wall([f"--{name}", "--replaygain"], folder))
                 for _ in range(runs)]
        without = statistics.median(a for a, _ in pairs)
        with_gain = statistics.median(b for _, b in pairs)
        ratio = statistics.median(b / a for a, b in pairs)
        verdict = "met" if ratio <= target else "MISSED"
        print(f"--{name:<10} {without:10.3f} {with_gain:10.3f} {ratio:7.2f} {target:7.2f}  {verdict}")
