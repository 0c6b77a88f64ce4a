#!/usr/bin/env bash
# Drive letters mapped to host folders: CHTBCN_DRIVE_<L>, a DOSBox configuration,
# and the failures of a mapping, on real trees.
source "$(dirname "$0")/lib.sh"

BANNER='ChatBeacon v1.0\r\nWritten by the ChatBeacon developers\r\n'
PLAIN='Chat status\r\nSysop is: AVAILABLE for chat\r\n \r\nEnd\r\n'
unset CHTBCN_DOSBOX_CONF
for v in $(compgen -e | grep '^CHTBCN_DRIVE_'); do unset "$v"; done

# A DOS tree as an emulator keeps it: drive C in "$t/c" with the BBS in C:\BBS,
# its configuration naming the node directory and the bulletins by full DOS
# names, and drive D in "$t/d" holding the text files.
tree() {
  local t
  t=$(scratch)
  mkdir -p "$t/c/BBS/NODE1" "$t/d/TEXT"
  config "$t/c/BBS" 'C:\BBS\NODE1\' 'D:\TEXT\CHAT'
  { head -c 115 /dev/zero; printf '\001'; head -c 140 /dev/zero; } > "$t/c/BBS/NODE1/NODE.DAT"
  printf '%s' "$t"
}

# config DIR NODE_DIR BASE: a CHTBCN.CFG in DIR.
config() { printf 'CHTBCN\r\nSysop\r\n%s\r\n%s\r\nChat status\r\nEnd\r\n' "$2" "$3" > "$1/CHTBCN.CFG"; }

# run_in DIR VAR=VALUE...: the program in DIR with the variables, standard output to
# $out and standard error to $err (outside every tree).
logs=$(scratch)
out=$logs/out
err=$logs/err
run_in() {
  local dir=$1
  shift
  (cd "$dir" && env "$@" "$BIN" > "$out" 2> "$err" < /dev/null)
  expect_eq "exit code in $dir" 0 "$?"
}

# Every file of a tree with its bytes' digest, to show that a run left it alone.
snapshot() { (cd "$1" && find . -printf '%p %y %s %m\n' | sort && find . -type f -exec md5sum {} + | sort); }

# expect_startup WHAT REPORT: standard output is CR LF, REPORT, CR LF: no banner.
expect_startup() { expect_file "$1: standard output" "$out" "\r\n$2\r\n"; }

# expect_failure WHAT REPORT: the banner and REPORT with a location.
expect_failure() {
  local got size
  size=$(printf "$BANNER" | wc -c)
  expect_eq "$1: banner" "$(printf "$BANNER" | od -An -c)" "$(head -c "$size" "$out" | od -An -c)"
  got=$(tail -c +$((size + 1)) "$out" | tr -d '\r')
  if [[ "$got" =~ ^$'\n'"$2 in module CHTBCN   at address "[0-9A-F]{4}:[0-9A-F]{4}$ ]]; then pass; else
    fail "$1: standard output is [$(od -An -c "$out" | head -6)]"
  fi
}

expect_err() { expect_eq "$1: standard error" "$2" "$(cat "$err")"; }

# Variables.
t=$(tree)
run_in "$t/c/BBS" CHTBCN_DRIVE_C="$t/c" CHTBCN_DRIVE_D="$t/d"
expect_file "variables: standard output" "$out" "$BANNER"
expect_err "variables" ""
expect_file "variables: bulletin on D:" "$t/d/TEXT/CHAT.BBS" "$PLAIN"
expect_eq "variables: colour bulletin on D:" 66 "$(stat -c %s "$t/d/TEXT/CHAT.ANS")"
expect_eq "variables: nothing at the host root" "" "$(ls /BBS /TEXT 2> /dev/null)"

# Lower-case letters and names found by case below a drive's folder.
t=$(tree)
mv "$t/d/TEXT" "$t/d/text"
config "$t/c/BBS" 'c:\bbs\node1\' 'd:\text\chat'
run_in "$t/c/BBS" CHTBCN_DRIVE_C="$t/c" CHTBCN_DRIVE_D="$t/d"
expect_file "lower case: bulletin" "$t/d/text/CHAT.BBS" "$PLAIN"

