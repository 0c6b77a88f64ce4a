#!/usr/bin/env bash
# The table of a normal run's system calls in docs/hacking.md is what strace
# sees the program make, call by call, on the benchmark's normal fixture.
source "$(dirname "$0")/lib.sh"
doc="$(dirname "$0")/../../docs/hacking.md"

command -v strace > /dev/null || { skip "strace is not installed"; finish; exit; }
readelf -d "$BIN" 2> /dev/null | grep -q 'NEEDED.*lib\(asan\|ubsan\)' &&
  { skip "a sanitizer build makes the calls of its run-time as well"; finish; exit; }

# The fixture of bench/run.sh: names as the host has them, both bulletins there
# (from a first run), not a terminal.
d=$(scratch)
mkdir "$d/NODES"
printf 'x\r\nSysop\r\nNODES\r\nCHAT\r\n%s\r\nEnd\r\n' "$(head -c 50 /dev/zero | tr '\0' h)" > "$d/CHTBCN.CFG"
{ head -c 115 /dev/zero; printf '\001'; head -c 140 /dev/zero; } > "$d/NODES/NODE.DAT"
(cd "$d" && "$BIN" < /dev/null > /dev/null)
# A record changed in the last two seconds is read again after the bulletins:
# the table is of a record older than that. Its status change cannot be dated
# back, so wait until it is old enough.
changed=$(stat -c %Z "$d/NODES/NODE.DAT")
until [ $(($(date +%s) - changed)) -gt 2 ]; do sleep 0.1; done
(cd "$d" && env -i strace -o "$d/trace" "$BIN" < /dev/null > /dev/null 2> /dev/null)
seen=$(grep -v -e '^+++' -e '^---' "$d/trace" | sed -E 's/\(.*//' | sort | uniq -c | awk '{print $2, $1}' | sort)

table=$(awk '/^### The system calls of a normal run/ {on = 1; next} /^#/ {on = 0}
  on && /^\| `[a-z0-9_]+` \| [0-9]+ \|/ {split($0, cell, "|"); name = cell[2]; gsub(/[` ]/, "", name);
  count = cell[3]; gsub(/ /, "", count); print name, count}' "$doc" | sort)
[ -n "$table" ] && pass || fail "no table of system calls in $doc"
expect_eq "docs/hacking.md's system calls of a normal run against strace" "$table" "$seen"
total=$(awk '{n += $2} END {print n}' <<< "$seen")
grep -q "makes $total system calls" "$doc" && pass || fail "docs/hacking.md does not give the total, $total"
finish
