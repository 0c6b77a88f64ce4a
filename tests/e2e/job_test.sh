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

# failures [PREFIX...]: one run for each row on standard input, in a new BBS
# directory $d, by PREFIX; a row is WHAT|REPORT|SETUP|THEN: SETUP changes the
# tree first, THEN checks more after the run (shell commands, either may be
# empty), and the run's output is the banner and REPORT ("" for a clean run).
failures() {
  local what report setup then
  while IFS='|' read -r what report setup then; do
    d=$(bbs)
    eval "$setup"
    run "$d" "$@"
    expect_report "$what" "$d" "$report"
    eval "$then"
  done
}

filled() { head -c "$1" /dev/zero | tr '\0' "$2"; }  # COUNT CHARACTER

# Failures, and yesterday's bulletins kept; directories where files belong;
# entries at and over the length limit.
failures << 'ROWS'
missing configuration|File not found|rm "$d/CHTBCN.CFG"; printf 'old' > "$d/CHAT.BBS"|expect_file "$what: keeps the bulletin" "$d/CHAT.BBS" 'old'
five lines|Input past end of file|printf '1\r\n2\r\n3\r\n4\r\n5\r\n' > "$d/CHTBCN.CFG"|
no node directory|Path not found|rm -r "$d/nodes"|expect_eq "$what: nothing written" "" "$(ls "$d" | grep -v -e CHTBCN.CFG -e out)"
node directory is a file|Path not found|rm -r "$d/nodes" && printf 'x' > "$d/nodes"|
configuration is a directory|Path/File access error|rm "$d/CHTBCN.CFG" && mkdir "$d/CHTBCN.CFG"|
node data file is a directory|Path/File access error|rm "$d/nodes/NODE.DAT" && mkdir "$d/nodes/NODE.DAT"|
plain bulletin is a directory|Path/File access error|mkdir "$d/CHAT.BBS"|
colour bulletin is a directory|Path/File access error|mkdir "$d/CHAT.ANS"|expect_file "$what: the plain one is written" "$d/CHAT.BBS" "$PLAIN"
display name of 32,766 bytes: the status line is too long|Illegal function call|printf 'CHTBCN\r\n%s\r\nnodes\r\nCHAT\r\nh\r\nf\r\n' "$(filled 32766 d)" > "$d/CHTBCN.CFG"|
display name of 32,767 bytes|Illegal function call|printf 'CHTBCN\r\n%s\r\nnodes\r\nCHAT\r\nh\r\nf\r\n' "$(filled 32767 d)" > "$d/CHTBCN.CFG"|
header of 32,762 bytes|| printf 'CHTBCN\r\nSysop\r\nnodes\r\nCHAT\r\n%s\r\nEnd\r\n' "$(filled 32762 h)" > "$d/CHTBCN.CFG"|expect_eq "$what: plain bulletin" $((32762 + 5 + 18 + 3 + 14)) "$(stat -c %s "$d/CHAT.BBS")"
a link to /dev/full|Device I/O error|ln -s /dev/full "$d/CHAT.BBS"|
ROWS

d=$(bbs)
rm "$d/nodes/NODE.DAT"
run "$d"
expect_file "missing node data file: created empty, upper case" "$d/nodes/NODE.DAT" ''
expect_eq "missing node data file: not available" 55 "$(stat -c %s "$d/CHAT.BBS")"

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
cp "$(command -v sleep)" "$d/BUSY.BBS"
printf 'CHTBCN\r\nSysop\r\nnodes\r\nBUSY\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
"$d/BUSY.BBS" 300 &
busy=$!
runs_busy() { [ "$(readlink "/proc/$busy/exe" 2> /dev/null)" = "$d/BUSY.BBS" ]; }
wait_until "a process running $d/BUSY.BBS" runs_busy
run "$d"
kill "$busy"
wait "$busy" 2>/dev/null
expect_report "a running executable as bulletin" "$d" "Permission denied"

if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null; then
  failures setpriv --reuid=nobody --regid=nogroup --clear-groups << 'ROWS'
unprivileged: bulletin not writable|Path/File access error|printf 'old' > "$d/CHAT.BBS" && chmod 0644 "$d/CHAT.BBS"|
unprivileged: configuration not readable|Path/File access error|chmod 0600 "$d/CHTBCN.CFG"|
unprivileged: node directory not writable|Path/File access error|chmod 0555 "$d/nodes" && rm -f "$d/nodes/NODE.DAT"|
unprivileged: a read-only node data file is read||chown -R nobody "$d" && chown root "$d/nodes/NODE.DAT" && chmod 0444 "$d/nodes/NODE.DAT"|expect_file "$what: the bulletin" "$d/CHAT.BBS" "$PLAIN"
ROWS
else
  skip "access refusals need root and setpriv to drop privileges"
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
