#!/usr/bin/env bash
# --check on good and broken BBS trees: the facts it states, and every tree left
# byte for byte as it was.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"

o=$(scratch)
# check DIR [PREFIX...]: --check in DIR, its output in $o; the tree must not change.
check() {
  local dir=$1 before
  shift
  before=$(snapshot "$dir")
  (cd "$dir" && "$@" "$BIN" --check > "$o/out" 2> "$o/err" < /dev/null)
  status=$?
  expect_eq "$what: the tree byte for byte as it was" "$before" "$(snapshot "$dir")"
  expect_eq "$what: nothing on standard error" "" "$(cat "$o/err")"
}
# has LINE...: each line is in the output, whole.
has() {
  local line
  for line in "$@"; do
    grep -qxF -- "$line" "$o/out" && pass || fail "$what: no line [$line] in: $(cat "$o/out")"
  done
}
hasnt() { grep -qF -- "$1" "$o/out" && fail "$what: [$1] in: $(cat "$o/out")" || pass; }

what="good tree"
d=$(bbs old)
check "$d"
expect_eq "$what: exit status" 0 "$status"
has "Current drive and directory: $(dos "$d")" \
  "  host folder: $d" \
  "Configuration: $(dos "$d")\\CHTBCN.CFG" \
  "  host path: $d/CHTBCN.CFG" \
  '  entry 1: "CHTBCN", from the bytes "CHTBCN<CR><LF>"' \
  '  entry 3 (node directory): "C:NODES\", from the bytes "C:NODES\<CR><LF>"' \
  '      feeds: the folder of NODE.DAT' \
  '  entry 4 (bulletin base name): "C:CHAT", from the bytes "C:CHAT<CR><LF>"' \
  "Node data file: $(dos "$d")\\NODES\\/NODE.DAT" \
  "  host path: $d/nodes/NODE.DAT" \
  '  exists: yes, 256 bytes' \
  '  availability word (bytes 115 and 116): 0x0001, status text "AVAILABLE for chat"' \
  "Plain bulletin: $(dos "$d")\\CHAT.BBS" \
  "  host path: $d/CHAT.BBS" \
  '  exists: yes, 9 bytes' \
  '  a run writes it: replaced whole' \
  "Colour bulletin: $(dos "$d")\\CHAT.ANS" \
  'The plain bulletin as a run would write it (51 bytes):' \
  '  | Chat status' '  | Sysop is: AVAILABLE for chat' '  |  ' '  | End' \
  'The colour bulletin as a run would write it (66 bytes, escapes shown as <ESC>):' \
  '  | <ESC>[37mChat status' '  | Sysop is: <ESC>[36mAVAILABLE for chat' '  | <ESC>[37mEnd' \
  'A run would succeed: exit status 0, unless the disk, or a quota, is full (this check cannot know that without writing).'
hasnt "warning"
hasnt "note:"   # "C:NODES\" needs no "/": nothing to note
hasnt "ChatBeacon v1.0"

what="LF line ends"
d=$(bbs old)
printf 'CHTBCN\nSysop\nnodes\nCHAT\nChat status\nEnd\n' > "$d/CHTBCN.CFG"
check "$d"
expect_eq "$what: exit status" 1 "$status"
has '  entry 1: "CHTBCN<LF>Sysop<LF>nodes<LF>CHAT<LF>Chat status<LF>End<LF>", from the bytes "CHTBCN<LF>Sysop<LF>nodes<LF>CHAT<LF>Chat status<LF>End<LF>", then the end of the file' \
  '  warning: entry 1 holds LF bytes: Unix line ends? An LF never ends an entry; end each line with CR LF (unix2dos CHTBCN.CFG)' \
  '  warning: only 1 of 6 entries: a run stops reading entry 2 with "Input past end of file"' \
  'A run would fail: exit status 1 with --exit-code (0 without it). It would report:' \
  "  and on standard error: chtbcn: reading entry 2 (display name) of the configuration $(dos "$d")\\CHTBCN.CFG (host path $d/CHTBCN.CFG): Input past end of file"
grep -qE '^  Input past end of file in module CHTBCN   at address [0-9A-F]{4}:[0-9A-F]{4}$' "$o/out" && pass ||
  fail "$what: the report: $(cat "$o/out")"

what="mixed line ends"
d=$(bbs old)
printf 'CHTBCN\r\nSysop\nnodes\r\nCHAT\rChat status\r\nEnd\x1a' > "$d/CHTBCN.CFG"
check "$d"
has '  entry 2 (display name): "Sysop<LF>nodes", from the bytes "Sysop<LF>nodes<CR><LF>"' \
  '  entry 3 (node directory): "CHAT", from the bytes "CHAT<CR>"' \
  '  entry 5 (header line): "End", from the bytes "End", then a Ctrl-Z' \
  '  warning: only 5 of 6 entries: a run stops reading entry 6 with "Input past end of file"'

