#!/usr/bin/env python3
"""Takes what a sysop types from one section of docs/recipes.md.

  recipe_steps.py WHAT RECIPES HEADING [ARG] [--map FROM=TO]...

HEADING is the section's heading line ("### WWIV"); the section ends at the next
heading. WHAT is one of:

  steps        a shell script of the section's steps in typing order: each `sh`
               block typed by the board's user (one without a `sudo` line) as it
               stands, and each file, a block after a line of its own that names
               its full path ("`/sbbs/chtbcn/CHTBCN.CFG`:"), written to that
               path (into a folder that an earlier step made);
  admin        the `sh` blocks with a `sudo` line, likewise;
  cron         the command of each crontab line (after its five time fields);
  bullet NAME  the inline code of the list item "- NAME: `...`";
  code REGEX   every inline code of the section's prose that matches REGEX;
  after TEXT   the first block after a prose line that holds TEXT;
  next LINE    the block right after a block that has the line LINE (the
               drop-in after its "sudo systemctl edit ...");
  string REGEX every double-quoted string inside the section's blocks that
               matches REGEX, unquoted as JSON;
  field NAME   the value of every "NAME: value" line inside the section's
               blocks (an hjson field), as written.

--map FROM=TO rewrites every FROM in what is printed, longest first, in one
pass: the scratch copy of a folder the recipe names.
"""
import json
import re
import sys

FENCE = re.compile(r"^```(\S*)")
# A crontab line: five time fields (the first a number or *), then the command.
CRON = re.compile(r"^[*0-9]\S*(?:\s+\S+){4}\s+(.*)$")


def section(lines, heading):
    """The lines of the section under HEADING, without it."""
    out, inside, fenced = [], False, False
    for line in lines:
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced and line.startswith("#"):
            if inside:
                break
            inside = line.rstrip() == heading
            continue
        if inside:
            out.append(line)
    if not inside:
        sys.exit(f"recipe_steps: no section {heading!r}")
    return out


def blocks(lines):
    """(language, prose line before it, body) of each fenced block, and the prose."""
    found, prose, body, lang, before, last = [], [], None, "", "", ""
    for line in lines:
        m = FENCE.match(line)
        if body is None and m:
            body, lang, before = [], m.group(1), last
        elif body is not None and line.startswith("```"):
            found.append((lang, before, body))
            body, last = None, ""
        elif body is not None:
            body.append(line)
        else:
            prose.append(line)
            if line.strip():
                last = line
    return found, prose


def file_path(before):
    m = re.match(r"^`(/[^`]+)`:$", before.strip())
    return m.group(1) if m else None


def main():
    args, maps = [], {}
    argv = sys.argv[1:]
    while argv:
        a = argv.pop(0)
        if a == "--map":
            src, _, dst = argv.pop(0).partition("=")
            maps[src] = dst
        else:
            args.append(a)
    what, recipes, heading = args[:3]
    with open(recipes, encoding="utf-8") as f:
        lines = f.read().splitlines()
    found, prose = blocks(section(lines, heading))
    out = []
    if what in ("steps", "admin"):
        for lang, before, body in found:
            path = file_path(before)
            if path:
                if what == "steps":
                    out.append(f"cat > '{path}' << 'CHTBCN_RECIPE_END'")
                    out.extend(body)
                    out.append("CHTBCN_RECIPE_END")
            elif lang == "sh":
                typed_by_admin = any(line.startswith("sudo ") for line in body)
                if typed_by_admin == (what == "admin"):
                    out.extend(body)
    elif what == "cron":
        for _, _, body in found:
            out.extend(m.group(1) for m in map(CRON.match, body) if m)
    elif what == "bullet":
        for line in prose:
            m = re.match(r"^- " + re.escape(args[3]) + r": `([^`]+)`", line)
            if m:
                out.append(m.group(1))
    elif what == "code":
        text = " ".join(prose)
        out.extend(c for c in re.findall(r"`([^`]+)`", text) if re.search(args[3], c))
    elif what == "after":
        for _, before, body in found:
            if args[3] in before:
                out.extend(body)
                break
    elif what == "next":
        for (_, _, body), (_, _, following) in zip(found, found[1:]):
            if args[3] in body:
                out.extend(following)
                break
    elif what == "string":
        for _, _, body in found:
            for s in re.findall(r'"(?:[^"\\]|\\.)*"', "\n".join(body)):
                s = json.loads(s)
                if re.search(args[3], s):
                    out.append(s)
    elif what == "field":
        for _, _, body in found:
            out.extend(m.group(1) for m in (re.match(r"^\s*" + re.escape(args[3]) + r":\s*(.*)$", line)
                                            for line in body) if m)
    else:
        sys.exit(f"recipe_steps: what is {what!r}?")
    text = "\n".join(out)
    if maps:
        keys = sorted(maps, key=len, reverse=True)
        text = re.sub("|".join(map(re.escape, keys)), lambda m: maps[m.group(0)], text)
    if not text:
        sys.exit(f"recipe_steps: nothing for {what} in {heading!r}")
    print(text)


main()
