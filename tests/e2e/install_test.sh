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
  share/doc/chtbcn/example/nodes/NODE.DAT share/doc/chtbcn/docs/recipes.md share/doc/chtbcn/README.md \
  share/doc/chtbcn/docs/hacking.md share/doc/chtbcn/copyright share/doc/chtbcn/changelog.gz \
  libexec/chtbcn/chat-availability libexec/chtbcn/sysavail-node lib/sysusers.d/chtbcn.conf \
  "${units[@]/#/lib/systemd/system/}"; do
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

# The installed documents link only to installed files: every relative link
# of a Markdown document leads to a file beside it.
docdir=$prefix/share/doc/chtbcn
links=0
while IFS= read -r md; do
  while IFS= read -r target; do
    links=$((links + 1))
    [ -e "$(dirname "$md")/${target%%#*}" ] && pass || fail "installed ${md#$docdir/} links to ${target%%#*}, which is not installed"
  done < <(grep -oE '\]\([^)]+\)' "$md" | sed -E 's/^\]\(//; s/\)$//' | grep -vE '^(https?:|mailto:|#)')
done < <(find "$docdir" -name '*.md')
[ "$links" -gt 0 ] && pass || fail "installed documents: no link found to check"
# and each link's #section is a heading of the document it leads to, named as
# GitHub names headings (lower case; letters, marks, digits, _, - and blanks
# kept, blanks as -).
bad=$(cd "$docdir" && python3 - $(find . -name '*.md') <<'PY'
import os, re, sys, unicodedata
def slug(heading):
    kept = "".join(c for c in heading.lower() if c in " -" or unicodedata.category(c)[0] in "LMN" or unicodedata.category(c) == "Pc")
    return kept.replace(" ", "-")
for md in sys.argv[1:]:
    for target in re.findall(r"\]\(([^)#\s]*)#([^)\s]+)\)", open(md, encoding="utf-8").read()):
        doc = os.path.normpath(os.path.join(os.path.dirname(md), target[0])) if target[0] else md
        if not doc.endswith(".md") or not os.path.exists(doc):
            continue
        headings = {slug(line.lstrip("#").strip()) for line in open(doc, encoding="utf-8") if re.match(r"#+ ", line)}
        if target[1] not in headings:
            print(f"{md} links to {target[0]}#{target[1]}, which is no heading there")
PY
)
expect_eq "installed documents: every #section a link names is there" "" "$bad"

# The system user of the units: what they run as is what sysusers.d makes.
expect_eq "sysusers.d: a system user, the units' own" "u chtbcn" \
  "$(grep -v '^#' "$prefix/lib/sysusers.d/chtbcn.conf" | awk '{print $1, $2}')"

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
for unit in chtbcn.service chtbcn@.service; do
  expect_eq "$unit: the user that sysusers.d makes, the group named by the sysop" "User=chtbcn" \
    "$(grep -E '^(User|Group)=' "$unitdir/$unit" | xargs)"
  grep -q '^#   Group=' "$unitdir/$unit" && pass || fail "$unit: its header does not say how to name the group"
done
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
grep -q 'systemd-sysusers .*chtbcn.conf' "$pkg/control/postinst" && pass || fail "package: postinst does not make the user"
grep -qx './usr/lib/sysusers.d/chtbcn.conf' <<< "$contents" && pass || fail "package lacks its sysusers.d file"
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

# The reports that the README and the Windows README.txt list are among the
# manual's diagnostics, which list them all.
man_texts=$(awk '/^\.SH DIAGNOSTICS/ {on = 1; next} /^\.SH/ {on = 0} on && prev == ".TP" && /^\.B / {sub(/^\.B /, ""); print} {prev = $0}' \
  "$top/docs/chtbcn.1" | sort)
readme_texts=$(awk '/^## When it fails/ {on = 1; next} /^## / {on = 0} on && /^\| "/ {split($0, cell, "\""); print cell[2]}' \
  "$top/README.md" | sort)
[ "$(wc -l <<< "$readme_texts")" -ge 5 ] && pass || fail "README: no table of reports under When it fails"
expect_eq "README's reports are the manual's" "" "$(comm -13 <(echo "$man_texts") <(echo "$readme_texts"))"
# README.txt's list: a report, two blanks or more, its cause.
windows_texts=$(tr -d '\r' < "$top/dist/windows/README.txt" | grep -oE '^  [A-Z][A-Za-z/-]*( [A-Za-z/-]+)*  ' |
  sed 's/^  //; s/ *$//' | sort)
[ -n "$windows_texts" ] && pass || fail "README.txt: no list of reports"
expect_eq "README.txt's reports are the manual's" "" "$(comm -13 <(echo "$man_texts") <(echo "$windows_texts"))"

# The documented build works without GoogleTest: the README's configure line,
# with GoogleTest hidden, configures with the tests off; so does a plain one.
for args in "$(grep -m1 -oE 'cmake -S \. -B build/release .*' "$top/README.md" | sed 's/^cmake -S \. -B build\/release //')" \
  "-G Ninja"; do
  cfg=$(scratch)
  (cd "$top" && cmake -S . -B "$cfg" $args -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$cfg.log" 2>&1)
  expect_eq "configure without GoogleTest ($args): exit status" 0 "$?"
  expect_eq "configure without GoogleTest ($args): tests off" "CHTBCN_TESTS:BOOL=OFF" "$(grep '^CHTBCN_TESTS:' "$cfg/CMakeCache.txt")"
done

finish
