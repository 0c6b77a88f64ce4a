#!/usr/bin/env bash
# DOSBox 0.74-3 itself as the oracle: the short names it shows for host names
# that are no DOS names (CHATBU~1.BBS, SYNCHR~1) reach the same host files in
# the program, by the check and by runs that write bulletins under them, and
# DOSBox then TYPEs what the program wrote. Also what DOSBox does with the
# mount lines that the program refuses or reads its own way.
source "$(dirname "$0")/lib.sh"

unset CHTBCN_DOSBOX_CONF
for v in $(compgen -e | grep '^CHTBCN_DRIVE_'); do unset "$v"; done
if ! command -v dosbox > /dev/null; then
  fail "dosbox is not installed (scripts/deps.sh installs it)"
  finish
  exit
fi
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

t=$(scratch)
logs=$(scratch)
names=$t/d/NAMES
mkdir -p "$t/c/BBS/NODE1" "$names" "$t/home"
head -c 256 /dev/zero > "$t/c/BBS/NODE1/NODE.DAT"

# dosbox_in DIR ARG...: DOSBox started in DIR with the arguments, then exit. It
# may wait for ever without the exit (DOSBox 0.74-3 drops the -c commands after
# its eleventh, an exit among them: longer work goes in a batch file); the time
# limit only stops such a run, which fails.
dosbox_in() {
  local dir=$1 rc
  shift
  (cd "$dir" && HOME="$t/home" timeout 60 dosbox "$@" -c exit) >> "$logs/dosbox" 2>&1
  rc=$?
  [ "$rc" -eq 0 ] || fail "dosbox $* ended with status $rc (124: stopped after 60 s): $(tail -3 "$logs/dosbox")"
}
# in_dosbox DOS-COMMAND...: DOSBox with C: and D: mounted runs the commands.
in_dosbox() {
  local args=(-c "mount c $t/c" -c "mount d $t/d") command
  for command in "$@"; do args+=(-c "$command"); done
  dosbox_in "$t/home" "${args[@]}"
}

# The host names: each file holds "host:" and its own name; each folder a
# NAME.TXT that does, and a NODE.DAT.
files=(chatbulletin.bbs chatbulletin.ans "chat.news.bbs" "chat news.bbs" sysopchat.bbs sysopcall.bbs news.bbsx
  chat.bbs-old pair.bbs PAIR.BBS plain.bbs .hidden.bbs)
for n in 01 02 03 04 05 06 07 08 09 10 11; do files+=("chatbulletin$n.bbs"); done
folders=(synchronet synchronet2 node-one-data "Node Two")
for name in "${files[@]}"; do printf 'host:%s\r\n' "$name" > "$names/$name"; done
for name in "${folders[@]}"; do
  mkdir "$names/$name"
  printf 'host:%s\r\n' "$name" > "$names/$name/NAME.TXT"
  head -c 256 /dev/zero > "$names/$name/NODE.DAT"
