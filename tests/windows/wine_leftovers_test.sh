#!/usr/bin/env bash
# The Windows program under Wine, as the Task Scheduler meets it: runs killed at
# every moment of their work, with and without a BBS reading the bulletin, leave
# nothing that the next run does not clear; runs at once never fail each other;
# a suspended run's name is left alone; a reader polling the bulletin while it
# is written in place never sees the new text with the old tail.
# Arguments: chtbcn.exe, chtbcn_hold.exe, chtbcn_poll.exe.
source "$(dirname "$0")/../e2e/lib.sh"
HOLD=$(realpath "$2")
POLL=$(realpath "$3")
WINE=$(realpath "$(dirname "$0")/wine.sh")
source "$(dirname "$0")/wine_bbs.sh"

PLAIN='Chat status\r\nSysop is: AVAILABLE for chat\r\n \r\nEnd\r\n'
AWAY='Chat status\r\nSysop is: NOT AVAILABLE for chat\r\n \r\nEnd\r\n'

# hold FILE: a BBS showing FILE holds it open, sharing read and write, until `release`.
hold() {
  local fifo
  fifo=$(scratch)/fifo
  mkfifo "$fifo"
  own "$(dirname "$fifo")"
  "$WINE" "$HOLD" --shared "$(winpath "$1")" < "$fifo" > "$fifo.said" &
  holder=$!
  exec 8> "$fifo"
  wait_until "the holder to hold $1" grep -q held "$fifo.said"
}
release() {
  exec 8>&-
  wait "$holder"
}
# A 64-bit Wine starts a program through start.exe, whose own process is not
# the program's: the program's is found by its command line (its Windows path;
# a 32-bit prefix keeps the path it was given). Each test starts its own copy of
# the program, so that no other test's runs are found.
PROGRAM=$(scratch)/chtbcn.exe
cp "$BIN" "$PROGRAM" && own "$(dirname "$PROGRAM")"
# The Unix process of the running program, if it is there.
program_pid() {
  local p line want
  # The first word of each command line, read without a process of its own.
  want="$(winpath "$PROGRAM")"
  for p in /proc/[0-9]*; do
    { IFS= read -r -d '' line < "$p/cmdline"; } 2> /dev/null || continue
    if [ "$line" == "$want" ] || [ "$line" == "$PROGRAM" ]; then
      printf '%s' "${p#/proc/}"
      return 0
    fi
  done
  return 1
}
# start [ARGS]: the program in the current directory, in the background
# (standard input from /dev/null, the fifos of holders closed); $started is Wine's own process.
start() {
  "$WINE" "$PROGRAM" "$@" > /dev/null 2>&1 < /dev/null 8>&- &
  started=$!
}
# The temporary names beside the bulletins, one a line.
leftovers() { (cd "$1" && find . -name '*.chtbcn*' | sort); }
run() { (cd "$1" && "$WINE" "$BIN" --exit-code > "$1/out" 2>> "$SCRATCH_ROOT/stderr" < /dev/null); }

# kills DIR: a run started and killed (SIGKILL, as taskkill /F ends it) after
# each of a spread of moments, from its start to past the second of tries that
# a reader holding the bulletin costs it; then a run to its end.
# A run not yet started when the kill comes runs to its end: either way every
# run has ended before the next one.
kills() {
  local dir=$1 delay pid
  killed=0
  for delay in 0.05 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.0 1.1 1.2 1.3 1.5; do
    cd "$dir" && start && cd - > /dev/null
    sleep "$delay"
    if pid=$(program_pid); then kill -KILL "$pid" && killed=$((killed + 1)); fi
    wait "$started" 2> /dev/null
  done
}
for reader in with without; do
  d=$(bbs old)
  # What earlier versions' killed runs left.
  printf 'x' > "$d/CHAT.BBS.chtbcn-4242" && printf '' > "$d/CHAT.ANS.chtbcn-17-3" && own "$d"
  [ "$reader" == without ] || hold "$d/CHAT.BBS"
  kills "$d"
  if [ "$reader" == with ]; then  # and one killed while it holds its new file, for certain
    cd "$d" && start && cd - > /dev/null
    wait_for "$d/CHAT.BBS.chtbcn"
    if pid=$(program_pid); then kill -KILL "$pid" && killed=$((killed + 1)); fi
    wait "$started" 2> /dev/null
  fi
  left="$(leftovers "$d" | wc -l) names after $killed kills"
  echo "killed runs $reader a reader: $left"
  [ "$reader" == without ] || release
  run "$d"
  expect_eq "killed runs $reader a reader: the next run succeeds" 0 "$?"
  expect_file "killed runs $reader a reader: the next run's bulletin" "$d/CHAT.BBS" "$PLAIN"
  expect_eq "killed runs $reader a reader: no leftover after the next run ($left before it)" "" "$(leftovers "$d")"
