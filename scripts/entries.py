"""The ctest entries of a build tree, run as ctest runs them.

Shared by scripts/case, which runs the cases of one entry by hand, and
scripts/mutants, which runs them against each mutant. An entry is read from
ctest itself (ctest --show-only=json-v1), never from the test files' paths:
its command, the environment ctest gives it, its folder, its time limit,
whether it runs alone (RUN_SERIAL) and the places it takes. A case is an
entry and a GoogleTest filter, written ENTRY:FILTER, that picks some of the
tests the entry runs.

Python 3's standard library only (Debian's /usr/bin/python3).
"""

import json
import os
import re
import signal
import subprocess
import threading
import time
from dataclasses import dataclass, field


@dataclass
class Entry:
    name: str
    command: list            # the program and its arguments; [] before it is built
    program: str             # the test program, from CMake's own file where not built yet
    environment: list        # NAME=VALUE, as the entry's ENVIRONMENT sets them
    modifications: list      # its ENVIRONMENT_MODIFICATION, OP on NAME=OP:VALUE
    folder: str
    limit: float             # seconds
    serial: bool = False
    processors: int = 1
    tree: str = ""           # the build tree it is in
    cost: float = 0.0


# ctest's limit for an entry that sets none.
DEFAULT_LIMIT = 1500.0


def Entries(tree):
    """The ctest entries of the build tree, by name."""
    said = subprocess.run(["ctest", "--test-dir", tree, "--show-only=json-v1"],
                          capture_output=True, text=True)
    if said.returncode != 0:
        raise RuntimeError(f"ctest can't list the entries of {tree}: {said.stderr.strip()}")
    programs = Programs(tree)
    entries = {}
    for t in json.loads(said.stdout)["tests"]:
        p = {q["name"]: q["value"] for q in t.get("properties", [])}
        name = t["name"]
        command = t.get("command", [])
        entries[name] = Entry(
            name=name, command=command,
            program=command[0] if command else programs.get(name, ""),
            environment=list(p.get("ENVIRONMENT", [])),
            modifications=list(p.get("ENVIRONMENT_MODIFICATION", [])),
            folder=p.get("WORKING_DIRECTORY", tree),
            limit=float(p.get("TIMEOUT", DEFAULT_LIMIT)),
            serial=bool(p.get("RUN_SERIAL", False)),
            processors=int(p.get("PROCESSORS", 1)),
            tree=tree, cost=float(p.get("COST", 0)))
    return entries


def Programs(tree):
    """Each entry's test program as CMake's CTestTestfile.cmake names it:
    ctest names no command for a program not built yet."""
    programs = {}
    pending = [os.path.join(tree, "CTestTestfile.cmake")]
    while pending:
        path = pending.pop()
        try:
            with open(path) as f:
                text = f.read()
        except FileNotFoundError:
            continue
        for name, program in re.findall(r'^add_test\(\[=\[(.*?)\]=\] "([^"]*)"', text, re.M):
            programs[name] = program
        for sub in re.findall(r'^subdirs\("([^"]*)"\)', text, re.M):
            pending.append(os.path.join(os.path.dirname(path), sub, "CTestTestfile.cmake"))
    return programs


def Environment(entry, base=None, extra=()):
    """The environment the entry's program gets from ctest: the caller's
    (or base), with the entry's ENVIRONMENT and ENVIRONMENT_MODIFICATION,
    and what ctest itself adds; then the extra NAME=VALUE pairs."""
    env = dict(os.environ if base is None else base)
    for pair in entry.environment:
        name, _, value = pair.partition("=")
        env[name] = value
    for change in entry.modifications:
        name, _, rest = change.partition("=")
        op, _, value = rest.partition(":")
        old = env.get(name, "")
        if op == "reset":
            env.pop(name, None)
            if name in (base if base is not None else os.environ):
                env[name] = (base if base is not None else os.environ)[name]
        elif op == "set":
            env[name] = value
        elif op == "unset":
            env.pop(name, None)
        elif op == "string_append":
            env[name] = old + value
        elif op == "string_prepend":
            env[name] = value + old
        elif op in ("path_list_append", "path_list_prepend", "cmake_list_append",
                    "cmake_list_prepend"):
            sep = ":" if op.startswith("path") else ";"
            if not old:
                env[name] = value
            elif op.endswith("append"):
                env[name] = old + sep + value
            else:
                env[name] = value + sep + old
        else:
            raise RuntimeError(f"{entry.name}: an environment change ctest has no word for: {change}")
    env["CTEST_INTERACTIVE_DEBUG_MODE"] = "1"
    env["PWD"] = entry.folder
    for pair in extra:
        name, _, value = pair.partition("=")
        env[name] = value
    return env


