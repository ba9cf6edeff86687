#!/usr/bin/env python3
"""What --play costs: CPU time and peak memory over SECONDS of playback through
SDL's disk driver at its real-time pace (one 1024-frame period every 23 ms),
and how soon after the start the first sound reaches the device.

    bench/play_cost.py BGM_EXTRACT DATA_FILE [SECONDS]
"""
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

program, data = sys.argv[1], os.path.abspath(sys.argv[2])
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0

with tempfile.TemporaryDirectory() as folder:
    heard = os.path.join(folder, "heard.raw")
    environment = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=heard,
                       SDL_DISKAUDIODELAY="23")
    started = time.monotonic()
    run = subprocess.Popen([program, "t3", "--play", f"--data={data}"], env=environment,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    first_sound = None
    while time.monotonic() - started < seconds:
        if first_sound is None and os.path.exists(heard):
            with open(heard, "rb") as sound:
                if sound.read().strip(b"\0"):
                    first_sound = time.monotonic() - started
        time.sleep(0.001 if first_sound is None else 0.5)
    run.send_signal(signal.SIGTERM)
    run.wait()
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = used.ru_utime + used.ru_stime
    print(f"{seconds:.0f} s of playback: CPU {cpu:.2f} s ({100 * cpu / seconds:.2f} % of one core), "
          f"peak {used.ru_maxrss / 1024:.1f} MiB, first sound after "
          f"{1000 * first_sound:.0f} ms" if first_sound is not None else "no sound heard")
