#!/usr/bin/env bash
# Measures the release chtbcn against the floor (bench/floor.c, the same job in
# plain C, linked statically and hardened as the program is) on the same
# fixtures, and checks the goals:
#   wall time     <= 1.15 x the floor's  (median ratio of paired runs)
#   instructions  <= 2.5 x the floor's   (callgrind)
#   peak memory   <= 1.5 MiB             (/usr/bin/time)
# and lists the system calls of a normal run (strace). The runs' standard
# error goes to /dev/null, as their input and output do.
# Usage: bash bench/run.sh [PAIRED_RUNS]   (default 101, at least 20)
set -eu
cd "$(dirname "$0")/.."
runs=${1:-101}
bash scripts/deps.sh valgrind strace time
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHTBCN_TESTS=OFF > /dev/null
cmake --build build/release --target chtbcn > /dev/null
out=build/bench
mkdir -p "$out"
# The floors are hardened as the program is (cmake/hardening.cmake writes the
# options: canaries, checked calls, branch marks, full RELRO, a static PIE), so
# that the ratios compare like with like.
read -r -a hardening < build/release/hardening-flags
gcc -O2 "${hardening[@]}" -o "$out/floor" bench/floor.c
gcc -O2 "${hardening[@]}" -DPRESCRIBED_IO -o "$out/floor-prescribed" bench/floor.c
gcc -O2 -o "$out/spawn_pair" bench/spawn_pair.c
# Each program runs from a copy made just now, the same way: how long an exec
# takes depends on how the file came to be in the page cache (a file written by
# the linker maps more slowly than one copied whole), so programs built at other
# times or by other tools would not start on equal terms.
mkdir -p "$out/programs"
for program in build/release/chtbcn "$out/floor" "$out/floor-prescribed"; do
  rm -f "$out/programs/${program##*/}"
  cp "$program" "$out/programs/${program##*/}"
done
ours=$(realpath "$out/programs/chtbcn")
floor=$(realpath "$out/programs/floor")
prescribed=$(realpath "$out/programs/floor-prescribed")
pair=$(realpath "$out/spawn_pair")
# The paired runs keep to one processor (the last this shell may use): a run that
# starts on whichever processor is idle pays for waking it, by chance.
cpu=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -1 | sed 's/.*-//')

# fixture NAME HEADER_LENGTH: a BBS directory whose bulletins carry a header of that length.
fixture() {
  local dir="$out/$1"
  rm -rf "$dir" && mkdir -p "$dir/NODES"
  local header
  header=$(head -c "$2" /dev/zero | tr '\0' 'h')
  printf 'x\r\nSysop\r\nNODES\r\nCHAT\r\n%s\r\nEnd\r\n' "$header" > "$dir/CHTBCN.CFG"
  { head -c 115 /dev/zero; printf '\001'; head -c 140 /dev/zero; } > "$dir/NODES/NODE.DAT"
  # A record as a running BBS has it, written a while ago (see the wait below);
  # or, for "just-changed", as a path unit that starts a run on each change of
  # it finds it: changed just now, so that the run reads it again after the
  # bulletins. (Its time stamp is set ahead of the clock, so that it stays just
  # changed for all the runs.)
  if [ "$1" = just-changed ]; then
    touch -d '1 hour' "$dir/NODES/NODE.DAT"
  else
    touch -d '1 hour ago' "$dir/NODES/NODE.DAT"
  fi
  # One run first: a BBS has its bulletins from the second run on.
  (cd "$dir" && "$ours" < /dev/null > /dev/null)
}

instructions() { (cd "$1" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$2" < /dev/null > /dev/null 2> callgrind.txt) && grep -o 'Collected : [0-9]*' "$1/callgrind.txt" | awk '{print $3}'; }
syscalls() { (cd "$1" && strace -f -o strace.txt "$2" < /dev/null > /dev/null 2> /dev/null) && grep -c -v -E '^([0-9]+ +)?(\+\+\+|---)' "$1/strace.txt"; }
peak_kib() { (cd "$1" && /usr/bin/time -f %M -o rss.txt "$2" < /dev/null > /dev/null 2> /dev/null) && cat "$1/rss.txt"; }

printf '%-14s %9s %9s %6s %8s %11s %11s %6s %8s %7s %8s\n' fixture "floor us" "ours us" ratio "ratio-P" \
  "floor Ir" "ours Ir" ratio "floor sc" "ours sc" "ours KiB"
verdict=0
specs=("normal 50" "just-changed 50" "failing 50" "bulletin-100B 50" "bulletin-5KB 5000" "bulletin-32KB 32000")
for spec in "${specs[@]}"; do
  fixture $spec
done
rm "$out/failing/CHTBCN.CFG"
# A record changed in the last two seconds is read a second time after the
# bulletins. Its last change counts by the later of its two time stamps, and the
# touch above sets its status change to now: every measurement waits until
# that is over two seconds old, so that none but "just-changed" pays the
# second read.
sleep 2.1
for spec in "${specs[@]}"; do
  set -- $spec
  dir="$out/$1"
  read -r floor_us ours_us ratio < <(cd "$dir" && taskset -c "$cpu" "$pair" "$runs" "$floor" "$ours")
  read -r _ _ ratio_p < <(cd "$dir" && taskset -c "$cpu" "$pair" "$runs" "$prescribed" "$ours")
  floor_ir=$(instructions "$dir" "$floor")
  ours_ir=$(instructions "$dir" "$ours")
  floor_sc=$(syscalls "$dir" "$floor")
  ours_sc=$(syscalls "$dir" "$ours")
  kib=$(peak_kib "$dir" "$ours")
  ir_ratio=$(awk -v a="$ours_ir" -v b="$floor_ir" 'BEGIN { printf "%.2f", a / b }')
  printf '%-14s %9s %9s %6s %8s %11s %11s %6s %8s %7s %8s\n' "$1" "$floor_us" "$ours_us" "$ratio" "$ratio_p" \
    "$floor_ir" "$ours_ir" "$ir_ratio" "$floor_sc" "$ours_sc" "$kib"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.15) }' || { echo "  goal missed: wall time ratio $ratio > 1.15"; verdict=1; }
  awk -v r="$ir_ratio" 'BEGIN { exit !(r <= 2.5) }' || { echo "  goal missed: instruction ratio $ir_ratio > 2.5"; verdict=1; }
  [ "$kib" -le 1536 ] || { echo "  goal missed: peak memory $kib KiB > 1536"; verdict=1; }
done

echo
echo "ratio-P: wall time against the floor built to write as chtbcn must (the banner a byte"
echo "per request, the old bulletin opened for writing first, the new one in 512-byte blocks),"
echo "which shows what those requests cost. Both floors replace each bulletin whole."
echo
echo "System calls of a normal run, in order (strace; runs of one call folded):"
dir="$out/normal"
(cd "$dir" && strace -o strace.txt "$ours" < /dev/null > /dev/null)
grep -v -e '^+++' "$dir/strace.txt" | sed -E 's/^([a-z_0-9]+)\((.{0,40}).*/\1(\2/' |
  awk '{ name = $0; sub(/\(.*/, "", name) } name == last && name == "write" { n++; next }
       { if (n > 1) print "  ... " n " writes in all"; n = 1; last = name; print "  " $0 }
       END { if (n > 1) print "  ... " n " writes in all" }' 
echo
[ "$verdict" -eq 0 ] && echo "All goals met." || echo "Some goals were missed (above)."
