"""The mutants' table, for scripts/mutants: the rows of tests/mutants.toml,
and the rows made from the program's own tables of reasons and advice
(src/reasons.cpp); where each row's text is in src/; and whether each edit
compiles, checked in seconds (scripts/mutants --check).

Python 3's standard library only (Debian's /usr/bin/python3).
"""

import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import tomllib
from dataclasses import dataclass, field

TABLE = "tests/mutants.toml"


class TableError(Exception):
    """A fault of the table: each line of it one fault, the row named."""


@dataclass
class Row:
    id: str
    promise: str
    cases: list              # ENTRY:FILTER, aliases expanded
    find: str
    into: str
    file: str = ""           # where find is, relative to the top, once found
    made: bool = False       # made from src/reasons.cpp


def Load(top):
    """Every row: the table's, then those of the reasons."""
    with open(os.path.join(top, TABLE), "rb") as f:
        table = tomllib.load(f)
    faults = []
    aliases = table.get("aliases", {})

    def Expand(case, where):
        m = re.match(r"\$([A-Za-z_]\w*)", case)
        if not m:
            return case
        if m.group(1) not in aliases:
            faults.append(f"{where}: no alias ${m.group(1)} in [aliases]")
            return case
        return aliases[m.group(1)] + case[m.end():]

    rows = []
    for n, r in enumerate(table.get("row", []), 1):
        where = f"{TABLE}: row {n} ({r.get('id', 'no id')})"
        missing = [k for k in ("id", "promise", "cases", "find", "into") if k not in r]
        extra = [k for k in r if k not in ("id", "promise", "cases", "find", "into")]
        if missing or extra:
            faults.append(f"{where}: " + "; ".join(
                (["lacks " + ", ".join(missing)] if missing else []) +
                (["has no field " + ", ".join(extra)] if extra else [])))
            continue
        if not r["find"]:
            faults.append(f"{where}: an empty find")
        cases = [Expand(c, where) for c in r["cases"] if isinstance(c, str)]
        if not cases or len(cases) != len(r["cases"]) or not all(":" in c for c in cases):
            faults.append(f"{where}: cases must be ENTRY:FILTER, one at least")
            continue
        rows.append(Row(r["id"], r["promise"], cases, r["find"], r["into"]))
    try:
        rows += Reasons(top, table.get("reasons", {}))
    except TableError as e:
        faults += str(e).splitlines()
    seen = {}
    for r in rows:
        if r.id in seen:
            faults.append(f"{TABLE}: the id {r.id} is given twice")
        seen[r.id] = r
        if not re.fullmatch(r"[\w.+-]+", r.id):
            faults.append(f"{TABLE}: the id {r.id!r} has more than letters, digits and . _ + -")
    if faults:
        raise TableError("\n".join(faults))
    return rows


def Conditions(lines):
    """For each line, the preprocessor conditions it lies under, as words:
    "_WIN32" under #ifdef _WIN32, "!_WIN32" in its #else."""
    stack, out = [], []
    for line in lines:
        d = line.strip()
        if d.startswith("#ifdef ") or d.startswith("#ifndef ") or d.startswith("#if "):
            word = d.split(None, 1)[1].strip()
            stack.append(("!" + word) if d.startswith("#ifndef") else word)
        elif d.startswith("#else") and stack:
            top = stack.pop()
            stack.append(top[1:] if top.startswith("!") else "!" + top)
        elif d.startswith("#endif") and stack:
            stack.pop()
        out.append(tuple(stack))
    return out


# The words for a build that an id gives a text of advice held in two
# builds' versions.
BUILDS = {"_WIN32": "windows", "!_WIN32": "posix"}


