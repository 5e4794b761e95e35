#!/usr/bin/env python3
"""Random differential test of the recompiler against qemu-ppc.

csmith writes a random, well-defined C program from each seed; it is built for
PowerPC with the test titles' flags at each optimisation level, run once under
qemu-ppc and once through qvrun, and the two outputs and exit codes compared.
Every disagreement is a recompiler (or runtime) fault.

    difftest.py --qvrun PATH [--seeds 1-100,250] [--opts O0,O2,Os]
                [--float no,yes] [--data none,eabi] [--jobs N] [--work DIR]
                [--reduce]

One line a program ("agree", "DIFFER", "skip", "broken") and a closing count.
A program whose reference run under qemu-ppc does not finish in time is
skipped, not counted as agreeing. The exit code is 1 when any program differs
or could not be built, else 0. With --reduce, the first disagreeing program
is shrunk with cvise or creduce (whichever is installed) into its case folder.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TITLES = os.path.join(ROOT, "tests", "titles")
COMMON = os.path.join(TITLES, "common")
HERE = os.path.join(ROOT, "tools", "difftest")

# The flags of tests/titles/CMakeLists.txt, less the optimisation level and
# the data model.
PPC_FLAGS = ["-mcpu=750", "-fno-pic", "-ffreestanding", "-nostdlib",
             "-static", "-fno-jump-tables", "-fno-asynchronous-unwind-tables",
             "-fno-unwind-tables", "-fno-tree-loop-distribute-patterns",
             "-Wa,-mregnames", "-Wl,--build-id=none", "-Wl,-Ttext=0x80003100"]
# The data models of the test titles: none, or small globals through r13 and
# small constants through r2 (crt.S sets both bases under TITLE_SMALL_DATA).
DATA_MODELS = {"none": ["-msdata=none"],
               "eabi": ["-meabi", "-msdata=eabi", "-G", "8", "-DTITLE_SMALL_DATA"]}
RUNTIME = [os.path.join(COMMON, f) for f in
           ("crt.S", "hle_os.S", "hle_vi.S", "os_arena.c", "report.c", "libc.c")]
# csmith's defaults make some programs with functions too large to build in
# reasonable time; these bounds keep the median program small.
CSMITH_ARGS = ["--max-funcs", "8", "--max-block-depth", "4", "--max-expr-complexity", "8",
               "--no-packed-struct"]


def parse_seeds(text):
    seeds = []
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        if "-" in part:
            lo, hi = part.split("-", 1)
            seeds.extend(range(int(lo), int(hi) + 1))
        else:
            seeds.append(int(part))
    return seeds


def run(cmd, timeout, **kw):
    """(exit code or None on timeout, stdout bytes, stderr text)."""
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                           **kw)
        return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        return None, e.stdout or b"", (e.stderr or b"").decode("utf-8", "replace")


def first_difference(want, got):
    a = want.decode("latin-1").split("\n")
    b = got.decode("latin-1").split("\n")
    for i in range(max(len(a), len(b))):
        x = a[i] if i < len(a) else "<end of output>"
        y = b[i] if i < len(b) else "<end of output>"
        if x != y:
            return "line %d\n    qemu-ppc: %s\n    qvrun:    %s" % (i + 1, x, y)
    return "outputs equal"


class Case:
    def __init__(self, seed, opt, fp, data="none"):
        self.seed, self.opt, self.fp, self.data = seed, opt, fp, data
        model = "" if data == "none" else "_" + data
        self.name = "%s_%s%s_%d" % ("float" if fp else "int", opt, model, seed)
        self.group = "%s data %s %s" % (opt, data, "float" if fp else "int")


def generate(case, d, args):
    src = os.path.join(d, "prog.c")
    if os.path.exists(src):
        return src, None
    cmd = [args.csmith, "--seed", str(case.seed), "--float" if case.fp else "--no-float"]
    cmd += CSMITH_ARGS + ["-o", src]
    # csmith is deterministic for a seed: a second try only recovers from a
    # transient failure of the process (seen once under a loaded machine).
    for _ in range(2):
        code, _, err = run(cmd, 120)
        if code == 0:
            return src, None
    status = "timed out" if code is None else "exit status %d" % code
    return None, ("csmith failed (%s): %s" % (status, err.strip())).rstrip()


def build(case, d, src, args):
    """Builds title.elf and main.dol in d; returns an error text or None."""
    elf = os.path.join(d, "title.elf")
    obj = os.path.join(d, "prog.o")
    cflags = ["-" + case.opt] + DATA_MODELS[case.data] + ["-w", "-I" + HERE, "-I" + COMMON]
    code, _, err = run([args.cc] + PPC_FLAGS + cflags + ["-c", src, "-o", obj], 600)
    if code != 0:
        return "cross compile failed: " + err.strip()[-2000:]
    code, _, err = run([args.cc] + PPC_FLAGS + cflags + ["-o", elf, obj,
                        os.path.join(HERE, "main.c")] + RUNTIME + ["-lgcc"], 120)
    if code != 0:
        return "cross link failed: " + err.strip()[-2000:]
    code, _, err = run([sys.executable, os.path.join(ROOT, "tools", "elf2dol.py"), elf, d], 120)
    if code != 0:
        return "elf2dol failed: " + err.strip()
    return None


def qvrun_command(args, d, jobs):
    return [args.qvrun, "--dol", os.path.join(d, "main.dol"), "--symbols",
            os.path.join(d, "symbols.txt"), "--splits", os.path.join(d, "splits.txt"),
            "--hooks", os.path.join(d, "hooks.txt"), "--jobs", str(jobs)]


def check(case, args):
    """Runs one program; returns (verdict, detail text, module compile seconds)."""
    d = os.path.join(args.work, case.name)
    os.makedirs(d, exist_ok=True)
    src, err = generate(case, d, args)
    if err:
        return "broken", err, None
    err = build(case, d, src, args)
    if err:
        return "broken", err, None
    code, want, _ = run([args.qemu, "-cpu", "750", os.path.join(d, "title.elf")], args.ref_timeout)
    if code is None:
        return "skip", "qemu-ppc did not finish in %d s" % args.ref_timeout, None
    if code < 0:
        return "skip", "qemu-ppc died of signal %d" % -code, None
    t0 = time.monotonic()
    got_code, got, err = run(qvrun_command(args, d, args.module_jobs) + ["--stats"],
                             args.run_timeout)
    elapsed = time.monotonic() - t0
    m = re.search(r", compile ([0-9.]+) s", err)
    compile_s = float(m.group(1)) if m else None
    for name, blob in (("qemu.out", want), ("qvrun.out", got), ("qvrun.err", err.encode())):
        with open(os.path.join(d, name), "wb") as f:
            f.write(blob)
    if got_code is None:
        return "DIFFER", "qvrun did not finish in %d s (qemu-ppc exit %d)" % (
            args.run_timeout, code), compile_s
    if got_code == code and got == want:
        return "agree", "%.1f s" % elapsed, compile_s
    tail = "\n".join("    | " + l for l in err.strip().split("\n")[-6:])
    return "DIFFER", "exit %d / %d, %s\n  qvrun's errors:\n%s\n  folder %s" % (
        code, got_code, first_difference(want, got), tail, d), compile_s


def compile_figures(times, slowest):
    """' median x s, 90th percentile y s[, slowest ...]' of (seconds, name) pairs."""
    times = sorted(times)
    text = " median %.1f s, 90th percentile %.1f s" % (
        times[len(times) // 2][0], times[min(len(times) - 1, (len(times) * 9) // 10)][0])
    if slowest:
        text += ", slowest " + ", ".join("%s %.1f s" % (n, t) for t, n in reversed(times[-slowest:]))
    return text


def reduce(case, args):
    tool = shutil.which("cvise") or shutil.which("creduce")
    if not tool:
        print("reduce: neither cvise nor creduce is installed", flush=True)
        return
    d = os.path.join(args.work, case.name)
    rdir = os.path.join(d, "reduce")
    os.makedirs(rdir, exist_ok=True)
    shutil.copy(os.path.join(d, "prog.c"), os.path.join(rdir, "prog.c"))
    # The interestingness test: builds, runs under qemu-ppc within the time
    # limit, and still disagrees with qvrun.
    script = os.path.join(rdir, "test.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nexec %s %s --interesting prog.c --opt %s --data %s --qvrun %s --qemu %s --cc %s\n" % (
            sys.executable, os.path.abspath(__file__), case.opt, case.data, args.qvrun, args.qemu,
            args.cc))
    os.chmod(script, 0o755)
    subprocess.run([tool, "--n", str(max(1, args.jobs)), script, "prog.c"], cwd=rdir)
    print("reduce: %s/prog.c" % rdir, flush=True)


def interesting(args):
    """Exit 0 when prog.c in the current folder still shows the disagreement."""
    d = tempfile.mkdtemp(prefix="difftest_reduce_")
    try:
        case = Case(0, args.opt, True, args.data)
        err = build(case, d, os.path.abspath(args.interesting), args)
        if err:
            return 1
        code, want, _ = run([args.qemu, "-cpu", "750", os.path.join(d, "title.elf")],
                            args.ref_timeout)
        if code is None or code < 0 or b"checksum = " not in want:
            return 1
        got_code, got, _ = run(qvrun_command(args, d, 1), args.run_timeout)
        return 0 if got_code is not None and (got_code != code or got != want) else 1
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--qvrun", required=True)
    ap.add_argument("--seeds", default="1-20")
    ap.add_argument("--opts", default="O0,O2,Os")
    ap.add_argument("--float", default="no,yes", help="no, yes or both as 'no,yes'")
    ap.add_argument("--data", default="none", help="data models: none, eabi (small data) or both")
    ap.add_argument("--jobs", type=int, default=4, help="programs at a time")
    ap.add_argument("--module-jobs", type=int, default=1, help="qvrun's compile jobs each")
    ap.add_argument("--work", help="case folders (kept); a temporary folder otherwise")
    ap.add_argument("--ref-timeout", type=int, default=20)
    ap.add_argument("--run-timeout", type=int, default=900)
    ap.add_argument("--reduce", action="store_true")
    ap.add_argument("--csmith", default="csmith")
    ap.add_argument("--qemu", default="qemu-ppc")
    ap.add_argument("--cc", default="powerpc-linux-gnu-gcc")
    ap.add_argument("--interesting", help=argparse.SUPPRESS)
    ap.add_argument("--opt", default="O2", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.interesting:
        return interesting(args)
    for tool in (args.csmith, args.qemu, args.cc):
        if not shutil.which(tool):
            print("difftest: %s not found" % tool, file=sys.stderr)
            return 2
    temp = None
    if not args.work:
        temp = args.work = tempfile.mkdtemp(prefix="difftest_")
    models = args.data.split(",")
    for m in models:
        if m not in DATA_MODELS:
            print("difftest: unknown data model %s (none or eabi)" % m, file=sys.stderr)
            return 2
    # Seed by seed, so that a soak stopped early has run every level alike.
    cases = [Case(s, o, f == "yes", m) for s in parse_seeds(args.seeds) for m in models
             for f in args.float.split(",") for o in args.opts.split(",")]
    counts = {"agree": 0, "DIFFER": 0, "skip": 0, "broken": 0}
    groups = {}  # group -> (verdict counts, module compile times)
    times = []
    differing = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = {pool.submit(check, c, args): c for c in cases}
        for fut in concurrent.futures.as_completed(futures):
            c = futures[fut]
            verdict, detail, compile_s = fut.result()
            counts[verdict] += 1
            g = groups.setdefault(c.group, ({k: 0 for k in counts}, []))
            g[0][verdict] += 1
            if compile_s is not None:
                times.append((compile_s, c.name))
                g[1].append((compile_s, c.name))
            if verdict == "DIFFER":
                differing.append(c)
            extra = "" if compile_s is None else " (module compile %.1f s)" % compile_s
            print("%-6s seed %d %s %s data %s: %s%s" % (verdict, c.seed, "float" if c.fp else "int",
                                                       c.opt, c.data, detail, extra), flush=True)
    if len(groups) > 1:
        for name in sorted(groups):
            n, t = groups[name]
            print("  %s: %d agree, %d differ, %d skipped, %d broken%s" % (
                name, n["agree"], n["DIFFER"], n["skip"], n["broken"],
                (", module compile" + compile_figures(t, 0)) if t else ""))
    print("%d programs: %d agree, %d differ, %d skipped, %d broken" % (
        len(cases), counts["agree"], counts["DIFFER"], counts["skip"], counts["broken"]))
    if times:
        print("module compile:" + compile_figures(times, 3))
    if args.reduce and differing:
        reduce(differing[0], args)
    if temp and not differing:
        shutil.rmtree(temp, ignore_errors=True)
    return 1 if counts["DIFFER"] or counts["broken"] else 0


if __name__ == "__main__":
    sys.exit(main())
