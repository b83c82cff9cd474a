#!/usr/bin/env python3
# Where corvelle's work goes, in counts that repeat on a shared machine: instructions under callgrind,
# system calls under strace, and the kernel's time from wait4, each against the floor of the same work.
"""Profiles three driver scenarios of bench.py against their floors and prints the tables of
bench/README.md.

Usage: profile.py --bin BUILD_DIR [--cores N] [--only NAME ...] [--runs N] [--keep]

Scenarios and floors (the inputs are bench.py's):
- driver, many targets: corvelle on 2,000 targets of one store; the floor is bench-launcher
  spawning and reaping the same tool with the same argument vectors on as many threads.
- driver, large filelist: corvelle on 200,000 pairs over 50 targets; the floor is `cat` of the
  filelist (reading), `cp` of 50 files of the response files' sizes (writing) and bench-launcher's 50
  runs (spawning).
- repair, everything to do: corvelle on 300,256 items with every mode wrong, minus the same run on
  an empty records folder; the floor is bench-mode-walk (one fchmodat per item, one thread), and
  `find -exec chmod` is shown beside it.

Instructions are callgrind's (user space only; `--trace-children=no`, so the tools' own runs and
what a spawned child does before its exec are not counted, on either side). Under this valgrind the
kernel's fchmodat2 is unknown, so corvelle takes the C library's four-call way; its instructions
(the inclusive cost of `fchmodat`) are shown and taken out. System calls are strace's, split into
the spawner's threads and its children before their exec. Kernel and user time are wait4's for the
whole process tree (tools included, on both sides), medians of --runs native runs.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402  (the inputs and commands of the timed suite)

MIB = bench.MIB
SCENARIOS = ["driver, many targets", "driver, large filelist", "repair, everything to do"]
TOP_FUNCTIONS = 10
# Functions whose inclusive cost is the whole program or a whole thread: left out of that table.
ENTRY_POINTS = {"(below main)", "_start", "__libc_start_main", "__libc_start_call_main", "main", "Corvelle::main", "start_thread",
                "clone", "clone3", "std::execute_native_thread_routine", "0x0000000000000000", "???"}


# ----------------------------------------------------------------------------------------------
# Running a command under a counter


def spawn(argv, env, stdout=os.devnull, stderr=os.devnull, stdin=None):
    """Runs argv to its end; returns (status, rusage of the whole tree)."""
    actions = [(os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, stderr, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    if stdin is not None:
        actions.append((os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0))
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    return os.waitstatus_to_exitcode(status), usage


class Counted:
    """One command counted: its instructions, system calls and times."""

    def __init__(self, label, command):
        self.label = label
        self.command = command
        self.instructions = 0
        self.callgrind_files = []
        self.spawner_calls = {}  # system call -> count, in the command's own threads
        self.child_calls = {}  # the same in its children before they exec
        self.user = self.system = 0.0


class Profiler:
    def __init__(self, work, runs):
        self.work = work
        self.runs = runs
        self.valgrind = bench.program("valgrind")
        self.strace = bench.program("strace")
        self.annotate = bench.program("callgrind_annotate")
        self.serial = 0

    def scratch(self, name):
        self.serial += 1
        return os.path.join(self.work, f"{self.serial:03d}-{name}")

    def count(self, counted, reset=None, trace_children=False, stdout=os.devnull):
        """Fills in `counted` from callgrind, strace and `runs` native runs, each after `reset`."""
        command = counted.command
        base = self.scratch(re.sub(r"\W+", "-", counted.label))
        os.makedirs(base)
        reset and reset()
        out = os.path.join(base, "callgrind.%p")
        argv = [self.valgrind, "--tool=callgrind", f"--trace-children={'yes' if trace_children else 'no'}",
                f"--callgrind-out-file={out}", *command.argv]
        status, _ = spawn(argv, command.env, stdout=stdout, stderr=os.path.join(base, "valgrind.log"),
                          stdin=command.stdin)
        if status != 0:
            raise SystemExit(f"profile: {counted.label} under callgrind ended with status {status} ({base})")
        counted.callgrind_files = sorted(os.path.join(base, f) for f in os.listdir(base) if f.startswith("callgrind."))
        counted.instructions = sum(total_instructions(f) for f in counted.callgrind_files)

        reset and reset()
        traces = os.path.join(base, "strace")
        os.makedirs(traces)
        status, _ = spawn([self.strace, "-f", "-ff", "-qq", "-o", os.path.join(traces, "t"), *command.argv],
                          command.env, stdout=stdout, stdin=command.stdin)
        if status != 0:
            raise SystemExit(f"profile: {counted.label} under strace ended with status {status}")
        counted.spawner_calls, counted.child_calls = classify_traces(traces, command.argv[0])

        users, systems = [], []
        for _ in range(self.runs):
            reset and reset()
            status, usage = spawn(command.argv, command.env, stdout=stdout, stdin=command.stdin)
            if status != 0:
                raise SystemExit(f"profile: {counted.label} ended with status {status}")
            users.append(usage.ru_utime)
            systems.append(usage.ru_stime)
        counted.user = statistics.median(users)
        counted.system = statistics.median(systems)
        return counted

    def top_functions(self, callgrind_file, inclusive=False):
        """[(short name, instructions)] by callgrind_annotate, largest first, same names merged."""
        output = subprocess.run([self.annotate, "--threshold=100", f"--inclusive={'yes' if inclusive else 'no'}",
                                 callgrind_file], capture_output=True, text=True, check=True).stdout
        merged = {}
        started = False
        for line in output.splitlines():
            if "file:function" in line:
                started = True
                continue
            match = re.match(r"^\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*)$", line) if started else None
            if match:
                name = short_name(match.group(2))
                value = int(match.group(1).replace(",", ""))
                # Self costs of one name add up; inclusive ones would count a call of one
                # overload from another twice, so the largest is kept.
                merged[name] = max(merged.get(name, 0), value) if inclusive else merged.get(name, 0) + value
        return sorted(merged.items(), key=lambda item: -item[1])


def total_instructions(callgrind_file):
    with open(callgrind_file) as stream:
        for line in stream:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise SystemExit(f"profile: no total in {callgrind_file}")


def strip_templates(text):
    out, depth = [], 0
    for char in text:
        if char == "<":
            depth += 1
        elif char == ">" and depth:
            depth -= 1
        elif depth == 0:
            out.append(char)
    return "".join(out)


def short_name(entry):
    """"???:void std::__cxx11::basic_string<...>::_M_append(char const*) [clone .isra.0] [/bin]" ->
    "std::basic_string::_M_append"."""
    text = re.sub(r"\s+\[/[^\]]*\]$", "", entry)  # the object file
    text = text.split(":", 1)[1] if re.match(r"^[^:(]*\.(?:c|cc|cpp|S|h|hpp)?:|^\?\?\?:", text) else text
    text = text.replace("(anonymous namespace)", "{anon}").replace("__cxx11::", "")
    text = re.sub(r"\s*\[clone [^\]]*\]", "", text)
    text = re.sub(r"'\d+$", "", text)  # callgrind's mark of a recursion level
    if text.startswith("("):
        return text  # "(below main)"
    text = strip_templates(text)
    if text.startswith("operator new(") or text.startswith("operator delete("):
        return text.split("(")[0]
    text = text.split("(")[0].strip()
    return text.split(" ")[-1]


def classify_traces(folder, program):
    """Counts the calls of each strace -ff file: in the spawner's threads, or in a child before it
    execs a program other than `program`'s first run (what a child does after its exec is the
    tool's own and is left out)."""
    spawner, children = {}, {}
    call = re.compile(r"^(?:\d+\s+)?([a-z_0-9]+)\(")
    resumed = re.compile(r"^<\.\.\. ")
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), errors="replace") as stream:
            lines = stream.read().splitlines()
        calls = []
        child = False
        for line in lines:
            if resumed.match(line):
                continue
            match = call.match(line)
            if not match:
                continue
            if match.group(1) == "execve":
                if line.startswith(f'execve("{program}"'):
                    continue  # the command's own start
                child = True
                break
            calls.append(match.group(1))
        target = children if child else spawner
        for c in calls:
            target[c] = target.get(c, 0) + 1
    return spawner, children