def Split(case):
    """ENTRY:FILTER as (entry, filter); a case without a filter runs all
    the entry's tests."""
    entry, _, filter = case.partition(":")
    return entry, filter


def Listed(entry, filter="", env=None):
    """The tests the entry's program runs for the filter (the entry's own
    where none), as Suite.Name, in its order."""
    command = list(entry.command) or [entry.program]
    if filter:
        command.append("--gtest_filter=" + filter)
    said = subprocess.run(command + ["--gtest_list_tests"], cwd=entry.folder,
                          env=env or Environment(entry), capture_output=True, text=True,
                          timeout=60)
    if said.returncode != 0:
        raise RuntimeError(f"{entry.name}: {command[0]} can't list its tests: {said.stderr.strip()}")
    tests, suite = [], ""
    # "Suite." on a line, then each of its tests indented, perhaps with a
    # comment after it.
    for line in said.stdout.splitlines():
        if line.startswith("  "):
            if suite:
                tests.append(suite + line.strip().split(" ")[0])
        else:
            word = line.split(" ")[0]
            suite = word if word.endswith(".") else ""
    return tests


def Outside(entry, filter, env=None):
    """The tests the filter picks that the entry does not run: a case
    names only tests of its entry."""
    own = set(Listed(entry, "", env))
    return [t for t in Listed(entry, filter, env) if t not in own]


def Verdict(report):
    """How the tests of a GoogleTest JSON report went: passed, failed (a
    check failed), not ready (only failures of the tests' own set-up, which
    say "[not ready]"), skipped, or no test matches."""
    tests = [t for s in report.get("testsuites", []) for t in s.get("testsuite", [])]
    if not tests:
        return "no test matches"
    if any(t.get("result") == "SKIPPED" for t in tests):
        return "skipped"
    failures = [f.get("failure", "") for t in tests for f in t.get("failures", [])]
    if any("[not ready]" not in f for f in failures):
        return "failed"
    if failures:
        return "not ready"
    return "passed"


def Passed(report):
    """The tests of a GoogleTest JSON report that ran and passed."""
    return {s["name"] + "." + t["name"]
            for s in report.get("testsuites", []) for t in s.get("testsuite", [])
            if t.get("status") == "RUN" and t.get("result") == "COMPLETED" and not t.get("failures")}


def Times(report):
    """Each test's seconds in a GoogleTest JSON report."""
    out = {}
    for s in report.get("testsuites", []):
        for t in s.get("testsuite", []):
            try:
                out[s["name"] + "." + t["name"]] = float(str(t.get("time", "0s")).rstrip("s"))
            except ValueError:
                pass
    return out


@dataclass
class Outcome:
    verdict: str             # passed, failed, not ready, skipped, no test matches, timed out..., crashed...
    seconds: float
    status: int = 0
    report: dict = field(default_factory=dict)


def Run(entry, filter, report, log, env=None, limit=None, args=(), stop=None, command=None):
    """Runs the tests the filter picks (the entry's own where none) with
    the entry's command (or command), environment and folder, in a session
    of its own, within the entry's time limit (or limit); what they printed
    goes to log, their GoogleTest report to report. Every process of the
    session goes once the program has ended or run out of time. stop, if
    given, is a threading.Event that ends the run early."""
    command = list(command or entry.command or [entry.program])
    if filter:
        command.append("--gtest_filter=" + filter)
    command += ["--gtest_output=json:" + report, *args]
    limit = entry.limit if limit is None else limit
    try:
        os.unlink(report)
    except FileNotFoundError:
        pass
    began = time.monotonic()
    with open(log, "wb") as out:
        p = subprocess.Popen(command, cwd=entry.folder, env=env or Environment(entry),
                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                             start_new_session=True)
    late = False
    while True:
        try:
            status = p.wait(timeout=0.2)
            break
        except subprocess.TimeoutExpired:
            if time.monotonic() - began > limit or (stop is not None and stop.is_set()):
                late = True
                Kill(p.pid)
    Kill(p.pid)
    seconds = time.monotonic() - began
    if stop is not None and stop.is_set():
        return Outcome("stopped", seconds, status)
    if late:
        return Outcome(f"timed out after {limit:g} s", seconds, status)
    try:
        with open(report) as f:
            said = json.load(f)
    except (FileNotFoundError, json.JSONDecodeError):
        return Outcome(f"crashed with status {status}", seconds, status)
    return Outcome(Verdict(said), seconds, status, said)


