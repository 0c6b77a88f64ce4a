#!/usr/bin/env bash
# The Debian package under a real systemd, PID 1 of a container over a minimal
# Debian root of its own (tests/e2e/nspawn.sh): the recipe's set-up, the
# service, the timer, the path unit in a burst of changes, the template for two
# folders, a failing run, the hardening, Synchronet's marker followed by the
# path unit, a BBS in a login user's 0700 home, and removing and purging the
# package.
# Exits 77 (skipped) where systemd-nspawn cannot run.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/package.sh"
source "$(dirname "$0")/nspawn.sh"
build=$BIN_DIR
top=$(cd "$(dirname "$0")/../.." && pwd)

skip() {
  echo "SKIP: the systemd suite: $*"
  exit 77
}
why=$(nspawn_usable)
[ -z "$why" ] || skip "$why"
readelf -d "$BIN" 2> /dev/null | grep -q 'NEEDED.*lib\(asan\|ubsan\)' &&
  skip "a sanitizer build needs its run-time libraries, which the container does not have"

made=$(nspawn_root 2> "$SCRATCH_ROOT/root.log")
case $? in
  0) ;;
  "$NSPAWN_NO_MIRROR") skip "no root for the container: $(tail -1 "$SCRATCH_ROOT/root.log")" ;;
  *)
    fail "no root for the container (debootstrap failed): $(cat "$SCRATCH_ROOT/root.log")"
    finish
    exit
    ;;
esac
[ -z "$made" ] || echo "$made"

# The package of the build under test.
package_of "$build"

name=chtbcn-e2e-$$-$RANDOM
trap 'nspawn_stop; cleanup' EXIT
started=$(date +%s)
if ! nspawn_boot "$name" --bind-ro="$deb:/root/chtbcn.deb"; then
  fail "the container did not boot: $(tail -5 "$SCRATCH_ROOT/nspawn-$name.log")"
  finish
  exit
fi
echo "booted in $(($(date +%s) - started)) s"

c() { in_container "$@"; }
csh() { in_container sh -c "$1"; }
# put FILE: standard input into FILE in the container.
put() { in_container sh -c 'mkdir -p "$(dirname "$1")" && cat > "$1"' sh "$1"; }
as_bbs() { in_container setpriv --reuid=bbs --regid=bbs --clear-groups -- "$@"; }
state() { c systemctl show -P "$2" "$1"; }
# until_true WHAT COMMAND...: waits for COMMAND to succeed. A unit of $watch
# that failed meanwhile, or a timer or path unit of it that is no longer
# active, ends the wait as a failure: the waits end without a time limit.
watch=""
until_true() {
  local what=$1 unit
  shift
  until "$@"; do
    for unit in $watch; do
      if c systemctl is-failed -q "$unit" || { [[ "$unit" =~ \.(timer|path)$ ]] && ! c systemctl is-active -q "$unit"; }; then
        fail "$what: $unit $(c systemctl is-active "$unit") while waiting"
        return 1
      fi
    done
    sleep 0.05
  done
}
# shows FOLDER STATUS: the plain bulletin of FOLDER says STATUS.
shows() { c grep -q "Sysop is: $2 for chat" "$1/text/CHAT.BBS" 2> /dev/null; }
runs_of() { c journalctl -q -u "$1" -o cat | grep -c '^ChatBeacon v1.0' || true; }
in_journal() { c journalctl -q -u "$1" -o cat | grep -qF "$2"; }
# recipe WHAT HEADING [ARG] [--map FROM=TO]...: what a sysop types from a section
# of the recipes (tests/e2e/recipe_steps.py), "sudo " left out: the suite is root.
recipe() { python3 "$top/tests/e2e/recipe_steps.py" "$1" "$top/docs/recipes.md" "${@:2}" --map "sudo "=; }

# The package installs and systemd knows its units.
out=$(c apt-get install -y -q /root/chtbcn.deb 2>&1)
expect_eq "apt-get install: exit status" 0 "$?"
for unit in chtbcn.service chtbcn.timer chtbcn.path chtbcn@.service chtbcn@.timer; do
  c systemctl cat "$unit" > /dev/null 2>&1 && pass || fail "$unit: not known to systemd after the install"
done

