#!/usr/bin/env bash
# The Windows program as a file and as a package: a 64-bit console program of at
# most 1 MiB that needs no DLL beyond those every Windows has, and the flat ZIP
# that `cpack -G ZIP` makes of it. Argument: chtbcn.exe in its CMake build tree.
source "$(dirname "$0")/../e2e/lib.sh"
build=$(dirname "$BIN")
OBJDUMP=${CHTBCN_OBJDUMP:-x86_64-w64-mingw32-objdump}

headers=$("$OBJDUMP" -p "$BIN")
expect_eq "PE32+" "020b" "$(sed -n 's/^Magic[[:space:]]*\([0-9a-f]*\).*/\1/p' <<< "$headers")"
expect_eq "x86-64" "pei-x86-64" "$(sed -n 's/.*file format \(.*\)$/\1/p' <<< "$headers" | head -1)"
expect_eq "console subsystem" "00000003" "$(sed -n 's/^Subsystem[[:space:]]*\([0-9a-f]*\).*/\1/p' <<< "$headers")"
size=$(stat -c %s "$BIN")
if [ "$size" -le 1048576 ]; then pass; else fail "size: $size bytes is over 1 MiB"; fi
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<< "$headers" | sort -u)
[ -n "$dlls" ] || fail "no imports read"
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll | user32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) pass ;;
    *) fail "imports $dll, which not every Windows has" ;;
  esac
done
printf 'chtbcn.exe: %s bytes, imports %s\n' "$size" "$(echo $dlls)"

# The ZIP: every file at its top, and nothing for Linux in it.
(cd "$build" && cpack -G ZIP > cpack.log 2>&1)
expect_eq "cpack" 0 "$?"
zip=$build/chtbcn-1.0-win64.zip
expect_eq "the package's files" "CHTBCN.CFG LICENSE README.md chtbcn-task.cmd chtbcn.exe" \
  "$(unzip -Z1 "$zip" | sort | tr '\n' ' ' | sed 's/ $//')"
unpacked=$(scratch)
unzip -q "$zip" -d "$unpacked"
if cmp -s "$BIN" "$unpacked/chtbcn.exe"; then pass; else fail "the packaged program is not the built one"; fi
cfg=$unpacked/CHTBCN.CFG
expect_eq "example: six lines" 6 "$(grep -c $'\r$' "$cfg")"
expect_eq "example: every line ends in CR LF" "$(wc -l < "$cfg")" "$(grep -c $'\r$' "$cfg")"
expect_eq "example: relative names (no drive, no root)" "" \
  "$(sed -n '3,4p' "$cfg" | tr -d '\r' | grep -E '^[A-Za-z]:|^\\')"
task=$unpacked/chtbcn-task.cmd
expect_eq "task script: CR LF" "$(wc -l < "$task")" "$(grep -c $'\r$' "$task")"
expect_eq "task script: into the BBS folder" 1 "$(grep -c '^cd /d "%BBS%"' "$task")"
expect_eq "task script: never waits for a key" 1 "$(grep -c 'chtbcn.exe" --exit-code <NUL' "$task")"
expect_eq "licence" "MIT License" "$(head -1 "$unpacked/LICENSE")"

finish
