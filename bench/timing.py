#!/usr/bin/env python3
"""Times commands side by side and prints medians; the helper of bench/run.sh.

One group of cases is measured per call. Every round runs each case once, in
the order given, so that all cases of a group see the same machine load; the
figures are the medians over the rounds (peak memory: the largest seen).
Each run is one child process, measured from its start to its exit:

  wall   time.perf_counter around spawning and reaping the child
  cpu    user + system time of the child (os.wait4), the honest figure on a
         busy machine
  rss    the child's peak resident set size, from an extra first round run
         under GNU time (/usr/bin/time -f %M). The child's own ru_maxrss
         cannot serve: Linux carries the peak of the process that forked it
         (this Python interpreter) across exec. That round is not timed.

  timing.py --title TEXT [--runs N] [--warmup N] [--bytes B]
            [--prep NAME=SHELL] [--verify NAME=SHELL]
            [--check 'NAME:METRIC<=LIMIT'] [--results FILE]
            --case NAME=COMMAND [--case ...]

The first round runs every case once under GNU time for its peak memory and
is not timed (it also warms caches); --warmup adds further untimed rounds.
COMMAND is split like a shell word list (shlex) and run without a shell, so
the shell's own start-up is not measured. --prep runs (through sh) before
each run of a case, --verify after it; neither is timed, and a failing
--verify or a non-zero exit status stops the benchmark. --bytes adds a
throughput column. A check compares a case's metric (wall, cpu, rss) with a
limit: a number (milliseconds, or MiB for rss) or FACTOR*OTHERCASE (the
other case's median of the same metric). Checks are printed with the group
and appended, with the figures, to the --results file as JSON lines.

  timing.py --summary FILE

prints every check recorded in FILE and the peak memory of every case.
"""
import argparse
import json
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

METRICS = ("wall", "cpu", "rss")
GNU_TIME = "/usr/bin/time"
CHECK = re.compile(r"^([\w.+-]+):(wall|cpu|rss)<=(?:([0-9.]+)\*([\w.+-]+)|([0-9.]+))$")


def pairs(items, what):
    table = {}
    for item in items:
        name, sep, value = item.partition("=")
        if not sep or not name:
            sys.exit(f"timing.py: {what} must be NAME=VALUE: {item!r}")
        table[name] = value
    return table


