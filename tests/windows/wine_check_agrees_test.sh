#!/usr/bin/env bash
# The Windows program under Wine: --check and the run it foretells agree on the
# trees a Windows host can make (exit status, report, diagnostic line), and the
# check leaves each tree as it was. Arguments: chtbcn.exe, chtbcn_hold.exe.
source "$(dirname "$0")/../e2e/lib.sh"
HOLD=$(realpath "$2")
WINE=$(realpath "$(dirname "$0")/wine.sh")

source "$(dirname "$0")/wine_bbs.sh"

o=$(scratch)
own "$o"
# agree WHAT DIR [REPORT]: --check, then the run, in DIR.
agree() {
  local what=$1 dir=$2 before
  before=$(snapshot "$dir")
  (cd "$dir" && "$WINE" "$BIN" --check > "$o/check" 2> "$o/check.err" < /dev/null)
  local check_status=$?
  expect_eq "$what: the tree as it was after --check" "$before" "$(snapshot "$dir")"
  (cd "$dir" && "$WINE" "$BIN" --exit-code > "$o/run" 2> "$o/run.err" < /dev/null)
  local run_status=$?
  expect_eq "$what: --check's status is the run's" "$run_status" "$check_status"
  local run_report check_report
  run_report=$(tr -d '\r' < "$o/run" | sed -n '3,$p' | grep -v '^$' | head -1)
  check_report=$(tr -d '\r' < "$o/check" | grep -A1 -x 'A run would fail: .*It would report:' | sed -n '2s/^  //p' |
    sed 's/<CR><LF>.*//')
  expect_eq "$what: the report" "$run_report" "$check_report"
  expect_eq "$what: the diagnostic line" "$(tr -d '\r' < "$o/run.err" | head -1)" \
    "$(tr -d '\r' < "$o/check" | sed -n 's/^  and on standard error: //p')"
  [ -z "${3:-}" ] || expect_eq "$what: the run's report" "$3" "${run_report% in module *}"
}

d=$(bbs old); agree "good tree" "$d"
d=$(bbs old); rm "$d/CHTBCN.CFG"; agree "no CHTBCN.CFG" "$d" "File not found"
d=$(bbs old); printf 'CHTBCN\r\nSysop\r\nNODES\\\r\nCHAT\r\nChat status\r\n' > "$d/CHTBCN.CFG"
agree "five lines" "$d" "Input past end of file"
d=$(bbs old); printf 'CHTBCN\nSysop\nNODES\nCHAT\nChat status\nEnd\n' > "$d/CHTBCN.CFG"
agree "LF lines" "$d" "Input past end of file"
d=$(bbs old); rm -r "$d/NODES"; agree "a missing node directory" "$d" "Path not found"
d=$(bbs old); rm "$d/NODES/NODE.DAT"; agree "NODE.DAT missing" "$d"
d=$(bbs old); rm "$d/NODES/NODE.DAT"; mkdir "$d/NODES/NODE.DAT"; own "$d"; agree "NODE.DAT a directory" "$d"
d=$(bbs old); rm "$d/CHAT.BBS"; mkdir "$d/CHAT.BBS"; own "$d"; agree "a bulletin a directory" "$d"
d=$(bbs old); chmod 0444 "$d/CHAT.BBS"; agree "a read-only bulletin" "$d"
d=$(bbs old); printf 'CHTBCN\r\nSysop\r\nNODES\\\r\nNUL\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
agree "bulletins to NUL" "$d"
d=$(bbs old)
if hold "$d/CHAT.BBS"; then
  agree "a bulletin held by another program" "$d"
  release
fi
finish