# The package made the units' user: a system user with no login shell.
user=$(c getent passwd chtbcn)
[[ "$user" =~ ^chtbcn:x:([0-9]+):[0-9]+:[^:]*:[^:]*:(/usr/sbin/nologin|/sbin/nologin)$ ]] &&
  [ "${BASH_REMATCH[1]}" -lt 1000 ] && pass || fail "the package made no system user chtbcn: [$user]"

# The set-up: the BBS's group and user, a BBS folder owned by the BBS's user,
# its node record written by the BBS's user (mode 0644, as the adapters write
# it), the bulletins' folder writable by the group.
csh 'getent group bbs > /dev/null || groupadd --system bbs'
c useradd --system --gid bbs --home-dir /home/bbs --shell /usr/sbin/nologin bbs
bbs_folder() {
  csh "mkdir -p '$1/nodes' '$1/text' && chown bbs:bbs /home/bbs && chown -R bbs:bbs '$1' && chmod 0755 '$1'"
  printf 'ChatBeacon\r\nSysop\r\nnodes\r\ntext/CHAT\r\nChat status\r\nEnd\r\n' | put "$1/CHTBCN.CFG"
  as_bbs /usr/libexec/chtbcn/chat-availability off "$1/nodes"
  csh "chmod -R g+w '$1/text'"
}
sbbs=/home/bbs/sbbs
bbs_folder $sbbs

# The service with its folder named but no group: the start fails before the
# program runs, and the journal says what to do.
c sed -n '/^\[Unit\]/q; s/^#   //p' /usr/lib/systemd/system/chtbcn.service | put /etc/systemd/system/chtbcn.service.d/override.conf
c sed -i '/^Group=/d' /etc/systemd/system/chtbcn.service.d/override.conf
c systemctl daemon-reload
c systemctl start chtbcn.service 2> /dev/null
expect_eq "no group: the start fails" failed "$(c systemctl is-failed chtbcn.service)"
expect_eq "no group: the program did not run" 0 "$(runs_of chtbcn.service)"
until_true "no group: what to do, in the journal at err" eval \
  'c journalctl -q -u chtbcn.service -p err -o cat | grep -qF "chtbcn: no BBS group is set for chtbcn.service: name the group that may write the BBS files with systemctl edit chtbcn.service, then [Service] and Group=<that group>"'
c systemctl reset-failed chtbcn.service

# The service, named by the drop-in of its own header comment, its group too;
# the README's and the recipe's drop-ins are the same.
c sed -n '/^\[Unit\]/q; s/^#   //p' /usr/lib/systemd/system/chtbcn.service | put /etc/systemd/system/chtbcn.service.d/override.conf
for doc in README.md docs/recipes.md; do
  dropin=$(awk '/sudo systemctl edit chtbcn.service/ {on = 1} on && /^```ini/ {take = 1; next} take && /^```/ {exit} take' \
    "$top/$doc")
  expect_eq "the drop-in of $doc is the unit's own" "$(c cat /etc/systemd/system/chtbcn.service.d/override.conf)" "$dropin"
done
grep -q '^Group=' <<< "$(c cat /etc/systemd/system/chtbcn.service.d/override.conf)" && pass ||
  fail "the unit's own drop-in names no group"
c systemctl daemon-reload
c systemctl start chtbcn.service
expect_eq "chtbcn.service: started" 0 "$?"
expect_eq "chtbcn.service: result" success "$(state chtbcn.service Result)"
for f in CHAT.BBS CHAT.ANS; do
  expect_eq "chtbcn.service: $f owner, group, mode" "chtbcn bbs 664" "$(c stat -c '%U %G %a' "$sbbs/text/$f")"
done
shows $sbbs "NOT AVAILABLE" && pass || fail "chtbcn.service: the bulletin does not say NOT AVAILABLE"
# Waits for what a run wrote to the journal, once the run has ended: only a run
# of the program itself (its exit status 0 or 1) wrote it.
ran() { [[ "$(state "$1" ExecMainStatus)" =~ ^[01]$ ]] || { fail "$1: the program did not run (status $(state "$1" ExecMainStatus))"; return 1; }; }
ran chtbcn.service && until_true "the run's banner in the journal" in_journal chtbcn.service "ChatBeacon v1.0"

