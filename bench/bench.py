#!/usr/bin/env python3
# The benchmark runner: builds realistic inputs in a scratch folder, checks that both sides of each
# scenario do the work, then times them alternately (A B A B ...) and prints ratios against goals.
"""Runs the benchmark scenarios of brassard and corvelle against their baselines.

Usage: bench.py --bin BUILD_DIR [--pairs N] [--only NAME ...] [--keep]

Every timed process is started with posix_spawn and reaped with wait4; its wall time is taken
around the two calls. Peak memory is taken by the tests' peak-memory helper. Each scenario runs a warm-up of both sides first, then
N pairs, A before B in each pair. Ratios A/B are taken pair by pair, so a slow moment of the
machine spoils one pair rather than one side.
"""

import argparse
import json
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

MIB = 1024 * 1024


# ----------------------------------------------------------------------------------------------
# Running one process


class Run:
    """One finished process: its wall time in seconds and its exit status."""

    def __init__(self, seconds, status):
        self.seconds = seconds
        self.status = status


def run(argv, env, stdin=None):
    """Starts argv[0] (an absolute path) and waits for it; standard output goes to /dev/null."""
    actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    if stdin is not None:
        actions.append((os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0))
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
    _, status, _ = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    return Run(seconds, os.waitstatus_to_exitcode(status))


class Command:
    def __init__(self, argv, env, stdin=None):
        self.argv = argv
        self.env = env
        self.stdin = stdin

    def __call__(self):
        result = run(self.argv, self.env, self.stdin)
        if result.status != 0:
            raise SystemExit(f"bench: {' '.join(self.argv[:3])} ... ended with status {result.status}")
        return result


def program(name):
    path = shutil.which(name)
    if path is None:
        raise SystemExit(f"bench: {name} is needed (bench/run.sh installs it)")
    return path


def processor_count():
    # What `nproc` prints: the processors this process may run on.
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as file:
        file.write(text)


def fail_check(scenario, side, message):
    raise SystemExit(f"bench: {scenario}, side {side} did not do the work: {message}")


# ----------------------------------------------------------------------------------------------
# Realistic names

SWIFT_WORDS = ["Account", "Analytics", "Banner", "Cart", "Checkout", "Coordinator", "Detail", "Feed",
               "Gallery", "Inbox", "Loader", "Map", "Onboarding", "Payment", "Profile", "Reducer",
               "Search", "Settings", "Store", "Timeline", "Upload", "View", "ViewModel", "Wallet"]


def swift_name(rng, index):
    return "".join(rng.choice(SWIFT_WORDS) for _ in range(3)) + f"{index:04d}"


class Scratch:
    """The scratch folder and the environment every program gets."""

    def __init__(self, root, bin_dir):
        self.root = root
        self.bin = bin_dir
        self.brassard = os.path.join(bin_dir, "tools", "brassard", "brassard")
        self.corvelle = os.path.join(bin_dir, "tools", "corvelle", "corvelle")
        self.tool = os.path.join(bin_dir, "bench", "bench-trivial-tool")
        self.peak_memory = os.path.join(bin_dir, "tools", "testsupport", "peak-memory")
        for path in (self.brassard, self.corvelle, self.tool, self.peak_memory):
            if not os.access(path, os.X_OK):
                raise SystemExit(f"bench: {path} is not built")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}

    def path(self, *parts):
        return os.path.join(self.root, *parts)


# ----------------------------------------------------------------------------------------------
# Scenarios
#
# A scenario holds its two commands, a check of each side (run once before timing, on a state
# where the work is still to be done), a reset run before every timed run, and its goal.


class Scenario:
    name = ""
    a_label = ""
    b_label = ""
    goal = 1.0

    def reset(self):
        """Puts the inputs back into the state each timed run starts from (not timed)."""

    def check_a(self):
        raise NotImplementedError

    def check_b(self):
        raise NotImplementedError


