#!/usr/bin/env bash
# Installation, the manual page, the systemd units, the Debian package and the
# recipes, from the build directory of the program under test.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/package.sh"
build=$BIN_DIR
top=$(cd "$(dirname "$0")/../.." && pwd)
units=(chtbcn.service chtbcn.timer chtbcn.path chtbcn@.service chtbcn@.timer)

# gzip_is_9n FILE: compressed at the highest level (XFL 2), with no file name
# and no time stamp in the header (gzip -9n).
gzip_is_9n() {
  local header
  header=$(od -An -tx1 -N10 "$1" | xargs)
  # ID1 ID2 CM FLG MTIME(4) XFL OS
  [[ "$header" =~ ^1f\ 8b\ 08\ 00\ 00\ 00\ 00\ 00\ 02\ [0-9a-f]{2}$ ]]
}

# cmake --install into a temporary prefix: everything lands under it.
root=$(scratch)
prefix=$root/usr
cmake --install "$build" --prefix "$prefix" > /dev/null
expect_eq "install: exit status" 0 "$?"
for f in bin/chtbcn share/man/man1/chtbcn.1.gz share/doc/chtbcn/example/CHTBCN.CFG \
  share/doc/chtbcn/example/nodes/NODE.DAT share/doc/chtbcn/recipes.md share/doc/chtbcn/README.md \
  share/doc/chtbcn/copyright share/doc/chtbcn/changelog.gz \
  libexec/chtbcn/chat-availability libexec/chtbcn/sysavail-node "${units[@]/#/lib/systemd/system/}"; do
  [ -e "$prefix/$f" ] && pass || fail "not installed: $f"
done
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt")
expect_eq "install: nothing outside the prefix" "" "$outside"
[ ! -e "$prefix/share/lintian" ] && pass || fail "install: the package's lintian override outside the package"
for f in share/man/man1/chtbcn.1.gz share/doc/chtbcn/changelog.gz; do
  gzip_is_9n "$prefix/$f" && pass || fail "$f: not gzip -9n: $(od -An -tx1 -N10 "$prefix/$f")"
done
warnings=$(zcat "$prefix/share/man/man1/chtbcn.1.gz" | groff -man -ww -Tutf8 2>&1 > /dev/null)
expect_eq "manual page clean under groff -man -ww" "" "$warnings"

# The units name the program where this installation put it, and pass
# --exit-code; systemd-analyze verify, run plainly, has nothing to say.
unitdir=$prefix/lib/systemd/system
for unit in chtbcn.service chtbcn@.service; do
  expect_eq "$unit: ExecStart" "ExecStart=$prefix/bin/chtbcn --exit-code" "$(grep '^ExecStart=' "$unitdir/$unit")"
  expect_eq "$unit: Documentation" "Documentation=file:$prefix/share/man/man1/chtbcn.1.gz" \
    "$(grep '^Documentation=' "$unitdir/$unit")"
done
expect_eq "chtbcn@.service: the instance is the BBS folder" "WorkingDirectory=%f ReadWritePaths=%f" \
  "$(grep -E '^(WorkingDirectory|ReadWritePaths)=' "$unitdir/chtbcn@.service" | xargs)"
for unit in chtbcn.service chtbcn@.service; do
  expect_eq "$unit: /home readable, so a BBS under /home can be named writable" "ProtectHome=read-only" \
    "$(grep '^ProtectHome=' "$unitdir/$unit")"
done
expect_eq "chtbcn.path: starts the service" "Unit=chtbcn.service" "$(grep '^Unit=' "$unitdir/chtbcn.path")"
if command -v systemd-analyze > /dev/null; then
  out=$(cd / && systemd-analyze verify "${units[@]/#/$unitdir/}" 2>&1)
  expect_eq "systemd-analyze verify: exit status" 0 "$?"
  expect_eq "systemd-analyze verify: no message" "" "$out"
else
  skip "systemd-analyze is not installed"
fi

# The installed example runs.
d=$(scratch)
cp -r "$prefix/share/doc/chtbcn/example/." "$d"
(cd "$d" && "$prefix/bin/chtbcn" < /dev/null > out)
expect_eq "installed example: plain bulletin" 51 "$(stat -c %s "$d/CHAT.BBS")"

