#!/usr/bin/env python3
"""Every hook entry of the production code must be installed by production code.

A hook entry is a std::function or function-pointer member of a hook table: a
struct whose name ends in Hooks, _HOOKS, Provider or _PROVIDER (a nested
`struct Hooks` counts too). Production code is every C++ file of the tree
except tests/, bench/, fuzz/ and build folders. An entry is installed where a
production line outside its declaration assigns it something other than an
empty value (`x.entry = ...`, `x->entry = ...`, `.entry = ...` in a designated
initialiser, `x.entry[i] = ...`, `Chain(x.entry, ...)`) through a name bound to
the table (its accessor, a reference to it, one of its instances), or where
the declaration itself names a production default (`entry = Function`), which
a test may replace.

An entry nobody installs is a fault unless it is on DOES_NOTHING below (the
program's design says the call does nothing here), with its reason.

Usage: check-hooks.py [--root DIR] [--list]
  --list  prints every entry with the line that installs it.
Exit status: 0 when every entry is installed or listed, 1 otherwise.
"""

import argparse
import os
import re
import sys

# Entries whose call does nothing in this program: nothing installs them, and
# the caller's empty-hook path is the behaviour. Table.entry -> reason.
DOES_NOTHING = {
    "GCODE_SYSTEM_HOOKS.setGCodeDrawButtonsUp":
        "fiducial registration mode stays off: its menu item is always disabled",
    "PROGRAM_PLACEMENT_HOOKS.ownDepth":
        "contents carry no own milling depth (the record's spare double reads as 0); "
        "the empty entry's 0 is the answer, tests set depths to check the grouping",
    "MachineHooks.resetVacuumAutoOffTimer":
        "restarting the vacuum auto-off after a jog does nothing: nothing starts the auto-off",
    "MachinePositionHooks.get": "the last machine position (\"LastPosDemo\") has no caller",
    "MachinePositionHooks.set": "the last machine position (\"LastPosDemo\") has no caller",
    "ProgramHooks.refuseToRun":
        "the start-up refusals are Windows-only (Windows 9x, Setup.exe beside the program) "
        "and never trigger here; tests reach the refusal path through it",
    "MAIN_COMMANDS_HOOKS.InitProgressMT":
        "the drawing surface's progress hook does nothing",
    "MAIN_COMMANDS_HOOKS.HideProgress": "the drawing surface's end-of-progress hook does nothing",
}