class StubInputs:
    """An output file map of 1,500 sources and a response file with 3,000 further arguments."""

    SOURCES = 1500
    OTHER_ARGUMENTS = 3000

    def __init__(self, scratch):
        rng = random.Random(5)
        self.scratch = scratch
        derived = scratch.path("DerivedData", "ShopApp-bdxqzv")
        build = os.path.join(derived, "Build", "Intermediates.noindex", "ShopApp.build", "Features.build")
        self.objects = os.path.join(build, "Objects-normal", "arm64")
        os.makedirs(self.objects)
        sources = scratch.path("Sources", "ShopAppFeatures", "Features")

        output_file_map = {"": {"swift-dependencies": os.path.join(self.objects, "ShopAppFeatures-master.swiftdeps")}}
        self.dependencies = []
        self.sources = []
        for index in range(self.SOURCES):
            name = swift_name(rng, index)
            source = os.path.join(sources, rng.choice(SWIFT_WORDS), f"{name}.swift")
            stem = os.path.join(self.objects, name)
            self.sources.append(source)
            self.dependencies.append(stem + ".d")
            output_file_map[source] = {
                "dependencies": stem + ".d",
                "diagnostics": stem + ".dia",
                "object": stem + ".o",
                "swift-dependencies": stem + ".swiftdeps",
                "swiftmodule": stem + "~partial.swiftmodule",
            }
        self.map = os.path.join(build, "Objects-normal", "arm64", "ShopAppFeatures-OutputFileMap.json")
        write_text(self.map, json.dumps(output_file_map, indent=2))
        self.map_size = os.path.getsize(self.map)

        modules = os.path.join(build, "Objects-normal", "arm64")
        self.module = os.path.join(modules, "ShopAppFeatures.swiftmodule")
        self.header = os.path.join(build, "DerivedSources", "ShopAppFeatures-Swift.h")
        os.makedirs(os.path.dirname(self.header))
        stem = self.module[: -len(".swiftmodule")]
        self.module_files = [self.module] + [stem + ext for ext in (".swiftdoc", ".swiftsourceinfo", ".swiftinterface")]
        self.outputs = self.dependencies + self.module_files + [self.header]

        self.response_file = os.path.join(build, "Objects-normal", "arm64", "ShopAppFeatures.SwiftFileList.resp")
        write_text(self.response_file, "\n".join(self.arguments(rng, sources, derived)) + "\n")

    def arguments(self, rng, sources, derived):
        developer = "/Applications/Xcode-16.3.0.app/Contents/Developer"
        sdk = developer + "/Platforms/iPhoneSimulator.platform/Developer/SDKs/iPhoneSimulator18.4.sdk"
        products = os.path.join(derived, "Build", "Products", "Debug-iphonesimulator")
        fixed = ["-module-name", "ShopAppFeatures", "-Onone", "-enforce-exclusivity=checked",
                 "-enable-batch-mode", "-incremental", "-j15", "-target", "arm64-apple-ios17.0-simulator",
                 "-sdk", sdk, "-g", "-swift-version", "5", "-Xfrontend", "-serialize-debugging-options",
                 "-enable-testing", "-parse-as-library", "-emit-dependencies", "-emit-module",
                 "-working-directory", self.scratch.root, "-emit-objc-header"]
        wanted = self.OTHER_ARGUMENTS - len(fixed) - len(self.sources)
        flags = []
        index = 0
        while len(flags) < wanted:
            kind = index % 4
            module = rng.choice(SWIFT_WORDS) + f"Kit{index:04d}"
            if kind == 0:
                flags += ["-I", os.path.join(products, module)]
            elif kind == 1:
                flags += ["-F", os.path.join(products, "PackageFrameworks", module + ".framework")]
            elif kind == 2:
                flags += ["-Xcc", f"-fmodule-map-file={products}/{module}/module.modulemap"]
            else:
                flags += ["-Xcc", f"-D{module.upper()}_ENABLED=1"]
            index += 1
        others = fixed + flags[:wanted] + self.sources
        assert len(others) == self.OTHER_ARGUMENTS
        return others + ["-output-file-map", self.map, "-emit-module-path", self.module,
                         "-emit-objc-header-path", self.header]

    def make_outputs_old(self):
        for path in self.outputs:
            if os.path.exists(path):
                os.utime(path, (946684800, 946684800))  # 2000-01-01

    def check_touched(self, scenario, side, since=None):
        since = time.time() - 5 if since is None else since
        missing = [p for p in self.outputs if not os.path.exists(p)]
        if missing:
            fail_check(scenario, side, f"{len(missing)} of {len(self.outputs)} outputs missing, e.g. {missing[0]}")
        stale = [p for p in self.outputs if os.stat(p).st_mtime < since]
        if stale:
            fail_check(scenario, side, f"{len(stale)} outputs not touched, e.g. {stale[0]}")


