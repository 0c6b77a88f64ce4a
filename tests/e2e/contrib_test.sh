#!/usr/bin/env bash
# The availability adapters of contrib/ in a temporary BBS tree, each followed
# by a run of the program on the record they wrote.
source "$(dirname "$0")/lib.sh"
contrib=$(cd "$(dirname "$0")/../../contrib" && pwd)

# A BBS tree whose configuration names the node folder NODE1 (relative, so
# the scratch folder's own name does not meet the DOS name rules).
bbs() {
  local dir
  dir=$(scratch)
  mkdir "$dir/node1" "$dir/ctrl"
  printf 'CHTBCN\r\nSysop\r\nNODE1\\\r\nCHAT\r\nChat status\r\nEnd\r\n' > "$dir/CHTBCN.CFG"
  printf '%s' "$dir"
}

# status DIR: the status line of the plain bulletin after a run in DIR.
status() {
  (cd "$1" && "$BIN" < /dev/null > /dev/null)
  sed -n 2p "$1/CHAT.BBS" | tr -d '\r'
}

# record_word FILE: size, then bytes 115 and 116, then the count of nonzero
# bytes elsewhere.
record_word() {
  printf '%s %s %s' "$(stat -c %s "$1")" "$(od -An -tu1 -j115 -N2 "$1" | xargs)" \
    "$(od -An -tu1 -v "$1" | tr -s ' ' '\n' | grep -v '^$' | awk 'NR != 116 && NR != 117 && $1 != 0' | wc -l)"
}

# chat-availability: each state written, then read by a run; twice each, so
# that replacing a record is tried as well as writing the first one.
d=$(bbs)
for state in on off on off; do
  "$contrib/chat-availability" "$state" "$d/node1"
  expect_eq "chat-availability $state: exit status" 0 "$?"
  case $state in
    on) want_word="1 0" want_text="Sysop is: AVAILABLE for chat" ;;
    off) want_word="0 0" want_text="Sysop is: NOT AVAILABLE for chat" ;;
  esac
  expect_eq "chat-availability $state: the record" "256 $want_word 0" "$(record_word "$d/node1/NODE.DAT")"
  expect_eq "chat-availability $state: the bulletin" "$want_text" "$(status "$d")"
done
expect_eq "no temporary file is left" "NODE.DAT" "$(ls -A "$d/node1")"
expect_eq "a new record is readable by all" "644" "$(stat -c %a "$d/node1/NODE.DAT")"
chmod 0640 "$d/node1/NODE.DAT"
"$contrib/chat-availability" on "$d/node1"
expect_eq "a replaced record keeps its mode" "640" "$(stat -c %a "$d/node1/NODE.DAT")"

# A node.dat of the BBS's own letter case, empty, does not hide the record: a
# run looks for NODE.DAT by its exact name first.
d=$(bbs)
: > "$d/node1/node.dat"
"$contrib/chat-availability" on "$d/node1"
expect_eq "beside an empty node.dat: the bulletin" "Sysop is: AVAILABLE for chat" "$(status "$d")"
expect_eq "beside an empty node.dat: node.dat untouched" 0 "$(stat -c %s "$d/node1/node.dat")"

# A BBS that deletes its node.dat and writes it anew: without a link, the run
# in between creates an empty NODE.DAT, which then hides the new node.dat;
# with the link NODE.DAT -> node.dat made once, the empty file is node.dat
# itself and the BBS's new one is read.
record_on() { { head -c 115 /dev/zero; printf '\001'; head -c 140 /dev/zero; } > "$1"; }
for link in without with; do
  d=$(bbs)
  record_on "$d/node1/node.dat"
  [ "$link" = with ] && ln -s node.dat "$d/node1/NODE.DAT"
  expect_eq "$link the link: the BBS's record is read" "Sysop is: AVAILABLE for chat" "$(status "$d")"
  rm "$d/node1/node.dat"
  expect_eq "$link the link: no record" "Sysop is: NOT AVAILABLE for chat" "$(status "$d")"
  record_on "$d/node1/node.dat.new" && mv "$d/node1/node.dat.new" "$d/node1/node.dat"
  want="Sysop is: NOT AVAILABLE for chat"
  [ "$link" = with ] && want="Sysop is: AVAILABLE for chat"
  expect_eq "$link the link: the BBS's new record" "$want" "$(status "$d")"
