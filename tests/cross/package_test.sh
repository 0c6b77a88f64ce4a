#!/usr/bin/env bash
# The Debian package of a cross build (CHTBCN_DEBIAN_ARCHITECTURE), from its
# build directory: its architecture, the program in it a static, stripped ELF
# program for that processor that runs the packaged example under the
# emulator, lintian, and every other file, mode and control script the same as
# in the build machine's package (from the build directory of
# CHTBCN_HOST_BINARY). Arguments: the program, then the emulator command.
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/../e2e/package.sh"
shift
emulator=("$@")
arch=${CHTBCN_DEBIAN_ARCHITECTURE:?the Debian architecture of the build}
build=$BIN_DIR

if [ ! -x "${CHTBCN_HOST_BINARY:-}" ]; then
  fail "CHTBCN_HOST_BINARY names no program of the build machine to compare with"
  finish
  exit
fi
package_of "$(dirname "$CHTBCN_HOST_BINARY")"
host_deb=$deb
package_of "$build"
expect_eq "package: file name" "chtbcn_1.0_$arch.deb" "$(basename "$deb")"
expect_eq "package: architecture" "$arch" "$(dpkg-deb -f "$deb" Architecture)"

# The program: for the architecture's processor and ABI, static, stripped.
tree=$(scratch)
dpkg-deb -x "$deb" "$tree"
program=$tree/usr/bin/chtbcn
header=$(readelf -h "$program")
case $arch in
  arm64) want_machine=AArch64 want_class=ELF64 want_flags=0x0 ;;
  armhf) want_machine=ARM want_class=ELF32 want_flags="0x5000400, Version5 EABI, hard-float ABI" ;;
  *) fail "no expectations for the architecture $arch" ;;
esac
field() { sed -n "s/^ *$1: *//p" <<< "$header"; }
expect_eq "program: class" "$want_class" "$(field Class)"
expect_eq "program: machine" "$want_machine" "$(field Machine)"
expect_eq "program: flags" "$want_flags" "$(field Flags)"
readelf -l "$program" | grep -q INTERP && fail "program: asks for a dynamic loader" || pass
readelf -d "$program" | grep -q NEEDED && fail "program: needs a shared library" || pass
readelf -S "$program" | grep -q '\.symtab' && fail "program: not stripped" || pass

# The packaged program runs the packaged example.
d=$(scratch)
cp -r "$tree/usr/share/doc/chtbcn/example/." "$d"
(cd "$d" && "${emulator[@]}" "$program" --exit-code < /dev/null > out)
expect_eq "packaged example: exit status" 0 "$?"
expect_eq "packaged example: plain bulletin" 51 "$(stat -c %s "$d/CHAT.BBS" 2> /dev/null)"

# Everything else is the build machine's package: names, modes, owners, bytes,
# the control fields but the architecture and size, the maintainer scripts.
host_tree=$(scratch)
dpkg-deb -x "$host_deb" "$host_tree"
listing() { dpkg-deb -c "$1" | awk '$NF != "./usr/bin/chtbcn" {print $1, $2, $NF}'; }
expect_eq "package: the same entries as the build machine's" "$(listing "$host_deb")" "$(listing "$deb")"
rm "$program" "$host_tree/usr/bin/chtbcn"
diff -r --no-dereference "$host_tree" "$tree" > /dev/null && pass || fail "package: files differ from the build machine's: $(diff -rq "$host_tree" "$tree")"
fields() { dpkg-deb -f "$1" | grep -v -e '^Architecture:' -e '^Installed-Size:'; }
expect_eq "package: control fields" "$(fields "$host_deb")" "$(fields "$deb")"
control=$(scratch) host_control=$(scratch)
dpkg-deb -e "$deb" "$control"
dpkg-deb -e "$host_deb" "$host_control"
expect_eq "package: the build machine's control files" "$(ls "$host_control")" "$(ls "$control")"
for script in $(ls "$host_control" | grep -v -x -e control -e md5sums); do
  cmp -s "$host_control/$script" "$control/$script" && [ -x "$control/$script" ] && pass ||
    fail "package: $script is not the build machine's"
done

lint "$deb"

finish
