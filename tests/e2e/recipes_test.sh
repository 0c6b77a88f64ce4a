#!/usr/bin/env bash
# The board recipes of docs/recipes.md as a sysop types them: each board
# section's shell lines and files, taken from the document (recipe_steps.py),
# run against a scratch copy of the board's folders that holds the stock files
# the steps must leave alone; then the event as the board runs it, and the
# sysop's on and off. Each board ends with both bulletins written, saying what
# the sysop last set, a dated log line for every run, and no stock file changed.
source "$(dirname "$0")/lib.sh"
top=$(cd "$(dirname "$0")/../.." && pwd)
recipes=$top/docs/recipes.md
steps() { python3 "$top/tests/e2e/recipe_steps.py" "$@" --map /usr/bin/chtbcn="$BIN" \
  --map /usr/libexec/chtbcn/="$top/contrib/" --map /sbbs/="$root/sbbs/" \
  --map /home/bbs/="$root/home/bbs/" --map /home/wwiv="$root/home/wwiv" --map /mystic/="$root/mystic/"; }

command -v unix2dos > /dev/null || { skip "unix2dos is not installed (Debian's dos2unix)"; finish; exit; }

# stock ROOT FILE...: the board's own files, each with a content of its own.
stock() {
  local root=$1 f
  shift
  for f in "$@"; do
    mkdir -p "$root/$(dirname "$f")"
    printf 'stock %s of the board\r\n' "$f" > "$root/$f"
  done
}
# fingerprint ROOT: every file of the tree with its kind, content and target.
fingerprint() {
  (cd "$1" && find . \( -type f -o -type l \) -printf '%y %p %l\n' | sort |
    while read -r kind path target; do
      if [ "$kind" == f ]; then echo "$path $(sha256sum < "$path")"; else echo "$path -> $target"; fi
    done) | LC_ALL=C sort
}
# unchanged WHAT BEFORE ROOT: every file of BEFORE is still there, as it was.
unchanged() {
  local gone
  gone=$(comm -23 <(echo "$2") <(fingerprint "$3"))
  expect_eq "$1: the stock files are as they were" "" "$gone"
}
# says WHAT STATUS FILE...: each FILE (a bulletin, or a name of one) says STATUS.
says() {
  local what=$1 status=$2 f
  shift 2
  for f in "$@"; do
    if grep -q "Sysop is: $status for chat\|Sysop is: .\[[0-9;]*m$status for chat" "$f" 2> /dev/null &&
      ! { [ "$status" == AVAILABLE ] && grep -q "NOT AVAILABLE" "$f"; }; then
      pass
    else
      fail "$what: $f does not say $status: [$(head -c 300 "$f" 2>&1 | od -An -c | head -3)]"
    fi
  done
}
# logged WHAT LOG RUNS: the log holds one line for each of RUNS runs, each dated
# and ending with the exit status 0.
logged() {
  local lines good
  lines=$({ wc -l < "$2"; } 2> /dev/null || echo 0)
  good=$(grep -c '^[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9:]\{8\}[+-][0-9][0-9]:[0-9][0-9] .*exit status 0$' "$2" 2> /dev/null || true)
  expect_eq "$1: dated log lines of good runs in $2" "$3 $3" "$lines $good"
}
# typed WHAT HEADING: the section's steps, run as typed, in the scratch root.
typed() {
  local script out status
  script=$(steps steps "$recipes" "$2") || { fail "$1: no steps in the recipe"; return 1; }
  out=$(cd "$root" && sh -e -c "$script" 2>&1)
  status=$?
  expect_eq "$1: the recipe's steps end with status 0 [$out]" 0 "$status"
}

# Synchronet: the Chat Section's stock menu beside the bulletins, the marker in ctrl/.
root=$(scratch)
stock "$root" sbbs/text/menu/chat.msg sbbs/text/menu/chat.rip sbbs/exec/chat_sec.js sbbs/ctrl/main.ini
mkdir -p "$root/sbbs/data"
before=$(fingerprint "$root")
typed Synchronet "### Synchronet"
dir=$(steps bullet "$recipes" "### Synchronet" "Start-up Directory")
cmd=$(steps bullet "$recipes" "### Synchronet" "Command Line")
# The timed event as Synchronet's external() runs it: in the Start-up Directory,
# split at blanks, standard input and output /dev/null.
event() { (cd "$dir" && $cmd < /dev/null > /dev/null 2> "$root/event.err"); }
event
status=$?
expect_eq "Synchronet: the timed event's status [$(cat "$root/event.err")]" 0 "$status"
menu=$root/sbbs/text/menu
says "Synchronet: no marker" "NOT AVAILABLE" "$menu/logon1.msg" "$menu/logon1.ans"
touch "$root/sbbs/ctrl/sysavail.chat"
event
says "Synchronet: the marker made" AVAILABLE "$menu/logon1.msg" "$menu/logon1.ans"
rm "$root/sbbs/ctrl/sysavail.chat"
event
says "Synchronet: the marker removed" "NOT AVAILABLE" "$menu/CHATSTAT.BBS" "$menu/CHATSTAT.ANS"
logged Synchronet "$root/sbbs/data/chtbcn.log" 3
unchanged Synchronet "$before" "$root"

