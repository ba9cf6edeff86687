#!/usr/bin/env python3
"""What one run of several formats costs against a run of each alone: the
median wall time of RUNS runs of `--flac --vorbis --opus --mp3` (the formats
this build has) and of the runs of each format one after another, and the
peak memory of each.

    bench/several_formats.py BGM_EXTRACT DATA_FILE [RUNS]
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
formats = [f"--{name}" for name in ("flac", "vorbis", "opus", "mp3") if name in version]
if len(formats) < 2:
    sys.exit("this build writes fewer than two formats")


def run(arguments, folder):
    """Wall seconds and peak KiB of one run."""
    started = time.monotonic()
    child = subprocess.Popen([program, f"--data={data}", f"--output-dir={folder}"] + arguments,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    return time.monotonic() - started, usage.ru_maxrss


print(f"{len(os.sched_getaffinity(0))} usable cores, median of {runs} runs each")
with tempfile.TemporaryDirectory() as folder:
    together, together_peak, apart = [], 0, []
    peaks = {name: 0 for name in formats}
    for _ in range(runs):
        seconds, peak = run(formats, folder)
        together.append(seconds)
        together_peak = max(together_peak, peak)
        total = 0.0
        for name in formats:
            seconds, peak = run([name], folder)
            total += seconds
            peaks[name] = max(peaks[name], peak)
        apart.append(total)
    for name in formats:
        print(f"{name:<10} alone peak {peaks[name] / 1024:7.1f} MiB")
    print(f"{' '.join(formats)}: together {statistics.median(together):.2f} s, "
          f"peak {together_peak / 1024:.1f} MiB; apart {statistics.median(apart):.2f} s; "
          f"ratio {statistics.median(together) / statistics.median(apart):.2f}")