what="five entries"
d=$(bbs old)
printf 'CHTBCN\r\nSysop\r\nnodes/\r\nCHAT\r\nChat status\r\n' > "$d/CHTBCN.CFG"
check "$d"
expect_eq "$what: exit status" 1 "$status"
has '  warning: only 5 of 6 entries: a run stops reading entry 6 with "Input past end of file"' \
  'Node data file: not known (the run stops before it)' \
  'Plain bulletin: not known (the run stops before it)'

what="UTF-8 header"
d=$(bbs old)
printf 'CHTBCN\r\nSysop\r\nnodes/\r\nCHAT\r\nChat \xe2\x94\x80 status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
check "$d"
expect_eq "$what: exit status" 0 "$status"
has '  entry 5 (header line): "Chat <E2><94><80> status", from the bytes "Chat <E2><94><80> status<CR><LF>"' \
  '  warning: entry 5 holds UTF-8 sequences beyond ASCII: a DOS terminal shows each as two or three glyphs'

what="missing node data file"
d=$(bbs old)
rm "$d/nodes/NODE.DAT"
check "$d"
expect_eq "$what: exit status" 0 "$status"
has "  host path: $d/nodes/NODE.DAT" \
  '  exists: no; a run creates it empty (this check does not), and reads zeros' \
  '  availability word (bytes 115 and 116): 0x0000, status text "NOT AVAILABLE for chat"' \
  '  | Sysop is: NOT AVAILABLE for chat'
[ -e "$d/nodes/NODE.DAT" ] && fail "$what: NODE.DAT created" || pass

what="missing bulletins"
d=$(bbs old)
rm "$d/CHAT.BBS" "$d/CHAT.ANS"
check "$d"
has '  exists: no; a run creates it' 'The colour bulletin as a run would write it (66 bytes, escapes shown as <ESC>):'

what="a bulletin with a second name"
d=$(bbs old)
ln "$d/CHAT.ANS" "$d/COLOUR.ANS"
check "$d"
has '  a run writes it: written in place (its other names must see the new text)'
expect_eq "$what: one line in place, one replaced" 1 "$(grep -c 'writes it: replaced whole' "$o/out")"

what="devices as bulletins"
d=$(bbs old)
printf 'CHTBCN\r\nSysop\r\nnodes/\r\nNUL\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
check "$d"
expect_eq "$what: exit status" 0 "$status"
has "Plain bulletin: $(dos "$d")\\NUL.BBS" '  host path: the null device' '  exists: yes, a character device' \
  '  a run writes it: written in place (a character device)'
printf 'CHTBCN\r\nSysop\r\nnodes/\r\nSCRN:\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
check "$d"
has 'Plain bulletin: the device SCRN:.BBS: a run shows it on the screen'
d=$(bbs old)
rm "$d/CHAT.ANS" && ln -s /dev/null "$d/CHAT.ANS"
check "$d"
has "  host path: $d/CHAT.ANS" '  exists: yes, a character device'

what="case twins"
d=$(bbs old)
printf 'x' > "$d/chat.bbs"
printf 'x' > "$d/Chat.BBS"
printf 'x' > "$d/chat.ans"
rm "$d/CHAT.ANS"
check "$d"
has "  host path: $d/CHAT.BBS" \
  "  differs only in letter case: $d/Chat.BBS" \
  "  differs only in letter case: $d/chat.bbs" \
  "  host path: $d/chat.ans" \
  '  (a run takes the exact name, else the first of these in byte order)'
expect_eq "$what: the twins in byte order" "$d/Chat.BBS" "$(grep -m1 'differs only' "$o/out" | sed 's/.*case: //')"

what="node directory missing"
d=$(bbs old)
rm -r "$d/nodes"
check "$d"
expect_eq "$what: exit status" 1 "$status"
has "  host path: not found; the lookup stopped in $d" \
  '  a run fails here: "Path not found" (No such file or directory)'

what="missing configuration"
d=$(bbs old)
rm "$d/CHTBCN.CFG"
check "$d"
expect_eq "$what: exit status" 1 "$status"
has "Configuration: $(dos "$d")\\CHTBCN.CFG" \
  '  cannot be opened: "File not found" (No such file or directory)' \
  'Node data file: not known (the run stops before it)'

