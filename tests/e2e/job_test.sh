#!/usr/bin/env bash
# The built program in temporary directories on real files, standard output captured.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"

# The whole job.
d=$(bbs)
run "$d"
expect_file "success: standard output" "$d/out" "$BANNER"
expect_file "plain bulletin" "$d/CHAT.BBS" "$PLAIN"
expect_file "colour bulletin" "$d/CHAT.ANS" "$COLOUR"
run "$d"
expect_file "a second run: the same bytes" "$d/CHAT.ANS" "$COLOUR"

d=$(bbs)
head -c 256 /dev/zero > "$d/nodes/NODE.DAT"
run "$d"
expect_eq "not available: plain size" 55 "$(stat -c %s "$d/CHAT.BBS")"
expect_eq "not available: colour size" 70 "$(stat -c %s "$d/CHAT.ANS")"

# Failures: the report bytes, and yesterday's bulletins kept.
d=$(bbs)
rm "$d/CHTBCN.CFG"
printf 'old' > "$d/CHAT.BBS"
run "$d"
expect_report "missing configuration" "$d" "File not found"
expect_file "missing configuration keeps the bulletin" "$d/CHAT.BBS" 'old'

d=$(bbs)
printf '1\r\n2\r\n3\r\n4\r\n5\r\n' > "$d/CHTBCN.CFG"
run "$d"
expect_report "five lines" "$d" "Input past end of file"

d=$(bbs)
rm -r "$d/nodes"
run "$d"
expect_report "no node directory" "$d" "Path not found"
expect_eq "no node directory: nothing written" "" "$(ls "$d" | grep -v -e CHTBCN.CFG -e out)"

d=$(bbs)
rm -r "$d/nodes" && printf 'x' > "$d/nodes"
run "$d"
expect_report "node directory is a file" "$d" "Path not found"

d=$(bbs)
rm "$d/nodes/NODE.DAT"
run "$d"
expect_file "missing node data file: created empty, upper case" "$d/nodes/NODE.DAT" ''
expect_eq "missing node data file: not available" 55 "$(stat -c %s "$d/CHAT.BBS")"

# Directories where files belong.
d=$(bbs)
rm "$d/CHTBCN.CFG" && mkdir "$d/CHTBCN.CFG"
run "$d"
expect_report "configuration is a directory" "$d" "Path/File access error"
d=$(bbs)
rm "$d/nodes/NODE.DAT" && mkdir "$d/nodes/NODE.DAT"
run "$d"
expect_report "node data file is a directory" "$d" "Path/File access error"
d=$(bbs)
mkdir "$d/CHAT.BBS"
run "$d"
expect_report "plain bulletin is a directory" "$d" "Path/File access error"
d=$(bbs)
mkdir "$d/CHAT.ANS"
run "$d"
expect_report "colour bulletin is a directory" "$d" "Path/File access error"
expect_file "colour bulletin is a directory: the plain one is written" "$d/CHAT.BBS" "$PLAIN"

# Entries at and over the length limit.
d=$(bbs)
{ printf 'CHTBCN\r\n%s\r\nnodes\r\nCHAT\r\nh\r\nf\r\n' "$(head -c 32766 /dev/zero | tr '\0' d)"; } > "$d/CHTBCN.CFG"
run "$d"
expect_report "display name of 32,766 bytes: the status line is too long" "$d" "Illegal function call"
d=$(bbs)
{ printf 'CHTBCN\r\n%s\r\nnodes\r\nCHAT\r\nh\r\nf\r\n' "$(head -c 32767 /dev/zero | tr '\0' d)"; } > "$d/CHTBCN.CFG"
run "$d"
expect_report "display name of 32,767 bytes" "$d" "Illegal function call"
d=$(bbs)
{ printf 'CHTBCN\r\nSysop\r\nnodes\r\nCHAT\r\n%s\r\nEnd\r\n' "$(head -c 32762 /dev/zero | tr '\0' h)"; } > "$d/CHTBCN.CFG"
run "$d"
expect_file "header of 32,762 bytes: a clean run" "$d/out" "$BANNER"
expect_eq "header of 32,762 bytes: plain bulletin" $((32762 + 5 + 18 + 3 + 14)) "$(stat -c %s "$d/CHAT.BBS")"

