#!/usr/bin/env python3
"""Runs a title under qemu-ppc and keeps what it prints as the reference.

    record_reference.py QEMU TITLE.elf OUT_PREFIX

writes OUT_PREFIX.out (standard output, byte for byte) and OUT_PREFIX.rc
(the exit code, main's result, in decimal). A title killed by a signal or
running past the time limit fails the step.
"""
import os
import subprocess
import sys


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: record_reference.py QEMU TITLE.elf OUT_PREFIX\n")
        return 2
    qemu, elf, prefix = argv[1:]
    try:
        run = subprocess.run([qemu, "-cpu", "750", elf], stdout=subprocess.PIPE,
                             timeout=600)
    except (OSError, subprocess.TimeoutExpired) as e:
        sys.stderr.write("record_reference: %s: %s\n" % (elf, e))
        return 1
    if run.returncode < 0:
        sys.stderr.write("record_reference: %s died of signal %d\n" % (elf, -run.returncode))
        return 1
    for suffix, blob in ((".out", run.stdout), (".rc", b"%d\n" % run.returncode)):
        tmp = prefix + suffix + ".tmp"
        with open(tmp, "wb") as f:
            f.write(blob)
        os.replace(tmp, prefix + suffix)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