# ----------------------------------------------------------------------------------------------
# The scenarios and their floors


class Profile:
    """A scenario's corvelle side, its floors (summed), and how to express per-item figures."""

    def __init__(self, name, unit, units):
        self.name = name
        self.unit = unit  # "import", "MiB", "item"
        self.units = units
        self.corvelle = None
        self.baseline = None  # a corvelle run to subtract (the repair's empty records folder)
        self.floors = []
        self.beside = []  # reported next to the floor, not summed into it
        self.corrections = []  # (text, instructions taken out of corvelle's count)
        self.top = []


def many_targets(profiler, scratch, cores):
    many = bench.ManyTargetsInputs(scratch)
    profile = Profile("driver, many targets", "import", many.TARGETS)
    profile.corvelle = profiler.count(Counted("corvelle", many.corvelle))
    launcher = bench.Command([scratch.launcher, str(cores), "14", many.tool_runs, scratch.tool], many.inputs.env)
    profile.floors.append(profiler.count(Counted(f"bench-launcher, {cores} threads", launcher)))
    return profile


def large_filelist(profiler, scratch, cores):
    scenario = bench.DriverLargeFilelist(scratch)
    inputs = scenario.inputs
    profile = Profile("driver, large filelist", "MiB", scenario.size / MIB)
    profile.corvelle = profiler.count(Counted("corvelle", scenario.a))
    cat = bench.Command([bench.program("cat"), scenario.filelist], inputs.env)
    profile.floors.append(profiler.count(Counted("cat FILELIST (reading)", cat)))
    responses = os.path.join(inputs.base, "responses")
    copies = os.path.join(inputs.tmp, "copies")
    files = sorted(os.path.join(responses, f) for f in os.listdir(responses))
    cp = bench.Command([bench.program("cp"), "-t", copies, *files], inputs.env)

    def fresh_copies():
        shutil.rmtree(copies, ignore_errors=True)
        os.makedirs(copies)

    written = sum(os.path.getsize(f) for f in files)
    profile.floors.append(profiler.count(Counted(f"cp of {len(files)} response files, {written / MIB:.1f} MiB (writing)", cp),
                                         reset=fresh_copies))
    tool_runs = scenario.b.argv[-1]
    launcher = bench.Command([scratch.launcher, str(cores), "14", tool_runs, scratch.tool], inputs.env)
    profile.floors.append(profiler.count(Counted(f"bench-launcher, {len(files)} runs (spawning)", launcher)))
    return profile