NOT_PRODUCTION = {"tests", "bench", "fuzz", ".git"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
TABLE_NAME = re.compile(r"\bstruct\s+(\w*(?:Hooks|_HOOKS|Provider|_PROVIDER))\s*(?:final\s*)?\{")
ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*([^;]*);")
TYPEDEF_FN = re.compile(r"\btypedef\s+[^;]*\(\s*\*\s*(\w+)\s*\)\s*\([^;]*;")
EMPTY_VALUES = {"nullptr", "{}", "NULL", "0", "{ }"}


def production_files(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        top = rel.split(os.sep)[0]
        if top in NOT_PRODUCTION or top.startswith("build"):
            dirs[:] = []
            continue
        dirs[:] = sorted(d for d in dirs if not d.startswith("build") or rel != ".")
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def strip_comments(text):
    """Comments and string contents become blanks; line breaks stay."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching_brace(text, start):
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return len(text)


def top_level_statements(body):
    """The member declarations of a struct body (nested bodies skipped)."""
    statements, current, depth, paren = [], [], 0, 0
    for c in body:
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0 and paren == 0:
                current.append(c)
                continue
        elif c in "(<":
            paren += 1
        elif c in ")>":
            paren -= 1
        if c == ";" and depth == 0 and paren <= 0:
            statements.append("".join(current))
            current = []
            paren = 0
        else:
            current.append(c)
    return statements


def entry_name(statement, callable_aliases):
    s = statement.strip()
    s = re.sub(r"^(public|private|protected)\s*:\s*", "", s)
    if not s or s.startswith(("struct ", "using ", "typedef ", "static ", "friend ")):
        return None
    s = re.split(r"\s*=(?!=)", s, maxsplit=1)[0].strip()
    s = re.sub(r"\{[^{}]*\}\s*$", "", s).strip()
    m = re.match(r"^(?:const\s+)?std::function\s*<.*>\s+(\w+)\s*(\[[^\]]*\])?$", s, re.S)
    if m:
        return m.group(1)
    m = re.search(r"\(\s*(?:\w+\s*::\s*)*\*\s*(\w+)\s*(\[[^\]]*\])?\s*\)\s*\(", s)
    if m and "operator" not in s:
        return m.group(1)
    m = re.match(r"^(?:const\s+)?((?:\w+::)*\w+)\s+(\w+)\s*(\[[^\]]*\])?$", s)
    if m and m.group(1).split("::")[-1] in callable_aliases:
        return m.group(2)
    return None


def has_production_default(statement):
    """The declaration itself installs the entry: `= Function` or `{Function}`."""
    s = statement.strip()
    parts = re.split(r"=(?!=)", s, maxsplit=1)
    if len(parts) == 2 and not parts[0].rstrip().endswith(("<", ">", "!")):
        value = parts[1].strip()
    else:
        m = re.search(r"\{([^{}]*)\}\s*$", s)
        value = m.group(1).strip() if m else ""
    return bool(value) and value not in EMPTY_VALUES


def find_tables(sources):
    callable_aliases = set()
    for text in sources.values():
        for m in ALIAS.finditer(text):
            if "std::function" in m.group(2) or re.search(r"\(\s*\*\s*\)", m.group(2)):
                callable_aliases.add(m.group(1))
        for m in TYPEDEF_FN.finditer(text):
            callable_aliases.add(m.group(1))
    tables = []
    for path, text in sources.items():
        for m in TABLE_NAME.finditer(text):
            open_brace = m.end() - 1
            body = text[open_brace + 1 : matching_brace(text, open_brace)]
            line = text.count("\n", 0, m.start()) + 1
            entries = []
            defaults = set()
            offset = open_brace + 1
            for statement in top_level_statements(body):
                name = entry_name(statement, callable_aliases)
                if name:
                    where = text.find(statement, offset - 1)
                    decl_line = text.count("\n", 0, where + len(statement) - len(statement.lstrip())) + 1
                    entries.append((name, decl_line))
                    if has_production_default(statement):
                        defaults.add(name)
                offset += len(statement) + 1
            if entries:
                tables.append({"name": m.group(1), "path": path, "line": line, "entries": entries,
                               "defaults": defaults})
    return tables


def accessor_and_instance_names(tables, sources):
    """For each table: the functions returning it and the names declared of its type."""
    accessors, instances = {}, {}
    names = "|".join(sorted({re.escape(t["name"]) for t in tables}, key=len, reverse=True))
    ref = re.compile(r"\b(" + names + r")\s*[&*]\s*(?:\w+::)*(\w+)\s*\(")
    inst = re.compile(r"\b(" + names + r")\s*[&*]?\s*(\w+)\s*(?:;|\{|=|\[|,|\))")
    for text in sources.values():
        for table, a in ref.findall(text):
            accessors.setdefault(a, set()).add(table)
        for table, i in inst.findall(text):
            if i not in ("const", "operator"):
                instances.setdefault(i, set()).add(table)
    return accessors, instances


MEMBER = re.compile(r"(?:\.|->)\s*(\w+)\s*(?:\[[^\]]*\]\s*)?=(?!=)\s*([^;]{0,40})")
# A helper that appends a step to a hook: Chain(table.entry, step).
CHAIN = re.compile(r"\bChain\s*\(\s*[\w\s.\->()]*?(?:\.|->)\s*(\w+)\s*,")
BIND_AUTO = re.compile(r"\bauto\s*[&*]\s*(\w+)\s*=\s*&?\s*(?:\w+::)*(\w+)\s*\(\s*\)")


def receiver_tables(receiver, bindings, accessors, instances):
    """The tables a receiver expression like `GetX().` or `panel->hooks.` may be."""
    receiver = re.sub(r"\s+", "", receiver)
    receiver = re.sub(r"(\.|->)$", "", receiver)
    if not receiver:
        return None
    m = re.search(r"(\w+)\(\)$", receiver)
    if m:
        return accessors.get(m.group(1), set())
    m = re.search(r"(\w+)(?:\[[^\]]*\])?$", receiver)
    if not m:
        return set()
    ident = m.group(1)
    if ident in bindings:
        return bindings[ident]
    return instances.get(ident, set())


def find_installs(tables, sources, root):
    accessors, instances = accessor_and_instance_names(tables, sources)
    names = "|".join(sorted({re.escape(t["name"]) for t in tables}, key=len, reverse=True))
    declared = re.compile(r"\b(" + names + r")\s*[&*]?\s*(\w+)\s*(?:;|\{|=|\[|,|\))")
    entries = {}
    for table in tables:
        for name, decl_line in table["entries"]:
            entries.setdefault(name, []).append(table)
    installs = {}
    # An entry whose declaration names its production default is installed there.
    for table in tables:
        for name, decl_line in table["entries"]:
            if name in table["defaults"]:
                installs[(table["name"], table["path"], name)] = (
                    os.path.relpath(table["path"], root), decl_line)
    for path, text in sources.items():
        bindings = {}
        for table, ident in declared.findall(text):
            bindings.setdefault(ident, set()).add(table)
        for m in BIND_AUTO.finditer(text):
            bindings.setdefault(m.group(1), set()).update(accessors.get(m.group(2), set()))
        words = set(re.findall(r"\w+", text))
        mentioned = {t["name"] for t in tables if t["name"] in words}
        mentioned |= {n for a, names in accessors.items() if a in words for n in names}
        chained = ((m, m.group(1), "chained") for m in CHAIN.finditer(text))
        assigned = ((m, m.group(1), m.group(2).strip()) for m in MEMBER.finditer(text))
        for m, name, value in list(assigned) + list(chained):
            if name not in entries:
                continue
            if re.match(r"^(nullptr|NULL|\{\s*\}|0)\s*[;,)}]?\s*$", value) or value in EMPTY_VALUES:
                continue
            # The receiver: what stands before the member access on this line.
            line_start = text.rfind("\n", 0, m.start()) + 1
            before = text[line_start : m.start(1)]
            before = re.sub(r"(?:\.|->)\s*$", "", before)
            before = re.sub(r"^.*\bChain\s*\(\s*", "", before)
            r = re.search(r"((?:\w+\s*(?:\(\s*\)|\[[^\]]*\])?\s*(?:\.|->)\s*)*\w+\s*(?:\(\s*\)|\[[^\]]*\])?)\s*$", before)
            if r:
                candidates = receiver_tables(r.group(1), bindings, accessors, instances)
            else:
                candidates = mentioned  # a designated initialiser
            line = text.count("\n", 0, m.start()) + 1
            for table in entries[name]:
                if table["name"] not in candidates:
                    continue
                if path == table["path"] and line == dict(table["entries"])[name]:
                    continue
                installs.setdefault((table["name"], table["path"], name),
                                    (os.path.relpath(path, root), line))
    results = []
    for table in tables:
        for name, _ in table["entries"]:
            results.append((table, name, installs.get((table["name"], table["path"], name))))
    return results


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    sources = {}
    for path in production_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            sources[path] = strip_comments(f.read())
    tables = find_tables(sources)
    results = find_installs(tables, sources, root)
    missing, listed, stale = [], [], []
    known = set()
    for table, name, found in results:
        key = table["name"] + "." + name
        known.add(key)
        if args.list:
            where = "%s:%d" % found if found else "-"
            print("%-60s %s" % (key, where))
        if found:
            if key in DOES_NOTHING:
                stale.append((key, found))
            continue
        if key in DOES_NOTHING:
            listed.append(key)
        else:
            decl = "%s:%d" % (os.path.relpath(table["path"], root),
                              dict(table["entries"])[name])
            missing.append((key, decl))
    table_names = {t["name"] for t in tables}
    for key in sorted(set(DOES_NOTHING) - known):
        if key.split(".")[0] in table_names:
            stale.append((key, None))
    print("hook entries: %d, not installed in production: %d "
          "(does nothing: %d, faults: %d)"
          % (len(results), len(missing) + len(listed), len(listed), len(missing)))
    for key, decl in missing:
        print("NOT INSTALLED: %s (declared at %s)" % (key, decl))
    for key, found in stale:
        if found:
            print("LISTED BUT INSTALLED: %s at %s:%d: drop it from DOES_NOTHING" % ((key,) + found))
        else:
            print("LISTED BUT UNKNOWN: %s: drop it from DOES_NOTHING" % key)
    return 1 if missing or stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