done
printf '\001' | dd of="$names/synchronet/NODE.DAT" bs=1 seek=115 conv=notrunc status=none  # available for chat
printf 'host:%s\r\n' chatbulletin99.bbs > "$names/chatbulletin99.bbs"  # created after the others
hosts=$(( ${#files[@]} + ${#folders[@]} + 1 ))

# listed FILE: the entries of a DIR listing as "f NAME.EXT" or "d NAME".
listed() {
  tr -d '\r' < "$1" | awk '/[0-9][0-9]-[0-9][0-9]-[0-9][0-9][0-9][0-9]/ {
    name = substr($0, 1, 8); ext = substr($0, 10, 3); gsub(/ /, "", name); gsub(/ /, "", ext)
    if (name == "." || name == "..") next
    print (index($0, "<DIR>") ? "d " : "f ") name (ext == "" ? "" : "." ext) }'
}
# probe LIST OUT: DOSBox TYPEs every entry of LIST (a file, or a folder's
# NAME.TXT) to C:\OUT\1.TXT and on, in the order listed.
probe() {
  local i=0 kind alias
  rm -rf "$t/c/$2"
  mkdir "$t/c/$2"
  while read -r kind alias; do
    i=$((i + 1))
    if [ "$kind" = d ]; then alias="$alias\\NAME.TXT"; fi
    printf 'TYPE D:\\NAMES\\%s > C:\\%s\\%d.TXT\r\n' "$alias" "$2" "$i"
  done < "$1" > "$t/c/PROBE.BAT"
  in_dosbox 'CALL C:\PROBE.BAT'
}
# meant OUT I: the host name behind entry I of a probe.
meant() { tr -d '\r' < "$t/c/$1/$2.TXT" | sed -n '1s/^host://p'; }

in_dosbox 'DIR D:\NAMES > C:\LIST.TXT'
listed "$t/c/LIST.TXT" > "$logs/list"
expect_eq "DOSBox lists every host name" "$hosts" "$(wc -l < "$logs/list")"
expect_eq "some names need ~10 and beyond" yes "$(grep -q '~1[01]\.' "$logs/list" && echo yes)"
probe "$logs/list" OUT
declare -A host_of=()
i=0
while read -r kind alias; do
  i=$((i + 1))
  host_of[$alias]=$(meant OUT "$i")
done < "$logs/list"
# Each name stands for a host name. Not always one to one: DOSBox may give two
# host names one short name (chat.bbs-old and chat.news.bbs both CHAT~1.BBS,
# when chatbulletin.bbs was listed first), and then TYPEs one of them.
for alias in "${!host_of[@]}"; do
  [ -n "${host_of[$alias]}" ] && [ -e "$names/${host_of[$alias]}" ] && pass || fail "DOSBox's $alias: no host file"
done

config() { printf 'CHTBCN\r\nSysop\r\n%s\r\n%s\r\n%s\r\nEnd\r\n' "$1" "$2" "$3" > "$t/c/BBS/CHTBCN.CFG"; }
chtbcn() { (cd "$t/c/BBS" && CHTBCN_DRIVE_C="$t/c" CHTBCN_DRIVE_D="$t/d" "$BIN" "$@" > "$logs/out" 2> "$logs/err" < /dev/null); }
# host_path HEADING: the host path the check gives under the line that begins with HEADING.
host_path() { grep -A1 "^$1" "$logs/out" | sed -n 's/^  host path: //p'; }

# The check finds every short name where DOSBox does: a bulletin by its
# extension, a folder as the node directory.
aliases=0
while read -r kind alias; do
  [[ "$alias" == *~* ]] || continue
  aliases=$((aliases + 1))
  want="$names/${host_of[$alias]} (DOSBox's short name for it)"
  case "$kind ${alias##*.}" in
    "d $alias")
      config "D:\\NAMES\\$alias\\" 'C:\BBS\CHAT' 'Chat status'
      chtbcn --check
      expect_eq "check: node directory $alias" "$names/${host_of[$alias]}/NODE.DAT (DOSBox's short name for it)" \
        "$(host_path 'Node data file: ')" ;;
    "f BBS")
      config 'C:\BBS\NODE1\' "D:\\NAMES\\${alias%.*}" 'Chat status'
      chtbcn --check
      expect_eq "check: plain bulletin $alias" "$want" "$(host_path 'Plain bulletin: ')" ;;
    "f ANS")
      config 'C:\BBS\NODE1\' "D:\\NAMES\\${alias%.*}" 'Chat status'
      chtbcn --check
      expect_eq "check: colour bulletin $alias" "$want" "$(host_path 'Colour bulletin: ')" ;;
    *) fail "a short name of no kind this test knows: $kind $alias" ;;
  esac
done < "$logs/list"
expect_eq "at least 20 short names" yes "$([ "$aliases" -ge 20 ] && echo yes)"

# Runs write a bulletin under each short name: the host file DOSBox means is
# replaced, no file of the short name appears. The .ANS beside a .BBS short
# name has no host file behind it in DOSBox either, and is created as written.
while read -r kind alias; do
  [[ "$kind $alias" == "f "*~*.BBS ]] || continue
  # A name given twice, whose counterpart the run may not create: below.
  [ "$(grep -cxF "f $alias" "$logs/list")" -eq 1 ] || continue
  config 'C:\BBS\NODE1\' "D:\\NAMES\\${alias%.*}" "Via $alias"
  chtbcn
  expect_eq "run under $alias: standard error" "" "$(cat "$logs/err")"
  expect_eq "run under $alias: the host file DOSBox means" "Via $alias" \
    "$(head -1 "$names/${host_of[$alias]}" | tr -d '\r')"
  expect_eq "run under $alias: no file of that name" no "$([ -e "$names/$alias" ] && echo yes || echo no)"