def repair(profiler, scratch, tree):
    scenario = bench.RepairEverythingToDo(scratch, tree)
    items = len(tree.items())
    profile = Profile("repair, everything to do", "item", items)
    profile.corvelle = profiler.count(Counted("corvelle on the tree", scenario.a), reset=tree.set_wrong)
    profile.baseline = profiler.count(Counted("corvelle on an empty records folder", scenario.floor))
    inclusive = dict(profiler.top_functions(profile.corvelle.callgrind_files[0], inclusive=True))
    fallback = inclusive.get("fchmodat", 0)
    if fallback:
        profile.corrections.append(("the C library's fchmodat(AT_SYMLINK_NOFOLLOW), which runs only because valgrind "
                                    "does not know fchmodat2", fallback))
    walk = bench.Command([os.path.join(scratch.bin, "bench", "bench-mode-walk"), tree.inputs.records], tree.inputs.env)
    profile.floors.append(profiler.count(Counted("bench-mode-walk (fchmodat per item, one thread)", walk),
                                         reset=tree.set_wrong))
    profile.beside.append(profiler.count(Counted("find -exec chmod {} +, with its chmod runs", scenario.b),
                                         reset=tree.set_wrong, trace_children=True))
    tree.set_right()
    return profile


# ----------------------------------------------------------------------------------------------
# The tables


def number(value):
    return f"{value:,.0f}"


def calls(counted):
    return sum(counted.spawner_calls.values()) + sum(counted.child_calls.values())


def net(profile, attribute):
    value = attribute(profile.corvelle)
    if profile.baseline is not None:
        value -= attribute(profile.baseline)
    return value


def top_calls(counts, limit=6):
    return ", ".join(f"{name} {count:,}" for name, count in sorted(counts.items(), key=lambda i: -i[1])[:limit])


