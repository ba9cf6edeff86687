#!/usr/bin/env python3
"""The Windows program as a double-click runs it: alone on a console of its
own, which Wine makes for a program started on a terminal, so that it ends
with its key prompt. What the console shows is read here as the user reads
it, the prompt answered once it shows, and the prompt must start a line of
its own after every last message."""
import fcntl
import os
import pty
import re
import select
import struct
import sys
import tempfile
import termios
import time

# The emulator (Wine) and the program.
command = sys.argv[1:]
failures = []


def shown_lines(arguments, folder):
    """The console's lines, its escapes and carriage returns dropped, of a run
    answered with a key once its prompt shows; None where it never showed."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(folder)
        # Under CI the program holds no window; this is no CI run.
        os.environ.pop("CI", None)
        try:
            os.execvp(command[0], command + arguments)
        finally:
            os._exit(127)
    # Wide enough that no line of the program's wraps.
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
    text = ""
    answered = False
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([terminal], [], [], 0.2)
        if not ready:
            continue
        try:
            got = os.read(terminal, 4096)
        except OSError:  # the program has gone
            break
        if not got:
            break
        text += got.decode("utf-8", "replace")
        if not answered and "Press a key to close" in text:
            # Enter, whose echo adds no letter to what is shown.
            os.write(terminal, b"\r")
            answered = True
    if not answered:
        os.kill(pid, 9)
    os.waitpid(pid, 0)
    os.close(terminal)
    if not answered:
        failures.append(f"{arguments}: no key prompt showed in {text!r}")
        return None
    plain = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text).replace("\r", "")
    return plain.rstrip("\n").split("\n")


with tempfile.TemporaryDirectory() as folder:
    # (the arguments, the last lines shown); the folder holds no rkbgm.dat.
    cases = [
        (["--data=missing.dat"], ["missing.dat not found.", "Press a key to close"]),
        ([], ["rkbgm.dat not found.",
              "bgm_extract: looked for rkbgm.dat in {folder}: put bgm_extract in the game's "
              "folder, or give --data=FILE",
              "Press a key to close"]),
        (["--version"], ["Press a key to close"]),
    ]
    for arguments, want in cases:
        lines = shown_lines(arguments, folder)
        if lines is None:
            continue
        got = lines[-len(want):]
        # Wine shows the folder as its drive letter has it.
        if len(got) == len(want) and "{folder}" in " ".join(want):
            found = re.search(r" in (.*): put ", got[1])
            want = [line.replace("{folder}", found.group(1) if found else "?") for line in want]
            if found and not found.group(1).replace("\\", "/").endswith(folder):
                failures.append(f"{arguments}: looked in {found.group(1)}, not {folder}")
        if got != want:
            failures.append(f"{arguments}: the console's last lines {lines}, not ending {want}")
        if arguments == ["--version"] and not lines[-2].startswith("bgm_extract "):
            failures.append(f"--version: the line before the prompt is {lines[-2]!r}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