class StubLargeMap(Scenario):
    name = "stub, large map"
    b_label = "jq | xargs touch"
    goal = 0.2

    def __init__(self, scratch, inputs):
        self.inputs = inputs
        self.a = Command([scratch.brassard, "@" + inputs.response_file], scratch.env)
        module_files = " ".join(f"'{p}'" for p in inputs.module_files + [inputs.header])
        script = f"{program('jq')} -r '.[] | .dependencies // empty' '{inputs.map}' | xargs touch && touch {module_files}"
        self.b = Command([program("sh"), "-c", script], scratch.env)
        self.a_label = f"brassard @resp ({inputs.map_size / MIB:.1f} MiB map)"

    def check_a(self):
        self._check(self.a, "A")

    def check_b(self):
        self._check(self.b, "B")

    def _check(self, command, side):
        inputs = self.inputs
        for path in inputs.outputs:
            if os.path.exists(path):
                os.unlink(path)
        command()
        inputs.check_touched(self.name, side)
        # And on outputs that exist, as in a rebuild: their times must move.
        inputs.make_outputs_old()
        command()
        inputs.check_touched(self.name, side)


class StubFloor(StubLargeMap):
    name = "stub, floor"
    goal = 1.0

    def __init__(self, scratch, inputs):
        super().__init__(scratch, inputs)
        self.b = Command([program("touch")] + inputs.outputs, scratch.env)
        self.b_label = f"touch ({len(inputs.outputs)} paths)"


class StubStartup(Scenario):
    name = "stub, startup"
    goal = 1.1
    ARGUMENTS = ["-frontend", "-c", "-primary-file", "Main.swift", "-target", "arm64-apple-macos14.0",
                 "-Onone", "-module-name", "Main", "-g"]

    def __init__(self, scratch):
        self.a = Command([scratch.brassard] + self.ARGUMENTS, scratch.env)
        self.b = Command([program("true")] + self.ARGUMENTS, scratch.env)
        self.a_label = "brassard, 10 arguments"
        self.b_label = "true, same arguments"

    def check_a(self):
        self.a()  # status 0 is checked by the command itself; there is no output to make

    def check_b(self):
        self.b()


