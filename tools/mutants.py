#!/usr/bin/env python3
"""Runs the test suite against small changes of the tool's code.

Each mutant is one small change of one line of the tool's Linux sources (a
comparison turned around, a constant moved by one, a logical operator or a
boolean swapped, a call whose result is thrown away left out). A worker
builds it in a copy of the tree and runs the dev preset's tests, but for
memcheck and the power cut, which run the same cases again more slowly. A
mutant that the tests notice is killed; one they do not notice survived,
and asks a question about behaviour: is the change one a user could tell,
and then, which test should have told it?

    python3 tools/mutants.py [--jobs N] [--max N] [--seed N] [--done LOG] [FILE...]

FILE defaults to every source of the tool that a Linux build compiles.
Needs what the dev preset needs, and python3.

A survivor that has been looked at and answered (no behaviour can change,
or a test outside this run catches it) is kept in tools/mutants.answers,
keyed by the file, the line before it and the line as the change makes
it, so that the answer survives a move of the lines; it is then listed as answered, and
only the others as survivors.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_FILES = [
    "cli/run.cpp", "cli/options.cpp", "picture/extract.cpp", "picture/header.cpp",
    "text/display.cpp",
    "picture/names.cpp", "place/place.cpp", "place/temporary.cpp", "place/linux_ids.cpp", "os/os_linux.cpp",
    "place/steps_linux.cpp", "picture/names_linux.cpp",
    "os/windows_console.cpp", "os/windows_mark.cpp", "text/utf16.cpp",
    # The thumbnailer, where gdk-pixbuf's development files are installed.
    "thumb/thumbnail.cpp", "thumb/thumbnailer.cpp", "os/linux_confine.cpp",
]
# The changes, each a pattern of the code as clang-format writes it (binary
# operators between blanks) and what takes its place.
SWAPS = [
    (r" < ", " <= "), (r" <= ", " < "), (r" > ", " >= "), (r" >= ", " > "),
    (r" == ", " != "), (r" != ", " == "), (r" && ", " || "), (r" \|\| ", " && "),
    (r" \+ ", " - "), (r" - ", " + "), (r"\btrue\b", "false"), (r"\bfalse\b", "true"),
]
NUMBER = re.compile(r"(?<![\w.])(\d+)(?![\w.])")
ANSWERS = os.path.join(ROOT, "tools", "mutants.answers")


def answers():
    """The answered survivors: (file, line before, changed line) -> answer.
    Each entry is four lines: the file, the line before, the line as the
    change makes it (where it leaves none, "(call left out)" and the line
    it leaves out, as the progress lines show it), and the answer, then a
    blank line; lines that start with # are notes."""
    found = {}
    if not os.path.exists(ANSWERS):
        return found
    with open(ANSWERS, encoding="utf-8") as source:
        text = "".join(l for l in source if not l.startswith("#"))
    for entry in filter(None, (e.strip("\n") for e in text.split("\n\n"))):
        fields = entry.split("\n")
        if len(fields) != 4:
            sys.exit("mutants: an answer is four lines: %r" % entry)
        found[(fields[0], fields[1].strip(), fields[2].strip())] = fields[3]
    return found
LEFT_OUT = "(call left out)"
THROWN_AWAY = re.compile(r"^(\s*)\(void\).*;\s*$")


def code_of(line):
    """The line with its comment, strings and characters blanked, or None for
    a line that is no code to change (a preprocessor line, a comment)."""
    stripped = line.strip()
    if not stripped or stripped.startswith(("#", "//", "/*", "*", "static_assert")):
        return None
    code = re.sub(r'"(\\.|[^"\\])*"', lambda m: " " * len(m.group(0)), line)
    code = re.sub(r"'(\\.|[^'\\])*'", lambda m: " " * len(m.group(0)), code)
    at = code.find("//")
    return code[:at] if at >= 0 else code


def mutants_of(path):
    """Every mutant of one file: (path, line number, new line, what changed)."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as source:
        lines = source.readlines()
    found = []
    before = ""
    for number, line in enumerate(lines, 1):
        code = code_of(line)
        if code is None:
            if line.strip():
                before = line.strip()
            continue
        old = (before, line.strip())
        before = line.strip()
        for pattern, replacement in SWAPS:
            for match in re.finditer(pattern, code):
                new = line[:match.start()] + replacement + line[match.end():]
                found.append((path, number, new, match.group(0).strip() + " -> " + replacement.strip(),
                              old))
        for match in NUMBER.finditer(code):
            value = int(match.group(1))
            new = line[:match.start()] + str(value + 1) + line[match.end():]
            found.append((path, number, new, "%d -> %d" % (value, value + 1), old))
        if THROWN_AWAY.match(code):
            found.append((path, number, "\n", "call left out", old))
    return found


def changed_text(mutant):
    """The line as the change leaves it, or the line it leaves out."""
    return mutant[2].strip() or "%s %s" % (LEFT_OUT, mutant[4][1])


# The sessions of the commands that run now; once the run stops, none
# starts.
RUNNING = set()
STOPPED = []
LOCK = threading.Lock()


def end_session(session):
    """Kills every process of the session that a command started: ninja and
    ctest put their jobs in process groups of their own, but not in
    sessions of their own."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="utf-8", errors="replace") as stat:
                # After the name in parentheses: state, parent, group, session.
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[3]) == session:
                os.kill(int(entry), signal.SIGKILL)
        except (OSError, IndexError, ValueError):
            pass


def stop_all():
    with LOCK:
        STOPPED.append(True)
        sessions = list(RUNNING)
    for session in sessions:
        end_session(session)