# A failing run: a failed unit, its diagnostic line in the journal at err.
c mv $sbbs/CHTBCN.CFG $sbbs/CHTBCN.OLD
c systemctl start chtbcn.service 2> /dev/null
expect_eq "failing run: systemctl start fails" 1 "$?"
expect_eq "failing run: the unit is failed" failed "$(c systemctl is-failed chtbcn.service)"
expect_eq "failing run: result and exit status" "exit-code 1" "$(state chtbcn.service Result) $(state chtbcn.service ExecMainStatus)"
ran chtbcn.service && until_true "failing run: the diagnostic line in the journal" in_journal chtbcn.service "chtbcn: opening the configuration"
line=$(c journalctl -q -u chtbcn.service -p err -o cat | grep '^chtbcn: opening the configuration' | tail -1)
[[ "$line" == "chtbcn: opening the configuration for input "*"CHTBCN.CFG (host path $sbbs/CHTBCN.CFG): "* ]] && pass ||
  fail "failing run: the diagnostic line at priority err: [$line]"
info=$(c journalctl -q -u chtbcn.service -p info..info -o cat | grep -c '^<3>\|^chtbcn: opening the configuration' || true)
expect_eq "failing run: the line is not at priority info, nor its <3> left in" 0 "$info"
c mv $sbbs/CHTBCN.OLD $sbbs/CHTBCN.CFG

# The hardening: a bulletin outside the BBS folder is refused (read-only), one
# under /tmp goes to the service's own /tmp and is lost with the run.
printf 'ChatBeacon\r\nSysop\r\nnodes\r\n/home/bbs/CHAT\r\nChat status\r\nEnd\r\n' | put $sbbs/CHTBCN.CFG
c systemctl start chtbcn.service 2> /dev/null
expect_eq "hardening: a bulletin outside ReadWritePaths= fails the run" failed "$(c systemctl is-failed chtbcn.service)"
ran chtbcn.service && until_true "hardening: the refusal in the journal" in_journal chtbcn.service "(host path /home/bbs/CHAT.BBS)"
c journalctl -q -u chtbcn.service -p err -o cat | grep '(host path /home/bbs/CHAT.BBS)' | tail -1 |
  grep -q 'Read-only file system' && pass || fail "hardening: the refusal does not name a read-only file system"
c test -e /home/bbs/CHAT.BBS && fail "hardening: a bulletin was written outside the BBS folder" || pass
printf 'ChatBeacon\r\nSysop\r\nnodes\r\n/tmp/CHAT\r\nChat status\r\nEnd\r\n' | put $sbbs/CHTBCN.CFG
c systemctl start chtbcn.service
expect_eq "hardening: a bulletin under /tmp: the run succeeds" success "$(state chtbcn.service Result)"
c test -e /tmp/CHAT.BBS && fail "hardening: the bulletin under /tmp is outside the service's own /tmp" || pass
printf 'ChatBeacon\r\nSysop\r\nnodes\r\ntext/CHAT\r\nChat status\r\nEnd\r\n' | put $sbbs/CHTBCN.CFG
c systemctl start chtbcn.service
expect_eq "back to the BBS folder: the run succeeds" success "$(state chtbcn.service Result)"

# The timer, every second by a drop-in: it starts the service again and again.
printf '[Timer]\nOnBootSec=\nOnUnitActiveSec=\nOnActiveSec=1s\nOnUnitActiveSec=1s\nAccuracySec=1ms\n' |
  put /etc/systemd/system/chtbcn.timer.d/often.conf
c systemctl daemon-reload
before=$(runs_of chtbcn.service)
as_bbs /usr/libexec/chtbcn/chat-availability on $sbbs/nodes
c systemctl enable -q --now chtbcn.timer
watch="chtbcn.timer chtbcn.service"
until_true "timer: a timed run publishes the change" shows $sbbs AVAILABLE && pass
until_true "timer: three timed runs" eval '[ "$(runs_of chtbcn.service)" -ge $((before + 3)) ]' && pass
c systemctl stop chtbcn.timer
expect_eq "timer: the service never failed" success "$(state chtbcn.service Result)"

