#!/usr/bin/env python3
"""--m4a's speed against ffmpeg's own AAC encoder (`ffmpeg -c:a aac -b:a
192k`, the same encoder at the same rate) on the same seven WAV files, the
tool's default job: the tool's one run of the seven tracks, ffmpeg's seven
runs one after another, and ffmpeg's seven runs side by side. The three are
taken in turns, RUNS rounds, and the medians compared, as the machine may be
shared.

    bench/m4a_speed.py BGM_EXTRACT DATA_FILE [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

program, data = sys.argv[1], os.path.abspath(sys.argv[2])
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
if "m4a" not in subprocess.run([program, "--version"], capture_output=True, text=True).stdout:
    sys.exit("this build writes no M4A")
if not shutil.which("ffmpeg"):
    sys.exit("no ffmpeg (on Debian, install ffmpeg)")


def timed(commands):
    """Wall seconds of the commands, all started at once."""
    started = time.monotonic()
    children = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for c in commands]
    if any(child.wait() != 0 for child in children):
        sys.exit(f"failed: {commands}")
    return time.monotonic() - started


print(f"{len(os.sched_getaffinity(0))} usable cores, median of {runs} rounds")
with tempfile.TemporaryDirectory() as folder:
    wavs = os.path.join(folder, "wav")
    out = os.path.join(folder, "out")
    os.makedirs(wavs)
    os.makedirs(out)
    subprocess.run([program, f"--data={data}", f"--output-dir={wavs}"], check=True,
                   stdout=subprocess.DEVNULL)
    names = sorted(os.listdir(wavs))
    ffmpeg = [["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", os.path.join(wavs, name),
               "-c:a", "aac", "-b:a", "192k", os.path.join(out, f"{n}.m4a")]
              for n, name in enumerate(names)]
    ours, sequential, parallel = [], [], []
    for _ in range(runs):
        ours.append(timed([[program, f"--data={data}", f"--output-dir={out}", "--m4a"]]))
        sequential.append(sum(timed([command]) for command in ffmpeg))
        parallel.append(timed(ffmpeg))
    tool, one, seven = (statistics.median(x) for x in (ours, sequential, parallel))
    print(f"bgm_extract --m4a: {tool:.2f} s (runs {', '.join(f'{x:.2f}' for x in ours)})")
    print(f"ffmpeg one after another: {one:.2f} s; ratio {tool / one:.2f} (goal at most 0.35)")
    print(f"ffmpeg 7 side by side: {seven:.2f} s; ratio {tool / seven:.2f} (goal at most 1.05)")