done < "$logs/list"
ansi=$(grep '^f .*~.*\.ANS$' "$logs/list" | cut -d' ' -f2)
config 'C:\BBS\NODE1\' "D:\\NAMES\\${ansi%.*}" "Via $ansi"
chtbcn
expect_eq "run under $ansi: the colour bulletin DOSBox means" chatbulletin.ans "${host_of[$ansi]}"
expect_eq "run under $ansi: replaced" yes "$(grep -q "Via $ansi" "$names/chatbulletin.ans" && echo yes)"
expect_eq "run under $ansi: its .BBS created as written" yes "$([ -f "$names/${ansi%.*}.BBS" ] && echo yes)"
# The node directory by its short name: only synchronet's record says available.
synchronet=$(for a in "${!host_of[@]}"; do [ "${host_of[$a]}" = synchronet ] && echo "$a"; done)
config "D:\\NAMES\\$synchronet\\" 'C:\BBS\CHAT' 'Chat status'
chtbcn
expect_eq "node directory $synchronet: its record read" "Sysop is: AVAILABLE for chat" \
  "$(sed -n 2p "$t/c/BBS/CHAT.BBS" | tr -d '\r')"

# DOSBox, started again, still shows each host file under the name it had, and
# TYPEs what the runs wrote: the replaced files and those made as written.
in_dosbox 'DIR D:\NAMES > C:\LIST2.TXT'
listed "$t/c/LIST2.TXT" > "$logs/list2"
probe "$logs/list2" OUT2
i=0
while read -r kind alias; do
  i=$((i + 1))
  host=${host_of[$alias]:-$alias}  # a file the runs created has its DOS name
  [ "$kind" = d ] && host="$host/NAME.TXT"
  if cmp -s "$names/$host" "$t/c/OUT2/$i.TXT"; then pass; else
    fail "DOSBox TYPEs $alias: [$(head -c 80 "$t/c/OUT2/$i.TXT" | od -An -c | head -2)], not $host"
  fi
done < "$logs/list2"
expect_eq "the runs' new files among DOSBox's names" yes "$(grep -q "^f ${ansi%.*}.BBS$" "$logs/list2" && echo yes)"

# What DOSBox 0.74-3 does with the mount lines the program refuses or reads
# its own way: -ro does not keep DOSBox from writing (-t cdrom does); a relative folder is its
# working directory's; a byte-order mark before [autoexec] mounts nothing.
mkdir -p "$t/ro" "$t/cd" "$t/home/relative" "$t/bom"
in_dosbox "mount e $t/ro -ro" "mount h $t/cd -t cdrom" 'ECHO written > E:\ROTEST.TXT' 'ECHO written > H:\CDTEST.TXT'
expect_eq "DOSBox writes on a -ro drive" written "$(tr -d '\r ' < "$t/ro/ROTEST.TXT" 2>&1)"
expect_eq "DOSBox writes nothing on a CD-ROM drive" "" "$(ls "$t/cd")"
in_dosbox 'mount f relative' 'ECHO written > F:\REL.TXT'
expect_eq "DOSBox takes a relative folder from where it starts" written \
  "$(tr -d '\r ' < "$t/home/relative/REL.TXT" 2>&1)"
printf '[autoexec]\r\nmount g %s\r\n' "$t/bom" > "$t/plain.conf"
printf '\357\273\277[autoexec]\r\nmount g %s\r\n' "$t/bom" > "$t/marked.conf"
dosbox_in "$t/home" -conf "$t/plain.conf" -c 'ECHO written > G:\PLAIN.TXT'
dosbox_in "$t/home" -conf "$t/marked.conf" -c 'ECHO written > G:\MARKED.TXT'
expect_eq "DOSBox mounts from the file without the mark, nothing with it" "PLAIN.TXT" "$(ls "$t/bom")"

