#!/usr/bin/env bash
# Started with standard input, output or error closed: no file of the run ever
# takes their place, so a failure report never lands in a bulletin.
source "$(dirname "$0")/lib.sh"

# A run that fails while the plain bulletin is open: the display name is so
# long that its status line cannot be made ("Illegal function call"). The
# bulletin has a second name, so it is written in place, where a report sent to
# the wrong descriptor would stay.
failing_bbs() {
  local dir
  dir=$(scratch)
  mkdir "$dir/nodes"
  { printf 'CHTBCN\r\n'; head -c 32766 /dev/zero | tr '\0' N; printf '\r\nnodes\r\nCHAT\r\nHead\r\nEnd\r\n'; } \
    > "$dir/CHTBCN.CFG"
  printf 'old' > "$dir/CHAT.BBS"
  ln "$dir/CHAT.BBS" "$dir/CHAT.LNK"
  printf '%s' "$dir"
}

# no_report WHAT DIR: no file of the run holds any part of a failure report.
no_report() {
  local found
  found=$(grep -rl -e 'in module' -e 'Illegal function call' "$2" --exclude=out)
  expect_eq "$1: the report in no file of the run" "" "$found"
}

# closing REDIRECTIONS: the redirections of a shell that close descriptors.
for closing in '<&-' '>&-' '2>&-' '<&- >&-' '<&- >&- 2>&-'; do
  d=$(failing_bbs)
  (cd "$d" && eval "\"\$BIN\" $closing") > "$d/out"
  expect_eq "$closing: exit code" 0 "$?"
  no_report "$closing" "$d"
done

# A successful run with all three closed writes both bulletins as usual.
d=$(scratch)
mkdir "$d/nodes"
printf 'CHTBCN\r\nSysop\r\nnodes\r\nCHAT\r\nHead\r\nEnd\r\n' > "$d/CHTBCN.CFG"
(cd "$d" && "$BIN" <&- >&- 2>&-)
expect_file "all closed, success: plain bulletin" "$d/CHAT.BBS" 'Head\r\nSysop is: NOT AVAILABLE for chat\r\n \r\nEnd\r\n'
expect_file "all closed, success: colour bulletin" "$d/CHAT.ANS" \
  '\033[37mHead\r\nSysop is: \033[36mNOT AVAILABLE for chat\r\n \r\n\033[37mEnd\r\n'

# Where the null device cannot be opened (a chroot without /dev; here a private
# mount namespace with an empty /dev), the descriptors are held without it and
# nothing is created in its place.
if [ "$(id -u)" -eq 0 ] && command -v unshare > /dev/null && unshare -m true 2> /dev/null; then
  d=$(failing_bbs)
  unshare -m sh -c 'mount -t tmpfs -o size=64k none /dev && cd "$1" && "$2" >&- < CHTBCN.CFG; ls -A /dev > "$1/out"' \
    sh "$d" "$BIN"
  no_report "no /dev/null" "$d"
  expect_file "no /dev/null: nothing made in /dev" "$d/out" ''
else
  skip "a missing null device needs root and unshare -m"
fi

finish
