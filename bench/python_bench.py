#!/usr/bin/env python3
"""Figures of the Python module beside kelvornis-cli's: reading a file (kelvornis.open + len
against `kelvornis-cli stats` as a process), and then the questions a script asks, each
answered from the tables of the file read once: by_id, Record.params, users, by_type, types(),
numbers(), lines(), offsets(), check(), surfaces(), an access to a face of the census or a
diagnostic of the report, records made of a selection on the arrays (f.at) against list(f),
params pickled as for a worker process; and the memory the process holds per byte of file.

    PYTHONPATH=build/python python3 bench/python_bench.py [--file FILE]... [--big-mb N] [--quick]

Without --file it measures the corpus file (../shared/corpus/arm.step) and a file of about
--big-mb MB (default 100) made of copies of it, written to a temporary directory and removed
afterwards. It prints figures and asserts nothing about them.
"""

import argparse
import gc
import os
import pathlib
import pickle
import random
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import kelvornis

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[1]


def best(runs, work):
    """The shortest of runs timings of work(), in seconds."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def cli_seconds(cli, args, runs):
    def run():
        subprocess.run([cli, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=False)
    return best(runs, run)


def resident_bytes():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def make_big(source, megabytes, directory):
    """Copies of source's records, renumbered, under its header: a file of about megabytes."""
    text = source.read_bytes()
    head, rest = text.split(b"\nDATA;", 1)
    data = rest[:rest.rindex(b"ENDSEC;")]
    numbers = [int(n) for n in re.findall(rb"#(\d+)", data)]
    step = max(numbers) + 1 if numbers else 1
    copies = max(1, int(megabytes * 1e6 / max(1, len(data))))
    path = directory / ("big%d.stp" % megabytes)
    with open(path, "wb") as out:
        out.write(head + b"\nDATA;")
        for i in range(copies):
            shift = i * step
            out.write(re.sub(rb"#(\d+)", lambda m: b"#%d" % (int(m.group(1)) + shift), data)
                      if shift else data)
        out.write(b"ENDSEC;\nEND-ISO-10303-21;\n")
    return path


def flat(values):
    """The values of a parameter list, those of its lists and typed values too."""
    if isinstance(values, dict):
        values = [v for part in values.values() for v in part]
    for v in values:
        if isinstance(v, list):
            yield from flat(v)
        elif isinstance(v, kelvornis.Typed):
            yield from flat([v.value])
        else:
            yield v


