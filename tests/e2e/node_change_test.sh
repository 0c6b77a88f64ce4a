#!/usr/bin/env bash
# A change of the node record while a run writes its bulletins is not lost:
# the run looks at the record again and writes the bulletins again for a new
# status. Each run is held after its read of the record (tests/e2e/held_run.py)
# while the record changes. And a run on a record that stays as it was adds
# one stat of it, no more.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/pty.sh"

record() { python3 -c "import sys; r = bytearray(256); r[115] = $1; sys.stdout.buffer.write(r)" > "$2/nodes/NODE.DAT"; }

# CHANGE:the plain bulletins the run wrote, by their status, in order
for case in "none:AVAILABLE" "rename-off:AVAILABLE|NOT AVAILABLE" "inplace-off:AVAILABLE|NOT AVAILABLE" \
  "rename-on:AVAILABLE"; do
  change=${case%%:*}
  want=${case#*:}
  d=$(bbs)
  record 1 "$d"
  result=$(python3 "$(dirname "$0")/held_run.py" "$BIN" "$d" --change "$change")
  expect_eq "$change: exit status" "exit 0" "$(field run)"
  expect_eq "$change: the plain bulletins written" "$want" "$(field bulletins)"
  expect_eq "$change: each of them whole" yes "$(field whole)"
  grep -q "Sysop is: .\[36m${want##*|} for chat" "$d/CHAT.ANS" && pass ||
    fail "$change: the colour bulletin: $(cat -v "$d/CHAT.ANS")"
  expect_eq "$change: no diagnostic" "" "$(cat "$d/err")"
done

# A record that has not changed for a while: one stat after the bulletins.
if command -v strace > /dev/null; then
  d=$(bbs)
  record 1 "$d"
  sleep 2.1  # older than the coarsest time stamps of any file system (FAT's two seconds)
  (cd "$d" && strace -f -o "$d/trace" "$BIN" < /dev/null > /dev/null)
  after=$(sed -n '/openat2\?(.*nodes\/NODE.DAT/,$p' "$d/trace" | grep 'NODE.DAT' | tail -n +2 | sed 's/(.*//; s/^[0-9]* *//' | xargs)
  expect_eq "a settled record: what the run asks of it after the open" newfstatat "$after"
else
  skip "strace is not installed"
fi

finish
