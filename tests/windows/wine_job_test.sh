#!/usr/bin/env bash
# The Windows program under Wine on real trees: the job byte for byte, failure
# reports with standard output redirected, files held by another program, the
# Task Scheduler script. Arguments: chtbcn.exe, chtbcn_hold.exe.
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/wine_bbs.sh"  # own, winpath, hold and release; its bbs gives way to this one
HOLD=$(realpath "$2")
WINE=$(realpath "$(dirname "$0")/wine.sh")
TASK=$(realpath "$(dirname "$0")/../../dist/windows/chtbcn-task.cmd")

PLAIN='Chat status\r\nSysop is: AVAILABLE for chat\r\n \r\nEnd\r\n'
COLOUR='\033[37mChat status\r\nSysop is: \033[36mAVAILABLE for chat\r\n \r\n\033[37mEnd\r\n'
AWAY='Chat status\r\nSysop is: NOT AVAILABLE for chat\r\n \r\nEnd\r\n'
AWAY_COLOUR='\033[37mChat status\r\nSysop is: \033[36mNOT AVAILABLE for chat\r\n \r\n\033[37mEnd\r\n'

# A BBS folder as a Windows sysop keeps it: relative names, CR LF lines.
bbs() {
  local dir
  dir=$(scratch)
  mkdir "$dir/NODES"
  printf 'CHTBCN\r\nSysop\r\n%s\r\n%s\r\nChat status\r\nEnd\r\n' "${1:-NODES\\}" "${2:-CHAT}" > "$dir/CHTBCN.CFG"
  { head -c 115 /dev/zero; printf '\001'; head -c 140 /dev/zero; } > "$dir/NODES/NODE.DAT"
  own "$dir"
  printf '%s' "$dir"
}

# run DIR: the program in DIR under Wine, standard output to DIR/out, input from /dev/null.
run() {
  (cd "$1" && "$WINE" "$BIN" > "$1/out" 2>> "$SCRATCH_ROOT/stderr" < /dev/null)
  expect_eq "exit code in $1" 0 "$?"
}

# The whole job, both states.
d=$(bbs)
run "$d"
expect_file "success: standard output" "$d/out" "$BANNER"
expect_file "plain bulletin" "$d/CHAT.BBS" "$PLAIN"
expect_file "colour bulletin" "$d/CHAT.ANS" "$COLOUR"
run "$d"
expect_file "a second run: the same bytes" "$d/CHAT.ANS" "$COLOUR"
head -c 256 /dev/zero > "$d/NODES/NODE.DAT"
run "$d"
expect_file "not available: plain" "$d/CHAT.BBS" "$AWAY"
expect_file "not available: colour" "$d/CHAT.ANS" "$AWAY_COLOUR"

d=$(bbs)
out=$(cd "$d" && "$WINE" "$BIN" < /dev/null | od -An -tx1 -v | tr -d ' \n')
expect_eq "standard output a pipe: the redirected route's bytes" \
  "$(printf "$BANNER" | od -An -tx1 -v | tr -d ' \n')" "$out"