def run_once(argv, stderr_file):
    """Runs argv once; returns (wall seconds, cpu seconds, status)."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_DUP2, stderr_file.fileno(), 2)]
    start = time.perf_counter()
    try:
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    except OSError as error:
        sys.exit(f"timing.py: cannot start {argv[0]}: {error}")
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def peak_rss_kib(argv, stderr_file):
    """Runs argv once under GNU time; returns (peak RSS in KiB, status)."""
    with tempfile.NamedTemporaryFile("r") as report:
        _, _, status = run_once([GNU_TIME, "-f", "%M", "-o", report.name, *argv], stderr_file)
        lines = report.read().split()
    return (int(lines[-1]) if status == 0 and lines else 0), status


def shell(command, what):
    done = subprocess.run(["sh", "-c", command], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        sys.exit(f"timing.py: {what} failed ({done.returncode}): {command}\n{done.stdout}")


def measure(args):
    cases = []
    for item in args.case:
        name, sep, command = item.partition("=")
        if not sep or not name:
            sys.exit(f"timing.py: --case must be NAME=COMMAND: {item!r}")
        cases.append((name, shlex.split(command)))
    names = [name for name, _ in cases]
    prep = pairs(args.prep, "--prep")
    verify = pairs(args.verify, "--verify")
    checks = []
    for text in args.check:
        match = CHECK.match(text.replace(" ", ""))
        if not match or match.group(1) not in names or (match.group(4) and match.group(4) not in names):
            sys.exit(f"timing.py: bad check {text!r}")
        checks.append(match.groups())

    samples = {name: {"wall": [], "cpu": [], "rss": []} for name in names}
    with tempfile.TemporaryFile() as errors:
        for round_number in range(1 + args.warmup + args.runs):
            for name, argv in cases:
                if name in prep:
                    shell(prep[name], f"preparation of {name}")
                errors.seek(0)
                errors.truncate()
                if round_number == 0:
                    rss, status = peak_rss_kib(argv, errors)
                    samples[name]["rss"].append(rss / 1024)
                else:
                    wall, cpu, status = run_once(argv, errors)
                if status != 0:
                    errors.seek(0)
                    sys.exit(f"timing.py: {name} exited with {status}: {shlex.join(argv)}\n"
                             + errors.read().decode(errors="replace"))
                if name in verify:
                    shell(verify[name], f"result check of {name}")
                if round_number > args.warmup:
                    samples[name]["wall"].append(wall * 1e3)
                    samples[name]["cpu"].append(cpu * 1e3)

    figures = {}
    for name in names:
        s = samples[name]
        figures[name] = {"wall": statistics.median(s["wall"]), "cpu": statistics.median(s["cpu"]),
                         "rss": max(s["rss"]), "walls": [round(v, 2) for v in s["wall"]]}

    print(f"\n== {args.title} (median of {args.runs}, rounds alternate the cases)")
    header = f"   {'case':<18} {'wall ms':>10} {'cpu ms':>10} {'peak RSS':>10}"
    if args.bytes:
        header += f" {'MiB/s wall':>11} {'MiB/s cpu':>10}"
    print(header)
    for name in names:
        f = figures[name]
        line = f"   {name:<18} {f['wall']:>10.1f} {f['cpu']:>10.1f} {f['rss']:>6.1f} MiB"
        if args.bytes:
            mib = args.bytes / (1 << 20)
            line += f" {mib / (f['wall'] / 1e3):>11.1f} {mib / max(f['cpu'], 1e-9) * 1e3:>10.1f}"
        print(line)

    results = []
    for name, metric, factor, other, absolute in checks:
        value = figures[name][metric]
        unit = "MiB" if metric == "rss" else "ms"
        if other:
            limit = float(factor) * figures[other][metric]
            ratio = value / figures[other][metric] if figures[other][metric] > 0 else float("inf")
            text = f"{name} {metric} / {other} {metric} = {ratio:.3f} (target <= {float(factor):.2f})"
        else:
            limit = float(absolute)
            text = f"{name} {metric} = {value:.1f} {unit} (target <= {limit:g} {unit})"
        met = value <= limit
        print(f"   {'met   ' if met else 'MISSED'} {text}")
        results.append({"title": args.title, "check": text, "met": met})

    if args.results:
        with open(args.results, "a", encoding="utf-8") as out:
            for result in results:
                out.write(json.dumps({"kind": "check", **result}) + "\n")
            for name in names:
                out.write(json.dumps({"kind": "case", "title": args.title, "case": name, **figures[name]}) + "\n")


def summarize(path):
    records = [json.loads(line) for line in open(path, encoding="utf-8") if line.strip()]
    print("\n== Targets")
    for r in records:
        if r["kind"] == "check":
            print(f"   {'met   ' if r['met'] else 'MISSED'} {r['check']}   [{r['title']}]")
    print("\n== Peak resident memory of the updater")
    for r in records:
        if r["kind"] == "case" and r["case"] in ("boot", "stage", "check"):
            print(f"   {r['case']:<6} {r['rss']:>6.1f} MiB   [{r['title']}]")
    missed = sum(1 for r in records if r["kind"] == "check" and not r["met"])
    return 1 if missed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--title")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=0)
    parser.add_argument("--bytes", type=int, default=0)
    parser.add_argument("--case", action="append", default=[])
    parser.add_argument("--prep", action="append", default=[])
    parser.add_argument("--verify", action="append", default=[])
    parser.add_argument("--check", action="append", default=[])
    parser.add_argument("--results")
    parser.add_argument("--summary")
    args = parser.parse_args()
    if args.summary:
        sys.exit(summarize(args.summary))
    if not args.case or not args.title or args.runs < 1:
        parser.error("--title, at least one --case and --runs >= 1 are required")
    measure(args)


if __name__ == "__main__":
    main()