# On drives that a DOSBox configuration mounts, the program reaches what DOSBox
# reaches. The configuration also holds a line the program does not use.
b=$t/box
mkdir -p "$b/c/BBS/NODE1" "$b/d"
head -c 256 /dev/zero > "$b/c/BBS/NODE1/NODE.DAT"
printf '[autoexec]\r\nmount c "%s"\r\nmount d "%s"\r\nimgmount e %s/cd.iso -t iso\r\n' "$b/c" "$b/d" "$b" \
  > "$b/dosbox.conf"
# in_box DOS-COMMAND...: DOSBox with the configuration's drives runs the commands.
in_box() {
  local args=(-conf "$b/dosbox.conf") command
  for command in "$@"; do args+=(-c "$command"); done
  dosbox_in "$t/home" "${args[@]}"
}
# boxed ARG...: the program with the configuration's drives, in C:\BBS.
boxed() {
  (cd "$b/c/BBS" && HOME="$t/home" CHTBCN_DOSBOX_CONF="$b/dosbox.conf" "$BIN" "$@" \
    > "$logs/out" 2> "$logs/err" < /dev/null)
}
# variable ARG...: the same folders mapped by variables.
variable() {
  (cd "$b/c/BBS" && CHTBCN_DRIVE_C="$b/c" CHTBCN_DRIVE_D="$b/d" "$BIN" "$@" > "$logs/out" 2> "$logs/err" < /dev/null)
}
box_config() { printf 'CHTBCN\r\nSysop\r\n%s\r\n%s\r\n%s\r\nEnd\r\n' "$1" "$2" "$3" > "$b/c/BBS/CHTBCN.CFG"; }
# typed DOS-FILE: what DOSBox TYPEs of it (a file on D:), CR dropped.
typed() {
  in_box "TYPE $1 > C:\\TYPED.TXT"
  tr -d '\r' < "$b/c/TYPED.TXT"
}
first_line() { head -1 "$1" | tr -d '\r'; }

# A real CHATBU~1.BBS beside chatbulletinN.bbs, in either order of the host's
# listing: folders are made until both orders are there (the host's order is
# its own; each new pair of names is another draw of it).
declare -A order_seen=()
for n in $(seq 1 64); do
  [ "${#order_seen[@]}" -eq 2 ] && break
  dir=$b/d/R$n
  mkdir "$dir"
  printf 'host:chatbulletin%d.bbs\r\n' "$n" > "$dir/chatbulletin$n.bbs"
  printf 'host:CHATBU~1.BBS\r\n' > "$dir/CHATBU~1.BBS"
  first=$(ls -f "$dir" | grep -v '^\.\.\?$' | head -1)
  order=$([ "$first" = CHATBU~1.BBS ] && echo real || echo long)
  if [ -n "${order_seen[$order]:-}" ]; then rm -r "$dir"; continue; fi
  order_seen[$order]=R$n
done
if [ "${#order_seen[@]}" -ne 2 ]; then
  skip "64 folders of a real CHATBU~1.BBS and a long name all listed in one order"
fi
for order in "${!order_seen[@]}"; do
  folder=${order_seen[$order]}
  before=$(typed "D:\\$folder\\CHATBU~1.BBS" | sed -n '1s/^host://p')
  box_config 'C:\BBS\NODE1\' "D:\\$folder\\CHATBU~1" "Via $folder"
  boxed
  expect_eq "$order first, DOSBox drive: standard error" "" "$(cat "$logs/err")"
  expect_eq "$order first, DOSBox drive: DOSBox's CHATBU~1.BBS written" "Via $folder" "$(first_line "$b/d/$folder/$before")"
  expect_eq "$order first: DOSBox TYPEs what the run wrote" "Via $folder" "$(typed "D:\\$folder\\CHATBU~1.BBS" | head -1)"
  # With the letter mapped by a variable, the exact name first (documented).
  box_config 'C:\BBS\NODE1\' "D:\\$folder\\CHATBU~1" "Exact $folder"
  variable
  expect_eq "$order first, variable: the real CHATBU~1.BBS" "Exact $folder" "$(first_line "$b/d/$folder/CHATBU~1.BBS")"
done