d=$(bbs 'NODES\' 'NUL')
run "$d"
expect_file "bulletins to NUL: standard output" "$d/out" "$BANNER"
expect_eq "bulletins to NUL: no file" "CHTBCN.CFG NODES out" "$(ls "$d" | tr '\n' ' ' | sed 's/ $//')"

d=$(bbs 'nodes\' 'chat')
run "$d"
expect_file "lower-case names find the folder and make upper-case bulletins" "$d/CHAT.BBS" "$PLAIN"

# Failures, reported on the redirected standard output; the old bulletin kept.
failure() {
  local what=$1 text=$2 dir=$3
  printf 'old' > "$dir/CHAT.BBS"
  own "$dir"
  [ -z "${4:-}" ] || eval "$4"
  run "$dir"
  expect_report "$what" "$dir" "$text"
}
d=$(bbs) && rm "$d/CHTBCN.CFG"
failure "missing configuration" "File not found" "$d"
expect_file "missing configuration keeps the bulletin" "$d/CHAT.BBS" 'old'
d=$(bbs) && printf '1\r\n2\r\n3\r\n4\r\n5\r\n' > "$d/CHTBCN.CFG"
failure "five lines" "Input past end of file" "$d"
d=$(bbs) && rm -r "$d/NODES"
failure "no node folder" "Path not found" "$d"
d=$(bbs 'Q:\NODES\')
failure "a drive that is not there" "Path not found" "$d"
d=$(bbs 'Q:NODES\')
failure "a drive that is not there, relative" "Device unavailable" "$d"
d=$(bbs 'NODES\' 'NODES\CHAT:X')
failure "a forbidden character" "Bad file name" "$d"
d=$(bbs)
failure "read-only bulletin" "Path/File access error" "$d" 'chmod a-w "$d/CHAT.BBS"'
expect_file "read-only bulletin kept" "$d/CHAT.BBS" 'old'
d=$(bbs) && mkdir "$d/CHAT.BBS"
printf 'old' > "$d/CHAT.ANS"
(cd "$d" && "$WINE" "$BIN" > "$d/out" 2>> "$SCRATCH_ROOT/stderr" < /dev/null)
expect_report "a folder where a bulletin is named" "$d" "Path/File access error"

d=$(bbs)
printf 'old' > "$d/CHAT.BBS" && own "$d"
hold "$d/CHAT.BBS"
run "$d"
release
expect_report "bulletin held by another program" "$d" "Permission denied"
expect_file "held bulletin kept" "$d/CHAT.BBS" 'old'
d=$(bbs)
hold "$d/NODES/NODE.DAT"
run "$d"
release
expect_report "node record held by another program" "$d" "Permission denied"
expect_eq "node record held: no bulletin" "no" "$([ -e "$d/CHAT.BBS" ] && echo yes || echo no)"

d=$(bbs)
hold --shared "$d/NODES/NODE.DAT"
run "$d"
release
expect_file "node record open in a BBS that shares it: the run goes on" "$d/CHAT.BBS" "$PLAIN"

# Bulletins replaced whole: a new file in the old one's place, nothing left beside it.
d=$(bbs)
printf 'old' > "$d/CHAT.BBS" && own "$d"
before=$(stat -c %i "$d/CHAT.BBS")
run "$d"
expect_file "replaced: the new text" "$d/CHAT.BBS" "$PLAIN"
expect_eq "replaced: another file under the name" yes "$([ "$(stat -c %i "$d/CHAT.BBS")" != "$before" ] && echo yes)"
expect_eq "replaced: nothing beside the bulletins" "CHAT.ANS CHAT.BBS CHTBCN.CFG NODES out" "$(ls "$d" | tr '\n' ' ' | sed 's/ $//')"

# A reader that keeps the old bulletin open (sharing writing, as a BBS showing it
# does): after a second of tries the new text is written into it in place. (The
# limit on the tries' length is generous: it finds tries that never end, on a
# machine of any speed.)
d=$(bbs)
printf 'old' > "$d/CHAT.BBS" && own "$d"
before=$(stat -c %i "$d/CHAT.BBS")
hold --shared "$d/CHAT.BBS"
started=$(date +%s%N)
run "$d"
took=$((($(date +%s%N) - started) / 1000000))
release
expect_file "held by a reader: the new text" "$d/CHAT.BBS" "$PLAIN"
expect_eq "held by a reader: the same file, written in place" "$before" "$(stat -c %i "$d/CHAT.BBS")"
expect_eq "held by a reader: a second of tries, then an end" yes "$([ "$took" -ge 900 ] && [ "$took" -lt 60000 ] && echo yes || echo "no ($took ms)")"
expect_file "held by a reader: the other bulletin replaced as usual" "$d/CHAT.ANS" "$COLOUR"

# The colour bulletin held without sharing: the plain one has its new text, the
# colour one its old text, and no new file is left.
d=$(bbs)
printf 'old' > "$d/CHAT.ANS" && own "$d"
hold "$d/CHAT.ANS"
run "$d"
release
expect_report "colour bulletin held" "$d" "Permission denied"
expect_file "colour bulletin held: the plain one new" "$d/CHAT.BBS" "$PLAIN"
expect_file "colour bulletin held: the colour one old" "$d/CHAT.ANS" 'old'
expect_eq "colour bulletin held: nothing beside the bulletins" "CHAT.ANS CHAT.BBS CHTBCN.CFG NODES out" "$(ls "$d" | tr '\n' ' ' | sed 's/ $//')"

# A bulletin with a second name is written in place: both names show the new text.
d=$(bbs)
printf 'old' > "$d/CHAT.BBS" && ln "$d/CHAT.BBS" "$d/OTHER.BBS" && own "$d"
run "$d"
expect_file "hard link: the bulletin" "$d/CHAT.BBS" "$PLAIN"
expect_file "hard link: its other name" "$d/OTHER.BBS" "$PLAIN"

# CON as the bulletins with no console (Wine gives a program started from a file
# or pipe none): a device that is not there, as on Linux without a terminal.
d=$(bbs 'NODES\' 'CON')
failure "CON with no console" "Device unavailable" "$d"

# Deep BBS folders. deep LENGTH: a new folder whose Windows path (Z:\...) is
# LENGTH characters long; relative LENGTH: a relative DOS name of LENGTH
# characters, in parts of at most eight.
deep() {
  local dir want=$(($1 - 2)) part
  dir=$(scratch)
  while [ $((want - ${#dir})) -gt 201 ]; do
    part=$(printf 'd%.0s' $(seq 1 200))
    dir=$dir/$part
  done
  part=$(printf 'b%.0s' $(seq 1 $((want - ${#dir} - 1))))
  dir=$dir/$part
  mkdir -p "$dir"
  printf '%s' "$dir"
}
relative() {
  local left=$1 name=''
  while [ "$left" -gt 9 ]; do
    name+='ABCDEFGH\'
    left=$((left - 9))
  done
  if [ "$left" -eq 9 ]; then name+='ABCD\EFGH'; else name+=$(printf 'Z%.0s' $(seq 1 "$left")); fi
  printf '%s' "$name"
}
# zip_tree DIR NODES BULLETINS: the ZIP's CHTBCN.CFG in DIR with line 3 and 4
# as given (its own NODE1\ and CHAT by default), the node record in place.
zip_tree() {
  local dir=$1 nodes=${2:-NODE1\\} bulletins=${3:-CHAT}
  sed "3s/.*/${nodes//\\/\\\\}\r/;4s/.*/${bulletins//\\/\\\\}\r/" "$ZIP_CFG" > "$dir/CHTBCN.CFG"
  mkdir -p "$dir/$(printf '%s' "$nodes" | tr '\\' '/')"
  { head -c 115 /dev/zero; printf '\001'; head -c 140 /dev/zero; } > "$dir/$(printf '%s' "$nodes" | tr '\\' '/')/NODE.DAT"
  own "$dir"
}
ZIP_CFG=$(realpath "$(dirname "$0")/../../dist/windows/CHTBCN.CFG")
# The ZIP's configuration with the BBS folder as the working directory; beyond
# 258 characters neither Windows without long paths nor Wine takes one.
for length in 231 232 258; do
  d=$(deep "$length")
  expect_eq "a folder of $length characters" "$length" "$(winpath "$d" | wc -c)"
  zip_tree "$d"
  run "$d"
  expect_file "BBS folder of $length characters: standard output" "$d/out" "$BANNER"
  expect_file "BBS folder of $length characters: plain bulletin" "$d/CHAT.BBS" "$PLAIN"
  expect_file "BBS folder of $length characters: colour bulletin" "$d/CHAT.ANS" "$COLOUR"
done
d=$(deep 258)
zip_tree "$d" 'NODE1\\'
run "$d"
expect_file "BBS folder of 258 characters, NODE1\\\\ as line 3" "$d/CHAT.BBS" "$PLAIN"
# Node and bulletin folders beyond the classic limit, named relatively.
for length in 260 300; do
  d=$(deep 240)
  rel=$(relative $((length - 241)))
  expect_eq "a relative name to a folder of $length characters" "$length" "$(winpath "$d\\$rel" | wc -c)"
  zip_tree "$d" "$rel\\" "$rel\\CHAT"
  run "$d"
  expect_file "node and bulletin folders of $length characters: standard output" "$d/out" "$BANNER"
  expect_file "node and bulletin folders of $length characters: plain bulletin" "$d/${rel//\\//}/CHAT.BBS" "$PLAIN"
  expect_file "node and bulletin folders of $length characters: colour bulletin" "$d/${rel//\\//}/CHAT.ANS" "$COLOUR"
done

# The Task Scheduler script: into the BBS folder, the program beside the script,
# each run one line in chtbcn.log (the program's --log).
tools=$(scratch)
cp "$BIN" "$tools/chtbcn.exe" && cp "$TASK" "$tools/chtbcn-task.cmd" && own "$tools"
# task ARGS...: the script as the Task Scheduler starts it, each argument a host
# path (or, with C:, a Windows one); sets $status, its standard output and
# error in $tools/out and $tools/err.
task() {
  local args=() a
  for a in "$@"; do [[ "$a" == C:* ]] && args+=("$a") || args+=("$(winpath "$a")"); done
  (cd "$tools" && "$WINE" cmd /c "$(winpath "$tools/chtbcn-task.cmd")" "${args[@]}" > "$tools/out" 2> "$tools/err" < /dev/null)
  status=$?
}
STAMP='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}'
# logged LOG WINDIR STATE: does LOG end with the line of a good run in WINDIR?
logged() {
  if tail -1 "$1" 2> /dev/null | grep -qxE "$STAMP $(printf '%s' "$2" | sed 's/[\\.]/\\&/g')\\\\CHAT\.BBS; .*; $3; exit status 0"; then
    echo yes
  else
    echo "no: [$(tail -2 "$1" 2> /dev/null)]"
  fi
}
d=$(bbs)
task "$d"
expect_eq "task script: exit code" 0 "$status"
expect_eq "task script: nothing shown" "" "$(cat "$tools/out" "$tools/err")"
expect_file "task script: plain bulletin in the BBS folder" "$d/CHAT.BBS" "$PLAIN"
expect_file "task script: colour bulletin" "$d/CHAT.ANS" "$COLOUR"
expect_eq "task script: one line in the log" 1 "$(wc -l < "$d/chtbcn.log")"
expect_eq "task script: the line of a good run" yes "$(logged "$d/chtbcn.log" "$(winpath "$d")" "AVAILABLE for chat")"
rm "$d/CHTBCN.CFG"
task "$d"
expect_eq "task script, a failed run: exit code 1 for the task's history" 1 "$status"
expect_eq "task script, a failed run: a second line" 2 "$(wc -l < "$d/chtbcn.log")"
expect_eq "task script, a failed run: its line" 1 \
  "$(tail -1 "$d/chtbcn.log" | grep -cE "^$STAMP -; -; chtbcn: opening the configuration for input .*: File not found; exit status 1$")"
# The log in a folder given; a BBS folder that cannot be entered, missing or too
# long to be a current folder: the line beside the script, or in the folder given.
d=$(bbs)
logs=$(scratch) && own "$logs"
task "$d" "$logs"
expect_eq "task script, a log folder given: exit code" 0 "$status"
expect_eq "task script, a log folder given: the line there" 1 "$(wc -l < "$logs/chtbcn.log")"
expect_eq "task script, a log folder given: none in the BBS folder" no "$([ -e "$d/chtbcn.log" ] && echo yes || echo no)"
d=$(deep 240)
mkdir -p "$d/$(printf 'x%.0s' $(seq 1 30))"
own "$d"
for missing in "$(scratch)/gone" "$d/$(printf 'x%.0s' $(seq 1 30))"; do
  what="a BBS folder of $(winpath "$missing" | wc -c) characters$([ -d "$missing" ] || echo ' that is missing')"
  rm -f "$tools/chtbcn.log"
  task "$missing"
  expect_eq "task script, $what: exit code" 1 "$status"
  expect_eq "task script, $what: the line beside the script" 1 \
    "$(grep -c "^.* -; -; chtbcn-task.cmd: cannot enter the BBS folder .*; exit status 1"$'\r'"$" "$tools/chtbcn.log")"
  expect_eq "task script, $what: said on standard error" 1 "$(grep -c 'cannot enter the BBS folder' "$tools/err")"
done
task "$(scratch)/gone" "$logs"
expect_eq "task script, a missing folder and a log folder: the line there" 2 "$(wc -l < "$logs/chtbcn.log")"

# The length limit that README.txt states: line 3 of 117 characters (with its
# /NODE.DAT, 129 in all) and line 4 of 122; one more is "Bad file name".
long3() { printf 'ABCDEFGH\\%.0s' $(seq 1 11); printf 'ABCDEFGH.AB\\%s\\' "$1"; }
for row in "117 ABCDE 0" "118 ABCDEF 1"; do
  read -r length last failed <<< "$row"
  d=$(bbs "$(long3 "$last")" 'CHAT')
  expect_eq "a line 3 of $length characters" "$length" "$(long3 "$last" | wc -c)"
  mkdir -p "$d/$(long3 "$last" | tr '\\' '/')" && mv "$d/NODES/NODE.DAT" "$d/$(long3 "$last" | tr '\\' '/')" && own "$d"
  (cd "$d" && "$WINE" "$BIN" --exit-code > "$d/out" 2> /dev/null < /dev/null)
  expect_eq "a line 3 of $length characters: exit status" "$failed" "$?"
  [ "$failed" == 0 ] || expect_report "a line 3 of $length characters" "$d" "Bad file name"
done
for row in "122 ABCDE 0" "123 ABCDEF 1"; do
  read -r length last failed <<< "$row"
  name="$(printf 'ABCDEFGH\\%.0s' $(seq 1 13))$last"
  d=$(bbs 'NODES\' "$name")
  expect_eq "a line 4 of $length characters" "$length" "${#name}"
  mkdir -p "$d/$(dirname "$(printf '%s' "$name" | tr '\\' '/')")" && own "$d"
  (cd "$d" && "$WINE" "$BIN" --exit-code > "$d/out" 2> /dev/null < /dev/null)
  expect_eq "a line 4 of $length characters: exit status" "$failed" "$?"
  [ "$failed" == 0 ] || expect_report "a line 4 of $length characters" "$d" "Bad file name"
done

# Task scripts at once, each for a BBS folder of its own (two boards' tasks in
# the same minute): every job runs and logs, none takes another's files.
at_once=()
for i in 1 2 3 4; do at_once+=("$(bbs)"); done
pids=()
for i in 0 1 2 3; do
  (cd "$tools" && exec "$WINE" cmd /c "$(winpath "$tools/chtbcn-task.cmd")" "$(winpath "${at_once[$i]}")" \
    > "$tools/out.$i" 2>&1 < /dev/null) &
  pids+=($!)
done
for i in 0 1 2 3; do
  wait "${pids[$i]}"
  expect_eq "task scripts at once, $i: exit status ($(tr -d '\r' < "$tools/out.$i" | tr '\n' '|'))" 0 "$?"
  expect_file "task scripts at once, $i: the bulletin" "${at_once[$i]}/CHAT.BBS" "$PLAIN"
  expect_eq "task scripts at once, $i: its line" yes "$(logged "${at_once[$i]}/chtbcn.log" "$(winpath "${at_once[$i]}")" "AVAILABLE for chat")"
done

# Short folders as a sysop has them, on drive C: (Wine's drive_c in its prefix).
drive_c=$("$WINE" --prefix)/drive_c
for short in 'C:\BBS' 'C:\BBS\NODE1' 'C:\DOORS\BBS'; do
  rm -rf "$drive_c/BBS" "$drive_c/DOORS"
  host=$drive_c/$(printf '%s' "${short#C:\\}" | tr '\\' '/')
  mkdir -p "$host" && cp -r "$(bbs)"/* "$host/"
  for top in BBS DOORS; do [ ! -e "$drive_c/$top" ] || own "$drive_c/$top"; done
  task "$short"
  expect_eq "task script in $short: exit code" 0 "$status"
  expect_file "task script in $short: the bulletin" "$host/CHAT.BBS" "$PLAIN"
  expect_eq "task script in $short: its line" yes "$(logged "$host/chtbcn.log" "$short" "AVAILABLE for chat")"
done

# A log that takes no line: its folder missing, the file read-only, or held by
# another program without sharing; in a short folder and a deep one. The job
# runs all the same, the script says so on standard error and beside itself,
# and the exit status is 2 after a good run, 1 after a failed one.
for where in short deep; do
  for job in good failed; do
    for broken in "missing folder" "read-only" "held"; do
      what="task script, a log that takes no line ($broken), $job run, $where folder"
      if [ "$where" == short ]; then
        rm -rf "$drive_c/BBS" && mkdir "$drive_c/BBS" && cp -r "$(bbs)"/* "$drive_c/BBS/"
        d=$drive_c/BBS
        folder='C:\BBS'
      else
        d=$(deep 240) && cp -r "$(bbs)"/* "$d/"
        folder=$d
      fi
      printf 'old' > "$d/CHAT.BBS" && own "$d"
      [ "$job" == good ] || rm "$d/CHTBCN.CFG"
      rm -f "$tools/chtbcn.log"
      log_folder=$d
      case "$broken" in
        "missing folder") log_folder=$d/nosuch ;;
        read-only) printf 'kept\n' > "$d/chtbcn.log" && own "$d" && chmod a-w "$d/chtbcn.log" ;;
        held) printf 'kept\n' > "$d/chtbcn.log" && own "$d" && hold "$d/chtbcn.log" ;;
      esac
      if [ "$broken" == "missing folder" ]; then task "$folder" "$log_folder"; else task "$folder"; fi
      [ "$broken" != held ] || release
      if [ "$job" == good ]; then
        expect_eq "$what: exit status 2" 2 "$status"
        expect_file "$what: the bulletin written" "$d/CHAT.BBS" "$PLAIN"
      else
        expect_eq "$what: exit status 1" 1 "$status"
        expect_file "$what: the bulletin kept" "$d/CHAT.BBS" 'old'
      fi
      [ "$broken" == "missing folder" ] || expect_file "$what: the log as it was" "$d/chtbcn.log" 'kept\n'
      expect_eq "$what: said on standard error" 1 "$(grep -c 'chtbcn-task.cmd: the log .*chtbcn.log took no line' "$tools/err")"
      if [ "$broken" == "missing folder" ]; then
        named="$(winpath "$log_folder")\\chtbcn.log"
      elif [ "$where" == short ]; then
        named='C:\BBS\chtbcn.log'
      else
        named="$(winpath "$d")\\chtbcn.log"
      fi
      expect_eq "$what: said beside the script, naming the log" 1 \
        "$(grep -cF "chtbcn-task.cmd: the log $named took no line" "$tools/chtbcn.log")"
      chmod -f u+w "$d/chtbcn.log"
    done
  done
done
rm -rf "$drive_c/BBS" "$drive_c/DOORS"

# README.txt's set-up as written, on C:\BBS with the kit in C:\ChatBeacon: its
# commands in order, run as a sysop types them, and its sample log lines as the
# runs write them (the time, and Windows' words for an error, aside).
readme=$(realpath "$(dirname "$0")/../../dist/windows/README.txt")
kit=$drive_c/ChatBeacon
rm -rf "$kit" "$drive_c/BBS" && mkdir -p "$kit" "$drive_c/BBS/NODE1"
cp "$BIN" "$kit/chtbcn.exe" && cp "$TASK" "$ZIP_CFG" "$kit/"
cp "$kit/CHTBCN.CFG" "$drive_c/BBS/"
{ head -c 115 /dev/zero; printf '\001'; head -c 140 /dev/zero; } > "$drive_c/BBS/NODE1/NODE.DAT"
own "$kit" && own "$drive_c/BBS"
commands=$(tr -d '\r' < "$readme" | sed -n 's/^     \(cd \/d C:\\BBS\|C:\\ChatBeacon\\.*\)$/\1/p')
expect_eq "README.txt: its commands" 'cd /d C:\BBS
C:\ChatBeacon\chtbcn.exe /check
C:\ChatBeacon\chtbcn-task.cmd C:\BBS
C:\ChatBeacon\chtbcn-task.cmd /last C:\BBS' "$commands"
typed=$(scratch)
{ printf '@echo off\r\ncd /d C:\\BBS\r\n'; printf 'C:\\ChatBeacon\\chtbcn.exe /check\r\n'; } > "$typed/check.cmd"
printf '@echo off\r\nC:\\ChatBeacon\\chtbcn-task.cmd C:\\BBS\r\n' > "$typed/task.cmd"
printf '@echo off\r\nC:\\ChatBeacon\\chtbcn-task.cmd /last C:\\BBS\r\n' > "$typed/last.cmd"
own "$typed"
typed() { (cd "$typed" && "$WINE" cmd /c "$(winpath "$typed/$1.cmd")" > "$typed/$1.out" 2>&1 < /dev/null); }
typed check
expect_eq "README.txt, step 3: /check exits 0" 0 "$?"
expect_eq "README.txt, step 3: a run would succeed" 1 "$(grep -c '^A run would succeed: exit status 0' "$typed/check.out")"
typed task
expect_eq "README.txt, step 4: the task script exits 0" 0 "$?"
expect_eq "README.txt, step 4: it shows nothing" "" "$(cat "$typed/task.out")"
expect_file "README.txt, step 4: CHAT.BBS in C:\\BBS" "$drive_c/BBS/CHAT.BBS" "$PLAIN"
sample() { tr -d '\r' < "$readme" | sed -nE "s/^     $STAMP (.*; exit status $1)$/\1/p" | sed -E 's/\): [^:]+: ([A-Za-z ]+; exit status)/): WORDS: \1/'; }
unstamped() { tail -1 "$1" | sed -E "s/^$STAMP //" | sed -E 's/\): [^:]+: ([A-Za-z ]+; exit status)/): WORDS: \1/'; }
expect_eq "README.txt: the sample line of a good run" "$(sample 0)" "$(unstamped "$drive_c/BBS/chtbcn.log")"
mv "$drive_c/BBS/CHTBCN.CFG" "$drive_c/BBS/CHTBCN.OLD"
typed task
expect_eq "README.txt: the sample line of a failed run" "$(sample 1)" "$(unstamped "$drive_c/BBS/chtbcn.log")"
typed last
expect_eq "README.txt: /last shows the log's lines" "$(cat "$drive_c/BBS/chtbcn.log")" "$(tr -d '\r' < "$typed/last.out")"
for i in $(seq 1 25); do printf 'line %s\n' "$i" >> "$drive_c/BBS/chtbcn.log"; done
typed last
expect_eq "README.txt: /last shows the last 20 lines" "$(tail -20 "$drive_c/BBS/chtbcn.log")" "$(tr -d '\r' < "$typed/last.out")"
rm -rf "$kit" "$drive_c/BBS"

finish