def run(command, cwd, timeout=None):
    """The command's status. It runs in a session of its own: a change can
    make the tool or a test signal its whole process group (a fork whose
    two sides swap roles kills "process 0"), which must end that command
    alone, not this run. Once it has ended, or at the timeout, what is left
    of its session is killed, so that no test it started runs on."""
    with LOCK:
        if STOPPED:
            return -signal.SIGKILL
        process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        RUNNING.add(process.pid)
    with process:
        try:
            return process.wait(timeout=timeout)
        finally:
            end_session(process.pid)
            process.wait()
            RUNNING.discard(process.pid)


class Worker:
    """A copy of the tree with a dev build of its own."""

    def __init__(self, index, base, jobs):
        self.jobs = str(jobs)
        self.tree = os.path.join(base, "tree%d" % index)
        files = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True,
                               check=True).stdout.decode().split("\0")
        for name in filter(None, files):
            target = os.path.join(self.tree, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, name), target)
        # Each worker builds with its share of the processors: six full
        # builds at once with a compiler a processor each run out of memory.
        if run(["cmake", "--preset", "dev"], self.tree) != 0 or \
                run(["cmake", "--build", "--preset", "dev", "-j", self.jobs], self.tree) != 0:
            sys.exit("mutants: the tree does not build as it stands")

    def test(self, mutant):
        path, number, new = mutant[:3]
        target = os.path.join(self.tree, path)
        with open(target, encoding="utf-8") as source:
            original = source.readlines()
        changed = original[:]
        changed[number - 1] = new
        with open(target, "w", encoding="utf-8") as out:
            out.writelines(changed)
        try:
            if run(["cmake", "--build", "--preset", "dev", "-j", self.jobs], self.tree,
                   timeout=600) != 0:
                return "stillborn"
            # The first failure kills the mutant: the rest of the suite is not run.
            status = run(["ctest", "--preset", "dev", "-j", self.jobs, "-E", "^(memcheck|power_cut)$",
                          "--timeout", "120", "--stop-on-failure"], self.tree, timeout=1200)
            return "survived" if status == 0 else "killed"
        except subprocess.TimeoutExpired:
            return "killed"
        finally:
            with open(target, "w", encoding="utf-8") as out:
                out.writelines(original)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="*", default=DEFAULT_FILES)
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 4))
    parser.add_argument("--max", type=int, default=0, help="a random sample of this many")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--done", metavar="LOG",
                        help="leave out the changes whose progress lines LOG (an earlier "
                             "run's standard error, over the same sources) holds")
    args = parser.parse_args()
    # A signal ends the run as ^C does, with what it started.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda *_: sys.exit("mutants: stopped"))
    mutants = [m for path in args.files for m in mutants_of(path)]
    if args.done:
        # A progress line: "N/M OUTCOME FILE:LINE  WHAT  | CHANGED LINE". A
        # change is known by its line as well: one file may change two lines
        # to the same text.
        done = set()
        with open(args.done, encoding="utf-8") as log:
            for line in log:
                found = re.match(r"\d+/\d+ \S+ ([^:]+):(\d+)  .*?  \| (.*)$", line.rstrip("\n"))
                if found:
                    done.add((found.group(1), int(found.group(2)), found.group(3).strip()))
        mutants = [m for m in mutants if (m[0], m[1], changed_text(m)) not in done]
    if args.max and len(mutants) > args.max:
        mutants = random.Random(args.seed).sample(mutants, args.max)
    print("mutants: %d changes of %d files, %d workers" % (len(mutants), len(args.files), args.jobs))
    base = tempfile.mkdtemp(prefix="vantrel-mutants-")
    try:
        share = max(1, (os.cpu_count() or 2) // args.jobs)
        outcomes = {}
        pool = concurrent.futures.ThreadPoolExecutor(args.jobs)
        try:
            free = list(pool.map(lambda i: Worker(i, base, share), range(args.jobs)))

            def one(mutant):
                worker = free.pop()
                try:
                    return mutant, worker.test(mutant)
                finally:
                    free.append(worker)

            for done, (mutant, outcome) in enumerate(pool.map(one, mutants), 1):
                outcomes.setdefault(outcome, []).append(mutant)
                # Progress on standard error, so that a long run shows it lives.
                print("%d/%d %s %s:%d  %s  | %s" % (done, len(mutants), outcome, mutant[0],
                                                   mutant[1], mutant[3], changed_text(mutant)),
                      file=sys.stderr, flush=True)
        finally:
            # Stopped early (^C, a signal): nothing more starts, and what
            # runs is ended, its sessions being apart from the terminal's.
            pool.shutdown(wait=False, cancel_futures=True)
            stop_all()
        known = answers()
        answered = 0
        for mutant in sorted(outcomes.get("survived", [])):
            path, number, _, what, old = mutant
            # A call left out is known by the line it leaves out: two calls
            # after one line are two changes.
            answer = known.get((path, old[0], changed_text(mutant)))
            if answer is not None:
                answered += 1
                print("answered  %s:%d  %s  | %s" % (path, number, what, answer))
            else:
                print("survived  %s:%d  %s  | %s" % (path, number, what, changed_text(mutant)))
        counts = {k: len(v) for k, v in outcomes.items()}
        scored = counts.get("killed", 0) + counts.get("survived", 0)
        print("mutants: %d killed, %d survived (%d of them answered), %d did not build, of %d" %
              (counts.get("killed", 0), counts.get("survived", 0), answered,
               counts.get("stillborn", 0), len(mutants)))
        return 0 if scored else 1
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
