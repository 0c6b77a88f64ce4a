#!/usr/bin/env bash
# Builds chtbcn and runs it on the example BBS directory, in a scratch copy so the
# checkout stays clean, then shows what it wrote.
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh --build-only
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHTBCN_TESTS=OFF > /dev/null
cmake --build build/release --target chtbcn > /dev/null
work=scratch/example
rm -rf "$work" && mkdir -p scratch && cp -r example "$work"
echo "--- chtbcn in $work"
(cd "$work" && ../../build/release/chtbcn)
echo "--- CHAT.BBS ($(stat -c %s "$work/CHAT.BBS") bytes)"
tr -d '\r' < "$work/CHAT.BBS"
echo "--- CHAT.ANS ($(stat -c %s "$work/CHAT.ANS") bytes), as a terminal shows it"
tr -d '\r' < "$work/CHAT.ANS"
printf '\033[0m'