# ENiGMA½: its art and log folders; the event's command line from config.hjson,
# the sysop's door entries (the watch runs the event after each).
root=$(scratch)
stock "$root" home/bbs/enigma-bbs/art/general/WELCOME.ANS home/bbs/enigma-bbs/config/config.hjson
mkdir -p "$root/home/bbs/enigma-bbs/logs"
before=$(fingerprint "$root")
typed "ENiGMA½" "### ENiGMA½"
line=$(steps string "$recipes" "### ENiGMA½" "^trap ")
art=$root/home/bbs/enigma-bbs/art/general
# The door entries' cmd and args, on first, then off.
mapfile -t doors < <(paste -d ' ' <(steps field "$recipes" "### ENiGMA½" cmd) \
  <(steps field "$recipes" "### ENiGMA½" args | grep '^\[ "' | tr -d '[],'))
for switch in "" on off; do
  if [ -n "$switch" ]; then
    [ "$switch" == on ] && door=${doors[0]} || door=${doors[1]}
    eval "set -- $door"
    expect_eq "ENiGMA½: the door entry's switch" "$switch" "$2"
    "$@" < /dev/null
    expect_eq "ENiGMA½: the door entry $switch" 0 "$?"
  fi
  /bin/sh -c "$line" < /dev/null > /dev/null 2>&1
  expect_eq "ENiGMA½: the event after [$switch]" 0 "$?"
  [ "$switch" == on ] && status=AVAILABLE || status="NOT AVAILABLE"
  says "ENiGMA½: after [$switch]" "$status" "$art/CHAT.BBS" "$art/CHAT.ANS"
done
logged "ENiGMA½" "$root/home/bbs/enigma-bbs/logs/chtbcn.log" 3
unchanged "ENiGMA½" "$before" "$root"

# Mystic: the theme's text folder.
root=$(scratch)
stock "$root" mystic/themes/default/text/prelogon.ans mystic/themes/default/text/prelogon.asc
before=$(fingerprint "$root")
typed Mystic "### Mystic"
event=$(steps after "$recipes" "### Mystic" "give the event just its name")
(cd / && $event < /dev/null > /dev/null)
expect_eq "Mystic: the event's status" 0 "$?"
text=$root/mystic/themes/default/text
says Mystic "NOT AVAILABLE" "$text/chatstat.asc" "$text/chatstat.ans"
logged Mystic "$root/mystic/logs/chtbcn.log" 1
unchanged Mystic "$before" "$root"

# WWIV: the chat room's help in gfiles/; cron's line in cron's bare environment,
# then the sysop's doors.
root=$(scratch)
stock "$root" home/wwiv/gfiles/chat.msg home/wwiv/gfiles/welcome.msg home/wwiv/wwiv.ini
before=$(fingerprint "$root")
typed WWIV "### WWIV"
cron=$(steps cron "$recipes" "### WWIV")
env -i HOME="$root/home/wwiv" LOGNAME=wwiv PATH=/usr/bin:/bin SHELL=/bin/sh /bin/sh -c "$cron" < /dev/null
expect_eq "WWIV: cron's line" 0 "$?"
gfiles=$root/home/wwiv/gfiles
says "WWIV: from cron" "NOT AVAILABLE" "$gfiles/chatstat.msg" "$gfiles/chatstat.ans"
# The sizes the recipe quotes, for either state.
sizes=$(tr '\n' ' ' < "$recipes" | grep -o 'bulletins are [0-9]* bytes (`chatstat.bbs`) and [0-9]* bytes[^,]*, [0-9]* and [0-9]*' |
  grep -o '[0-9][0-9]*' | xargs)
expect_eq "WWIV: the sizes the recipe quotes, not available" "$(echo "$sizes" | cut -d' ' -f1,2)" \
  "$(stat -c %s "$gfiles/chatstat.bbs" "$gfiles/chatstat.ans" | xargs)"
for door in on off on; do
  command=$(steps code "$recipes" "### WWIV" "CHATBUL $door\$" | head -1)
  /bin/bash -c "$command" < /dev/null
  expect_eq "WWIV: the door [$command]" 0 "$?"
  [ "$door" == on ] && status=AVAILABLE || status="NOT AVAILABLE"
  says "WWIV: the door $door" "$status" "$gfiles/chatstat.msg" "$gfiles/chatstat.ans"
done
expect_eq "WWIV: the sizes the recipe quotes, available" "$(echo "$sizes" | cut -d' ' -f3,4)" \
  "$(stat -c %s "$gfiles/chatstat.bbs" "$gfiles/chatstat.ans" | xargs)"
logged WWIV "$root/home/wwiv/chtbcn.log" 4
unchanged WWIV "$before" "$root"

# The log's rotation with the recipe's logrotate block: renamed between two runs,
# the next run makes a new log.
if command -v logrotate > /dev/null; then
  log=$root/home/wwiv/chtbcn.log
  steps after "$recipes" "## The log" "/etc/logrotate.d/chtbcn" |
    sed "s#^/[^ ]* {#$log {#; s#su bbs bbs#su $(id -un) $(id -gn)#" > "$root/logrotate.conf"
  out=$(logrotate -s "$root/logrotate.state" -f "$root/logrotate.conf" 2>&1)
  expect_eq "logrotate with the recipe's block [$out]" 0 "$?"
  [ -e "$log.1" ] && [ ! -e "$log" ] && pass || fail "logrotate: the log was not renamed: $(ls "$root/home/wwiv")"
  env -i PATH=/usr/bin:/bin /bin/sh -c "$cron" < /dev/null
  logged "after the rotation" "$log" 1
else
  skip "logrotate is not installed"
fi

finish