def Reasons(top, given):
    """The rows of every reason's words and every text of advice, in each
    language: each text gets a letter more, and the transcript cases of a
    failure with that reason (the rule of [reasons]) must see it. A table of reasons
    or advice that can't be read whole is a fault: every reason must have
    its words in each language, every table of advice each language's text."""
    if not given:
        return []
    source = given["source"]
    languages = given["languages"]
    with open(os.path.join(top, source)) as f:
        lines = f.read().split("\n")
    under = Conditions(lines)
    faults = []

    def Cases(err, language):
        out = []
        for template in given["cases"]:
            entry = template.partition(":")[0]
            if err in given.get("without", {}).get(entry, []):
                continue
            out.append(template.format(err=err, language=language))
        return out

    # The table of reasons: each entry's reason, words and advice.
    try:
        start = lines.index("} reasons[] = {")
        end = lines.index("};", start)
    except ValueError:
        raise TableError(f"{source}: no table of reasons (a line '}} reasons[] = {{' and its '}};')")
    body = "\n".join(l for l in lines[start + 1:end] if not l.lstrip().startswith("#"))
    entries = re.findall(r'\{\s*\.err = (\w+),\s*\.why = \{"((?:[^"\\]|\\.)*)", '
                         r'"((?:[^"\\]|\\.)*)"\},\s*\.what = (\w+)\}', body)
    named = {}
    for err, _, _, what in entries:
        named.setdefault(what, err)
    words, err = [], None
    for line in lines[start + 1:end]:
        m = re.search(r"\.err = (\w+)", line)
        if m:
            err = m.group(1)
        if '.why = {"' in line:
            words.append((err, line.strip("\t")))
    if len(entries) != body.count(".err = ") or [e[0] for e in entries] != [w[0] for w in words]:
        faults.append(f"{source}: the table of reasons is not read whole: {body.count('.err = ')} "
                      f"reasons, {len(entries)} read as {{.err, .why = {{two texts}}, .what}}, "
                      f"{len(words)} lines of words")
    rows = []
    for err, row in words:
        rest = row.partition(".why = {")[2]
        for n, language in enumerate(languages):
            if n == 0:
                into = row.replace('.why = {"', '.why = {"x', 1)
            else:
                into = row.replace('", "', '", "x', 1)
            rows.append(Row(f"words.{err}.{language}",
                            f"the {language.capitalize()} words for {rest}",
                            Cases(err, language), row, into, made=True))
    if len(languages) != 2:
        faults.append(f"{TABLE}: the reasons have two languages, not {len(languages)}")

    # The tables of advice: the first line of each language's text.
    tables = []
    i = 0
    while i < len(lines):
        m = re.fullmatch(r"const char \*const (\w+)\[2\] = \{", lines[i])
        if not m:
            i += 1
            continue
        name, texts, first = m.group(1), [], True
        i += 1
        while i < len(lines) and not lines[i].startswith("};"):
            line = lines[i]
            if line.startswith('\t"') and first:
                texts.append(line.strip("\t"))
            first = line.rstrip().endswith('",')
            i += 1
        tables.append((name, under[i], texts))
    names = [t[0] for t in tables]
    for name, conditions, texts in tables:
        if len(texts) != len(languages):
            faults.append(f"{source}: the advice {name} has {len(texts)} texts, "
                          f"not one for each of {len(languages)} languages")
            continue
        tag = name
        if names.count(name) > 1:
            tag += "." + ".".join(BUILDS.get(c, c.replace("!", "not-").lower()) for c in conditions)
        err = named.get(name, given["fallback"])
        for language, text in zip(languages, texts):
            rows.append(Row(f"advice.{tag}.{language}", f"the advice that starts {text.lstrip()}",
                            Cases(err, language), text, text.replace('"', '"x', 1), made=True))
    for what in named:
        if what not in names:
            faults.append(f"{source}: the reason {named[what]} names advice {what}, "
                          "which is no table here")
    if not tables:
        faults.append(f"{source}: no tables of advice (const char *const NAME[2] = {{)")
    # Every reason, and every table, has its row in each language.
    for err, _, _, _ in entries:
        for language in languages:
            if not any(r.id == f"words.{err}.{language}" for r in rows):
                faults.append(f"{source}: the {language} words for {err} have no row")
    if faults:
        raise TableError("\n".join(faults))
    return rows


def Pick(rows, words):
    """The rows an id names, or whose promise holds a text, for each word;
    all where none. A word that picks nothing is an error."""
    if not words:
        return list(rows)
    picked, missing = [], []
    for w in words:
        hit = [r for r in rows if r.id == w] or [r for r in rows if w in r.promise]
        if not hit:
            missing.append(w)
        picked += [r for r in hit if r not in picked]
    if missing:
        raise TableError("no row has the id, or a promise with the words: " + ", ".join(missing))
    return picked


def Sources(top):
    """The program's files under src/, by path from the top, and their text."""
    out = {}
    for folder, dirs, files in os.walk(os.path.join(top, "src")):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                with open(path, newline="") as f:
                    out[os.path.relpath(path, top)] = f.read()
    return out


def Anchor(rows, sources):
    """Finds each row's text in src/: the faults of those not there once.
    Each row found learns its file."""
    faults = []
    for r in rows:
        where = [(p, t.count(r.find)) for p, t in sources.items() if r.find in t]
        total = sum(n for _, n in where)
        if total != 1:
            faults.append(f"{r.id}: found {total} times in src/, not once: {r.find!r}")
        else:
            r.file = where[0][0]
    return faults


def Mutant(row, sources):
    """The text of the row's file with its edit made."""
    return sources[row.file].replace(row.find, row.into, 1)


