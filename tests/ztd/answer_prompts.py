#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs a command on a terminal of its own and types each answer when the
command asks: the next answer goes in once the prompt pattern has shown one
time more than answers were given, however long the command takes to get
there. Prints what the terminal showed and ends with the command's status.

    answer_prompts.py PATTERN ANSWER... -- COMMAND [ARG...]

PATTERN is a Python regular expression over what the terminal shows; anchor
it at the start of a line ("(?m)^Passwort: ") so that a message naming the
same words does not count as a prompt.
"""
import os
import pty
import re
import select
import sys
import time


def main():
    args = sys.argv[1:]
    sep = args.index("--")
    prompt = re.compile(args[0].encode())
    answers = [a.encode() + b"\n" for a in args[1:sep]]
    command = args[sep + 1:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    shown = b""
    given = 0
    # Only a stop for a command that hangs; answers never wait for a time.
    deadline = time.monotonic() + 300
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 1.0)
        if not ready:
            continue
        try:
            data = os.read(fd, 4096)
        except OSError:  # the terminal closes with the command
            break
        if not data:
            break
        shown += data
        if given < len(answers) and len(prompt.findall(shown)) > given:
            os.write(fd, answers[given])
            given += 1
    else:
        os.kill(pid, 9)
        shown += b"\n[answer_prompts: the command did not end]\n"
    _, status = os.waitpid(pid, 0)
    sys.stdout.buffer.write(shown)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