done

# Replaced, never rewritten: a reader polling the record while it is toggled
# sees 256 bytes every time (a record rewritten in place would show 0 bytes
# between the truncation and the write).
d=$(bbs)
"$contrib/chat-availability" off "$d/node1"
( for _ in $(seq 200); do stat -c %s "$d/node1/NODE.DAT"; done > "$d/sizes" ) &
reader=$!
for i in $(seq 100); do
  "$contrib/chat-availability" "$([ $((i % 2)) -eq 0 ] && echo on || echo off)" "$d/node1"
done
wait "$reader"
expect_eq "while toggled, every read sees the whole record" "256" "$(sort -u "$d/sizes" | xargs)"

# sysavail-node: the marker file's presence is the state.
d=$(bbs)
for marker in present absent present; do
  if [ "$marker" = present ]; then : > "$d/ctrl/sysavail.chat"; else rm -f "$d/ctrl/sysavail.chat"; fi
  "$contrib/sysavail-node" "$d/ctrl" "$d/node1"
  expect_eq "sysavail-node, marker $marker: exit status" 0 "$?"
  want="Sysop is: NOT AVAILABLE for chat"
  [ "$marker" = present ] && want="Sysop is: AVAILABLE for chat"
  expect_eq "sysavail-node, marker $marker: the bulletin" "$want" "$(status "$d")"
done

# Wrong use: the usage line and status 2, or the folder named as not a folder
# and status 1 (the adapter writes into a folder that exists, it makes none); no
# record written either way. The messages are the ones the recipes quote.
d=$(bbs)
usage_ca="usage: chat-availability on|off NODE-FOLDER"
usage_sn="usage: sysavail-node SBBS-CTRL-FOLDER NODE-FOLDER"
while IFS=';' read -r what status_want message args; do
  # shellcheck disable=SC2086
  err=$("$contrib"/$args 2>&1 > /dev/null)
  got=$?
  expect_eq "$what: exit status" "$status_want" "$got"
  expect_eq "$what: standard error" "$message" "$err"
  expect_eq "$what: nothing written" "" "$(ls -A "$d/node1")"
done <<ROWS
chat-availability with no state;2;$usage_ca;chat-availability
chat-availability with an unknown state;2;$usage_ca;chat-availability maybe $d/node1
chat-availability with a folder too many;2;$usage_ca;chat-availability on $d/node1 $d/node1
chat-availability on a missing folder;1;chat-availability: $d/nosuch: not a folder;chat-availability on $d/nosuch
sysavail-node with one folder;2;$usage_sn;sysavail-node $d/ctrl
sysavail-node on a missing ctrl folder;1;sysavail-node: $d/nosuch: not a folder;sysavail-node $d/nosuch $d/node1
sysavail-node on a missing node folder;1;chat-availability: $d/nosuch: not a folder;sysavail-node $d/ctrl $d/nosuch
ROWS

# A record the run's user may only read is opened for reading only, so a watch
# for files closed after writing (a systemd path unit) is not set off by the
# run itself; one the user may write is opened for reading and writing. The
# second read of a record written just now (see node_change_test.sh) opens it
# for reading only, either way.
if command -v strace > /dev/null && command -v setpriv > /dev/null && [ "$(id -u)" -eq 0 ]; then
  d=$(bbs)
  "$contrib/chat-availability" on "$d/node1"
  chmod 0777 "$d"
  for owner in root nobody; do
    chown "$owner" "$d/node1/NODE.DAT"
    (cd "$d" && strace -f -qq -e trace=openat,openat2 -o "$d/trace" \
      setpriv --reuid=nobody --regid=nogroup --clear-groups "$BIN" < /dev/null > /dev/null)
    # Each open of it, in order: the run's, then the second read's.
    opened=$(grep 'NODE\.DAT' "$d/trace" | grep -v ENOENT | grep -v EACCES | grep -o 'O_RDONLY\|O_RDWR' | xargs)
    case $owner in
      root) expect_eq "record owned by another user: opened for" "O_RDONLY O_RDONLY" "$opened" ;;
      nobody) expect_eq "record owned by the run's user: opened for" "O_RDWR O_RDONLY" "$opened" ;;
    esac
  done
else
  skip "the open mode check needs strace, setpriv and root"
fi

finish