# Letter case and long host names.
d=$(bbs)
mv "$d/CHTBCN.CFG" "$d/chtbcn.cfg"
printf 'stale' > "$d/chat.bbs"
printf 'stale' > "$d/chat.ans"
run "$d"
expect_file "lower-case bulletin reused" "$d/chat.bbs" "$PLAIN"
expect_file "lower-case colour bulletin reused" "$d/chat.ans" "$COLOUR"
expect_eq "no upper-case twins" "" "$(ls "$d" | grep -e CHAT.BBS -e CHAT.ANS)"

d=$(bbs)
mv "$d/nodes" "$d/synchronet"
printf 'CHTBCN\r\nSysop\r\nsynchronet\r\nbulletins/chat\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
mkdir "$d/Bulletins"
run "$d"
expect_file "long directory found by its DOS form" "$d/Bulletins/CHAT.BBS" "$PLAIN"

# Devices and refusals of the host.
d=$(bbs)
printf 'CHTBCN\r\nSysop\r\nnodes\r\nNUL\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
run "$d"
expect_file "NUL as bulletin: a clean run" "$d/out" "$BANNER"
expect_eq "NUL as bulletin: nothing created" "CHTBCN.CFG nodes out" "$(ls "$d" | tr '\n' ' ' | sed 's/ $//')"

d=$(bbs)
ln -s /dev/full "$d/CHAT.BBS"
run "$d"
expect_report "a link to /dev/full" "$d" "Device I/O error"

d=$(bbs)
cp "$(command -v sleep)" "$d/BUSY.BBS"
printf 'CHTBCN\r\nSysop\r\nnodes\r\nBUSY\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
"$d/BUSY.BBS" 30 &
busy=$!
for i in $(seq 1 100); do  # until the process runs that very file
  [ "$(readlink "/proc/$busy/exe" 2> /dev/null)" = "$d/BUSY.BBS" ] && break
  sleep 0.05
done
run "$d"
kill "$busy"
wait "$busy" 2>/dev/null
expect_report "a running executable as bulletin" "$d" "Permission denied"

if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null; then
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  d=$(bbs)
  printf 'old' > "$d/CHAT.BBS" && chmod 0644 "$d/CHAT.BBS"
  run "$d" "${as_nobody[@]}"
  expect_report "unprivileged: bulletin not writable" "$d" "Path/File access error"
  d=$(bbs)
  chmod 0600 "$d/CHTBCN.CFG"
  run "$d" "${as_nobody[@]}"
  expect_report "unprivileged: configuration not readable" "$d" "Path/File access error"
  d=$(bbs)
  chmod 0555 "$d/nodes" && rm -f "$d/nodes/NODE.DAT"
  run "$d" "${as_nobody[@]}"
  expect_report "unprivileged: node directory not writable" "$d" "Path/File access error"
  d=$(bbs)
  chown -R nobody "$d" && chown root "$d/nodes/NODE.DAT" && chmod 0444 "$d/nodes/NODE.DAT"
  run "$d" "${as_nobody[@]}"
  expect_file "unprivileged: a read-only node data file is read" "$d/CHAT.BBS" "$PLAIN"
else
  echo "SKIP: access refusals need root and setpriv to drop privileges"
fi

# Standard output that loses bytes does not change the run.
d=$(bbs)
(cd "$d" && "$BIN" > /dev/full < /dev/null)
expect_eq "stdout on /dev/full: exit code" 0 "$?"
expect_file "stdout on /dev/full: bulletins written" "$d/CHAT.BBS" "$PLAIN"
d=$(bbs)
(cd "$d" && exec 1>&- && "$BIN" < /dev/null)
expect_eq "stdout closed: exit code" 0 "$?"
expect_file "stdout closed: bulletins written" "$d/CHAT.ANS" "$COLOUR"

finish
