#!/usr/bin/env bash
# The Windows program's command line and its diagnostic line under Wine: the
# Windows path and the system's message for a failure, the exit status on
# request, the options that do no job, and the check of a tree.
# Arguments: chtbcn.exe, chtbcn_hold.exe.
source "$(dirname "$0")/../e2e/lib.sh"
WINE=$(realpath "$(dirname "$0")/wine.sh")

source "$(dirname "$0")/wine_bbs.sh"
# A regular expression that matches the Windows path of a host path as it stands.
pattern() { winpath "$1" | sed 's/[\\.]/\\&/g'; }

# diagnose DIR ARGS...: the program in DIR, standard output to $out, standard
# error to $err (both outside the tree); sets $status.
streams=$(scratch)
out=$streams/out
err=$streams/err
diagnose() {
  local dir=$1
  shift
  (cd "$dir" && "$WINE" "$BIN" "$@" > "$out" 2> "$err" < /dev/null)
  status=$?
}
# line_matches WHAT PATTERN: standard error is one CR LF line matching PATTERN (extended regex).
line_matches() {
  local line
  line=$(tr -d '\r' < "$err")
  if [ "$(wc -l < "$err")" -eq 1 ] && [ "$(grep -c $'\r$' "$err")" -eq 1 ] && [[ "$line" =~ $2 ]]; then
    pass
  else
    fail "$1: standard error is [$(cat "$err")]"
  fi
}

d=$(bbs)
rm "$d/CHTBCN.CFG"
diagnose "$d" --exit-code
expect_eq "missing configuration: exit status with --exit-code" 1 "$status"
line_matches "missing configuration: the DOS name, the Windows path and the system's message" \
  "^chtbcn: opening the configuration for input $(pattern "$d")\\\\CHTBCN\\.CFG \\(host path $(pattern "$d")\\\\CHTBCN\\.CFG\\): [^:]+: File not found$"

d=$(bbs)
printf 'CHTBCN\r\nSysop\r\nNODES\\GONE\\DEEPER\\\r\nCHAT\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
diagnose "$d"
expect_eq "node folder missing: exit status without --exit-code" 0 "$status"
line_matches "node folder missing: where the lookup stopped" \
  "\\(lookup stopped in host folder $(pattern "$d")\\\\NODES\\): [^:]+: Path not found$"

d=$(bbs)
printf 'old' > "$d/CHAT.BBS" && chmod a-w "$d/CHAT.BBS" && own "$d"
diagnose "$d" --exit-code
line_matches "read-only bulletin" \
  "^chtbcn: opening the plain bulletin for output .*CHAT\\.BBS \\(host path .*CHAT\\.BBS\\): [^:]+: Path/File access error$"

d=$(bbs)
diagnose "$d" --exit-code
expect_eq "a good run: exit status" 0 "$status"
expect_eq "a good run: nothing on standard error" 0 "$(stat -c %s "$err")"

# The options that do no job touch nothing.
d=$(bbs)
before=$(snapshot "$d")
diagnose "$d" --version
expect_eq "--version" "chtbcn 1.0" "$(tr -d '\r' < "$out")"
diagnose "$d" '/?'
expect_eq "/?: usage" "Usage: chtbcn" "$(head -c 13 "$out")"
for option in /chek /EXITCODE -chk; do
  diagnose "$d" "$option"
  expect_eq "$option, a misspelt option: exit status" 2 "$status"
  expect_eq "$option: nothing on standard output" 0 "$(stat -c %s "$out")"
  expect_eq "$option: the usage on standard error" 1 "$(grep -c '^Usage: chtbcn' "$err")"
done
expect_eq "options: the tree untouched" "$before" "$(snapshot "$d")"

# The check reads and writes nothing.
d=$(bbs)
rm "$d/NODES/NODE.DAT"
before=$(snapshot "$d")
diagnose "$d" --check
expect_eq "check: a run would succeed" 0 "$status"
expect_eq "check: the node data file by its Windows path" 1 \
  "$(grep -c -F "  host path: $(winpath "$d")\\NODES\\/NODE.DAT" "$out")"
expect_eq "check: both bulletins replaced whole" 2 "$(grep -c "a run writes it: replaced whole" "$out")"
expect_eq "check: the tree untouched, NODE.DAT not made" "$before" "$(snapshot "$d")"

