#!/usr/bin/env bash
# The hardening of a built program, read from the binary itself (cmake/hardening.cmake).
# A Linux (ELF) program: position-independent, bound at load time (BIND_NOW) with
# its tables of addresses read-only after relocation (full RELRO), a canary in each
# of its own functions that holds an array in its frame, checked C library calls
# (__*_chk), and on x86-64 each page of a large frame probed and endbr64 at the
# entry of each function that can be called through a pointer (on arm64, branch
# targets marked and return addresses signed).
# A Windows (PE) program: relocatable and loaded at a random address, data not
# executable, and on 64-bit the randomisation over the whole address space.
# Argument: the program. What a build leaves out by design comes from the build:
# CHTBCN_NO_FORTIFY (the sanitizer builds and the unoptimised one) and
# CHTBCN_NO_STATIC_PIE (a C library without the start-up of a static PIE), each
# the reason.
source "$(dirname "$0")/lib.sh"

# The analysis prints one line a check: "pass WHAT", "fail WHAT: DETAIL",
# "skip WHY" or "note TEXT".
results=$(python3 - "$BIN" <<'PYTHON'
import os, re, struct, subprocess, sys

program = sys.argv[1]
no_fortify = os.environ.get("CHTBCN_NO_FORTIFY", "")
no_static_pie = os.environ.get("CHTBCN_NO_STATIC_PIE", "")

def report(ok, what, detail=""):
    print(("pass " + what) if ok else ("fail %s: %s" % (what, detail)))

def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout

with open(program, "rb") as f:
    head = f.read(4096)

# The PE header's flags (the Windows SDK's names).
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA = 0x0020
IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x0040
IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100
PE32_PLUS = 0x20B
BASE_RELOCATION_DIRECTORY = 5

def check_pe():
    # The headers as the loader reads them: the COFF header after "PE\0\0", then
    # the optional header, whose DllCharacteristics sit at the same place in
    # PE32 and PE32+.
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    if head[pe:pe + 4] != b"PE\0\0":
        report(False, "PE signature", "none at 0x%x" % pe)
        return
    characteristics = struct.unpack_from("<H", head, pe + 22)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", head, optional)[0]
    dll = struct.unpack_from("<H", head, optional + 70)[0]
    directories = optional + (112 if magic == PE32_PLUS else 96)
    relocations = struct.unpack_from("<II", head, directories + BASE_RELOCATION_DIRECTORY * 8)
    print("note %s, DllCharacteristics 0x%04x" % ("PE32+" if magic == PE32_PLUS else "PE32", dll))
    report(dll & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, "DYNAMIC_BASE (/DYNAMICBASE)", "not set")
    report(not characteristics & IMAGE_FILE_RELOCS_STRIPPED and relocations[1] > 0,
           "base relocations kept (the image can move)",
           "characteristics 0x%04x, relocation directory %s" % (characteristics, relocations))
    report(dll & IMAGE_DLLCHARACTERISTICS_NX_COMPAT, "NX_COMPAT (/NXCOMPAT)", "not set")
    if magic == PE32_PLUS:
        report(dll & IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA, "HIGH_ENTROPY_VA (/HIGHENTROPYVA)", "not set")

def functions(disassembly):
    """Our functions (chtbcn:: and main), two tables by name: the instructions
    of each with those of its cold part, and the first instruction of each."""
    found, entries, current, entry = {}, {}, None, None
    for line in disassembly.splitlines():
        m = re.match(r"^([0-9a-f]+) <(.*)>:$", line)
        if m:
            name = m.group(2).replace(" [clone .cold]", "")
            current = found.setdefault(name, []) if ("chtbcn::" in name or name == "main") else None
            entry = name if current is not None and name == m.group(2) else None
            continue
        if current is not None and line.startswith(" "):
            parts = line.split("\t")
            if len(parts) >= 2:
                current.append(re.sub(r"\s+(?:@|//)\s.*$", "", " ".join(parts[1:]).strip()))
                if entry:
                    entries[entry] = current[-1]
                    entry = None
    return found, entries

# How each processor's code names a frame address, a register written, an array
# indexed from a register (base, index) and a return.
MACHINES = {
    "X86-64": dict(objdump="objdump",
                   frame=r"^(?:lea\s+-?(?:0x[0-9a-f]+)?\(%rsp\)|mov\s+%rsp),(%r\w+)$",
                   written=r",(%r\w+)$", indexed=r"\((%r\w+),%r\w+", ret=r"^ret"),
    "AArch64": dict(objdump="aarch64-linux-gnu-objdump",
                    frame=r"^(?:add\s+(x\d+), sp, #\S+|mov\s+(x\d+), sp)$",
                    written=r"^\S+\s+([xw]\d+),", indexed=r"\[(sp|x\d+), [xw]\d+", ret=r"^ret"),
    "ARM": dict(objdump="arm-linux-gnueabihf-objdump",
                frame=r"^(?:add(?:\.w)?\s+(r\d+|ip|lr), sp, #\S+|mov\s+(r\d+), sp|add\s+(r\d+), sp)$",
                written=r"^\S+\s+(r\d+|ip|lr),", indexed=r"\[(sp|r\d+), r\d+",
                ret=r"^(?:bx\s+lr|pop(?:\.w)?\s+\{.*pc\}|ldmia(?:\.w)?\s+sp!, \{.*pc\})"),
}

def holds_array(body, machine):
    """An array in the frame: a register loaded with a frame address (or the stack
    pointer itself) used as the base of an indexed access before it is written again."""
    frame, written, indexed = (re.compile(machine[k]) for k in ("frame", "written", "indexed"))
    same = lambda r: re.sub(r"^w", "x", r)
    stack, held = {"sp", "%rsp"}, set()
    for instruction in body:
        m = indexed.search(instruction)
        if m and (m.group(1) in stack or same(m.group(1)) in held):
            return True
        m = frame.match(instruction)
        if m:
            held.add(same(next(g for g in m.groups() if g)))
            continue
        m = written.search(instruction)
        if m:
            held.discard(same(m.group(1)))
    return False

def check_elf():
    header = run("readelf", "-hW", program)
    segments = run("readelf", "-lW", program)
    dynamic = run("readelf", "-dW", program)
    kind = re.search(r"Type:\s+(\S+)", header).group(1)
    machine_name = re.search(r"Machine:\s+(.*)", header).group(1).strip()
    machine = next((m for k, m in MACHINES.items() if k in machine_name), None)
    static = "INTERP" not in segments
    print("note %s, %s, %s" % (machine_name, kind, "static" if static else "dynamically linked"))

    # Position independence, and binding at load time.
    if static and no_static_pie:
        print("skip position independence and BIND_NOW: %s" % no_static_pie)
    else:
        flags_1 = re.search(r"\(FLAGS_1\)\s+Flags:(.*)", dynamic)
        report(kind == "DYN" and flags_1 and "PIE" in flags_1.group(1).split(),
               "a position-independent executable", "type %s, FLAGS_1 %s" % (kind, flags_1 and flags_1.group(1)))
        report(re.search(r"\(FLAGS\)\s+.*\bBIND_NOW\b", dynamic) and flags_1 and "NOW" in flags_1.group(1).split(),
               "BIND_NOW", "FLAGS and FLAGS_1: %s" % re.findall(r"\(FLAGS(?:_1)?\).*", dynamic))

    # Full RELRO: every table the loader fills lies in the part made read-only after.
    relro = re.search(r"GNU_RELRO\s+0x[0-9a-f]+\s+(0x[0-9a-f]+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(0x[0-9a-f]+)", segments)
    report(relro, "a RELRO segment", "none")
    if relro:
        start, size = int(relro.group(1), 16), int(relro.group(2), 16)
        sections = run("readelf", "-SW", program)
        tables = re.findall(r"\]\s+(\.got(?:\.plt)?|\.data\.rel\.ro|\.init_array|\.fini_array|\.dynamic)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", sections)
        report(any(name.startswith(".got") for name, _, _ in tables), "a global offset table", "no .got")
        outside = [name for name, address, length in tables
                   if int(length, 16) and not (start <= int(address, 16) and int(address, 16) + int(length, 16) <= start + size)]
        report(not outside, "full RELRO: the offset tables read-only after loading", "outside RELRO: %s" % outside)

    if machine is None:
        report(False, "a known processor", machine_name)
        return
    ours, entries = functions(run(machine["objdump"], "-d", "--no-show-raw-insn", "-C", program))
    report(len(ours) > 50, "the program's own functions found", "%d" % len(ours))

    # Canaries: each function of ours that holds an array and returns checks one.
    # An array shows where a frame address is the base of an indexed access:
    # x86-64 code indexes its arrays so (the table has a dozen or more), ARM code
    # mostly through addresses it computes first, so there the table may be
    # short or empty and the canaries are counted as well. AddressSanitizer lays
    # out a frame's arrays itself, behind red zones: none is seen there.
    ret = re.compile(machine["ret"])
    canary = re.compile(r"<__stack_chk_fail(?:@plt)?>")
    guarded = [n for n, body in ours.items() if any(canary.search(i) for i in body)]
    with_arrays = [n for n, body in ours.items() if holds_array(body, machine) and any(ret.match(i) for i in body)]
    unguarded = [n for n in with_arrays if n not in guarded]
    print("note %d of %d functions check a canary; %d hold an array indexed in the frame"
          % (len(guarded), len(ours), len(with_arrays)))
    sanitized = not static and re.search(r"\b__asan_init\b", run("nm", "-D", "--undefined-only", program))
    report(guarded, "stack canaries in the program's functions", "none")
    if "X86-64" in machine_name and not sanitized:
        report(with_arrays, "functions that hold arrays found", "none")
    report(not unguarded, "a stack canary in each function that holds an array",
           "%d without: %s" % (len(unguarded), unguarded[:5]))

    # Stack clash protection (x86-64): a frame larger than a page is made a page
    # at a time, each page touched (a probe) before the next is taken.
    if "X86-64" in machine_name:
        large, unprobed = set(), set()
        for n, body in ours.items():
            for at, instruction in enumerate(body):
                m = re.match(r"^sub\s+\$0x([0-9a-f]+),%rsp$", instruction)
                if m and 4096 <= int(m.group(1), 16) < 1 << 63:
                    large.add(n)
                    probe = at + 1 < len(body) and re.match(r"^orq\s+\$0x0,(?:0x[0-9a-f]+)?\(%rsp\)", body[at + 1])
                    if int(m.group(1), 16) > 4096 or not probe:
                        unprobed.add(n)
        report(large, "functions with frames over a page found", "none")
        report(not unprobed, "each page of a large frame probed (-fstack-clash-protection)",
               "%d without: %s" % (len(unprobed), sorted(unprobed)[:5]))

    # Checked calls of the C library, where the compiler knows a buffer's size.
    checked = sorted({m for body in ours.values() for i in body for m in re.findall(r"<(__\w+_chk)(?:@plt)?>", i)})
    if no_fortify:
        print("note checked calls not expected here (%s): %s" % (no_fortify, checked or "none"))
    else:
        report(checked, "__*_chk calls (_FORTIFY_SOURCE)", "none")
        print("note checked calls: %s" % " ".join(checked))

    # Branch protection: a function reached through a pointer kept in the data
    # (a virtual function's table, a table of handlers: each address a relocation
    # of the position-independent program) must start with the landing mark.
    symbols = run("nm", "-C", "--defined-only", program)
    starts = {}
    for line in symbols.splitlines():
        m = re.match(r"^([0-9a-f]+) [tTW] (.*)$", line)
        if m and m.group(2) in ours:
            starts[int(m.group(1), 16)] = m.group(2)
    relocated = {int(a, 16) for a in re.findall(r"_RELATIVE\s+([0-9a-f]+)", run("readelf", "-rW", program))}
    pointed = sorted({starts[a] for a in relocated & starts.keys()})
    if "X86-64" in machine_name or "x86-64" in machine_name:
        mark, marks = "endbr64", ("endbr64",)
    elif "AArch64" in machine_name:
        mark, marks = "bti c or paciasp", ("bti", "paciasp")
        signed = [n for n, body in ours.items() if any(i.startswith("paciasp") for i in body)]
        checked = [n for n, body in ours.items() if any(i.startswith(("autiasp", "retaa")) for i in body)]
        report(signed and checked, "return addresses signed (paciasp) and checked (autiasp)",
               "%d functions sign, %d check" % (len(signed), len(checked)))
    else:
        print("note no branch protection for %s" % machine_name)
        return
    report(pointed, "functions reached through pointers found", "none")
    missing = [n for n in pointed if not entries.get(n, "").startswith(marks)]
    report(not missing, "%s at the entry of each of the %d functions reached through pointers" % (mark, len(pointed)),
           "%d without: %s" % (len(missing), missing[:5]))
    report(entries.get("main", "").startswith(marks), "%s at the entry of main" % mark, entries.get("main", "(no main)"))

if head[:4] == b"\x7fELF":
    check_elf()
elif head[:2] == b"MZ":
    check_pe()
else:
    report(False, "an ELF or PE program", repr(head[:4]))
PYTHON
)
status=$?
while IFS= read -r line; do
  case $line in
    pass\ *) pass ;;
    fail\ *) fail "${line#fail }" ;;
    skip\ *) skip "${line#skip }" ;;
    note\ *) printf '%s\n' "${line#note }" ;;
  esac
done <<< "$results"
[ "$status" -eq 0 ] || fail "the analysis of $BIN ended with status $status"
finish