class DriverInputs:
    """A driver workspace: build settings, a records folder, and one filelist of given pairs."""

    def __init__(self, scratch, name):
        self.scratch = scratch
        self.base = scratch.path(name)
        self.store = os.path.join(self.base, "DerivedData", "ShopApp-bdxqzvlhwnfjgcaunmkyrtoeipsb",
                                  "Index.noindex", "DataStore")
        self.records = os.path.join(self.store, "v5", "records")
        self.project_dir = os.path.join(self.base, "ShopApp")
        self.tmp = os.path.join(self.base, "tmp")
        self.log = os.path.join(self.base, "tool-log")
        for folder in (self.records, self.project_dir, self.tmp, self.log, os.path.join(self.base, "obj")):
            os.makedirs(folder, exist_ok=True)
        self.env = dict(scratch.env)
        self.env.update({
            "OBJROOT": os.path.join(self.base, "obj"),
            "PROJECT_DIR": self.project_dir,
            "INDEX_DATA_STORE_DIR": self.store,
            "PROJECT_TEMP_DIR": os.path.join(self.base, "DerivedData", "Build", "Intermediates.noindex", "ShopApp.build"),
            "ACTION": "build",
            "ARCHS": "arm64",
            "DEVELOPER_DIR": "/Applications/Xcode-16.3.0.app/Contents/Developer",
            "SRCROOT": self.project_dir,
            "XCODE_VERSION_ACTUAL": "1630",
            "INDEX_IMPORT": scratch.tool,
            "TMPDIR": self.tmp,
        })
        self.execution_root = os.path.join(self.base, "_bazel_dev", "7f3c2a9e", "execroot", "_main")

    def write_filelist(self, pairs):
        path = os.path.join(self.base, "ShopApp.indexstore-filelist")
        write_text(path, "".join(f"{store}\n{target}\n" for store, target in pairs))
        return path

    def corvelle(self, filelist):
        return Command([self.scratch.corvelle, self.execution_root, filelist], self.env)

    def tool_arguments(self, target):
        """The 13 arguments before the response file that corvelle gives the tool for `target`."""
        prefix = ".*/[^/]+/(?:_)?fenwhistle(?:\\.noindex)?/[^/]+_output_base/execroot/[^/]+"
        return ["-remap", f"^(?:{prefix}/|\\./)?(bazel-out/[^/]+/bin/)(?:_swift_incremental/)?(.*?)([^/]+)_objs/.*?([^/]+?)(?:\\.swift)?\\.o$="
                f"{self.env['PROJECT_TEMP_DIR']}/Objects-normal/{target}/Objects-normal/arm64/$4.o",
                "-remap", f"^(?:{prefix}/|\\./)?bazel-out/={self.execution_root}/bazel-out/",
                "-remap", f"^(?:{prefix}/|\\./)?external/={self.base}/_bazel_dev/7f3c2a9e/external/",
                "-remap", f"^{prefix}={self.project_dir}",
                "-remap", f"^(?:.*?/[^/]+/Contents/Developer|(?:./)?DEVELOPER_DIR)=/Applications/Xcode-16.3.0.app",
                "-undo-rules_swift-renames", "-incremental"]

    def xargs_input(self, stores_by_target):
        """Response files and an xargs -0 input of 14 arguments per target, as corvelle would give."""
        responses = os.path.join(self.base, "responses")
        os.makedirs(responses, exist_ok=True)
        pieces = []
        for index, (target, stores) in enumerate(sorted(stores_by_target.items())):
            response = os.path.join(responses, f"{index:05d}.resp")
            write_text(response, "".join(f"{self.project_dir}/{store}\n" for store in sorted(stores)))
            arguments = self.tool_arguments(target) + ["@" + response, self.store]
            assert len(arguments) == 14
            pieces.append("\0".join(arguments) + "\0")
        path = os.path.join(self.base, "xargs-input")
        write_text(path, "".join(pieces))
        return path

    def xargs(self, input_path):
        return Command([program("xargs"), "-0", "-P", str(processor_count()), "-n", "14", self.scratch.tool],
                       self.env, stdin=input_path)

    def check_tool_runs(self, command, scenario, side, stores_by_target):
        """Runs `command` with the tool recording its calls: one per target, 14 arguments each."""
        for name in os.listdir(self.log):
            os.unlink(os.path.join(self.log, name))
        logged = Command(command.argv, dict(command.env, BENCH_TOOL_LOG=self.log), command.stdin)
        logged()
        calls = []
        for name in os.listdir(self.log):
            with open(os.path.join(self.log, name), encoding="utf-8") as file:
                count, lines, first = file.read().split(" ", 2)
                calls.append((int(count), int(lines), first.rstrip("\n")))
        if len(calls) != len(stores_by_target):
            fail_check(scenario, side, f"{len(calls)} tool runs for {len(stores_by_target)} targets")
        if any(count != 14 for count, _, _ in calls):
            fail_check(scenario, side, "a tool run without 14 arguments")
        expected = sorted(len(stores) for stores in stores_by_target.values())
        if sorted(lines for _, lines, _ in calls) != expected:
            fail_check(scenario, side, "response files do not list each target's stores")
        for name in os.listdir(self.log):
            os.unlink(os.path.join(self.log, name))


