#!/usr/bin/env bash
# Installation, the manual page, the Debian package and the recipes, from the
# build directory of the program under test.
source "$(dirname "$0")/lib.sh"
build=$(dirname "$BIN")
top=$(cd "$(dirname "$0")/../.." && pwd)

# cmake --install into a temporary prefix.
root=$(scratch)
cmake --install "$build" --prefix "$root/usr" > /dev/null
for f in bin/chtbcn share/man/man1/chtbcn.1 share/doc/chtbcn/example/CHTBCN.CFG \
  share/doc/chtbcn/example/nodes/NODE.DAT share/doc/chtbcn/chtbcn.service share/doc/chtbcn/chtbcn.timer \
  share/doc/chtbcn/recipes.md; do
  [ -e "$root/usr/$f" ] && pass || fail "not installed: $f"
done
warnings=$(groff -man -ww -Tutf8 "$root/usr/share/man/man1/chtbcn.1" 2>&1 > /dev/null)
expect_eq "manual page clean under groff -man -ww" "" "$warnings"

# The installed example runs.
d=$(scratch)
cp -r "$root/usr/share/doc/chtbcn/example/." "$d"
(cd "$d" && "$root/usr/bin/chtbcn" < /dev/null > out)
expect_eq "installed example: plain bulletin" 51 "$(stat -c %s "$d/CHAT.BBS")"

# The cron line, with no controlling terminal and cron's bare environment.
d=$(scratch)
cp -r "$root/usr/share/doc/chtbcn/example/." "$d"
setsid -w env -i PATH="$root/usr/bin:/usr/bin:/bin" sh -c "cd $d && chtbcn < /dev/null > /dev/null"
expect_eq "cron line: exit status" 0 "$?"
expect_eq "cron line: colour bulletin" 66 "$(stat -c %s "$d/CHAT.ANS")"
rm "$d/CHTBCN.CFG"
setsid -w env -i PATH="$root/usr/bin:/usr/bin:/bin" sh -c "cd $d && chtbcn < /dev/null > log"
expect_eq "cron line: a failure does not wait and still exits 0" 0 "$?"
grep -q "File not found in module CHTBCN" "$d/log" && pass || fail "cron line: no report in the log"

# The systemd units, against the installed tree.
if command -v systemd-analyze > /dev/null; then
  mkdir -p "$root/etc/systemd/system"
  sed "s|/usr/bin/chtbcn|$root/usr/bin/chtbcn|" "$top/docs/chtbcn.service" > "$root/etc/systemd/system/chtbcn.service"
  cp "$top/docs/chtbcn.timer" "$root/etc/systemd/system/"
  out=$(systemd-analyze verify --man=no "$root/etc/systemd/system/chtbcn.service" \
    "$root/etc/systemd/system/chtbcn.timer" 2>&1)
  expect_eq "systemd units verify" "" "$out"
else
  echo "SKIP: systemd-analyze is not installed"
fi

# The Debian package.
if command -v cpack > /dev/null && command -v dpkg-deb > /dev/null; then
  pkg=$(scratch)
  (cd "$pkg" && cpack -G DEB --config "$build/CPackConfig.cmake" > cpack.log 2>&1)
  deb=$(ls "$pkg"/chtbcn_*.deb 2> /dev/null | head -1)
  if [ -n "$deb" ]; then
    info=$(dpkg-deb -f "$deb" Package Version Section Architecture)
    expect_eq "package: metadata" "Package: chtbcn
Version: 1.0
Section: utils
Architecture: $(dpkg --print-architecture)" "$info"
    contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
    for f in ./usr/bin/chtbcn ./usr/share/man/man1/chtbcn.1 ./usr/share/doc/chtbcn/example/CHTBCN.CFG; do
      grep -qx "$f" <<< "$contents" && pass || fail "package lacks $f"
    done
  else
    fail "cpack made no package: $(tail -5 "$pkg/cpack.log")"
  fi
fi

# The README's failure table and the manual's diagnostics name the same texts.
man_texts=$(awk '/^\.SH DIAGNOSTICS/ {on = 1; next} /^\.SH/ {on = 0} on && prev == ".TP" && /^\.B / {sub(/^\.B /, ""); print} {prev = $0}' \
  "$top/docs/chtbcn.1" | sort)
readme_texts=$(awk '/^## When a run fails/ {on = 1; next} /^## / {on = 0} on && /^\| "/ {split($0, cell, "\""); print cell[2]}' \
  "$top/README.md" | sort)
expect_eq "README failure table matches the manual" "$man_texts" "$readme_texts"

finish