def Kill(session):
    """Ends every process of the session: its process group, and the
    groups of its own that some make in it (Ninja, one for each command
    it runs), until none is left running."""
    try:
        os.killpg(session, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    for _ in range(10):
        left = []
        for pid in os.listdir("/proc"):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    # After the name: state, parent, group, session.
                    state, _, _, sid = f.read().rsplit(")", 1)[1].split()[:4]
                if int(sid) == session and state != "Z":
                    left.append(int(pid))
            except (OSError, ValueError):
                pass
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        time.sleep(0.05)


def Cache(tree, name):
    """A setting of the build tree's CMake cache, "" where it has none."""
    try:
        with open(os.path.join(tree, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.rstrip("\n").partition("=")[2]
    except FileNotFoundError:
        pass
    return ""


def Targets(tree, chosen):
    """What the entries chosen run, as the targets to build: in the tree,
    their test programs and the programs their environment hands them;
    in the Windows build it tests (SWITCHER_WINDOWS_BUILD), the Windows
    programs and helpers it hands them. What a test program was compiled
    to run (add_dependencies) comes with it."""
    windows = Cache(tree, "SWITCHER_WINDOWS_BUILD")
    linux, win = [], []
    for e in chosen:
        paths = [e.program] + [pair.partition("=")[2] for pair in e.environment]
        for path in paths:
            if windows and path.startswith(windows.rstrip("/") + "/"):
                name = os.path.basename(path)
                win.append(re.sub(r"\.(exe|dll)$", "", name))
            elif path.startswith(tree.rstrip("/") + "/") and path != os.path.join(tree, ""):
                if not os.path.relpath(path, tree).startswith(("reports", "Testing")):
                    linux.append(os.path.basename(path))
    return {tree: sorted(set(linux)), windows: sorted(set(win))} if windows else \
        {tree: sorted(set(linux))}


# The builds under way, each a session of its own, so that a run that
# stops ends them before it puts its sources back: a compiler left running
# could write an object of the mutant after that. Once ended, no build
# starts: a thread that was waiting for a build's lock would start one.
building = set()
building_lock = threading.Lock()
builds_ended = False


def Make(command, quiet=True, track=None):
    """Runs a build command in a session of its own: its status, and what
    it printed where quiet; 1 once EndBuilds has been called. track, if
    given, is told of the session: track(pid, True) once it has begun,
    track(pid, False) once it has ended."""
    with building_lock:
        if builds_ended:
            return 1, "error: not built: the run was stopped\n"
        p = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE if quiet else None,
                             stderr=subprocess.STDOUT if quiet else None,
                             text=True, start_new_session=True)
        building.add(p.pid)
    try:
        if track:
            track(p.pid, True)
        said, _ = p.communicate()
    finally:
        with building_lock:
            building.discard(p.pid)
        Kill(p.pid)
        if track:
            track(p.pid, False)
    return p.returncode, said or ""


def EndBuilds():
    """Ends every build under way, and what it started; none starts after."""
    global builds_ended
    with building_lock:
        builds_ended = True
        for pid in building:
            Kill(pid)


def Build(tree, targets, quiet=True, jobs=None, log=None):
    """Builds the targets, each in its build (Targets): "" if they built,
    else what went wrong."""
    jobs = jobs or os.cpu_count() or 1
    for build in sorted(targets, key=lambda b: b != Cache(tree, "SWITCHER_WINDOWS_BUILD")):
        if not targets[build]:
            continue
        command = ["cmake", "--build", build, "--parallel", str(jobs), "--target", *targets[build]]
        status, text = Make(command, quiet or log is not None)
        if log is not None:
            log.write(text)
        if status != 0:
            first = next((l for l in text.splitlines() if "error" in l), text.strip()[-300:])
            return f"{' '.join(command)} failed: {first}"
    return ""