BAZEL_OUT = "bazel-out/ios-sim-dbg-ST-4b8a1c/bin"


class DriverManyTargets(Scenario):
    name = "driver, many targets"
    goal = 0.5
    TARGETS = 2000

    def __init__(self, scratch):
        rng = random.Random(6)
        self.inputs = DriverInputs(scratch, "many-targets")
        self.stores_by_target = {}
        pairs = []
        for index in range(self.TARGETS):
            name = swift_name(rng, index)
            target = f"{BAZEL_OUT}/Modules/{name}"
            store = f"{target}/{name}.indexstore"
            self.stores_by_target[target] = {store}
            pairs.append((store, target))
        filelist = self.inputs.write_filelist(pairs)
        self.a = self.inputs.corvelle(filelist)
        self.b = self.inputs.xargs(self.inputs.xargs_input(self.stores_by_target))
        self.a_label = f"corvelle, {self.TARGETS} targets"
        self.b_label = f"xargs -P {processor_count()} -n 14"

    def check_a(self):
        self.inputs.check_tool_runs(self.a, self.name, "A", self.stores_by_target)

    def check_b(self):
        self.inputs.check_tool_runs(self.b, self.name, "B", self.stores_by_target)


class DriverLargeFilelist(Scenario):
    name = "driver, large filelist"
    goal = 2.5
    PAIRS = 200_000
    TARGETS = 50

    def __init__(self, scratch):
        rng = random.Random(7)
        self.inputs = DriverInputs(scratch, "large-filelist")
        self.stores_by_target = {}
        pairs = []
        per_target = self.PAIRS // self.TARGETS
        for t in range(self.TARGETS):
            module = swift_name(rng, t)
            target = f"{BAZEL_OUT}/Modules/{module}"
            stores = set()
            for i in range(per_target):
                store = f"{target}/{swift_name(rng, i)}.indexstore"
                stores.add(store)
                pairs.append((store, target))
            self.stores_by_target[target] = stores
        rng.shuffle(pairs)
        self.filelist = self.inputs.write_filelist(pairs)
        self.size = os.path.getsize(self.filelist)
        self.a = self.inputs.corvelle(self.filelist)
        tool_runs = self.inputs.xargs(self.inputs.xargs_input(self.stores_by_target))
        script = f"{program('wc')} -l < \"$1\" > /dev/null && exec {' '.join(tool_runs.argv)} < \"$2\""
        self.b = Command([program("sh"), "-c", script, "sh", self.filelist, tool_runs.stdin], self.inputs.env)
        self.a_label = f"corvelle, {self.PAIRS:,} pairs ({self.size / MIB:.0f} MiB)"
        self.b_label = f"wc -l, then {self.TARGETS} tool runs"

    def check_a(self):
        self.inputs.check_tool_runs(self.a, self.name, "A", self.stores_by_target)

    def check_b(self):
        self.inputs.check_tool_runs(self.b, self.name, "B", self.stores_by_target)