# A DOSBox configuration: CR LF lines, a quoted folder with a blank, a folder
# from HOME, options, a skipped disk image.
t=$(tree)
mkdir -p "$t/home/dos" "$t/conf/drives"
mv "$t/c" "$t/conf/drives/drive c"
mv "$t/d" "$t/home/dos/d"
printf '[sdl]\r\nfullscreen=false\r\n\r\n[autoexec]\r\n# You can put your MOUNT lines here.\r\n' > "$t/conf/dosbox.conf"
printf 'MOUNT C "%s" -freesize 200\r\nmount d ~/dos/d -label TEXT\r\nimgmount e cd.iso -t iso\r\nc:\r\n' \
  "$t/conf/drives/drive c" >> "$t/conf/dosbox.conf"
run_in "$t/conf/drives/drive c/BBS" HOME="$t/home" CHTBCN_DOSBOX_CONF="$t/conf/dosbox.conf"
expect_file "DOSBox configuration: standard output" "$out" "$BANNER"
expect_file "DOSBox configuration: bulletin" "$t/home/dos/d/TEXT/CHAT.BBS" "$PLAIN"
# The disk image's line: a good run says nothing of it, the check notes it.
expect_err "DOSBox configuration: a good run" ""
(cd "$t/conf/drives/drive c/BBS" && HOME="$t/home" CHTBCN_DOSBOX_CONF="$t/conf/dosbox.conf" "$BIN" --check \
  > "$out" 2> "$err" < /dev/null)
expect_eq "DOSBox configuration: the check notes the disk image" yes "$(grep -qF \
  "note: $t/conf/dosbox.conf line 8: imgmount e cd.iso -t iso: a disk image cannot be reached from the host; skipped" \
  "$out" && echo yes)"