# A name that DOSBox gives twice: CHAT~1.BBS is chat.bbs-old and chat.news.bbs,
# and the search meets one of them. A new CHAT~1.ANS would make it meet the
# other: the run refuses to create it, names both files, and --check says so.
q=$b/d/Q
mkdir "$q"
for name in chatbulletin0.bbs chat.bbs-old chat.news.bbs A.TXT B.TXT C.TXT D.TXT E.TXT F.TXT; do
  printf 'host:%s\r\n' "$name" > "$q/$name"
done
meets=$(typed 'D:\Q\CHAT~1.BBS' | sed -n '1s/^host://p')
other=$( [ "$meets" = chat.bbs-old ] && echo chat.news.bbs || echo chat.bbs-old)
expect_eq "DOSBox meets one of the two" yes "$([ -f "$q/$meets" ] && [ "$meets" != "$other" ] && echo yes)"
box_config 'C:\BBS\NODE1\' 'D:\Q\CHAT~1' 'Via Q'
boxed --check
expect_eq "check: the counterpart refused" yes \
  "$(grep -q "would change DOSBox's CHAT~1.BBS from $q/$meets to $q/$other" "$logs/out" && echo yes)"
boxed
expect_eq "name given twice: the run fails" yes "$(grep -q 'Path/File access error' "$logs/out" "$logs/err" && echo yes)"
expect_eq "name given twice: the diagnostic names both files" yes \
  "$(grep -q "would change DOSBox's CHAT~1.BBS from $q/$meets to $q/$other" "$logs/err" && echo yes)"
expect_eq "name given twice: no CHAT~1.ANS" no "$([ -e "$q/CHAT~1.ANS" ] && echo yes || echo no)"
expect_eq "name given twice: the other file untouched" "host:$other" "$(first_line "$q/$other")"
expect_eq "name given twice: DOSBox still meets the file the run found" "$(tr -d '\r' < "$q/$meets")" \
  "$(typed 'D:\Q\CHAT~1.BBS')"
# What DOSBox does with a CHAT~1.ANS there: it meets the other file.
printf 'host:CHAT~1.ANS\r\n' > "$q/CHAT~1.ANS"
expect_eq "with a CHAT~1.ANS, DOSBox meets the other" "host:$other" "$(typed 'D:\Q\CHAT~1.BBS' | head -1)"

# '+' in a DOSBox name, a folder whose host name ends in a dot, a Wine-style
# name of a host name with bytes above 0x7F.
mkdir -p "$b/d/P" "$b/d/T/nodes." "$b/d/W"
printf 'host:c++chatroom.bbs\r\n' > "$b/d/P/c++chatroom.bbs"
printf 'host:nodes.\r\n' > "$b/d/T/nodes./NAME.TXT"
head -c 256 /dev/zero > "$b/d/T/nodes./NODE.DAT"
printf '\001' | dd of="$b/d/T/nodes./NODE.DAT" bs=1 seek=115 conv=notrunc status=none
printf 'host:caf\303\251.bbs\r\n' > "$b/d/W/caf"$'\303\251'".bbs"
expect_eq "DOSBox TYPEs C++CHA~1.BBS" host:c++chatroom.bbs "$(typed 'D:\P\C++CHA~1.BBS')"
expect_eq "DOSBox TYPEs NODES\\NAME.TXT" host:nodes. "$(typed 'D:\T\NODES\NAME.TXT')"
expect_eq "DOSBox TYPEs CAF_~BQT.BBS" "host:caf"$'\303\251'".bbs" "$(typed 'D:\W\CAF_~BQT.BBS')"
box_config 'C:\BBS\NODE1\' 'D:\P\C++CHA~1' 'Via plus'
boxed
expect_eq "plus on a DOSBox drive: written" "Via plus" "$(first_line "$b/d/P/c++chatroom.bbs")"
variable
expect_eq "plus on a variable's drive: Bad file name" yes "$(grep -q 'Bad file name' "$logs/out" "$logs/err" && echo yes)"
box_config 'D:\T\NODES\' 'C:\BBS\CHAT' 'Dot'
boxed
expect_eq "folder with a trailing dot: its record read" "Sysop is: AVAILABLE for chat" \
  "$(sed -n 2p "$b/c/BBS/CHAT.BBS" | tr -d '\r')"