class DriverRecords(Scenario):
    name = "driver, records"
    goal = 0.7
    FILES = 100_000
    FOLDERS = 256
    WRONG_FILE_MODES = (0o444, 0o600, 0o755)

    def __init__(self, scratch):
        rng = random.Random(8)
        self.inputs = DriverInputs(scratch, "records")
        self.folders = []
        self.files = []
        for index in range(self.FOLDERS):
            folder = os.path.join(self.inputs.records, f"{index:02X}")
            os.mkdir(folder)
            self.folders.append(folder)
        for index in range(self.FILES):
            folder = self.folders[index % self.FOLDERS]
            name = f"{swift_name(rng, index)}.swift-{rng.getrandbits(48):012X}"
            path = os.path.join(folder, name)
            with open(path, "wb") as file:
                file.write(b"\0" * 64)
            self.files.append(path)
        target = f"{BAZEL_OUT}/Modules/ShopAppFeatures"
        self.stores_by_target = {target: {f"{target}/ShopAppFeatures.indexstore"}}
        filelist = self.inputs.write_filelist([(f"{target}/ShopAppFeatures.indexstore", target)])
        self.a = self.inputs.corvelle(filelist)
        find = program("find")
        self.b = Command([find, self.inputs.records, "-mindepth", "1",
                          "-type", "d", "-exec", program("chmod"), "755", "{}", "+", "-o",
                          "!", "-type", "d", "-exec", program("chmod"), "644", "{}", "+"], self.inputs.env)
        self.a_label = f"corvelle, {self.FILES:,} records"
        self.b_label = "find -exec chmod {} +"

    def reset(self):
        for folder in self.folders:
            os.chmod(folder, 0o700)
        modes = self.WRONG_FILE_MODES
        for index, path in enumerate(self.files):
            os.chmod(path, modes[index % len(modes)])

    def _check(self, command, side):
        self.reset()
        command()
        wrong = [p for p in self.folders if os.lstat(p).st_mode & 0o7777 != 0o755]
        wrong += [p for p in self.files if os.lstat(p).st_mode & 0o7777 != 0o644]
        if wrong:
            fail_check(self.name, side, f"{len(wrong)} items with a wrong mode, e.g. {wrong[0]}")

    def check_a(self):
        self.inputs.check_tool_runs(self.a, self.name, "A", self.stores_by_target)
        self._check(self.a, "A")

    def check_b(self):
        self._check(self.b, "B")


# ----------------------------------------------------------------------------------------------
# Timing and the table


class Result:
    def __init__(self, scenario, a_runs, b_runs):
        self.scenario = scenario
        self.a = a_runs
        self.b = b_runs
        self.ratios = sorted(a.seconds / b.seconds for a, b in zip(a_runs, b_runs))

    def median_ratio(self):
        return statistics.median(self.ratios)

    def met(self):
        return self.median_ratio() <= self.scenario.goal


def measure(scenario, pairs):
    scenario.reset()
    scenario.a()  # warm-up of both sides: caches, page cache, first-run costs
    scenario.reset()
    scenario.b()
    a_runs, b_runs = [], []
    for _ in range(pairs):
        scenario.reset()
        a_runs.append(scenario.a())
        scenario.reset()
        b_runs.append(scenario.b())
    return Result(scenario, a_runs, b_runs)


def ms(seconds):
    return f"{seconds * 1000:.2f} ms"


def print_table(results, pairs):
    print(f"\n{pairs} pairs per scenario, A then B in each pair, after one warm-up of both.\n")
    header = ("scenario", "A median", "B median", "A/B min", "A/B median", "A/B max", "goal", "")
    rows = [header]
    for r in results:
        rows.append((r.scenario.name, ms(statistics.median(x.seconds for x in r.a)),
                     ms(statistics.median(x.seconds for x in r.b)), f"{r.ratios[0]:.3f}",
                     f"{r.median_ratio():.3f}", f"{r.ratios[-1]:.3f}", f"<= {r.scenario.goal}",
                     "met" if r.met() else "NOT MET"))
    widths = [max(len(row[i]) for row in rows) for i in range(len(header))]
    for index, row in enumerate(rows):
        print("  ".join(cell.ljust(widths[i]) if i == 0 else cell.rjust(widths[i]) for i, cell in enumerate(row)).rstrip())
        if index == 0:
            print("  ".join("-" * w for w in widths))
    print()
    for r in results:
        print(f"  {r.scenario.name}: A = {r.scenario.a_label}; B = {r.scenario.b_label}")


def peak_memory(scratch, command, runs=3):
    """The largest peak resident memory of `command` over a few runs, through the peak-memory helper:
    a child's peak starts at that of its spawner, and this runner holds all the inputs."""
    peaks = []
    for _ in range(runs):
        report = scratch.path("peak-memory-report")
        run_capturing([scratch.peak_memory, report] + command.argv, command.env)
        with open(report) as stream:
            peaks.append(int(stream.read()) * 1024)  # the helper reports kilobytes
    return max(peaks)


