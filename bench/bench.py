#!/usr/bin/env python3
# The benchmark runner: builds realistic inputs in a scratch folder, checks that both sides of each
# scenario do the work, then times them alternately (A B A B ...) and prints ratios against goals.
"""Runs the benchmark scenarios of brassard and corvelle against their baselines.

Usage: bench.py --bin BUILD_DIR [--cores N] [--pairs N | --quick] [--only NAME ...] [--keep] [--markdown]

With --cores N the runner first limits itself to the first N processors it may use, as
`taskset -c` would, so that every program it starts, corvelle's workers and the baselines alike,
runs on those N (corvelle counts the processors its affinity allows) and the goals that depend on
the core count take N.

Every timed process is started with posix_spawn and reaped with wait4; its wall time is taken
around the two calls. Peak memory is taken by the tests' peak-memory helper. Each scenario runs a warm-up of both sides first, then
N pairs, A before B in each pair (and, where a scenario has them, its floor after A and further
commands after B). Ratios A/B are taken pair by pair, so a slow moment of the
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
        self.lines_tool = os.path.join(bin_dir, "bench", "bench-lines-tool")
        self.launcher = os.path.join(bin_dir, "bench", "bench-launcher")
        for path in (self.brassard, self.corvelle, self.tool, self.lines_tool, self.launcher, self.peak_memory):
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
    # The README table's descriptions of the two sides (the labels above when unset); "{floor}" in
    # A's becomes the floor's median.
    a_text = None
    b_text = None
    # None: the ratio is reported without a goal (e.g. a goal that holds from some core count up).
    goal = 1.0
    # The goal as the table shows it, when it is a formula of the core count.
    goal_text = None
    # A run of A's program that does everything but the work measured, timed in each pair after A:
    # the pair's ratio is then (A - floor) / B. None: the ratio is A / B.
    floor = None
    floor_label = ""
    # Further commands timed in each pair after B and reported against B, without a goal.
    extras = ()
    notes = ()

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
        self.a_text = (f"`brassard @resp`: {inputs.SOURCES:,}-source map ({inputs.map_size / MIB:.1f} MiB), module, "
                       f"header, {inputs.OTHER_ARGUMENTS:,} other arguments")
        self.b_text = "`jq -r '.[] | .dependencies // empty' MAP | xargs touch`, then `touch` the module files and header"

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
        self.a_text = "the same"
        self.b_text = f"one `touch` of the same {len(inputs.outputs):,} paths"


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
        self.a_text = "`brassard` with ten unrecognised arguments"
        self.b_text = "`true` with the same"

    def check_a(self):
        self.a()  # status 0 is checked by the command itself; there is no output to make

    def check_b(self):
        self.b()


class DriverInputs:
    """A driver workspace: build settings, a records folder, and one filelist of given pairs."""

    def __init__(self, scratch, name, parent=None, tool=None):
        self.scratch = scratch
        self.base = os.path.join(parent, name) if parent else scratch.path(name)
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
            "INDEX_IMPORT": tool or scratch.tool,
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

    def xargs_input(self, stores_by_target, order=None, name="xargs-input"):
        """Response files and an xargs -0 input of 14 arguments per target, as corvelle would give;
        the targets in `order` if given, else sorted by path."""
        responses = os.path.join(self.base, "responses")
        os.makedirs(responses, exist_ok=True)
        pieces = []
        numbers = {target: index for index, target in enumerate(sorted(stores_by_target))}
        for target in order if order is not None else sorted(stores_by_target):
            stores = stores_by_target[target]
            response = os.path.join(responses, f"{numbers[target]:05d}.resp")
            write_text(response, "".join(f"{self.project_dir}/{store}\n" for store in sorted(stores)))
            arguments = self.tool_arguments(target) + ["@" + response, self.store]
            assert len(arguments) == 14
            pieces.append("\0".join(arguments) + "\0")
        path = os.path.join(self.base, name)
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


class ManyTargetsInputs:
    """2,000 targets of one store each, the filelist corvelle reads, and the same tool runs' input
    for xargs and the launcher (targets in the order of their text, as corvelle takes equal counts)."""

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
        self.filelist = self.inputs.write_filelist(pairs)
        self.tool_runs = self.inputs.xargs_input(self.stores_by_target)
        self.corvelle = self.inputs.corvelle(self.filelist)


class DriverManyTargets(Scenario):
    """corvelle against the xargs a user would run; its goal holds from 8 cores up, where xargs's
    own start-up and serial refills weigh enough (below that the bare launcher's row is the goal)."""

    name = "driver, many targets"
    FEWEST_CORES_FOR_GOAL = 8

    def __init__(self, scratch, many):
        self.many = many
        cores = processor_count()
        self.goal = 0.5 if cores >= self.FEWEST_CORES_FOR_GOAL else None
        self.goal_text = None if self.goal else f"(report; <= 0.5 from {self.FEWEST_CORES_FOR_GOAL} cores up)"
        self.a = many.corvelle
        self.b = many.inputs.xargs(many.tool_runs)
        self.a_label = f"corvelle, {many.TARGETS} targets"
        self.b_label = f"xargs -P {cores} -n 14"
        self.a_text = f"`corvelle`, {many.TARGETS:,} targets of one store"
        self.b_text = f"`xargs -0 -P {cores} -n 14` running the tool {many.TARGETS:,} times"

    def check_a(self):
        self.many.inputs.check_tool_runs(self.a, self.name, "A", self.many.stores_by_target)

    def check_b(self):
        self.many.inputs.check_tool_runs(self.b, self.name, "B", self.many.stores_by_target)


class DriverManyTargetsLauncher(DriverManyTargets):
    """corvelle against the floor of its spawning: the same tool runs with the same argument
    vectors, started and reaped on as many threads, no response file written."""

    name = "driver, many targets, bare launcher"
    goal = 1.1

    def __init__(self, scratch, many):
        super().__init__(scratch, many)
        cores = processor_count()
        self.goal, self.goal_text = DriverManyTargetsLauncher.goal, None
        self.b = Command([scratch.launcher, str(cores), "14", many.tool_runs, scratch.tool], many.inputs.env)
        self.b_label = f"bench-launcher, {cores} threads"
        self.b_text = (f"`bench-launcher` on {cores} threads: the same {many.TARGETS:,} tool runs and argument "
                       "vectors, only spawned and reaped (response files made beforehand)")


class DriverLargeFilelist(Scenario):
    name = "driver, large filelist"
    goal = 1.5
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
        self.a_text = (f"`corvelle`, one filelist of {self.PAIRS:,} shuffled pairs over {self.TARGETS} targets "
                       f"({self.size / MIB:.0f} MiB)")
        self.b_text = f"`wc -l`, then the same {self.TARGETS} tool runs (`xargs -P {processor_count()}`)"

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
        self.a_text = f"`corvelle`, one target, repair of {self.FILES:,} files in {self.FOLDERS} folders"
        self.b_text = "`find -mindepth 1 -type d -exec chmod 755 {} + -o ! -type d -exec chmod 644 {} +`"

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


class SkewedInputs:
    """300 targets whose store counts follow a Pareto law (shape 1.2, fixed seed; the largest 2,011
    stores, 12,942 in all), the filelist corvelle reads, and the launcher's inputs in two orders."""

    TARGETS = 300
    SHAPE = 1.2
    SCALE = 8
    MICROSECONDS_PER_LINE = 50

    def __init__(self, scratch):
        rng = random.Random(2)
        sizes = [int(self.SCALE * rng.paretovariate(self.SHAPE)) for _ in range(self.TARGETS)]
        self.inputs = DriverInputs(scratch, "skewed-targets", tool=scratch.lines_tool)
        self.inputs.env["BENCH_MICROSECONDS_PER_LINE"] = str(self.MICROSECONDS_PER_LINE)
        self.times = os.path.join(self.inputs.base, "tool-times")
        os.makedirs(self.times)
        self.stores_by_target = {}
        pairs = []
        for t, size in enumerate(sizes):
            module = swift_name(rng, t)
            target = f"{BAZEL_OUT}/Modules/{module}"
            stores = {f"{target}/{swift_name(rng, i)}{i}.indexstore" for i in range(size)}
            self.stores_by_target[target] = stores
            pairs += [(store, target) for store in sorted(stores)]
        rng.shuffle(pairs)
        self.filelist = self.inputs.write_filelist(pairs)
        self.largest_first = sorted(self.stores_by_target, key=lambda t: (-len(self.stores_by_target[t]), t))
        self.shuffled = sorted(self.stores_by_target)
        random.Random(12).shuffle(self.shuffled)
        self.largest_first_input = self.inputs.xargs_input(self.stores_by_target, self.largest_first, "largest-first")
        self.shuffled_input = self.inputs.xargs_input(self.stores_by_target, self.shuffled, "shuffled")
        self.sizes = sorted((len(s) for s in self.stores_by_target.values()), reverse=True)

    def seconds(self, lines):
        return lines * self.MICROSECONDS_PER_LINE / 1e6

    def simulated_end(self, order, slots):
        """When the last tool would end, started in `order` with `slots` at once (sleep time only)."""
        import heapq
        ends = [0.0] * slots
        for target in order:
            heapq.heappush(ends, heapq.heappop(ends) + self.seconds(len(self.stores_by_target[target])))
        return max(ends)

    def timed_runs(self, command, scenario, side):
        """Runs `command` once with the tool recording its calls and times; returns (start, end,
        lines) per run after the usual check of one run per target with its stores."""
        for name in os.listdir(self.times):
            os.unlink(os.path.join(self.times, name))
        timed = Command(command.argv, dict(command.env, BENCH_TOOL_TIMES=self.times), command.stdin)
        self.inputs.check_tool_runs(timed, scenario, side, self.stores_by_target)
        runs = []
        for name in os.listdir(self.times):
            with open(os.path.join(self.times, name), encoding="utf-8") as file:
                start, end, lines = (int(x) for x in file.read().split())
                runs.append((start, end, lines))
            os.unlink(os.path.join(self.times, name))
        short = [r for r in runs if r[1] - r[0] < r[2] * self.MICROSECONDS_PER_LINE * 1000]
        if short:
            fail_check(scenario, side, f"{len(short)} tool runs ended before their sleep of "
                       f"{self.MICROSECONDS_PER_LINE} us per line (is BENCH_MICROSECONDS_PER_LINE passed on?)")
        return sorted(runs)


def most_at_once(runs):
    events = sorted([(start, 1) for start, _, _ in runs] + [(end, -1) for _, end, _ in runs])
    most = now = 0
    for _, step in events:
        now += step
        most = max(most, now)
    return most


def cpu_list(count):
    """The first `count` processors this process may run on, as taskset -c takes them: runs of
    consecutive numbers as ranges ("0-14", "0,1", "0-3,8")."""
    cpus = sorted(os.sched_getaffinity(0))[:count]
    runs = []
    for cpu in cpus:
        if runs and cpu == runs[-1][1] + 1:
            runs[-1][1] = cpu
        else:
            runs.append([cpu, cpu])
    return ",".join(str(a) if a == b else (f"{a},{b}" if b == a + 1 else f"{a}-{b}") for a, b in runs)


class DriverSkewedTargets(Scenario):
    goal = 1.05

    def __init__(self, scratch, skewed, slots):
        self.skewed = skewed
        self.slots = slots
        self.name = f"driver, skewed targets, {slots} slots"
        inputs = skewed.inputs
        # corvelle starts one tool per core it counts; run under taskset, it is given exactly the
        # launcher's number of cores (both sides run under the same taskset).
        prefix = [program("taskset"), "-c", cpu_list(slots)] if hasattr(os, "sched_getaffinity") else []
        self.a = Command(prefix + [scratch.corvelle, inputs.execution_root, skewed.filelist], inputs.env)
        launch = prefix + [scratch.launcher, str(slots), "14"]
        self.b = Command(launch + [skewed.largest_first_input, scratch.lines_tool], inputs.env)
        self.extras = [("launcher, shuffled order (seed 12)",
                        Command(launch + [skewed.shuffled_input, scratch.lines_tool], inputs.env))]
        where = f"taskset -c {cpu_list(slots)}, " if prefix else ""
        self.a_label = f"{where}corvelle, {len(skewed.sizes)} targets, {sum(skewed.sizes):,} stores (largest {skewed.sizes[0]:,})"
        self.b_label = f"{where}bench-launcher, {slots} slots, largest first"
        self.a_text = (f"`taskset -c {cpu_list(slots)} corvelle`, {len(skewed.sizes)} targets of {sum(skewed.sizes):,} stores (Pareto "
                       f"sizes, largest {skewed.sizes[0]:,}), tool sleeping {skewed.MICROSECONDS_PER_LINE} µs per store"
                       if prefix else self.a_label)
        self.b_text = f"the same `bench-launcher`, same tool and response files, {slots} slots, largest first"
        self.incomparable = None
        self.notes = []
        largest_first = skewed.simulated_end(skewed.largest_first, slots)
        shuffled = skewed.simulated_end(skewed.shuffled, slots)
        bound = max(skewed.seconds(skewed.sizes[0]), skewed.seconds(sum(skewed.sizes)) / slots)
        rng = random.Random(13)
        order = list(skewed.largest_first)
        spread = []
        for _ in range(1000):
            rng.shuffle(order)
            spread.append(skewed.simulated_end(order, slots) / largest_first)
        spread.sort()
        self.notes.append(
            f"tool sleep {skewed.MICROSECONDS_PER_LINE} us per store; sleep alone would end at: lower bound "
            f"{ms(bound)}, largest first {ms(largest_first)}, the shuffled order {ms(shuffled)} "
            f"({shuffled / largest_first:.3f} x); 1,000 random orders: median {spread[500]:.3f} x, "
            f"1 in 10 above {spread[900]:.3f} x largest first")

    def _check(self, command, side):
        runs = self.skewed.timed_runs(command, self.name, side)
        most = most_at_once(runs)
        largest = self.skewed.sizes[0]
        rank = next(i for i, (_, _, lines) in enumerate(runs) if lines == largest) + 1
        return most, rank

    def check_a(self):
        most, rank = self._check(self.a, "A")
        self.notes.append(f"corvelle ran up to {most} tools at once and started the largest target as number "
                          f"{rank} of {len(self.skewed.sizes)}")
        if most > self.slots:
            self.incomparable = f"corvelle ran {most} tools at once on {self.slots} cores"

    def check_b(self):
        most, rank = self._check(self.b, "B")
        if most > self.slots or rank > self.slots:
            fail_check(self.name, "B", f"{most} tools at once (slots {self.slots}), largest started as number {rank}")


def mount_tmpfs(folder):
    """Mounts a tmpfs at `folder`; returns (mounted, where the records go, what to print)."""
    os.makedirs(folder)
    mount = shutil.which("mount")
    if mount and os.geteuid() == 0:
        result = run([mount, "-t", "tmpfs", "-o", "size=2g,nr_inodes=1000000,mode=0755", "tmpfs", folder],
                     {"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        if result.status == 0:
            return True, folder, f"a tmpfs mounted at {folder}"
    why = "not root" if os.geteuid() != 0 else ("no mount program" if not mount else "mount refused")
    shm = "/dev/shm"
    if os.path.isdir(shm) and os.access(shm, os.W_OK) and run_capturing(
            [program("stat"), "-f", "-c", "%T", shm], {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}) == "tmpfs":
        return False, tempfile.mkdtemp(prefix="bench-", dir=shm), f"/dev/shm (cannot mount a tmpfs: {why})"
    return False, folder, f"the scratch folder's own file system, NOT a tmpfs (cannot mount one: {why})"


class RecordsTree:
    """300,000 empty records in 256 folders under INDEX_DATA_STORE_DIR/v5/records on a tmpfs, a
    second store with an empty records folder for corvelle's floor, and their mode settings."""

    FILES = 300_000
    FOLDERS = 256
    WRONG_FILE_MODES = (0o444, 0o600, 0o755)

    def __init__(self, scratch):
        self.mount_point = scratch.path("tmpfs")
        self.mounted, self.where, self.description = mount_tmpfs(self.mount_point)
        print(f"bench: repair scenarios on {self.description}", flush=True)
        rng = random.Random(9)
        self.inputs = DriverInputs(scratch, "repair", parent=self.where)
        self.floor_inputs = DriverInputs(scratch, "repair-floor", parent=self.where)
        self.folders = []
        self.files = []
        for index in range(self.FOLDERS):
            folder = os.path.join(self.inputs.records, f"{index:02X}")
            os.mkdir(folder, 0o755)
            self.folders.append(folder)
        for index in range(self.FILES):
            folder = self.folders[index % self.FOLDERS]
            path = os.path.join(folder, f"{swift_name(rng, index)}.swift-{rng.getrandbits(48):012X}")
            os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644))
            self.files.append(path)
        self.set_right()
        target = f"{BAZEL_OUT}/Modules/ShopAppFeatures"
        self.stores_by_target = {target: {f"{target}/ShopAppFeatures.indexstore"}}
        pairs = [(f"{target}/ShopAppFeatures.indexstore", target)]
        self.a = self.inputs.corvelle(self.inputs.write_filelist(pairs))
        self.floor = self.floor_inputs.corvelle(self.floor_inputs.write_filelist(pairs))

    def items(self):
        return self.folders + self.files

    def set_right(self):
        self._set_modes(0o755, lambda index: 0o644)

    def set_wrong(self):
        modes = self.WRONG_FILE_MODES
        self._set_modes(0o700, lambda index: modes[index % len(modes)])

    def _set_modes(self, folder_mode, file_mode):
        # By name in each folder: a full path would be resolved again for each of the 300,000.
        by_folder = {}
        for index, path in enumerate(self.files):
            by_folder.setdefault(os.path.dirname(path), []).append((os.path.basename(path), file_mode(index)))
        for folder in self.folders:
            os.chmod(folder, folder_mode)
            fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
            try:
                for name, mode in by_folder.get(folder, ()):
                    os.chmod(name, mode, dir_fd=fd)
            finally:
                os.close(fd)

    def wrong(self):
        wrong = [p for p in self.folders if os.lstat(p).st_mode & 0o7777 != 0o755]
        return wrong + [p for p in self.files if os.lstat(p).st_mode & 0o7777 != 0o644]

    def check_right(self, scenario, side):
        wrong = self.wrong()
        if wrong:
            fail_check(scenario, side, f"{len(wrong)} items with a wrong mode, e.g. {wrong[0]}")

    def check_floor(self, scenario):
        self.floor_inputs.check_tool_runs(self.floor, scenario, "A's floor", self.stores_by_target)
        if os.listdir(self.floor_inputs.records):
            fail_check(scenario, "A's floor", "its records folder is not empty")

    def release(self):
        if self.mounted:
            result = run([program("umount"), self.mount_point], {"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
            if result.status != 0:
                run([program("umount"), "-l", self.mount_point], {"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        elif self.where != self.mount_point:
            shutil.rmtree(self.where, ignore_errors=True)


class RepairScenario(Scenario):
    def __init__(self, tree):
        self.tree = tree
        self.a = tree.a
        self.floor = tree.floor
        self.a_label = (f"corvelle's repair of {len(tree.items()):,} items on {tree.description}: corvelle with one "
                        "pair and bench-trivial-tool, minus the same run on an empty records folder in the same pair")
        self.floor_label = "corvelle, the same pair, empty records folder"
        self.notes = []


class RepairNothingToDo(RepairScenario):
    name = "repair, nothing to do"

    def __init__(self, scratch, tree):
        super().__init__(tree)
        self.goal = round(max(0.20, 1.2 / processor_count()), 3)
        self.b = Command([program("find"), tree.inputs.records, "-mindepth", "1", "(", "-type", "d", "!", "-perm",
                          "0755", "-o", "!", "-type", "d", "!", "-perm", "0644", ")", "-print"], tree.inputs.env)
        self.b_label = "find RECORDS -mindepth 1 ( -type d ! -perm 0755 -o ! -type d ! -perm 0644 ) -print"
        self.goal_text = f"<= max(0.20, 1.2 / cores) = {self.goal}"
        self.a_text = (f"`corvelle`'s repair of {len(tree.files):,} records in {len(tree.folders)} folders, all modes "
                       f"right, on {tree.description.split(' mounted at ')[0]}: one pair and the trivial tool, minus the same run on an empty "
                       "records folder (floor {floor})")
        self.b_text = "`find RECORDS -mindepth 1 ( -type d ! -perm 0755 -o ! -type d ! -perm 0644 ) -print`"

    def plant(self):
        """Gives a few items a wrong mode: the work left for each side's check."""
        tree = self.tree
        planted = tree.folders[3:5] + tree.files[10:1000:97]
        for path in planted:
            os.chmod(path, 0o700 if path in tree.folders else 0o600)
        return planted

    def check_a(self):
        tree = self.tree
        tree.set_right()
        before = {p: os.lstat(p).st_ctime_ns for p in tree.items()}
        tree.inputs.check_tool_runs(self.a, self.name, "A", tree.stores_by_target)
        written = sum(1 for p, ctime in before.items() if os.lstat(p).st_ctime_ns != ctime)
        self.notes.append(f"corvelle changed the inode (set the mode) of {written:,} of {len(before):,} items "
                          "whose mode was already right")
        self.plant()
        self.a()
        tree.check_right(self.name, "A")
        tree.check_floor(self.name)

    def check_b(self):
        tree = self.tree
        planted = self.plant()
        printed = set(run_capturing(self.b.argv, self.b.env).splitlines())
        tree.set_right()
        if printed != set(planted):
            fail_check(self.name, "B", f"printed {len(printed)} paths for the {len(planted)} wrong modes")


class RepairEverythingToDo(RepairScenario):
    name = "repair, everything to do"

    def __init__(self, scratch, tree):
        super().__init__(tree)
        self.goal = round(max(0.08, 0.5 / processor_count()), 3)
        find = program("find")
        self.b = Command([find, tree.inputs.records, "-mindepth", "1",
                          "-type", "d", "-exec", program("chmod"), "755", "{}", "+", "-o",
                          "!", "-type", "d", "-exec", program("chmod"), "644", "{}", "+"], tree.inputs.env)
        self.b_label = "find -exec chmod {} + (folders 755, then other items 644), every mode wrong before each run"
        self.goal_text = f"<= max(0.08, 0.5 / cores) = {self.goal}"
        self.a_text = "the same, every mode wrong"
        self.b_text = "`find -exec chmod {} +` as in \"driver, records\""

    def reset(self):
        self.tree.set_wrong()

    def check_a(self):
        self.reset()
        self.tree.inputs.check_tool_runs(self.a, self.name, "A", self.tree.stores_by_target)
        self.tree.check_right(self.name, "A")
        self.tree.check_floor(self.name)

    def check_b(self):
        self.reset()
        self.b()
        self.tree.check_right(self.name, "B")


# ----------------------------------------------------------------------------------------------
# Timing and the table


class Result:
    def __init__(self, scenario, a_runs, floor_runs, b_runs, extra_runs):
        self.scenario = scenario
        self.a = a_runs
        self.floor = floor_runs
        self.b = b_runs
        self.extras = extra_runs
        if floor_runs:
            self.net = [a.seconds - f.seconds for a, f in zip(a_runs, floor_runs)]
        else:
            self.net = [a.seconds for a in a_runs]
        self.ratios = sorted(n / b.seconds for n, b in zip(self.net, b_runs))
        self.extra_ratios = [sorted(e.seconds / b.seconds for e, b in zip(runs, b_runs)) for runs in extra_runs]

    def median_ratio(self):
        return statistics.median(self.ratios)

    def met(self):
        """True when the median holds the goal; a row reported without a goal counts as met."""
        if self.scenario.goal is None:
            return True
        return getattr(self.scenario, "incomparable", None) is None and self.median_ratio() <= self.scenario.goal

    def verdict(self):
        if self.scenario.goal is None:
            return ""
        return "met" if self.met() else "NOT MET"


def goal_text(scenario):
    if scenario.goal_text:
        return scenario.goal_text
    return "(report)" if scenario.goal is None else f"<= {scenario.goal}"


def measure(scenario, pairs):
    """Times A (then its floor, if any), B and the extras in each pair; every command but the
    floor starts from the scenario's reset state. The first round is a warm-up and not kept."""
    commands = [(scenario.a, True)]
    if scenario.floor is not None:
        commands.append((scenario.floor, False))
    commands.append((scenario.b, True))
    commands += [(command, True) for _, command in scenario.extras]
    runs = [[] for _ in commands]
    for round_ in range(pairs + 1):
        for index, (command, needs_reset) in enumerate(commands):
            if needs_reset:
                scenario.reset()
            result = command()
            if round_ > 0:
                runs[index].append(result)
    floor = runs.pop(1) if scenario.floor is not None else []
    return Result(scenario, runs[0], floor, runs[1], runs[2:])


def ms(seconds):
    return f"{seconds * 1000:.2f} ms"


def print_table(results, pairs):
    print(f"\n{pairs} pairs per scenario on {processor_count()} cores, A then B in each pair, after one warm-up of both.\n")
    header = ("scenario", "A median", "B median", "A/B min", "A/B median", "A/B max", "goal", "")
    rows = [header]
    for r in results:
        rows.append((r.scenario.name, ms(statistics.median(r.net)),
                     ms(statistics.median(x.seconds for x in r.b)), f"{r.ratios[0]:.3f}",
                     f"{r.median_ratio():.3f}", f"{r.ratios[-1]:.3f}", goal_text(r.scenario), r.verdict()))
        for (label, _), runs, ratios in zip(r.scenario.extras, r.extras, r.extra_ratios):
            rows.append((f"  {label}", ms(statistics.median(x.seconds for x in runs)),
                         ms(statistics.median(x.seconds for x in r.b)), f"{ratios[0]:.3f}",
                         f"{statistics.median(ratios):.3f}", f"{ratios[-1]:.3f}", "(report)", ""))
    widths = [max(len(row[i]) for row in rows) for i in range(len(header))]
    for index, row in enumerate(rows):
        print("  ".join(cell.ljust(widths[i]) if i == 0 else cell.rjust(widths[i]) for i, cell in enumerate(row)).rstrip())
        if index == 0:
            print("  ".join("-" * w for w in widths))
    print()
    for r in results:
        s = r.scenario
        print(f"  {s.name}: A = {s.a_label}; B = {s.b_label}")
        if r.floor:
            raw = sorted(a.seconds / b.seconds for a, b in zip(r.a, r.b))
            print(f"      A's figure is formed pair by pair as (corvelle on the tree - {s.floor_label}) / B; "
                  f"floor median {ms(statistics.median(f.seconds for f in r.floor))}, whole corvelle run "
                  f"median {ms(statistics.median(a.seconds for a in r.a))}, whole run / B median {statistics.median(raw):.3f}")
        for label, _ in s.extras:
            print(f"      {label}: the launcher of B in another order; its row is its time / B's")
        if getattr(s, "incomparable", None):
            print(f"      NOT MET whatever the ratio: {s.incomparable}")
        for note in s.notes:
            print(f"      {note}")


def markdown_cell(text):
    return text.replace("|", "\\|")


def a_text(result):
    """A's description; "{floor}" in it becomes the median of the floor's runs."""
    s = result.scenario
    text = s.a_text or s.a_label
    if result.floor:
        text = text.replace("{floor}", ms(statistics.median(f.seconds for f in result.floor)))
    return text


def print_markdown(results):
    """The table in the form of the README's Performance section, one row per result and extra."""
    cores = processor_count()
    cpus = cpu_list(cores) if hasattr(os, "sched_getaffinity") else ""
    print(f"\nThe README's form, at {cores} cores" + (f" (CPUs {cpus})" if cpus else "") + ":\n")
    print("| scenario | A | B | A median | B median | A/B min | A/B median | A/B max | goal |")
    print("|---|---|---|---|---|---|---|---|---|")
    for r in results:
        s = r.scenario
        goal = goal_text(s)
        if s.goal is not None and not r.met():
            goal += " (missed)"
        print("| " + " | ".join(markdown_cell(cell) for cell in (
            s.name, a_text(r), s.b_text or s.b_label, ms(statistics.median(r.net)),
            ms(statistics.median(x.seconds for x in r.b)), f"{r.ratios[0]:.3f}", f"{r.median_ratio():.3f}",
            f"{r.ratios[-1]:.3f}", goal)) + " |")
        for (label, _), runs, ratios in zip(s.extras, r.extras, r.extra_ratios):
            print(f"| ({markdown_cell(label)}) | | | {ms(statistics.median(x.seconds for x in runs))} | "
                  f"{ms(statistics.median(x.seconds for x in r.b))} | {ratios[0]:.3f} | "
                  f"{statistics.median(ratios):.3f} | {ratios[-1]:.3f} | (report) |")


def pin_to_cores(count):
    """Limits this process, and so every program it starts, to its first `count` allowed processors."""
    if not hasattr(os, "sched_setaffinity"):
        raise SystemExit("bench: --cores needs sched_setaffinity, which this system lacks")
    allowed = sorted(os.sched_getaffinity(0))
    if not 1 <= count <= len(allowed):
        raise SystemExit(f"bench: --cores {count}: this process may use {len(allowed)} processors")
    os.sched_setaffinity(0, allowed[:count])
    print(f"bench: every scenario pinned to {count} cores, CPUs {cpu_list(count)} (as taskset -c {cpu_list(count)})",
          flush=True)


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
    many = by_name.get("driver, many targets") or by_name.get("driver, many targets, bare launcher")
    if many is not None:
        peak = peak_memory(scratch, many.a)
        met = peak < 20 * MIB
        ok &= met
        lines.append(f"corvelle on 2,000 targets: {peak / MIB:.2f} MiB; goal < 20 MiB: " + ("met" if met else "NOT MET"))
    for name, what in (("driver, skewed targets, 2 slots", "corvelle on the skewed targets"),
                       ("repair, nothing to do", "corvelle repairing 300,256 items")):
        if name in by_name:
            peak = peak_memory(scratch, by_name[name].a)
            lines.append(f"{what}: {peak / MIB:.2f} MiB (reported, no goal)")
    if lines:
        print("\nPeak resident memory (largest of three runs):")
        for line in lines:
            print("  " + line)
    return ok


SCENARIOS = ["stub, large map", "stub, floor", "stub, startup", "driver, many targets",
             "driver, many targets, bare launcher", "driver, large filelist", "driver, records", "driver, skewed targets", "repair, nothing to do",
             "repair, everything to do"]


def skew_slots():
    """2 and the machine's core count; only the latter where the cores cannot be limited."""
    cores = processor_count()
    if not hasattr(os, "sched_getaffinity") or not shutil.which("taskset"):
        return [cores]
    return sorted({min(2, cores), cores})


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="the Release build folder")
    parser.add_argument("--pairs", type=int, default=11, help="timed pairs per scenario (at least 7)")
    parser.add_argument("--quick", action="store_true", help="7 pairs per scenario (the least the ratios allow)")
    parser.add_argument("--only", action="append", choices=SCENARIOS, help="run only this scenario (repeatable)")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder and print its path")
    parser.add_argument("--cores", type=int, help="run everything on the first N processors this process may use")
    parser.add_argument("--markdown", action="store_true", help="also print the table in the README's form")
    options = parser.parse_args()
    if options.cores is not None:
        pin_to_cores(options.cores)
    if options.quick:
        options.pairs = 7
    if options.pairs < 7:
        parser.error("--pairs must be at least 7")
    wanted = options.only or SCENARIOS
    # The memory goal of the stub compares against an empty run, which the startup scenario times.
    if "stub, large map" in wanted and "stub, startup" not in wanted:
        wanted = wanted + ["stub, startup"]

    root = tempfile.mkdtemp(prefix="bench-")
    tree = None
    try:
        scratch = Scratch(root, os.path.abspath(options.bin))
        print(f"bench: generating inputs in {root}", flush=True)
        stub_inputs = StubInputs(scratch) if any(n.startswith("stub") for n in wanted) else None
        skewed = SkewedInputs(scratch) if "driver, skewed targets" in wanted else None
        if any(n.startswith("repair") for n in wanted):
            tree = RecordsTree(scratch)
        shared = {}

        def many_targets():
            if "many" not in shared:
                shared["many"] = ManyTargetsInputs(scratch)
            return shared["many"]

        makers = {
            "stub, large map": lambda: [StubLargeMap(scratch, stub_inputs)],
            "stub, floor": lambda: [StubFloor(scratch, stub_inputs)],
            "stub, startup": lambda: [StubStartup(scratch)],
            "driver, many targets": lambda: [DriverManyTargets(scratch, many_targets())],
            "driver, many targets, bare launcher": lambda: [DriverManyTargetsLauncher(scratch, many_targets())],
            "driver, large filelist": lambda: [DriverLargeFilelist(scratch)],
            "driver, records": lambda: [DriverRecords(scratch)],
            "driver, skewed targets": lambda: [DriverSkewedTargets(scratch, skewed, n) for n in skew_slots()],
            "repair, nothing to do": lambda: [RepairNothingToDo(scratch, tree)],
            "repair, everything to do": lambda: [RepairEverythingToDo(scratch, tree)],
        }
        scenarios = [s for name in SCENARIOS if name in wanted for s in makers[name]()]
        results = []
        for scenario in scenarios:
            print(f"bench: {scenario.name}: checking both sides do the work", flush=True)
            scenario.check_a()
            scenario.check_b()
            print(f"bench: {scenario.name}: timing {options.pairs} pairs", flush=True)
            results.append(measure(scenario, options.pairs))
        print_table(results, options.pairs)
        if options.markdown:
            print_markdown(results)
        memory_ok = print_memory(scratch, scenarios, stub_inputs)
        all_met = memory_ok and all(r.met() for r in results)
        print("\nbench: " + ("every goal met" if all_met else "some goals NOT met"))
    finally:
        if options.keep:
            print(f"bench: inputs kept in {root}")
        else:
            if tree is not None:
                tree.release()
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
