#!/usr/bin/env bash
# The end-to-end tests' own clean-up: a test script leaves none of its scratch
# directories behind, whether its checks pass or fail, and when it is ended by
# a signal (a time limit).
source "$(dirname "$0")/lib.sh"
here=$(realpath "$(dirname "$0")")

d=$(scratch)
cat > "$d/child.sh" << 'CHILD'
source "$1/lib.sh" "$2"
[ "$3" == tmux ] && source "$1/tmux.sh"
for i in 1 2 3; do
  dir=$(scratch)
  touch "$dir/file"
  echo "$dir" >> "$4"
done
[ "$3" == pass ] && pass || fail "a check that fails on purpose"
if [ "$3" == signal ]; then
  touch "$4.ready"
  sleep 30 &
  wait $!
fi
finish
CHILD

# leaves_nothing WHAT STATUS: the child's exit status, and none of its
# directories still there.
leaves_nothing() {
  expect_eq "$1: exit status" "$2" "$status"
  expect_eq "$1: three scratch directories made" 3 "$(wc -l < "$list")"
  local left=""
  while read -r dir; do [ -e "$dir" ] && left+=" $dir"; done < "$list"
  expect_eq "$1: none left behind" "" "$left"
}

for how in pass fail tmux; do
  list="$d/$how.list"
  bash "$d/child.sh" "$here" "$BIN" "$how" "$list" > /dev/null 2>&1
  status=$?
  leaves_nothing "$how" "$([ "$how" == pass ] && echo 0 || echo 1)"
done

list="$d/signal.list"
bash "$d/child.sh" "$here" "$BIN" signal "$list" > /dev/null 2>&1 &
child=$!
wait_for "$list.ready"
kill -TERM "$child"
wait "$child"
status=$?
leaves_nothing "ended by SIGTERM" 143

finish
