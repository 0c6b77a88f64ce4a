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
  case "$what" in
    *", short folder") short_report=$run_report ;;
    *", deep folder") deep_report=$run_report ;;
  esac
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
# The devices as the bulletins' name, in a short folder and in one so deep that
# the bulletins' names go in the extended form: --check foretells each run
# (a device that is not there, CON with no console), and no file of a
# device's name appears.
# deep_bbs: a BBS folder of 245 characters (Z:\...), its tree as bbs makes it.
deep_bbs() {
  local d part
  d=$(scratch)
  part=$(printf 'd%.0s' $(seq 1 $((245 - 2 - ${#d} - 1))))
  mkdir "$d/$part" && cp -r "$(bbs old)"/* "$d/$part/" && own "$d"
  printf '%s' "$d/$part"
}
for device in NUL CON AUX PRN COM1 COM4 COM5 COM9 LPT1 LPT3 LPT4 LPT9; do
  for where in short deep; do
    if [ "$where" == short ]; then d=$(bbs old); else d=$(deep_bbs); fi
    printf 'CHTBCN\r\nSysop\r\nNODES\\\r\n%s\r\nChat status\r\nEnd\r\n' "$device" > "$d/CHTBCN.CFG"
    rm "$d/CHAT.BBS" "$d/CHAT.ANS"
    agree "bulletins to $device, $where folder" "$d"
    expect_eq "bulletins to $device, $where folder: no file of its name" "CHTBCN.CFG NODES" "$(ls "$d" | tr '\n' ' ' | sed 's/ $//')"
  done
  expect_eq "bulletins to $device: the same report at every depth" "$short_report" "$deep_report"
done

d=$(bbs old)
if hold "$d/CHAT.BBS"; then
  agree "a bulletin held by another program" "$d"
  release
fi
finish