# The path unit, on the recipe's drop-in: a burst of 20 changes, each published
# before the next, is 20 runs; no start limit stops it.
awk '/sudo systemctl edit chtbcn.path/ {on = 1} on && /^```ini/ {take = 1; next} take && /^```/ {exit} take' \
  "$top/docs/recipes.md" | sed "s#/home/bbs/sbbs/node1/NODE.DAT#$sbbs/nodes/NODE.DAT#" |
  put /etc/systemd/system/chtbcn.path.d/override.conf
c systemctl daemon-reload
c systemctl enable -q --now chtbcn.path
expect_eq "path unit: waiting" waiting "$(state chtbcn.path SubState)"
watch="chtbcn.path chtbcn.service"
before=$(runs_of chtbcn.service)
burst_started=$(date +%s.%N)
published=0
for i in $(seq 1 20); do
  if [ $((i % 2)) -eq 1 ]; then want=off status="NOT AVAILABLE"; else want=on status=AVAILABLE; fi
  as_bbs /usr/libexec/chtbcn/chat-availability $want $sbbs/nodes
  until_true "path unit: change $i published" shows $sbbs "$status" || break
  published=$i
done
echo "path unit: $published changes published in $(echo "$(date +%s.%N) - $burst_started" | bc) s"
expect_eq "path unit: every change of the burst published" 20 "$published"
runs=$(($(runs_of chtbcn.service) - before))
[ "$runs" -ge 20 ] && pass || fail "path unit: $runs runs for 20 changes"
expect_eq "path unit: still waiting after the burst" "active waiting" "$(state chtbcn.path ActiveState) $(state chtbcn.path SubState)"
c journalctl -q -u chtbcn.service -o cat | grep -q start-limit && fail "path unit: a start limit was hit" || pass

# A change while a run is under way, which the path unit does not see: a run
# started by the path unit is held after its read of the record (its plain
# bulletin is a pseudo-terminal, made by script(1), whose output is stopped
# by XOFF), the record changes back, and the output goes on (XON). The run
# looks again and writes the bulletins anew.
c mkdir -p /run/hold
c mkfifo /run/hold/in
exec 7<> "/proc/$NSPAWN_INIT/root/run/hold/in"  # script's input, the terminal's keyboard
c sh -c 'script -q -f -c "stty raw ixon -echo; tty > /run/hold/tty; exec sleep infinity" /run/hold/out \
  < /run/hold/in > /dev/null 2>&1 &'
until_true "held run: the terminal" c test -s /run/hold/tty
hold=$(c cat /run/hold/tty)
c chmod 0666 "$hold"
c rm $sbbs/text/CHAT.BBS
as_bbs ln -s "$hold" $sbbs/text/CHAT.BBS  # the tree owner's link, which the run follows in its shared folder
printf '\x13' >&7  # XOFF
# The terminal takes the XOFF in its own time (script passes it on), and until it
# has, a write goes through: probe with writes that may not wait until one is refused.
until_true "held run: the terminal's output stops" \
  c sh -c "! printf '?' | dd of=$hold oflag=nonblock status=none 2> /dev/null"
before=$(runs_of chtbcn.service)
as_bbs /usr/libexec/chtbcn/chat-availability off $sbbs/nodes
holds() {
  local pid
  pid=$(state chtbcn.service MainPID)
  [ "$pid" != 0 ] && c find /proc/"$pid"/fd -lname "$hold" 2> /dev/null | grep -q .
}
until_true "held run: the run writes its plain bulletin" holds && pass
as_bbs /usr/libexec/chtbcn/chat-availability on $sbbs/nodes
expect_eq "held run: the path unit does not watch meanwhile" running "$(state chtbcn.path SubState)"
printf '\x11' >&7  # XON
until_true "held run: the run ends" eval '[ "$(state chtbcn.service ActiveState)" == inactive ]'
until_true "held run: the path unit waits again" eval '[ "$(state chtbcn.path SubState)" == waiting ]'
expect_eq "held run: result" success "$(state chtbcn.service Result)"
c sh -c "echo end > $hold"  # after the run's bytes: all of them are in script's file
until_true "held run: what the terminal got" eval 'c grep -q "^end" /run/hold/out'
got=$(c grep -a -o 'Sysop is: [A-Z ]* for chat' /run/hold/out | xargs)
expect_eq "held run: the plain bulletin, written again for the change during the run" \
  "Sysop is: NOT AVAILABLE for chat Sysop is: AVAILABLE for chat" "$got"