if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null; then
  what="unwritable bulletin folder"
  d=$(bbs old)
  mkdir "$d/bulletins"
  printf 'CHTBCN\r\nSysop\r\nnodes/\r\nbulletins/CHAT\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
  check "$d" setpriv --reuid=nobody --regid=nogroup --clear-groups
  expect_eq "$what: exit status" 1 "$status"
  has "  host path: $d/bulletins/CHAT.BBS" \
    '  exists: no; a run creates it' \
    '  a run fails here: "Path/File access error" (Permission denied)' \
    "  note: written \"bulletins/CHAT.BBS\"; the file-name rules make it $(dos "$d")\\BULLETIN.S/CHAT.BBS" \
    "  and on standard error: chtbcn: opening the plain bulletin for output $(dos "$d")\\BULLETIN.S/CHAT.BBS (host path $d/bulletins/CHAT.BBS): Permission denied: Path/File access error"
  grep -qE '^  Path/File access error in module CHTBCN   at address ' "$o/out" && pass || fail "$what: $(cat "$o/out")"
  [ -e "$d/bulletins/CHAT.BBS" ] && fail "$what: a bulletin created" || pass

  # Root's bulletins, writable by all, in a folder the BBS user may write: a new
  # file of the BBS user's could not be root's, so the run writes them in
  # place, and the check says so.
  what="root's 0666 bulletins, checked and run as nobody"
  d=$(bbs old)
  chmod 0666 "$d/CHAT.BBS" "$d/CHAT.ANS"
  chmod 0777 "$d"
  check "$d" setpriv --reuid=nobody --regid=nogroup --clear-groups
  expect_eq "$what: exit status" 0 "$status"
  expect_eq "$what: both written in place, for their owner" 2 \
    "$(grep -c '^  a run writes it: written in place (a new file could not have its owner or group)$' "$o/out")"
  before=$(stat -c '%i %U:%G %a' "$d/CHAT.BBS" "$d/CHAT.ANS")
  run "$d" setpriv --reuid=nobody --regid=nogroup --clear-groups
  expect_eq "$what: the run kept both files, owner and mode" "$before" "$(stat -c '%i %U:%G %a' "$d/CHAT.BBS" "$d/CHAT.ANS")"
  expect_file "$what: the new text" "$d/CHAT.BBS" "$PLAIN"
else
  skip "the unwritable folder and another user's bulletins need root and setpriv"
fi

what="mapped drives"
d=$(bbs old)
mkdir "$d/cd"
printf 'CHTBCN\r\nSysop\r\nC:\\NODES\\\r\nE:\\CHAT\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
check "$d" env CHTBCN_DRIVE_C="$d" CHTBCN_DRIVE_E="$d/gone" CHTBCN_DRIVE_D="$d/cd"
expect_eq "$what: exit status" 1 "$status"
has "Current drive and directory: C:\\" \
  "Drives:" \
  "  C: $d (CHTBCN_DRIVE_C)" \
  "  D: $d/cd (CHTBCN_DRIVE_D)" \
  "  E: $d/gone (CHTBCN_DRIVE_E), not ready: $d/gone: No such file or directory" \
  "Node data file: C:\\NODES\\/NODE.DAT" \
  "  host path: $d/nodes/NODE.DAT" \
  "  and on standard error: chtbcn: opening the plain bulletin for output E:\\CHAT.BBS: drive E: (CHTBCN_DRIVE_E) is not ready: $d/gone: No such file or directory: Disk not ready"

what="working directory on no drive"
d=$(bbs old)
check "$d" env CHTBCN_DRIVE_C="$d/nodes"
expect_eq "$what: exit status" 1 "$status"
has "The host cannot serve a run: Working directory not on a drive" \
  "  and on standard error: chtbcn: starting up: Working directory not on a drive: the working directory $d is on no drive; the drives are C: $d/nodes"

# On a terminal the colour bulletin is shown in its colours.
what="on a terminal"
d=$(bbs old)
before=$(snapshot "$d")
screen=$(python3 "$PTY_RUN" "$BIN" "$d" --arg=--check | sed -n 's/^output=//p')
[[ "$screen" == *'|  \x1b[37mChat status\x1b[0m'* || "$screen" == *'| \x1b[37mChat status\x1b[0m'* ]] && pass ||
  fail "$what: the header in white: $screen"
[[ "$screen" == *'in its colours'* ]] && pass || fail "$what: $screen"
[[ "$screen" != *'<ESC>'* ]] && pass || fail "$what: escapes shown: $screen"
expect_eq "$what: the tree byte for byte as it was" "$before" "$(snapshot "$d")"

finish
