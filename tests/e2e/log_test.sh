#!/bin/bash
# --log FILE on real files: one line appended per run, on its own even when runs
# are at once; the mode a new log gets and an old one keeps; rotation between
# runs; and a log that cannot be opened, which never stops the job.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"

STAMP='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}'

# logged DIR ARGS...: the program in DIR with ARGS; standard output to DIR/out,
# standard error to DIR/err, the exit status in $status.
logged() {
  local dir=$1
  shift
  (cd "$dir" && "$BIN" "$@" > "$dir/out" 2> "$dir/err" < /dev/null)
  status=$?
}

# expect_line WHAT FILE N REST: line N of FILE is a stamp, a space and REST.
expect_line() {
  local line
  line=$(sed -n "$3p" "$2")
  if [[ "$line" =~ ^$STAMP\ (.*)$ ]] && [ "${BASH_REMATCH[1]}" == "$4" ]; then pass; else fail "$1: line $3 is [$line], not a stamp and [$4]"; fi
}

# The runs' lines, LF ended, appended; the stamp is this machine's local time.
d=$(bbs old)
logged "$d" --log run.log
expect_eq "first run: exit status" 0 "$status"
expect_line "first run" "$d/run.log" 1 "$d/CHAT.BBS; $d/CHAT.ANS; AVAILABLE for chat; exit status 0"
expect_eq "first run: one line, LF ended" "1 0a" "$(wc -l < "$d/run.log") $(tail -c 1 "$d/run.log" | od -An -tx1 | tr -d ' ')"
expect_report "first run: standard output as without --log" "$d" ""
expect_eq "first run: standard error" "" "$(cat "$d/err")"
expect_eq "the stamp: local time with its offset" "$(TZ=UTC0 date -d "$(cut -c1-25 "$d/run.log")" +%s 2> /dev/null | cut -c1-6)" \
  "$(date +%s | cut -c1-6)"
TZ=America/St_Johns logged "$d" --log=run.log
expect_eq "a zone with half hours: its offset" 1 "$(sed -n 2p "$d/run.log" | grep -cE '^.{19}-0[23]:30 ')"
{ head -c 115 /dev/zero; printf '\000'; head -c 140 /dev/zero; } > "$d/nodes/NODE.DAT"
logged "$d" --exit-code --log "$d/run.log"
expect_line "an absolute name, the sysop away" "$d/run.log" 3 "$d/CHAT.BBS; $d/CHAT.ANS; NOT AVAILABLE for chat; exit status 0"
expect_eq "three runs, three lines" 3 "$(wc -l < "$d/run.log")"

# A new log is 0644 less the umask; an old one keeps its mode.
d=$(bbs old)
(umask 027 && logged "$d" --log new.log)
expect_eq "a new log under umask 027" 640 "$(stat -c %a "$d/new.log")"
printf 'kept\n' > "$d/old.log" && chmod 0600 "$d/old.log"
logged "$d" --log old.log
expect_eq "an old log: its mode" 600 "$(stat -c %a "$d/old.log")"
expect_eq "an old log: its lines kept" "kept" "$(head -1 "$d/old.log")"
expect_eq "an old log: one line more" 2 "$(wc -l < "$d/old.log")"

# A failing run logs its diagnostic line; so does a start-up failure.
d=$(bbs old)
rm "$d/CHTBCN.CFG"
logged "$d" --exit-code --log run.log
expect_eq "no configuration: exit status" 1 "$status"
expect_line "no configuration" "$d/run.log" 1 "-; -; $(cat "$d/err"); exit status 1"
(cd "$d" && CHTBCN_DRIVE_E=d "$BIN" --log run.log > /dev/null 2> "$d/err")
expect_line "a start-up failure" "$d/run.log" 2 "-; -; $(cat "$d/err"); exit status 0"
d=$(bbs old)
chmod 0444 "$d/CHAT.ANS"
mkdir "$d/CHAT.ANS.chtbcn.d" 2> /dev/null
mv "$d/CHAT.ANS" "$d/keep" && mkdir "$d/CHAT.ANS"
logged "$d" --exit-code --log run.log
expect_eq "a folder at the colour bulletin's name: exit status" 1 "$status"
expect_line "the plain bulletin named, not the colour one" "$d/run.log" 1 "$d/CHAT.BBS; -; $(cat "$d/err"); exit status 1"

# Only runs of the job log: not --check, --help, --version, nor a refused line.
d=$(bbs old)
for args in "--check" "--help" "--version" "-h" "--exit-codes"; do
  # shellcheck disable=SC2086
  logged "$d" $args --log run.log
  expect_eq "$args: no log" "" "$(ls "$d" | grep run.log)"
done