c grep -q 'Sysop is: .\[36mAVAILABLE for chat' $sbbs/text/CHAT.ANS && pass ||
  fail "held run: the colour bulletin does not say AVAILABLE"
expect_eq "held run: one run for both changes" $((before + 1)) "$(runs_of chtbcn.service)"
exec 7>&-
c rm $sbbs/text/CHAT.BBS
c systemctl disable -q --now chtbcn.path
watch=""

# Synchronet's marker, ctrl/sysavail.chat, followed at once: the recipe's steps
# typed as the board's user on a board folder with the stock Chat Section menu,
# then its drop-ins for the service and the path unit. Making the marker and
# removing it, as Synchronet's own toggles do, each give a run and the bulletin
# of the new state.
c useradd --system --user-group --home-dir /sbbs --shell /usr/sbin/nologin sbbs
csh "mkdir -p /sbbs/ctrl /sbbs/data /sbbs/text/menu && printf 'stock menu\r\n' > /sbbs/text/menu/chat.msg &&
  printf 'stock menu\r\n' > /sbbs/text/menu/chat.rip && chown -R sbbs:sbbs /sbbs"
stock=$(c sha256sum /sbbs/text/menu/chat.msg /sbbs/text/menu/chat.rip)
# The root has no unix2dos; the same CR LF by sed.
out=$(in_container setpriv --reuid=sbbs --regid=sbbs --clear-groups -- sh -e -c \
  "$(recipe steps "### Synchronet" --map "unix2dos CHTBCN.CFG=sed -i 's/\$/\r/' CHTBCN.CFG")" 2>&1)
expect_eq "Synchronet: the recipe's steps as sbbs [$out]" 0 "$?"
for unit in service path; do
  c cp /etc/systemd/system/chtbcn.$unit.d/override.conf /run/override.$unit
  recipe next "### Synchronet" "sudo systemctl edit chtbcn.$unit" | put /etc/systemd/system/chtbcn.$unit.d/override.conf
done
c systemctl daemon-reload
recipe admin "### Synchronet" | grep -q '^systemctl enable --now chtbcn.path$' && pass ||
  fail "Synchronet: the recipe does not enable the path unit"
c systemctl enable -q --now chtbcn.path
expect_eq "Synchronet: the path unit waits" waiting "$(state chtbcn.path SubState)"
watch="chtbcn.path chtbcn.service"
menu_says() { c grep -q "Sysop is: $1 for chat" /sbbs/text/menu/logon1.msg; }
for step in made removed; do
  before=$(runs_of chtbcn.service)
  switched=$(date +%s.%N)
  if [ $step == made ]; then
    in_container setpriv --reuid=sbbs --regid=sbbs --clear-groups -- touch /sbbs/ctrl/sysavail.chat
    want=AVAILABLE
  else
    in_container setpriv --reuid=sbbs --regid=sbbs --clear-groups -- rm /sbbs/ctrl/sysavail.chat
    want="NOT AVAILABLE"
  fi
  until_true "Synchronet: marker $step: the logon screen says $want" menu_says "$want" && pass
  echo "Synchronet: marker $step: published in $(echo "$(date +%s.%N) - $switched" | bc) s"
  until_true "Synchronet: marker $step: the run ends" eval '[ "$(state chtbcn.service ActiveState)" == inactive ]'
  [ "$(runs_of chtbcn.service)" -gt "$before" ] && pass || fail "Synchronet: marker $step: no run"
  expect_eq "Synchronet: marker $step: result" success "$(state chtbcn.service Result)"
done
c grep -q "Sysop is: .\[36mNOT AVAILABLE for chat" /sbbs/text/menu/logon1.ans && pass ||
  fail "Synchronet: the ANSI logon screen does not say NOT AVAILABLE"
expect_eq "Synchronet: the bulletins stay the board user's" "sbbs sbbs" \
  "$(c stat -c %U /sbbs/text/menu/CHATSTAT.BBS /sbbs/text/menu/CHATSTAT.ANS | xargs)"
expect_eq "Synchronet: the stock menu files are as they were" "$stock" \
  "$(c sha256sum /sbbs/text/menu/chat.msg /sbbs/text/menu/chat.rip)"
[ "$(c grep -c 'exit status 0$' /sbbs/data/chtbcn.log)" -ge 2 ] && pass ||
  fail "Synchronet: the log has no line for each run: $(c cat /sbbs/data/chtbcn.log)"
c systemctl disable -q --now chtbcn.path
watch=""
for unit in service path; do
  c cp /run/override.$unit /etc/systemd/system/chtbcn.$unit.d/override.conf
done
c systemctl daemon-reload

# The template, one instance for each of two folders (one with a blank and a
# dash in its name), each with its timer (every second, by a drop-in).
other="/home/bbs/other bbs-2"
bbs_folder "$other"
as_bbs /usr/libexec/chtbcn/chat-availability off "$other/nodes"
c cat /etc/systemd/system/chtbcn.timer.d/often.conf | put /etc/systemd/system/chtbcn@.timer.d/often.conf
# The group for every instance, by the drop-in of the template's header comment.
c sed -n '/^\[Unit\]/q; s/^#   //p' /usr/lib/systemd/system/chtbcn@.service | grep -v '^chtbcn@' |
  put /etc/systemd/system/chtbcn@.service.d/group.conf
expect_eq "the template's drop-in names the group" "[Service] Group=bbs" \
  "$(c cat /etc/systemd/system/chtbcn@.service.d/group.conf | xargs)"
c systemctl daemon-reload
for folder in $sbbs "$other"; do
  instance=chtbcn@$(c systemd-escape --path "$folder")
  c systemctl enable -q --now "$instance.timer"
  watch="$instance.service"
  until_true "template $folder: a timed run" eval '[ "$(runs_of "$instance.service")" -ge 1 ]' && pass
  expect_eq "template $folder: the instance runs in its folder" "$folder" "$(state "$instance.service" WorkingDirectory)"
  expect_eq "template $folder: owner, group, mode" "chtbcn bbs 664" "$(c stat -c '%U %G %a' "$folder/text/CHAT.BBS")"
done
shows "$other" "NOT AVAILABLE" && pass || fail "template: the second folder's status"
shows $sbbs AVAILABLE && pass || fail "template: the first folder's status"
watch=""

# A BBS in a login user's home, mode 0700 with the user's own group, as
# Debian 12's adduser makes it: the service cannot enter it until the recipe's
# group and mode steps are typed; then the recipe's check as the service runs
# and the service itself succeed.
c useradd --create-home --user-group --shell /bin/sh pi
c chmod 0700 /home/pi
home_bbs=/home/pi/bbs
in_container setpriv --reuid=pi --regid=pi --clear-groups -- sh -c "mkdir -p $home_bbs/nodes $home_bbs/text &&
  printf 'ChatBeacon\r\nSysop\r\nnodes\r\ntext/CHAT\r\nChat status\r\nEnd\r\n' > $home_bbs/CHTBCN.CFG &&
  /usr/libexec/chtbcn/chat-availability on $home_bbs/nodes"
home_unit=chtbcn@$(c systemd-escape --path $home_bbs).service
c systemctl start "$home_unit" 2> /dev/null
# The group check before the program is the first command refused the folder.
expect_eq "login home: before the steps, the service fails" exit-code "$(state "$home_unit" Result)"
until_true "login home: before the steps, the service cannot enter the folder (200/CHDIR)" eval \
  'c journalctl -q -u "$home_unit" -o cat | grep -qF "status=200/CHDIR"' && pass
home_map=(--map /home/bbs/sbbs="$home_bbs" --map /home/bbs=/home/pi)
out=$(csh "$(recipe after "## systemd" "the group with the bulletins in it" "${home_map[@]}")" 2>&1)
expect_eq "login home: the recipe's group and mode steps [$out]" 0 "$?"
out=$(csh "$(recipe after "## systemd" "Check as the service runs" "${home_map[@]}")" 2>&1)
expect_eq "login home: the recipe's check as the service runs [$(echo "$out" | tail -3)]" 0 "$?"
c systemctl start "$home_unit"
expect_eq "login home: the service after the steps" success "$(state "$home_unit" Result)"
shows $home_bbs AVAILABLE && pass || fail "login home: the bulletin does not say AVAILABLE"
expect_eq "login home: the bulletin's owner and group" "chtbcn bbs" "$(c stat -c '%U %G' $home_bbs/text/CHAT.BBS)"
# A DOS BBS under DOSBox in the home of a login user, mode 0700 as adduser makes
# it, with DOSBox's own configuration in its 0700 ~/.dosbox: the recipe's steps
# for the service user and its drop-in, as written; then the service succeeds.
c useradd --create-home --user-group --shell /bin/sh dosbbs
c chmod 0700 /home/dosbbs
in_container setpriv --reuid=dosbbs --regid=dosbbs --clear-groups -- sh -c "mkdir -m 0700 /home/dosbbs/.dosbox &&
  printf '[sdl]\nfullscreen=false\n[autoexec]\nmount c ~/dos/c\n' > /home/dosbbs/.dosbox/dosbox-0.74-3.conf &&
  mkdir -p /home/dosbbs/dos/c/BBS/NODE1 /home/dosbbs/dos/c/BBS/TEXT &&
  printf 'ChatBeacon\r\nSysop\r\nC:\\\\BBS\\\\NODE1\\\\\r\nC:\\\\BBS\\\\TEXT\\\\CHAT\r\nChat status\r\nEnd\r\n' > /home/dosbbs/dos/c/BBS/CHTBCN.CFG &&
  /usr/libexec/chtbcn/chat-availability on /home/dosbbs/dos/c/BBS/NODE1"
dos_map=(--map /home/bbs=/home/dosbbs)
out=$(csh "$(recipe after "#### DOSBox" "or use the variables instead" "${dos_map[@]}")" 2>&1)
expect_eq "DOSBox: the recipe's steps for the service user [$out]" 0 "$?"
c cp /etc/systemd/system/chtbcn.service.d/override.conf /run/override.service
recipe after "#### From cron or a systemd timer" "write the drive folders" "${dos_map[@]}" |
  put /etc/systemd/system/chtbcn.service.d/override.conf
c systemctl daemon-reload
c systemctl start chtbcn.service
expect_eq "DOSBox: the service with the recipe's drop-in" success "$(state chtbcn.service Result)"
c grep -q "Sysop is: AVAILABLE for chat" /home/dosbbs/dos/c/BBS/TEXT/CHAT.BBS && pass ||
  fail "DOSBox: the bulletin does not say AVAILABLE: $(c journalctl -q -u chtbcn.service -o cat | tail -8)"
expect_eq "DOSBox: a good run says nothing on standard error" "" \
  "$(c journalctl -q -o cat _SYSTEMD_INVOCATION_ID="$(state chtbcn.service InvocationID)" | grep '^chtbcn:')"
c cp /run/override.service /etc/systemd/system/chtbcn.service.d/override.conf
c systemctl daemon-reload
# A failed instance, left for the removal to deal with.
failing="/home/bbs/failing"
csh "mkdir -p $failing"
c systemctl start "chtbcn@$(c systemd-escape --path $failing).service" 2> /dev/null
expect_eq "a failed instance" failed "$(c systemctl is-failed "chtbcn@$(c systemd-escape --path $failing).service")"
c systemctl enable -q chtbcn.timer chtbcn.path
c systemctl start chtbcn.timer

# Removing the package stops and forgets its units: nothing failed, nothing
# running, the system not degraded; purging it removes their links too.
out=$(c apt-get remove -y -q chtbcn 2>&1)
expect_eq "apt-get remove: exit status" 0 "$?"
expect_eq "after remove: no failed unit" "" "$(c systemctl list-units --failed --plain --no-legend | xargs)"
expect_eq "after remove: no active unit of the package" "" \
  "$(c systemctl list-units --all --plain --no-legend 'chtbcn*' | awk '$3 != "inactive"' | xargs)"
expect_eq "after remove: the system is running" running "$(c systemctl is-system-running)"
out=$(c apt-get purge -y -q chtbcn 2>&1)
expect_eq "apt-get purge: exit status" 0 "$?"
expect_eq "after purge: no link to the package's units" "" "$(c find /etc/systemd/system -name 'chtbcn*' -type l | xargs)"
c systemctl daemon-reload
expect_eq "after purge: systemd knows no unit of the package" "" \
  "$(c systemctl list-units --all --plain --no-legend 'chtbcn*' | xargs)"
expect_eq "after purge: the system is running" running "$(c systemctl is-system-running)"

nspawn_stop
echo "suite: $(($(date +%s) - started)) s from the boot"
finish