# Windows text: every line of --help and --check ends in CR LF, and so does the
# version line.
d=$(bbs)
diagnose "$d" --help
expect_crlf "--help" "$out"
expect_eq "--help: the Windows program's, no drive variables or manual page" "0 0 1" \
  "$(grep -c CHTBCN_DRIVE "$out") $(grep -c 'man chtbcn' "$out") $(grep -c 'README.txt' "$out")"
diagnose "$d" --check
expect_crlf "--check" "$out"
diagnose "$d" --version
expect_file "--version in CR LF" "$out" 'chtbcn 1.0\r\n'

# The Windows words for the options, in any letter case; words that look like
# none (a misspelt one is refused above) are ignored.
d=$(bbs)
before=$(snapshot "$d")
for word in /check /CHECK /Check; do
  diagnose "$d" "$word"
  expect_eq "$word: a run would succeed" 0 "$status"
  expect_eq "$word: the check" 1 "$(grep -c '^What a run of chtbcn here would do' "$out")"
  expect_eq "$word: writes nothing" "$before" "$(snapshot "$d")"
done
for word in /h /H /help /HELP; do
  diagnose "$d" "$word"
  expect_eq "$word: usage" "Usage: chtbcn" "$(head -c 13 "$out")"
done
diagnose "$d" /VERSION
expect_eq "/VERSION" "chtbcn 1.0" "$(tr -d '\r' < "$out")"
expect_eq "the words: the tree untouched" "$before" "$(snapshot "$d")"
rm "$d/CHTBCN.CFG"
diagnose "$d" /EXIT-CODE
expect_eq "/EXIT-CODE: exit status 1 after a failure" 1 "$status"
diagnose "$d" /check /exit-code
expect_eq "/check /exit-code: the status a run would end with" 1 "$status"
d=$(bbs)
diagnose "$d" /N /N1 -1 -x CHTBCN.EXE
expect_eq "words that look like no option: ignored, the job done" 0 "$status"
expect_file "unknown words: the job done" "$d/CHAT.BBS" 'Chat status\r\nSysop is: AVAILABLE for chat\r\n \r\nEnd\r\n'

# LF line ends: advice with Windows' own tools.
d=$(bbs)
printf 'CHTBCN\nSysop\nNODES\\\nCHAT\nChat status\nEnd\n' > "$d/CHTBCN.CFG" && own "$d"
diagnose "$d" --check
expect_eq "check, LF line ends: Windows advice" 1 \
  "$(grep -c -F 'end each line with CR LF (more < CHTBCN.CFG > CHTBCN.NEW, then move /y CHTBCN.NEW CHTBCN.CFG)' "$out")"
expect_eq "check, LF line ends: no unix2dos" 0 "$(grep -c unix2dos "$out")"

# Names that the DOS rules change or refuse: the check names the part and the
# rule, and for a long folder name Windows' short names.
names() {  # names LINE3 LINE4: a tree whose node folder is NODES and NodeDirectory
  local d
  d=$(bbs)
  cp -r "$d/NODES" "$d/NodeDirectory"
  printf 'CHTBCN\r\nSysop\r\n%s\r\n%s\r\nChat status\r\nEnd\r\n' "$1" "$2" > "$d/CHTBCN.CFG" && own "$d"
  printf '%s' "$d"
}
while IFS='|' read -r what line3 line4 words; do
  diagnose "$(names "$line3" "$line4")" --check
  expect_eq "check, $what: exit status 1" 1 "$status"
  expect_eq "check, $what: the rule" 1 "$(tr -d '\r' < "$out" | grep -cF -- "$words")"
done << 'ROWS'
a long folder name|NodeDirectory\|CHAT|  DOS name rule: "NodeDirectory" has 13 characters before any "." (DOS names are at most 8 characters and an extension of at most 3): from the 9th on they are taken as its extension, cut to 3, so it is NODEDIRE.CTO
a long folder name, its way out|NodeDirectory\|CHAT|which "dir /x" shows
a blank in the bulletins' name|NODES\|Chat Status|  DOS name rule: "Chat Status.BBS" has 11 characters before any "."
a full name beyond 129 characters|C:\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\|CHAT|  DOS name rule: a full name has at most 129 characters
ROWS

# Case twins, which a Linux folder under Wine can hold: the check names the other.
d=$(bbs)
printf 'upper' > "$d/CHAT.BBS" && printf 'lower' > "$d/chat.bbs" && own "$d"
diagnose "$d" --check
expect_eq "check: the case twin named" 1 \
  "$(grep -c -F "  differs only in letter case: $(winpath "$d")\\chat.bbs" "$out")"

finish
