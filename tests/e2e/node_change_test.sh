#!/usr/bin/env bash
# A change of the node record while a run writes its bulletins is not lost:
# the run looks at the record again and writes the bulletins again for a new
# status. Each run is held after its read of the record (tests/e2e/held_run.py)
# while the record changes. And a run on a record that stays as it was adds
# one stat of it, no more. A record that cannot be read again (its folder
# renamed away while the run wrote) leaves the bulletins as written, and the
# run ends as it would have without the second look.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/pty.sh"

record() { python3 -c "import sys; r = bytearray(256); r[115] = $1; sys.stdout.buffer.write(r)" > "$2/nodes/NODE.DAT"; }

# CHANGE:the plain bulletins the run wrote, by their status, in order
for case in "none:AVAILABLE" "rename-off:AVAILABLE|NOT AVAILABLE" "inplace-off:AVAILABLE|NOT AVAILABLE" \
  "rename-on:AVAILABLE" "folder-gone:AVAILABLE"; do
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
  # One stat by name: newfstatat, or statx where the C library asks for 64-bit
  # times on a 32-bit system (armhf).
  case $after in
    newfstatat | statx) pass ;;
    *) fail "a settled record: what the run asks of it after the open is [$after], not one stat" ;;
  esac
  # A record changed just now (its time stamp ahead of the clock, so that it
  # stays just changed however long the run takes to start) is read again after
  # the bulletins: a change in the same tick of its time stamps would not show.
  d=$(bbs)
  record 1 "$d"
  touch -d '1 hour' "$d/nodes/NODE.DAT"
  (cd "$d" && strace -f -y -o "$d/trace" -e trace=read,pread64,write "$BIN" < /dev/null > /dev/null)
  reads=$(grep -c '^[0-9]* *\(read\|pread64\)([0-9]*<[^>]*nodes/NODE.DAT>' "$d/trace")
  # (the bulletins' last write: the last one to a file that is not standard output or error)
  last_write=$(grep -n '^[0-9]* *write([0-9]*<' "$d/trace" | grep -v 'write([12]<' | tail -1 | cut -d: -f1)
  reread=$(tail -n +"${last_write:-1}" "$d/trace" | grep -c '^[0-9]* *\(read\|pread64\)([0-9]*<[^>]*nodes/NODE.DAT>')
  expect_eq "a just-changed record: read twice" 2 "$reads"
  expect_eq "a just-changed record: read again after the colour bulletin" 1 "$reread"
else
  skip "strace is not installed"
fi

finish