done

# Another user's file under the temporary name (where the test may make one) is
# no dead run's leftover: it stays, and the run goes on with a name of its own.
# (A link there is a reparse point on Windows, which is never taken for one;
# Wine shows a Unix link as the file it leads to, so it is not tried here.)
d=$(bbs old)
if [ "$(id -u)" -eq 0 ]; then
  printf 'theirs' > "$d/CHAT.BBS.chtbcn" && chown 1234:1234 "$d/CHAT.BBS.chtbcn"
  run "$d"
  expect_eq "another user's file under the temporary name: the run succeeds" 0 "$?"
  expect_file "another user's file under the temporary name: the bulletin" "$d/CHAT.BBS" "$PLAIN"
  expect_file "another user's file under the temporary name: left as it was" "$d/CHAT.BBS.chtbcn" 'theirs'
  expect_eq "another user's file under the temporary name: nothing else left" "./CHAT.BBS.chtbcn" "$(leftovers "$d")"
else
  skip "another user's file under the temporary name: only root can make one"
fi

# A run suspended while it holds its new file (a reader makes it wait): another
# run takes a name of its own and leaves the suspended run's alone.
d=$(bbs old)
hold "$d/CHAT.BBS"
cd "$d" && start --exit-code && cd - > /dev/null
wait_for "$d/CHAT.BBS.chtbcn"
first=$(program_pid) || fail "a suspended run: its process not found"
kill -STOP "$first"
release
run "$d"
expect_eq "a suspended run: another run succeeds beside it" 0 "$?"
expect_eq "a suspended run: its name left alone" "./CHAT.BBS.chtbcn" "$(leftovers "$d")"
kill -CONT "$first"
wait "$started"
expect_eq "a suspended run: it succeeds when it goes on" 0 "$?"
run "$d"
expect_eq "a suspended run: nothing left after the next run" "" "$(leftovers "$d")"

# Runs at once, nothing else involved: none fails.
d=$(bbs old)
failed=0
for round in $(seq 1 12); do
  pids=()
  for i in 1 2 3 4 5; do
    (cd "$d" && exec "$WINE" "$BIN" --exit-code > "$d/out.$i" 2>&1 < /dev/null) &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      failed=$((failed + 1))
      [ "$failed" -gt 1 ] || fail "runs at once, round $round: a run failed: [$(tr -d '\r' < "$d/out.$((i + 1))" | tr '\n' '|')]"
    fi
  done
done
expect_eq "runs at once: 60 runs, none failed" 0 "$failed"
expect_file "runs at once: the bulletin" "$d/CHAT.BBS" "$PLAIN"
expect_eq "runs at once: no leftover" "" "$(leftovers "$d")"

# A reader polling the bulletin while runs write it in place (the reader holds
# it, so no new file can take its place), the text shorter and longer in turn.
d=$(bbs old)
printf "$AWAY" > "$d/CHAT.BBS"
texts=$(scratch)
printf "$PLAIN" > "$texts/plain" && printf "$AWAY" > "$texts/away" && own "$texts" && own "$d"
fifo=$texts/fifo
mkfifo "$fifo"
"$WINE" "$POLL" "$(winpath "$d/CHAT.BBS")" "$(winpath "$texts/plain")" "$(winpath "$texts/away")" < "$fifo" > "$texts/said" &
poller=$!
exec 8> "$fifo"
wait_until "the poller to poll" grep -q polling "$texts/said"
for i in 1 2 3 4 5 6; do
  if [ $((i % 2)) -eq 1 ]; then
    { head -c 115 /dev/zero; printf '\001'; head -c 140 /dev/zero; } > "$d/NODES/NODE.DAT"
  else
    head -c 256 /dev/zero > "$d/NODES/NODE.DAT"
  fi
  run "$d" || fail "in place beside a poller, run $i: exit status $?"
done
exec 8>&-
wait "$poller"
said=$(tr -d '\r' < "$texts/said" | grep '^reads')
echo "in place beside a poller: $said"
if [[ "$said" =~ ^reads\ ([0-9]+)\ torn\ ([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -gt 0 ]; then
  expect_eq "in place beside a poller: no read shows the new text with the old tail (the first: $(sed -n '/^torn: /,/^reads /p' "$texts/said" | od -An -c | tr -s ' \n' ' '))" 0 "${BASH_REMATCH[2]}"
else
  fail "in place beside a poller: the poller said [$(cat "$texts/said")]"
fi
expect_file "in place beside a poller: the last text" "$d/CHAT.BBS" "$AWAY"
expect_eq "in place beside a poller: no leftover" "" "$(leftovers "$d")"
finish