def print_profile(profile, profiler):
    c = profile.corvelle
    unit, units = profile.unit, profile.units
    corrected = net(profile, lambda x: x.instructions) - sum(i for _, i in profile.corrections)
    floor_instructions = sum(f.instructions for f in profile.floors)
    floor_calls = sum(calls(f) for f in profile.floors)
    corvelle_calls = net(profile, calls)
    floor_system = sum(f.system for f in profile.floors)
    floor_user = sum(f.user for f in profile.floors)
    corvelle_system = net(profile, lambda x: x.system)
    corvelle_user = net(profile, lambda x: x.user)

    print(f"\n### {profile.name}\n")
    what = "corvelle" + (" (minus the run on an empty records folder)" if profile.baseline else "")
    print(f"| figure | {what} | floor: {' + '.join(f.label for f in profile.floors)} | ratio |")
    print("|---|---|---|---|")

    def row(label, a, b, per=False):
        ratio = f"{a / b:.2f}" if b else "-"
        if per:
            print(f"| {label} per {unit} | {number(a / units)} | {number(b / units)} | {ratio} |")
        else:
            print(f"| {label} | {number(a)} | {number(b)} | {ratio} |")

    row("instructions", corrected, floor_instructions)
    row("instructions", corrected, floor_instructions, per=True)
    row("system calls", corvelle_calls, floor_calls)
    row("system calls", corvelle_calls, floor_calls, per=True)
    spawner = net(profile, lambda x: sum(x.spawner_calls.values()))
    row("system calls of the spawner's own threads", spawner, sum(sum(f.spawner_calls.values()) for f in profile.floors),
        per=True)
    row("system calls of its children before exec", corvelle_calls - spawner,
        sum(sum(f.child_calls.values()) for f in profile.floors), per=True)
    print(f"| system time, whole tree (ms, median of {profiler.runs}) | {corvelle_system * 1000:.1f} | "
          f"{floor_system * 1000:.1f} | {corvelle_system / floor_system:.2f} |" if floor_system else "")
    print(f"| user time, whole tree (ms, median of {profiler.runs}) | {corvelle_user * 1000:.1f} | "
          f"{floor_user * 1000:.1f} | {corvelle_user / floor_user:.2f} |" if floor_user else "")
    print()
    for floor in profile.floors:
        print(f"- floor part `{floor.label}`: {number(floor.instructions)} instructions, {calls(floor):,} system calls "
              f"({top_calls(floor.spawner_calls)}; children before exec: {top_calls(floor.child_calls) or 'none'})")
    for other in profile.beside:
        print(f"- beside it, `{other.label}`: {number(other.instructions)} instructions in "
              f"{len(other.callgrind_files)} processes ({number(other.instructions / units)} per {unit}), "
              f"system time {other.system * 1000:.1f} ms")
    if profile.baseline:
        b = profile.baseline
        print(f"- taken out: `{b.label}`: {number(b.instructions)} instructions, {calls(b):,} system calls")
    for text, instructions in profile.corrections:
        print(f"- taken out: {text}: {number(instructions)} instructions ({number(instructions / units)} per {unit}); "
              f"corvelle's count with it: {number(c.instructions)}")
    print(f"- corvelle's system calls: {top_calls(c.spawner_calls, 10)}; in its children before exec: "
          f"{top_calls(c.child_calls) or 'none'}")

    for inclusive in (False, True):
        print(f"\nTop functions of corvelle (callgrind_annotate, {'inclusive' if inclusive else 'self'} cost):\n")
        print(f"| function | instructions | share | per {unit} |")
        print("|---|---|---|---|")
        top = [(name, i) for name, i in profiler.top_functions(c.callgrind_files[0], inclusive)
               if not (inclusive and name in ENTRY_POINTS)]
        for name, instructions in top[:TOP_FUNCTIONS + (4 if inclusive else 0)]:
            print(f"| `{name}` | {number(instructions)} | {100 * instructions / c.instructions:.1f}% | "
                  f"{number(instructions / units)} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="the Release build folder")
    parser.add_argument("--cores", type=int, help="run everything on the first N processors this process may use")
    parser.add_argument("--only", action="append", choices=SCENARIOS, help="profile only this scenario (repeatable)")
    parser.add_argument("--runs", type=int, default=5, help="native runs for the kernel and user times")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder (callgrind and strace files)")
    options = parser.parse_args()
    if options.cores is not None:
        bench.pin_to_cores(options.cores)
    cores = bench.processor_count()
    wanted = options.only or SCENARIOS

    root = tempfile.mkdtemp(prefix="profile-")
    tree = None
    try:
        scratch = bench.Scratch(root, os.path.abspath(options.bin))
        profiler = Profiler(os.path.join(root, "counts"), options.runs)
        print(f"profile: inputs and counts in {root}, {cores} cores", file=sys.stderr, flush=True)
        profiles = []
        for name in wanted:
            print(f"profile: {name}", file=sys.stderr, flush=True)
            if name == "driver, many targets":
                profiles.append(many_targets(profiler, scratch, cores))
            elif name == "driver, large filelist":
                profiles.append(large_filelist(profiler, scratch, cores))
            else:
                tree = bench.RecordsTree(scratch)
                profiles.append(repair(profiler, scratch, tree))
        print(f"Counted on {cores} cores (corvelle's workers and the launcher's threads: {cores}).")
        for profile in profiles:
            print_profile(profile, profiler)
    finally:
        if tree is not None:
            tree.release()
        if options.keep:
            print(f"profile: kept {root}", file=sys.stderr)
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