# Rotation between runs: by rename (the next run makes a new log) and by
# copy and truncation (the next line lands at the start, no hole before it).
d=$(bbs old)
logged "$d" --log run.log
mv "$d/run.log" "$d/run.log.1"
logged "$d" --log run.log
expect_eq "renamed: the old log keeps its line" 1 "$(wc -l < "$d/run.log.1")"
expect_eq "renamed: a new log with the next run's line" 1 "$(wc -l < "$d/run.log")"
logged "$d" --log run.log
cp "$d/run.log" "$d/run.log.2" && truncate -s 0 "$d/run.log"
logged "$d" --log run.log
expect_eq "copied and truncated: the next line alone, from byte 0" "$(sed -n 1p "$d/run.log.2" | wc -c)" "$(stat -c %s "$d/run.log")"
expect_eq "copied and truncated: no zero bytes" 0 "$(tr -cd '\000' < "$d/run.log" | wc -c)"

# Runs at once: every line whole, none mixed with another.
d=$(bbs old)
runs=24
pids=()
for i in $(seq 1 $runs); do
  (cd "$d" && exec "$BIN" --log run.log > /dev/null 2>&1 < /dev/null) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
expect_eq "runs at once: a line each" $runs "$(wc -l < "$d/run.log")"
expect_eq "runs at once: every line whole" $runs \
  "$(grep -cxE "$STAMP $d/CHAT.BBS; $d/CHAT.ANS; AVAILABLE for chat; exit status 0" "$d/run.log")"

# A log that cannot be opened: the job as without --log, the reason on
# standard error, the log's place untouched, status 1 only with --exit-code.
reference=$(bbs old)
logged "$reference"
# others DIR: the snapshot of DIR but for the folder itself, the bulletins and the run's output.
others() { snapshot "$1" | grep -vE '^(\. |\./(out|err|CHAT\.)|[0-9a-f]{32}  \./(out|err|CHAT\.))'; }
# refused WHAT DIR LOG WORDS: the run in DIR with --log LOG is refused with WORDS.
refused() {
  local what=$1 dir=$2 log=$3 words=$4 exit_code before
  for exit_code in "" --exit-code; do
    printf 'old plain' > "$dir/CHAT.BBS" && printf 'old colour' > "$dir/CHAT.ANS"
    before=$(others "$dir")
    logged "$dir" $exit_code --log "$log"
    expect_eq "$what $exit_code: exit status" "$([ -n "$exit_code" ] && echo 1 || echo 0)" "$status"
    expect_eq "$what $exit_code: standard output as without --log" "$(od -c "$reference/out")" "$(od -c "$dir/out")"
    expect_eq "$what $exit_code: the plain bulletin" "$(cat "$reference/CHAT.BBS")" "$(cat "$dir/CHAT.BBS")"
    expect_eq "$what $exit_code: the colour bulletin" "$(cat "$reference/CHAT.ANS")" "$(cat "$dir/CHAT.ANS")"
    expect_eq "$what $exit_code: standard error" "chtbcn: writing the log $log: $words" "$(cat "$dir/err")"
    expect_eq "$what $exit_code: nothing else touched" "$before" "$(others "$dir")"
  done
}
d=$(bbs old)
refused "a missing folder" "$d" "$d/logs/run.log" "No such file or directory"
mkdir "$d/run.log"
refused "a folder at the log's name" "$d" run.log "Is a directory"
if [ "$(id -u)" -ne 0 ]; then
  d=$(bbs old)
  printf 'kept\n' > "$d/run.log" && chmod 0444 "$d/run.log"
  refused "a read-only log" "$d" run.log "Permission denied"
elif unshare -m true 2> /dev/null; then
  # Root writes any file it may not: a read-only mount refuses even root.
  d=$(bbs old)
  mkdir "$d/logs" && printf 'kept\n' > "$d/logs/run.log"
  export -f refused logged others
  out=$(unshare -m bash -c '
    source "$1/lib.sh" "$2"; source "$1/bbs.sh"
    mount --bind "$3/logs" "$3/logs" && mount -o remount,bind,ro "$3/logs" || exit 9
    reference=$4
    refused "a read-only log" "$3" "$3/logs/run.log" "Read-only file system"
    finish' _ "$(dirname "$(realpath "$0")")" "$BIN" "$d" "$reference" 2>&1)
  expect_eq "a read-only log: the checks in their own mount space ($out)" "_: 12 checks, 0 failed, 0 skipped" "$(tail -1 <<< "$out")"
  expect_eq "a read-only log: its line kept, nothing added" "kept" "$(cat "$d/logs/run.log")"
else
  skip "a read-only log as root needs unshare -m"
fi

# A failing job with a log it cannot write: both lines on standard error.
d=$(bbs old)
rm "$d/CHTBCN.CFG"
logged "$d" --log "$d/logs/run.log"
expect_eq "a failing job, no log: two lines" 2 "$(wc -l < "$d/err")"
expect_eq "a failing job, no log: the log's line last" "chtbcn: writing the log $d/logs/run.log: No such file or directory" \
  "$(tail -1 "$d/err")"

finish
