#!/usr/bin/env bash
# --log FILE for the Windows program under Wine: one line per run appended, its
# Windows paths, runs at once never mixing lines, rotation by rename between
# runs, and a log that cannot be opened (a missing folder, a folder at its name,
# a read-only file, a file another program holds), which never stops the job.
# Arguments: chtbcn.exe, chtbcn_hold.exe.
source "$(dirname "$0")/../e2e/lib.sh"
WINE=$(realpath "$(dirname "$0")/wine.sh")
HOLD=$(realpath "$2")
source "$(dirname "$0")/../e2e/bbs.sh"  # the bulletins' texts
source "$(dirname "$0")/wine_bbs.sh"     # its BBS folder in place of the Linux one
STAMP='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}'

# logged DIR ARGS...: the program in DIR; standard output to DIR/out, standard
# error to DIR/err; the exit status in $status.
logged() {
  local dir=$1
  shift
  (cd "$dir" && "$WINE" "$BIN" "$@" > "$dir/out" 2> "$dir/err" < /dev/null)
  status=$?
}

d=$(bbs old)
logged "$d" --log chtbcn.log
expect_eq "a run: exit status" 0 "$status"
expect_file "a run: standard output" "$d/out" "$BANNER"
expect_eq "a run: one LF-ended line with the Windows paths" 1 \
  "$(grep -cxF "$(winpath "$d")\\CHAT.BBS; $(winpath "$d")\\CHAT.ANS; AVAILABLE for chat; exit status 0" \
    <(sed -E "s/^$STAMP //" "$d/chtbcn.log"))"
expect_eq "a run: the stamp" 1 "$(grep -cE "^$STAMP " "$d/chtbcn.log")"
expect_eq "a run: LF alone" 0 "$(grep -c $'\r' "$d/chtbcn.log")"
logged "$d" /LOG "$(winpath "$d")\\chtbcn.log" /exit-code
expect_eq "/LOG with a Windows path: a second line" 2 "$(wc -l < "$d/chtbcn.log")"
rm "$d/CHTBCN.CFG"
logged "$d" --exit-code --log chtbcn.log
expect_eq "a failing run: exit status" 1 "$status"
expect_eq "a failing run: its diagnostic line" "-; -; $(tr -d '\r' < "$d/err"); exit status 1" \
  "$(tail -1 "$d/chtbcn.log" | sed -E "s/^$STAMP //")"
logged "$d" --check --log chtbcn.log
expect_eq "--check: no line" 3 "$(wc -l < "$d/chtbcn.log")"

# Rotation by rename between runs, with the program's own host.
d=$(bbs old)
logged "$d" --log chtbcn.log
mv "$d/chtbcn.log" "$d/chtbcn.log.1"
logged "$d" --log chtbcn.log
expect_eq "renamed: one line in each" "1 1" "$(wc -l < "$d/chtbcn.log.1") $(wc -l < "$d/chtbcn.log")"

# Runs at once: every line whole, none mixed with another.
d=$(bbs old)
runs=8
pids=()
for i in $(seq 1 $runs); do
  (cd "$d" && exec "$WINE" "$BIN" --log chtbcn.log > /dev/null 2>&1 < /dev/null) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
# (Whole, not necessarily good: runs at once may still fail each other here now
# and then, with a sharing violation on a bulletin, and log that.)
whole="$STAMP [^;]+; [^;]+; .+; exit status [01]"
expect_eq "runs at once: a line each, every one whole (not: $(grep -vxE "$whole" "$d/chtbcn.log"))" "$runs $runs" \
  "$(wc -l < "$d/chtbcn.log") $(grep -cxE "$whole" "$d/chtbcn.log")"

# A log that cannot be opened: the job as without --log, the system's words on
# standard error, status 1 with --exit-code only.
# refused WHAT DIR LOG: the run in DIR with --log LOG.
refused() {
  local what=$1 dir=$2 log=$3 exit_code
  for exit_code in "" --exit-code; do
    printf 'old' > "$dir/CHAT.BBS" && printf 'old' > "$dir/CHAT.ANS" && own "$dir"
    logged "$dir" $exit_code --log "$log"
    expect_eq "$what $exit_code: exit status" "$([ -n "$exit_code" ] && echo 1 || echo 0)" "$status"
    expect_file "$what $exit_code: standard output" "$dir/out" "$BANNER"
    expect_file "$what $exit_code: the plain bulletin" "$dir/CHAT.BBS" "$PLAIN"
    expect_file "$what $exit_code: the colour bulletin" "$dir/CHAT.ANS" "$COLOUR"
    [[ "$(tr -d '\r' < "$dir/err")" =~ ^chtbcn:\ writing\ the\ log\ ${log//\\/\\\\}:\ [^:]+$ ]] && pass ||
      fail "$what $exit_code: standard error is [$(cat "$dir/err")]"
  done
}
d=$(bbs old)
refused "a missing folder" "$d" 'LOGS\chtbcn.log'
expect_eq "a missing folder: none made" "" "$(ls "$d" | grep -i logs)"
mkdir "$d/chtbcn.log" && own "$d"
refused "a folder at the log's name" "$d" chtbcn.log
d=$(bbs old)
printf 'kept\n' > "$d/chtbcn.log" && own "$d" && chmod a-w "$d/chtbcn.log"
refused "a read-only log" "$d" chtbcn.log
expect_file "a read-only log: untouched" "$d/chtbcn.log" 'kept\n'
d=$(bbs old)
printf 'kept\n' > "$d/chtbcn.log" && own "$d"
hold "$d/chtbcn.log"
refused "a log another program holds" "$d" chtbcn.log
release
expect_file "a held log: untouched" "$d/chtbcn.log" 'kept\n'

finish