def run_capturing(argv, env):
    read_end, write_end = os.pipe()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=[(os.POSIX_SPAWN_DUP2, write_end, 1),
                                                            (os.POSIX_SPAWN_CLOSE, read_end)])
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        output = pipe.read()
    _, status, _ = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"bench: {' '.join(argv[:3])} ... ended with status {os.waitstatus_to_exitcode(status)}")
    return output.strip()


def print_memory(scratch, scenarios, stub_inputs):
    by_name = {s.name: s for s in scenarios}
    lines = []
    ok = True
    if "stub, large map" in by_name and "stub, startup" in by_name:
        large = peak_memory(scratch, by_name["stub, large map"].a)
        empty = peak_memory(scratch, by_name["stub, startup"].a)
        limit = 3 * stub_inputs.map_size
        met = large - empty < limit
        ok &= met
        lines.append(f"brassard on the large map: {large / MIB:.2f} MiB, {(large - empty) / MIB:.2f} MiB above an "
                     f"empty run ({empty / MIB:.2f} MiB); goal < 3 x map = {limit / MIB:.2f} MiB: "
                     + ("met" if met else "NOT MET"))
    if "driver, many targets" in by_name:
        peak = peak_memory(scratch, by_name["driver, many targets"].a)
        met = peak < 20 * MIB
        ok &= met
        lines.append(f"corvelle on 2,000 targets: {peak / MIB:.2f} MiB; goal < 20 MiB: " + ("met" if met else "NOT MET"))
    if lines:
        print("\nPeak resident memory (largest of three runs):")
        for line in lines:
            print("  " + line)
    return ok


SCENARIOS = ["stub, large map", "stub, floor", "stub, startup", "driver, many targets",
             "driver, large filelist", "driver, records"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="the Release build folder")
    parser.add_argument("--pairs", type=int, default=11, help="timed pairs per scenario (at least 7)")
    parser.add_argument("--only", action="append", choices=SCENARIOS, help="run only this scenario (repeatable)")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder and print its path")
    options = parser.parse_args()
    if options.pairs < 7:
        parser.error("--pairs must be at least 7")
    wanted = options.only or SCENARIOS
    # The memory goal of the stub compares against an empty run, which the startup scenario times.
    if "stub, large map" in wanted and "stub, startup" not in wanted:
        wanted = wanted + ["stub, startup"]

    root = tempfile.mkdtemp(prefix="bench-")
    try:
        scratch = Scratch(root, os.path.abspath(options.bin))
        print(f"bench: generating inputs in {root}", flush=True)
        stub_inputs = StubInputs(scratch) if any(n.startswith("stub") for n in wanted) else None
        makers = {
            "stub, large map": lambda: StubLargeMap(scratch, stub_inputs),
            "stub, floor": lambda: StubFloor(scratch, stub_inputs),
            "stub, startup": lambda: StubStartup(scratch),
            "driver, many targets": lambda: DriverManyTargets(scratch),
            "driver, large filelist": lambda: DriverLargeFilelist(scratch),
            "driver, records": lambda: DriverRecords(scratch),
        }
        scenarios = [makers[name]() for name in SCENARIOS if name in wanted]
        results = []
        for scenario in scenarios:
            print(f"bench: {scenario.name}: checking both sides do the work", flush=True)
            scenario.check_a()
            scenario.check_b()
            print(f"bench: {scenario.name}: timing {options.pairs} pairs", flush=True)
            results.append(measure(scenario, options.pairs))
        print_table(results, options.pairs)
        memory_ok = print_memory(scratch, scenarios, stub_inputs)
        all_met = memory_ok and all(r.met() for r in results)
        print("\nbench: " + ("every goal met" if all_met else "some goals NOT met"))
    finally:
        if options.keep:
            print(f"bench: inputs kept in {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