def measure(path, cli, runs, questions):
    size = os.path.getsize(path)
    print("%s: %.1f MB" % (path, size / 1e6))
    subprocess.run(["cat", str(path)], stdout=subprocess.DEVNULL, check=False)  # page cache

    cli_stats = cli_seconds(cli, ["stats", str(path)], runs)
    gc.collect()
    before = resident_bytes()
    opened = []

    def open_len():
        opened.clear()
        f = kelvornis.open(path)
        len(f)
        opened.append(f)
    py_open = best(runs, open_len)
    f = opened[0]
    held = resident_bytes() - before
    n = len(f)
    print("  %-34s %9.3f s   %7.1f MB/s" % ("kelvornis-cli stats (process)", cli_stats,
                                              size / 1e6 / cli_stats))
    print("  %-34s %9.3f s   %7.1f MB/s   %.2fx the CLI's time" % (
        "kelvornis.open + len", py_open, size / 1e6 / py_open, py_open / cli_stats))
    print("  %-34s %9d      memory held %.2fx the file" % ("records", n, held / size))

    records = list(f)
    rng = random.Random(1)
    sample = [rng.choice(records) for _ in range(questions)]
    positions = [rng.randrange(n) for _ in range(questions)] if n else []
    numbers = [r.number for r in sample]

    def per(label, work, count):
        seconds = best(3, work)
        print("  %-34s %9.2f µs each" % (label, seconds / count * 1e6))

    per("f.by_id(n)", lambda: [f.by_id(k) for k in numbers], len(numbers))
    per("f[n].params", lambda: [r.params for r in sample], len(sample))
    per("f[n].users", lambda: [r.users for r in sample], len(sample))
    per("f[n].references", lambda: [r.references for r in sample], len(sample))

    def once(label, work, cli_args=None):
        seconds = best(3, work)
        line = "  %-34s %9.3f ms" % (label, seconds * 1e3)
        if cli_args:
            line += "   kelvornis-cli %s: %.2f ms" % (" ".join(cli_args[:1] + cli_args[2:]),
                                                    cli_seconds(cli, cli_args, runs) * 1e3)
        print(line)

    once("f.types()", f.types)
    once("f.numbers()", f.numbers)
    once("f.lines()", f.lines)
    once("f.offsets()", f.offsets)
    once("f.by_type('CARTESIAN_POINT')", lambda: f.by_type("CARTESIAN_POINT"),
         ["find", str(path), "CARTESIAN_POINT"])
    once("f.check()", f.check, ["check", str(path)])
    once("f.surfaces()", f.surfaces, ["surfaces", str(path)])
    number = numbers[0]
    once("f[n].users (one question)", lambda: f[number].users,
         ["usedby", str(path), str(number)])

    # The lists of a census and a report: each access gives the list made with them.
    census = f.surfaces()
    if len(census):
        picks = [rng.randrange(len(census)) for _ in range(min(questions, 20000))]
        per("census.faces[i] (%d faces)" % len(census),
            lambda: [census.faces[i] for i in picks], len(picks))
        per("census[i]", lambda: [census[i] for i in picks], len(picks))
    report = f.check()
    if len(report):
        picks = [rng.randrange(len(report)) for _ in range(min(questions, 20000))]
        per("report.diagnostics[i] (%d shown)" % len(report),
            lambda: [report.diagnostics[i] for i in picks], len(picks))
    del census, report

    # A selection made on the arrays, as records: f.at against list(f) and indexing it.
    once("list(f) (%d records)" % n, lambda: list(f))
    per("f.at(i)", lambda: [f.at(i) for i in positions], len(positions))
    try:
        import numpy
    except ImportError:
        numpy = None
    if numpy is not None:
        ids, names = f.types()
        wanted = (names.index("ADVANCED_FACE") if "ADVANCED_FACE" in names
                  else int(numpy.bincount(ids).argmax()))
        chosen = numpy.flatnonzero(ids == wanted)
        once("f.at(selection) (%d %s)" % (len(chosen), names[wanted]), lambda: f.at(chosen))
        once("f.at(mask) (the same)", lambda: f.at(ids == wanted))
    plain = [r.params for r in sample
             if not any(isinstance(x, kelvornis.Record) for x in flat(r.params))][:questions]
    if plain:
        per("pickle round trip of params (%d)" % len(plain),
            lambda: pickle.loads(pickle.dumps(plain, pickle.HIGHEST_PROTOCOL)), len(plain))
    f.close()
    del f, records, sample, opened
    gc.collect()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--file", action="append", type=pathlib.Path,
                        help="a STEP file to measure (repeatable)")
    parser.add_argument("--big-mb", type=int, default=100,
                        help="size of the generated file in MB (default 100)")
    parser.add_argument("--cli", default=os.environ.get("KELVORNIS_CLI",
                                                        str(SOURCE_DIR / "build/cli/kelvornis-cli")))
    parser.add_argument("--corpus-file", type=pathlib.Path,
                        default=SOURCE_DIR.parent / "shared" / "corpus" / "arm.step")
    parser.add_argument("--runs", type=int, default=5, help="timings per figure, the best kept")
    parser.add_argument("--quick", action="store_true",
                        help="a small generated file and few runs: that the script works")
    args = parser.parse_args()
    if args.quick:
        args.big_mb, args.runs = 3, 1
    if not shutil.which(args.cli) and not os.access(args.cli, os.X_OK):
        sys.exit("python_bench.py: no kelvornis-cli at %s (--cli)" % args.cli)
    print("kelvornis %s from %s, Python %s" % (kelvornis.__version__, kelvornis.__file__,
                                              sys.version.split()[0]))
    questions = 2000 if args.quick else 100000
    if args.file:
        for path in args.file:
            measure(path, args.cli, args.runs, questions)
        return
    if not args.corpus_file.exists():
        sys.exit("python_bench.py: %s is missing (--corpus-file or --file)" % args.corpus_file)
    measure(args.corpus_file, args.cli, args.runs, questions)
    with tempfile.TemporaryDirectory() as directory:
        big = make_big(args.corpus_file, args.big_mb, pathlib.Path(directory))
        measure(big, args.cli, args.runs, questions)
    print("peak memory of this process: %.0f MB"
          % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024))


if __name__ == "__main__":
    main()
