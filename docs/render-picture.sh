#!/usr/bin/env bash
# Draws the colour bulletin of the example as callers see it, in both states,
# from real runs: scripts/example.sh runs the example (the sysop available),
# contrib/chat-availability turns the sysop's availability off and the program
# runs again. ansilove (Debian's package) draws each CHAT.ANS as a PC screen
# one column wider than the longest line of the two (a line that fills the
# last column would wrap), into docs/chat-available.png
# and docs/chat-not-available.png.
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh ansilove
bash scripts/example.sh > /dev/null
work=scratch/example
cp "$work/CHAT.ANS" scratch/available.ans
cp "$work/CHAT.BBS" scratch/available.bbs
contrib/chat-availability off "$work/nodes"
(cd "$work" && ../../build/release/chtbcn < /dev/null > /dev/null)
cp "$work/CHAT.ANS" scratch/not-available.ans
columns=$(tr -d '\r' < scratch/available.bbs | cat - "$work/CHAT.BBS" | tr -d '\r' |
  awk '{ if (length($0) > n) n = length($0) } END { print n + 1 }')
for state in available not-available; do
  ansilove -q -c "$columns" -o "docs/chat-$state.png" "scratch/$state.ans"
  echo "docs/chat-$state.png"
done