box_config 'C:\BBS\NODE1\' 'D:\W\CAF_~BQT' 'Via Wine'
boxed
expect_eq "Wine-style name: written" "Via Wine" "$(first_line "$b/d/W/caf"$'\303\251'".bbs")"
expect_eq "Wine-style name: DOSBox TYPEs it" "Via Wine" "$(typed 'D:\W\CAF_~BQT.BBS' | head -1)"

# The configuration's imgmount line: nothing of it on a good run's standard
# error, in the check, and on the standard error of a run that fails.
box_config 'C:\BBS\NODE1\' 'C:\BBS\CHAT' 'Quiet'
boxed
expect_eq "good run with an unused line: standard error" "" "$(cat "$logs/err")"
boxed --check
expect_eq "check: the unused line noted" yes "$(grep -q 'note: .*imgmount e .*skipped' "$logs/out" && echo yes)"
box_config 'C:\BBS\NODE1\' 'C:\NOSUCH\CHAT' 'Fails'
boxed
expect_eq "failing run: the unused line noted" yes "$(grep -q 'imgmount e .*skipped' "$logs/err" && echo yes)"

# The differential table: host names made from a fixed seed, in four folders of
# the configuration's D:. Each name DOSBox's DIR shows, and the host file DOSBox
# TYPEs under it, against the host file the program's check finds under that
# name. Left out by the making: case twins (the exact name first, documented),
# names that begin with a dot, bytes DOSBox refuses in a name, and new files
# beside a name DOSBox gives twice (the check creates nothing).
RANDOM=30
letters=(a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 9 _ - '~' '!' '#' '$' '@' '(' ')' '{' '}' + ' ' .)
extensions=(bbs ans BBS ANS Bbs bbs-old ansi bbs.bak.bbs)
declare -A made=()
generated=0
for folder in G1 G2 G3 G4; do
  mkdir "$b/d/$folder"
  made_here=0
  while [ "$made_here" -lt 80 ]; do
    length=$((1 + RANDOM % 13))
    base=""
    for ((k = 0; k < length; k++)); do base+=${letters[RANDOM % ${#letters[@]}]}; done
    base=${base## }
    base=${base%% }
    case "$base" in "" | .* | *. | *" ." | *.' '*) continue ;; esac
    if [ $((RANDOM % 4)) -eq 0 ]; then  # one long beginning: series past ~9
      base="chatbulletin$base"
    elif [ $((RANDOM % 10)) -eq 0 ] && [ -n "${last_base:-}" ]; then  # a real name of the alias form
      alias_base=${last_base//[ .]/}
      base="${alias_base:0:6}~$((1 + RANDOM % 3))"
    fi
    if [ $((RANDOM % 8)) -eq 0 ]; then
      name=$base  # a folder
    else
      name="$base.${extensions[RANDOM % ${#extensions[@]}]}"
    fi
    key="$folder/${name,,}"
    [ -n "${made[$key]:-}" ] && continue
    made[$key]=1
    last_base=$base
    if [ "$name" = "$base" ]; then
      mkdir "$b/d/$folder/$name"
      printf 'host:%s\r\n' "$name" > "$b/d/$folder/$name/NAME.TXT"
      head -c 256 /dev/zero > "$b/d/$folder/$name/NODE.DAT"
    else
      printf 'host:%s\r\n' "$name" > "$b/d/$folder/$name"
    fi
    made_here=$((made_here + 1))
    generated=$((generated + 1))
  done
done
in_box 'DIR D:\G1 > C:\G1.TXT' 'DIR D:\G2 > C:\G2.TXT' 'DIR D:\G3 > C:\G3.TXT' 'DIR D:\G4 > C:\G4.TXT'
rm -rf "$b/c/TABLE"
mkdir "$b/c/TABLE"
: > "$logs/table"
for folder in G1 G2 G3 G4; do
  listed "$b/c/$folder.TXT" | sed "s|^|$folder |" >> "$logs/table"
done
expect_eq "the table: DOSBox lists every generated name" "$generated" "$(wc -l < "$logs/table")"
i=0
while read -r folder kind alias; do
  i=$((i + 1))
  if [ "$kind" = d ]; then alias="$alias\\NAME.TXT"; fi
  printf 'TYPE D:\\%s\\%s > C:\\TABLE\\%d.TXT\r\n' "$folder" "$alias" "$i"
done < "$logs/table" > "$b/c/TABLE.BAT"
in_box 'CALL C:\TABLE.BAT'
i=0
agreed=0
left_out=0
while read -r folder kind alias; do
  i=$((i + 1))
  dosbox_host=$(tr -d '\r' < "$b/c/TABLE/$i.TXT" | sed -n '1s/^host://p')
  case "$kind ${alias##*.}" in
    "d "*)
      box_config "D:\\$folder\\$alias\\" 'C:\BBS\CHAT' 'Table'
      heading='Node data file: ' ;;
    "f BBS") box_config 'C:\BBS\NODE1\' "D:\\$folder\\${alias%.*}" 'Table'; heading='Plain bulletin: ' ;;
    "f ANS") box_config 'C:\BBS\NODE1\' "D:\\$folder\\${alias%.*}" 'Table'; heading='Colour bulletin: ' ;;
    *) fail "the table: a name of no kind the table knows: $kind $alias"; continue ;;
  esac
  boxed --check
  found=$(host_path "$heading" | sed 's/ (DOSBox.s short name for it)$//')
  [ "$kind" = d ] && found=${found%/NODE.DAT}
  program_host=${found#"$b/d/$folder/"}
  if [ -z "$dosbox_host" ]; then
    fail "the table: DOSBox TYPEs nothing under its own $folder\\$alias"
  elif [ -z "$found" ] && grep -q "would change DOSBox's $alias from" "$logs/out"; then
    left_out=$((left_out + 1))  # its .BBS counterpart may not be made, and the check stops there
  elif [ "$program_host" = "$dosbox_host" ]; then
    agreed=$((agreed + 1))
    pass
  else
    fail "the table: $folder\\$alias is [$dosbox_host] in DOSBox, [$program_host] here"
  fi
done < "$logs/table"
printf 'the table: %d of %d names agree with DOSBox (%d with a ~, %d at ~10 and beyond); %d left out: a name given twice whose counterpart may not be made\n' \
  "$agreed" "$i" "$(grep -c '~' "$logs/table")" "$(grep -c '~[0-9][0-9]' "$logs/table")" "$left_out"

# The run's own names never move a DOSBox name: a DOSBox that lists the folder
# while runs hold their new files under their temporary names (each run held by
# strace at the rename of its commit, until killed), after the kill has left
# them behind, and a run then, all reach the files they reached before. Three
# folders, each a bulletin and a sysop's file of one beginning, so that the
# host's order puts the run's names before the bulletin in some of them.
if command -v strace > /dev/null; then
  # held: a run in C:\BBS, stopped at its first rename; its process id in $held_pid.
  held() {
    (cd "$b/c/BBS" && HOME="$t/home" CHTBCN_DOSBOX_CONF="$b/dosbox.conf" exec strace -f -qq -o /dev/null \
      -e trace=rename,renameat,renameat2 -e inject=rename,renameat,renameat2:delay_enter=300000000 \
      "$BIN" < /dev/null > /dev/null 2>&1) &
    held_pid=$!
  }
  # the run that strace $1 holds
  tracee() { ps -o pid= --ppid "$1" | tr -d ' '; }
  # entries DIR: how many entries the host folder has; grown DIR N: more than N.
  entries() { ls -A "$1" | wc -l; }
  grown() { [ "$(entries "$1")" -gt "$2" ]; }
  for k in K1 K2 K3; do
    mkdir "$b/d/$k"
    printf 'host:chatbulletin%s.bbs\r\n' "$k" > "$b/d/$k/chatbulletin$k.bbs"
    printf 'host:chatbulletin news.bbs\r\n' > "$b/d/$k/chatbulletin news.bbs"
  done
  # Which of CHATBU~1.BBS and CHATBU~2.BBS is the bulletin, as DOSBox TYPEs them.
  declare -A bulletin_alias=() news_alias=()
  for k in K1 K2 K3; do
    bulletin_alias[$k]=$(in_box "TYPE D:\\$k\\CHATBU~1.BBS > C:\\TYPED.TXT" > /dev/null;
      grep -q "chatbulletin$k" "$b/c/TYPED.TXT" && echo CHATBU~1 || echo CHATBU~2)
    news_alias[$k]=$([ "${bulletin_alias[$k]}" = CHATBU~1 ] && echo CHATBU~2 || echo CHATBU~1)
  done
  # dosbox_reaches WHAT: DOSBox TYPEs each folder's bulletin and the sysop's file
  # under the names they had, and lists no other name of that beginning.
  dosbox_reaches() {
    local k commands=()
    for k in K1 K2 K3; do
      commands+=("TYPE D:\\$k\\${bulletin_alias[$k]}.BBS > C:\\$k-B.TXT" "TYPE D:\\$k\\${news_alias[$k]}.BBS > C:\\$k-N.TXT"
        "DIR D:\\$k > C:\\$k-L.TXT")
    done
    in_box "${commands[@]}"
    for k in K1 K2 K3; do
      expect_eq "$1, $k: the bulletin" "$(tr -d '\r' < "$b/d/$k/chatbulletin$k.bbs")" "$(tr -d '\r' < "$b/c/$k-B.TXT")"
      expect_eq "$1, $k: the sysop's file" "host:chatbulletin news.bbs" "$(tr -d '\r' < "$b/c/$k-N.TXT")"
      expect_eq "$1, $k: no other name of that beginning" "CHATBU~1.BBS CHATBU~2.BBS" \
        "$(listed "$b/c/$k-L.TXT" | cut -d' ' -f2 | grep '^CHATBU~' | grep -vxF "${bulletin_alias[$k]}.ANS" | sort |
          tr '\n' ' ' | sed 's/ $//')"
    done
  }
  # hold_in_each TEXT: a run held in each folder until it holds a name there.
  pids=()
  hold_in_each() {
    local k n
    for k in K1 K2 K3; do
      n=$(entries "$b/d/$k")
      box_config 'C:\BBS\NODE1\' "D:\\$k\\${bulletin_alias[$k]}" "$1 $k"
      held
      pids+=("$held_pid")
      wait_until "$1 run holding a name in $k" grown "$b/d/$k" "$n"
    done
  }
  hold_in_each Held
  dosbox_reaches "while runs hold their names"
  # A second run in each folder: the folder of taken names beside the first.
  hold_in_each Second
  dosbox_reaches "while two runs at once hold their names"
  # A third run meanwhile writes the bulletin, never the sysop's file.
  for k in K1 K2 K3; do
    box_config 'C:\BBS\NODE1\' "D:\\$k\\${bulletin_alias[$k]}" "Third $k"
    boxed
    expect_eq "third run beside two held ones, $k: the bulletin" "Third $k" "$(first_line "$b/d/$k/chatbulletin$k.bbs")"
    expect_eq "third run, $k: the sysop's file" "host:chatbulletin news.bbs" "$(first_line "$b/d/$k/chatbulletin news.bbs")"
  done
  dosbox_reaches "beside two held runs, after a third"
  # Killed where they stand: the run first (a stopped tracee takes the signal
  # when strace lets go of it), then its strace.
  for pid in "${pids[@]}"; do
    run=$(tracee "$pid")
    [ -n "$run" ] && kill -KILL "$run"
    kill -KILL "$pid"
    wait "$pid" 2> /dev/null
  done
  dosbox_reaches "after the held runs were killed"
  for k in K1 K2 K3; do
    box_config 'C:\BBS\NODE1\' "D:\\$k\\${bulletin_alias[$k]}" "After $k"
    boxed
    expect_eq "run after the kills, $k: standard error" "" "$(cat "$logs/err")"
    expect_eq "run after the kills, $k: only the two bulletins and the sysop's file" \
      "${bulletin_alias[$k]}.ANS|chatbulletin news.bbs|chatbulletin$k.bbs" "$(ls "$b/d/$k" | tr '\n' '|' | sed 's/|$//')"
  done
  dosbox_reaches "after the runs that followed"
else
  skip "holding a run needs strace"
fi

finish