# The cron line, with no controlling terminal and cron's bare environment.
d=$(scratch)
cp -r "$prefix/share/doc/chtbcn/example/." "$d"
setsid -w env -i PATH="$prefix/bin:/usr/bin:/bin" sh -c "cd $d && chtbcn --exit-code < /dev/null > /dev/null"
expect_eq "cron line: exit status" 0 "$?"
expect_eq "cron line: colour bulletin" 66 "$(stat -c %s "$d/CHAT.ANS")"
rm "$d/CHTBCN.CFG"
setsid -w env -i PATH="$prefix/bin:/usr/bin:/bin" sh -c "cd $d && chtbcn < /dev/null > log"
expect_eq "cron line: a failure does not wait" 0 "$?"
grep -q "File not found in module CHTBCN" "$d/log" && pass || fail "cron line: no report in the log"

# The Debian package.
package_of "$build"
expect_eq "package: metadata" "Package: chtbcn
Version: 1.0
Section: utils
Architecture: $(dpkg --print-architecture)
Suggests: dos2unix" "$(dpkg-deb -f "$deb" Package Version Section Architecture Suggests)"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/chtbcn ./usr/share/man/man1/chtbcn.1.gz ./usr/share/doc/chtbcn/copyright \
  ./usr/share/doc/chtbcn/changelog.gz ./usr/share/doc/chtbcn/example/CHTBCN.CFG \
  ./usr/share/lintian/overrides/chtbcn ./usr/libexec/chtbcn/chat-availability "${units[@]/#/./usr/lib/systemd/system/}"; do
  grep -qx "$f" <<< "$contents" && pass || fail "package lacks $f"
done
grep -q '^\./usr/share/man/man1/chtbcn\.1$' <<< "$contents" && fail "package: an uncompressed manual page" || pass
tree=$pkg/tree
dpkg-deb -x "$deb" "$tree"
for unit in chtbcn.service chtbcn@.service; do
  expect_eq "package $unit: ExecStart" "ExecStart=/usr/bin/chtbcn --exit-code" \
    "$(grep '^ExecStart=' "$tree/usr/lib/systemd/system/$unit")"
  expect_eq "package $unit: Documentation" "Documentation=man:chtbcn(1)" \
    "$(grep '^Documentation=' "$tree/usr/lib/systemd/system/$unit")"
done
gzip_is_9n "$tree/usr/share/man/man1/chtbcn.1.gz" && pass || fail "package: manual page not gzip -9n"
expect_eq "package: the copyright file is the machine-readable format" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$(head -1 "$tree/usr/share/doc/chtbcn/copyright")"
expect_eq "package: the changelog's first line" "chtbcn (1.0) unstable; urgency=medium" \
  "$(zcat "$tree/usr/share/doc/chtbcn/changelog.gz" | head -1)"
dpkg-deb -e "$deb" "$pkg/control"
for script in postinst postrm; do
  [ -x "$pkg/control/$script" ] && grep -q 'systemctl --system daemon-reload' "$pkg/control/$script" &&
    grep -q '/run/systemd/system' "$pkg/control/$script" && pass || fail "package: $script does not reload systemd"
done
[ -x "$pkg/control/prerm" ] && grep -q 'deb-systemd-invoke stop' "$pkg/control/prerm" && pass ||
  fail "package: prerm does not stop the units"
# Where systemd does not run, the maintainer scripts do nothing and succeed.
for args in "prerm remove" "postinst configure" "postrm remove" "postrm purge"; do
  set -- $args
  if [ -d /run/systemd/system ]; then
    skip "systemd runs here; $args not run without it"
  else
    (PATH=/nonexistent; "$pkg/control/$1" "$2") > /dev/null 2>&1
    expect_eq "package: $args without systemd" 0 "$?"
  fi
done

lint "$deb"

# The README's failure table and the manual's diagnostics name the same texts.
man_texts=$(awk '/^\.SH DIAGNOSTICS/ {on = 1; next} /^\.SH/ {on = 0} on && prev == ".TP" && /^\.B / {sub(/^\.B /, ""); print} {prev = $0}' \
  "$top/docs/chtbcn.1" | sort)
readme_texts=$(awk '/^## When a run fails/ {on = 1; next} /^## / {on = 0} on && /^\| "/ {split($0, cell, "\""); print cell[2]}' \
  "$top/README.md" | sort)
expect_eq "README failure table matches the manual" "$man_texts" "$readme_texts"

finish