# --- Whether each edit compiles, each file alone.

TOKENS = re.compile(r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
  | (?P<directive>^[ \t]*\#[^\n]*(?:\\\n[^\n]*)*)
  | (?P<word>\w+)
  | (?P<space>\s+)
  | (?P<other>.)
""", re.S | re.M | re.X)


def Tokens(text):
    return [(m.lastgroup, m.group()) for m in TOKENS.finditer(text)
            if m.lastgroup not in ("space", "comment")]


def OnlyWords(before, after):
    """Whether the edit changes nothing but the contents of string literals
    that no array's size holds: then it compiles as the program does."""
    if "static_assert" in before:
        return False
    a, b = Tokens(before), Tokens(after)
    if len(a) != len(b):
        return False
    for i, (x, y) in enumerate(zip(a, b)):
        if x == y:
            continue
        if x[0] != "string" or y[0] != "string" or x[1].split('"')[0] != y[1].split('"')[0]:
            return False
        # What the literal starts: an array of chars with a size given
        # would not hold a longer text.
        j = i - 1
        while j >= 0 and (a[j][0] == "string" or a[j][1] in ("{", ",")):
            j -= 1
        if j >= 0 and a[j][1] == "extern":
            return False
        if j >= 1 and a[j][1] == "=" and a[j - 1][1] == "]" and a[j - 2][1] != "[":
            k = j - 1
            while k >= 0 and a[k][1] not in (";", "{", "}", "*"):
                k -= 1
            if k < 0 or a[k][1] != "*":
                return False
    return True


def Commands(build):
    """The compile commands of a build, by source file: each as its argument
    list without -o, -c, -Werror and the file, and its folder."""
    path = os.path.join(build, "compile_commands.json")
    with open(path) as f:
        listed = json.load(f)
    out = {}
    for c in listed:
        words = c["arguments"] if "arguments" in c else shlex.split(c["command"])
        kept, skip = [], False
        for w in words:
            if skip:
                skip = False
            elif w == "-o":
                skip = True
            elif w in ("-c", c["file"]) or w.startswith("-Werror"):
                continue
            else:
                kept.append(w)
        both = (tuple(kept), c["directory"])
        out.setdefault(os.path.realpath(c["file"]), [])
        if both not in out[os.path.realpath(c["file"])]:
            out[os.path.realpath(c["file"])].append(both)
    return out


def Includers(header, sources):
    """The .cpp files of src/ that include the header, by its name beside
    them or its path from src/."""
    name, folder = os.path.basename(header), os.path.dirname(header)
    below = os.path.relpath(header, "src")
    return [p for p, t in sources.items() if p.endswith(".cpp") and (
        (os.path.dirname(p) == folder and f'#include "{name}"' in t) or f'#include "{below}"' in t)]


def Batch(original, texts):
    """One file to compile for the mutants of one file, texts: the file's
    preprocessor lines (its includes, under their conditions), then each
    mutant in a namespace of its own, its includes blank (done above, so
    that each header is read once) and its macros undefined after it.
    Each mutant's lines are named mutant-N: (#line)."""
    head = [line if line.lstrip().startswith("#") else "" for line in original.split("\n")]
    macros = set(re.findall(r"^\s*#\s*define\s+(\w+)", original + "\n".join(texts), re.M))
    out = ["\n".join(head)]
    for n, text in enumerate(texts):
        body = "\n".join("" if re.match(r"\s*#\s*include", line) else line
                         for line in text.split("\n"))
        out.append(f'namespace mutant_{n} {{\n#line 1 "mutant-{n}"\n{body}\n}}')
        out += [f"#undef {m}" for m in sorted(macros)]
    return "\n".join(out) + "\n"


def Check(top, tree, rows, sources, jobs=None):
    """Compiles each row's file with its edit made, without output
    (-fsyntax-only), with its build's flags from compile_commands.json:
    the Linux tree's, and for Windows files those of the Windows build it
    tests (SWITCHER_WINDOWS_BUILD); a header, in the first file of each
    build that includes it. Where a file is compiled with several sets of
    macros, each whose macros the file or a header reads. The mutants of
    one file are compiled together, each in a namespace of its own (Batch),
    so that the headers are read once; where that fails, each alone, to
    say which. An edit of nothing but words in string literals is not
    compiled. The faults of the edits that don't compile; and what was
    done, in words."""
    import entries
    jobs = jobs or os.cpu_count() or 1
    builds = [tree]
    windows = entries.Cache(tree, "SWITCHER_WINDOWS_BUILD")
    if windows:
        builds.append(windows)
    commands = {}
    for b in builds:
        try:
            for f, cs in Commands(b).items():
                commands.setdefault(f, []).append(cs)
        except FileNotFoundError:
            raise TableError(f"{b} has no compile_commands.json: configure it anew "
                             "(CMakeLists.txt asks for one)")
    headers = "".join(t for p, t in sources.items() if p.endswith(".h"))
    # A folder of this check's own: another may run on the same build.
    work = tempfile.mkdtemp(prefix="mutants-check.")

    # What to compile: each edit with each build's command of its file (of
    # a file that includes it, for a header); the edits of one file and
    # command together.
    batches, alone, words_only, edits, unbuilt = {}, [], 0, 0, set()
    for r in rows:
        text = Mutant(r, sources)
        if OnlyWords(sources[r.file], text):
            words_only += 1
            continue
        files = Includers(r.file, sources) if r.file.endswith(".h") else [r.file]
        chosen = []
        for build in range(len(builds)):
            for f in files:
                path = os.path.realpath(os.path.join(top, f))
                if len(commands.get(path, [])) > build:
                    chosen += [(f, path, c) for c in Chosen(commands[path][build], sources[f] + headers)]
                    break
        if not chosen:
            unbuilt.add(r.file)
            continue
        edits += 1
        for f, path, command in chosen:
            if f == r.file:
                batches.setdefault((f, path, command), []).append((r, text))
            else:
                alone.append((f, path, command, [(r, text)]))

    def Compile(job, together=False):
        """Compiles the mutants of the job: the faults of those that fail."""
        f, path, (words, folder), mutants = job
        d = tempfile.mkdtemp(dir=work)
        source = os.path.join(d, os.path.basename(f))
        command = [*words, "-w", "-fsyntax-only"]
        if together:
            text = Batch(sources[f], [t for _, t in mutants])
        elif f != mutants[0][0].file:
            # A header edited, found ahead of its own.
            with open(os.path.join(d, os.path.basename(mutants[0][0].file)), "w") as out:
                out.write(mutants[0][1])
            command += ["-iquote", d]
            text = f'#line 1 "{f}"\n' + sources[f]
        else:
            text = f'#line 1 "{f}"\n' + mutants[0][1]
        with open(source, "w") as out:
            out.write(text)
        command += ["-iquote", os.path.dirname(path), "-x", "c++", source]
        said = subprocess.run(command, cwd=folder, capture_output=True, text=True)
        if said.returncode == 0:
            return []
        if together:
            # The mutants its errors name.
            return sorted({int(n) for n in re.findall(r"^mutant-(\d+):", said.stderr, re.M)}) or \
                list(range(len(mutants)))
        first = next((l for l in said.stderr.splitlines() if "error" in l),
                     said.stderr.strip()[:300])
        return [f"{mutants[0][0].id}: the edit does not compile "
                f"({os.path.basename(words[0])}): {first}"]

    alone_too = []

    def Settle(job):
        """The faults of a file's mutants: compiled together, and those
        the errors name alone, until the rest compile together."""
        f, path, command, mutants = job
        faults = []
        while mutants:
            named = Compile((f, path, command, mutants), together=True)
            if not named:
                break
            for n in named:
                alone_too.append(1)
                faults += Compile((f, path, command, [mutants[n]]))
            mutants = [m for n, m in enumerate(mutants) if n not in named]
        return faults

    jobs_together = [(f, path, command, mutants) for (f, path, command), mutants in batches.items()]
    try:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            # The largest first: they take longest.
            jobs_together.sort(key=lambda j: -len(j[3]) - 100 * ("mingw" in j[2][0][0]))
            faults = [x for result in pool.map(Settle, jobs_together) for x in result]
            faults += [x for result in pool.map(Compile, alone) for x in result]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    done = (f"{edits} edits compiled ({len(jobs_together)} files with their mutants together, "
            f"{len(alone) + len(alone_too)} alone), {words_only} only in words not compiled")
    if unbuilt:
        done += "; not compiled, as no build here compiles them: " + ", ".join(sorted(unbuilt))
    return faults, done


def Chosen(commands, text):
    """The commands of one file in one build worth compiling it with: the
    first, and each other whose macros (-D) differ in a name the text
    reads."""
    def Macros(words):
        return {w[2:].split("=")[0]: w for w in words if w.startswith("-D")}
    first = Macros(commands[0][0])
    chosen = [commands[0]]
    for c in commands[1:]:
        m = Macros(c[0])
        differ = {n for n in set(first) | set(m) if first.get(n) != m.get(n)}
        if any(re.search(r"\b" + re.escape(n) + r"\b", text) for n in differ):
            chosen.append(c)
    return chosen