# A variable wins over the configuration for its letter; the configuration still
# gives the others.
mkdir -p "$t/d2/TEXT"
rm "$t/home/dos/d/TEXT"/*
run_in "$t/conf/drives/drive c/BBS" HOME="$t/home" CHTBCN_DOSBOX_CONF="$t/conf/dosbox.conf" CHTBCN_DRIVE_D="$t/d2"
expect_file "variable wins: bulletin" "$t/d2/TEXT/CHAT.BBS" "$PLAIN"
expect_eq "variable wins: nothing on the configuration's D:" "" "$(ls "$t/home/dos/d/TEXT")"

# The deepest folder wins: D: is C:\BBS, and the working directory is in both.
t=$(tree)
config "$t/c/BBS/NODE1" '\NODE1\' '\CHAT'
run_in "$t/c/BBS/NODE1" CHTBCN_DRIVE_C="$t/c" CHTBCN_DRIVE_D="$t/c/BBS"
expect_file "deepest: D: is current, \\CHAT is its root's" "$t/c/BBS/CHAT.BBS" "$PLAIN"
expect_eq "deepest: nothing at C:\\" "" "$(ls "$t/c" | grep -v BBS)"
# .. stays on D: although D:'s folder lies inside C:'s, where the host would find NODE1.
config "$t/c/BBS/NODE1" 'D:\..\BBS\NODE1\' '\CHAT'
run_in "$t/c/BBS/NODE1" CHTBCN_DRIVE_C="$t/c" CHTBCN_DRIVE_D="$t/c/BBS"
expect_failure "deepest: .. above the inner root" "Bad file name"
config "$t/c/BBS/NODE1" '\NODE1\' '\CHAT'
# Whole components: a folder c does not hold cc.
mkdir -p "$t/cc/BBS"
cp "$t/c/BBS/NODE1/CHTBCN.CFG" "$t/cc/BBS/"
cp -r "$t/c/BBS/NODE1" "$t/cc/NODE1"
run_in "$t/cc/BBS" CHTBCN_DRIVE_C="$t/c" CHTBCN_DRIVE_E="$t/cc"
expect_file "whole components: E: is current" "$t/cc/CHAT.BBS" "$PLAIN"
# A folder named through a symbolic link is its real path.
ln -s "$t/c" "$t/link"
rm "$t/c/BBS/CHAT.BBS"
run_in "$t/c/BBS/NODE1" CHTBCN_DRIVE_D="$t/link/BBS"
expect_file "symbolic link: bulletin" "$t/c/BBS/CHAT.BBS" "$PLAIN"

# A CD-ROM drive: the node record is read from it, nothing is written to it.
open_node_cd='chtbcn: opening the node data file for random access'
t=$(tree)
mv "$t/c/BBS/NODE1" "$t/cd"
printf '[autoexec]\nmount c %s\nmount e %s -t cdrom\nmount d %s\n' "$t/c" "$t/cd" "$t/d" > "$t/dosbox.conf"
config "$t/c/BBS" 'E:\' 'D:\TEXT\CHAT'
chmod 0444 "$t/cd/NODE.DAT"
run_in "$t/c/BBS" CHTBCN_DOSBOX_CONF="$t/dosbox.conf"
expect_file "CD-ROM: node record read" "$t/d/TEXT/CHAT.BBS" "$PLAIN"
before=$(snapshot "$t/cd")
config "$t/c/BBS" 'E:\' 'E:\CHAT'
run_in "$t/c/BBS" CHTBCN_DOSBOX_CONF="$t/dosbox.conf"
expect_failure "CD-ROM: a bulletin on it" "Path/File access error"
rm "$t/cd/NODE.DAT"
run_in "$t/c/BBS" CHTBCN_DOSBOX_CONF="$t/dosbox.conf"
expect_failure "CD-ROM: a node record to create on it" "Path/File access error"
expect_err "CD-ROM: a node record to create on it" "$open_node_cd E:\\/NODE.DAT: drive E: ($t/dosbox.conf line 3) is read-only: Path/File access error"
expect_eq "CD-ROM: nothing written" "$(echo "$before" | grep -v NODE.DAT)" "$(snapshot "$t/cd")"

# -ro: read-only for bulletins as the sysop meant, though DOSBox 0.74-3 itself
# writes there; standard error and the check say so.
t=$(tree)
printf '[autoexec]\nmount c %s\nmount d %s -ro\n' "$t/c" "$t/d" > "$t/dosbox.conf"
before=$(snapshot "$t/d")
run_in "$t/c/BBS" CHTBCN_DOSBOX_CONF="$t/dosbox.conf"
expect_failure "-ro: a bulletin on it" "Path/File access error"
ro_words="read-only (mounted -ro; DOSBox 0.74-3 itself still writes there)"
expect_err "-ro: a bulletin on it" \
  "chtbcn: opening the plain bulletin for output D:\\TEXT\\CHAT.BBS: drive D: ($t/dosbox.conf line 3) is $ro_words: Path/File access error"
expect_eq "-ro: nothing written" "$before" "$(snapshot "$t/d")"
(cd "$t/c/BBS" && CHTBCN_DOSBOX_CONF="$t/dosbox.conf" "$BIN" --check > "$out" 2> "$err" < /dev/null)
expect_eq "-ro: the check's drive" "  D: $t/d ($t/dosbox.conf line 3), $ro_words" "$(grep '^  D: ' "$out")"

# Start-up failures: before the banner, nothing read or written, the reason on
# standard error.
t=$(tree)
mkdir "$t/elsewhere" "$t/empty"
cp "$t/c/BBS/CHTBCN.CFG" "$t/elsewhere/"
printf '[sdl]\nfullscreen=false\n[autoexec]\n# mount c /srv/c\nrem mount c /srv/c\n' > "$t/no-mounts.conf"
printf '[autoexec]\nmount c %s\n' "$t/c" > "$t/unreadable.conf"
chmod 0600 "$t/unreadable.conf"
mkdir "$t/dir.conf"
printf '[autoexec]\nmount c %s\nmount d d\n' "$t/c" > "$t/relative.conf"
printf '\357\273\277[autoexec]\r\nmount c %s\r\n' "$t/c" > "$t/marked.conf"
before=$(snapshot "$t")
run_in "$t/elsewhere" CHTBCN_DRIVE_C="$t/c" CHTBCN_DRIVE_D="$t/d"
expect_startup "not on a drive" "Working directory not on a drive"
expect_err "not on a drive" \
  "chtbcn: starting up: Working directory not on a drive: the working directory $t/elsewhere is on no drive; the drives are C: $t/c, D: $t/d"
run_in "$t/c/BBS" CHTBCN_DRIVE_C="$t/c" CHTBCN_DRIVE_D="$t/gone" CHTBCN_DRIVE_E="d"
expect_startup "relative folder" "Drive folder not absolute"
expect_err "relative folder" "chtbcn: starting up: Drive folder not absolute: CHTBCN_DRIVE_E=d: the folder of a drive is an absolute path"
for c in "missing:$t/gone.conf:No such file or directory" "directory:$t/dir.conf:it is a directory" \
    "no mounts:$t/no-mounts.conf:its [autoexec] section mounts no folder"; do
  IFS=: read -r what file why <<< "$c"
  run_in "$t/c/BBS" CHTBCN_DOSBOX_CONF="$file"
  expect_startup "configuration $what" "DOSBox configuration unusable"
  expect_err "configuration $what" "chtbcn: starting up: DOSBox configuration unusable: $file: $why"
done
# A relative folder is taken from where DOSBox is started, which the program cannot know.
run_in "$t/c/BBS" CHTBCN_DOSBOX_CONF="$t/relative.conf"
expect_startup "relative mount folder" "DOSBox configuration unusable"
expect_err "relative mount folder" "chtbcn: starting up: DOSBox configuration unusable: $t/relative.conf: line 3 mounts the relative folder d, which DOSBox takes from the folder it is started in (not known here); write an absolute folder or ~/..."
# A UTF-8 byte-order mark right before [autoexec]: DOSBox mounts nothing from the file.
run_in "$t/c/BBS" CHTBCN_DOSBOX_CONF="$t/marked.conf"
expect_startup "byte-order mark before [autoexec]" "DOSBox configuration unusable"
expect_err "byte-order mark before [autoexec]" "chtbcn: starting up: DOSBox configuration unusable: $t/marked.conf: it begins with a UTF-8 byte-order mark right before [autoexec], so DOSBox 0.74-3 runs nothing of that section and mounts no folder from it; save the file without the mark"
run_in "$t/c/BBS" CHTBCN_DOSBOX_CONF=../../no-mounts.conf
expect_err "configuration named relative to the working directory" \
  "chtbcn: starting up: DOSBox configuration unusable: ../../no-mounts.conf: its [autoexec] section mounts no folder"
expect_eq "start-up failures: the tree untouched" "$before" "$(snapshot "$t")"
if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null; then
  chmod -R a+rwX "$t"
  chmod 0600 "$t/unreadable.conf"
  before=$(snapshot "$t")
  run_in "$t/c/BBS" CHTBCN_DOSBOX_CONF="$t/unreadable.conf" setpriv --reuid=nobody --regid=nogroup --clear-groups
  expect_startup "configuration unreadable" "DOSBox configuration unusable"
  expect_err "configuration unreadable" "chtbcn: starting up: DOSBox configuration unusable: $t/unreadable.conf: Permission denied"
  expect_eq "unreadable configuration: the tree untouched" "$before" "$(snapshot "$t")"
else
  skip "an unreadable configuration needs root and setpriv to drop privileges"
fi

# Letters that are not there, and drives that are not ready: failure reports.
t=$(tree)
touch "$t/plain"
before=$(snapshot "$t")
# The one line on standard error names the request and what the drive table says.
open_node='chtbcn: opening the node data file for random access'
unmapped="drive F: is not mapped (the drives: C: $t/c, D: $t/d, E: $t/gone (not ready))"
for c in "unmapped, absolute|F:\\NODE1\\|Path not found|$open_node F:\\NODE1\\/NODE.DAT: $unmapped: Path not found" \
    "unmapped, relative|F:NODE1\\|Device unavailable|$open_node named \"F:NODE1\\/NODE.DAT\": $unmapped: Device unavailable" \
    "folder missing|E:\\NODE1\\|Disk not ready|$open_node E:\\NODE1\\/NODE.DAT: drive E: (CHTBCN_DRIVE_E) is not ready: $t/gone: No such file or directory: Disk not ready" \
    "folder a file|E:\\NODE1\\|Disk not ready|$open_node E:\\NODE1\\/NODE.DAT: drive E: (CHTBCN_DRIVE_E) is not ready: $t/plain is not a directory: Disk not ready" \
    "above the root of D:|D:\\..\\NODE1\\|Bad file name|$open_node named \"D:\\..\\NODE1\\/NODE.DAT\": Bad file name" \
    "above the root of C:|..\\..\\NODE1\\|Bad file name|$open_node named \"..\\..\\NODE1\\/NODE.DAT\": Bad file name"; do
  IFS='|' read -r what node report note <<< "$c"
  config "$t/c/BBS" "$node" 'D:\TEXT\CHAT'
  folder=$t/gone
  [ "$what" != "folder a file" ] || folder=$t/plain
  run_in "$t/c/BBS" CHTBCN_DRIVE_C="$t/c" CHTBCN_DRIVE_D="$t/d" CHTBCN_DRIVE_E="$folder"
  expect_failure "$what" "$report"
  expect_err "$what" "$note"
  if [[ "$what" == unmapped* ]]; then
    (cd "$t/c/BBS" && env CHTBCN_DRIVE_C="$t/c" CHTBCN_DRIVE_D="$t/d" CHTBCN_DRIVE_E="$folder" "$BIN" --check \
      > "$out" 2> "$err" < /dev/null)
    expect_eq "$what: the check" "  a run fails here: \"$report\" ($unmapped)" "$(grep '^  a run fails here' "$out")"
  fi
done
# Without a mapping the one drive is the host's root.
config "$t/c/BBS" 'F:NODE1\' 'D:\TEXT\CHAT'
run_in "$t/c/BBS"
expect_err "no mapping, unmapped letter" \
  "$open_node named \"F:NODE1\\/NODE.DAT\": the host has no drive F: (its one drive is C:, the host's root /): Device unavailable"
config "$t/c/BBS" 'C:\BBS\NODE1\' 'D:\TEXT\CHAT'
expect_eq "failure reports: the tree untouched" "$before" "$(snapshot "$t")"

# A drive letter in a variable's name is upper case; another is noted, not read.
t=$(tree)
run_in "$t/c/BBS" CHTBCN_DRIVE_c="$t/c"
expect_err "lower-case variable" "chtbcn: CHTBCN_DRIVE_c is not read: a drive variable ends in one letter A to Z
chtbcn: opening the node data file for random access C:\\BBS\\NODE1\\/NODE.DAT (lookup stopped in host folder /): No such file or directory: Path not found"
expect_failure "lower-case variable: C: is the host root" "Path not found"

# A configuration that DOSBox itself wrote, with the sysop's mount lines added;
# DOSBox is asked to write through its own C: too, so both read the lines alike.
if command -v dosbox > /dev/null; then
  t=$(tree)
  mkdir -p "$t/home" "$t/drive c"
  mv "$t/c/BBS" "$t/drive c/"
  export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
  (cd "$t/home" && HOME="$t/home" timeout 60 dosbox -c "config -writeconf $t/dosbox.conf" -c exit) > "$logs/dosbox" 2>&1
  if [ -s "$t/dosbox.conf" ] && grep -qi '^\[autoexec\]' "$t/dosbox.conf"; then
    printf 'mount c "%s"\nmount d ~/d\n' "$t/drive c" >> "$t/dosbox.conf"
    mv "$t/d" "$t/home/d"
    (cd "$t/home" && HOME="$t/home" timeout 60 dosbox -conf "$t/dosbox.conf" \
      -c 'echo probe>C:\BBS\PROBE.TXT' -c 'echo probe>D:\TEXT\PROBE.TXT' -c exit) >> "$logs/dosbox" 2>&1
    expect_eq "DOSBox wrote through its C:" "probe" "$(tr -d '\r' < "$t/drive c/BBS/PROBE.TXT" 2>&1)"
    expect_eq "DOSBox wrote through its D:" "probe" "$(tr -d '\r' < "$t/home/d/TEXT/PROBE.TXT" 2>&1)"
    run_in "$t/drive c/BBS" HOME="$t/home" CHTBCN_DOSBOX_CONF="$t/dosbox.conf"
    expect_file "DOSBox's own configuration: standard output" "$out" "$BANNER"
    expect_err "DOSBox's own configuration" ""
    expect_file "DOSBox's own configuration: bulletin" "$t/home/d/TEXT/CHAT.BBS" "$PLAIN"
  else
    skip "dosbox did not write a configuration: $(tail -3 "$logs/dosbox")"
  fi
else
  skip "dosbox is not installed"
fi

# Without any variable: C: is the host root, as ever, and nothing on standard error.
t=$(tree)
config "$t/c/BBS" 'NODE1\' 'CHAT'
run_in "$t/c/BBS" CHTBCN_DRIVE_C= CHTBCN_DOSBOX_CONF=
expect_file "no mapping: standard output" "$out" "$BANNER"
expect_err "no mapping" ""
expect_file "no mapping: bulletin in the working directory" "$t/c/BBS/CHAT.BBS" "$PLAIN"

finish
