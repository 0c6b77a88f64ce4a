#!/usr/bin/env bash
# Renders the colour bulletin of the example as callers see it: runs the example
# (scripts/example.sh) and draws its CHAT.ANS with ansilove into docs/chat-ans.png.
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh ansilove
bash scripts/example.sh > /dev/null
ansilove -q -o docs/chat-ans.png scratch/example/CHAT.ANS
echo "docs/chat-ans.png"
