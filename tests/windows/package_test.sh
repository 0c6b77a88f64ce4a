#!/usr/bin/env bash
# The Windows program as a file and as a package: a console program of at most
# 1 MiB for the architecture of its build (PE32+ for win64, PE32 for win32) that
# declares the Windows it needs, carries its version resource and imports from
# KERNEL32 and msvcrt alone; and the ZIP that `cpack -G ZIP` makes of it: the
# kit and nothing else, its texts in CR LF. Argument: chtbcn.exe in its CMake
# build tree; CHTBCN_WINEARCH (win64 or win32) and CHTBCN_WINDOWS_VERSION ("5.1")
# come from the build.
source "$(dirname "$0")/../e2e/lib.sh"
build=$BIN_DIR
root=$(realpath "$(dirname "$0")/../..")
kind=${CHTBCN_WINEARCH:-win64}
version=${CHTBCN_WINDOWS_VERSION:-5.2}
if [ "$kind" = win32 ]; then
  prefix=i686-w64-mingw32 magic=010b format=pei-i386 magic_name=PE32
else
  prefix=x86_64-w64-mingw32 magic=020b format=pei-x86-64 magic_name=PE32+
fi

headers=$("$prefix-objdump" -p "$BIN")
field() { sed -n "s/^$1[[:space:]]*\\([0-9a-f]*\\).*/\\1/p" <<< "$headers"; }
expect_eq "$magic_name" "$magic" "$(field Magic)"
expect_eq "file format" "$format" "$(sed -n 's/.*file format \(.*\)$/\1/p' <<< "$headers" | head -1)"
expect_eq "console subsystem" "00000003" "$(field Subsystem)"
# The loader of an older Windows refuses the program; a newer call would fail on
# the oldest one that takes it.
expect_eq "subsystem version" "$version" "$(field MajorSubsystemVersion).$(field MinorSubsystemVersion)"
expect_eq "system version" "$version" "$(field MajorOSystemVersion).$(field MinorOSystemVersion)"
size=$(stat -c %s "$BIN")
if [ "$size" -le 1048576 ]; then pass; else fail "size: $size bytes is over 1 MiB"; fi
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<< "$headers" | sort -u | tr '\n' ' ' | sed 's/ $//')
expect_eq "imports: the DLLs every Windows has" "KERNEL32.dll msvcrt.dll" "$dlls"
# Calls that came after Windows XP, among them those that the C and C++ run-time
# libraries may use (locks, condition variables, precise clocks, locale names).
calls=$(sed -n '/^The Import Tables/,/^The [^I]/p' <<< "$headers" | sed -n 's/^\t[0-9a-f]*\t *[0-9]* *\([A-Za-z_][A-Za-z0-9_]*\)$/\1/p')
[ -n "$calls" ] || fail "no imported calls read"
newer=$(grep -x -E 'GetTickCount64|CompareStringOrdinal|CompareStringEx|LCMapStringEx|GetLocaleInfoEx|GetUserDefaultLocaleName|GetSystemTimePreciseAsFileTime|InitializeSRWLock|(Acquire|Release|TryAcquire)SRWLock(Exclusive|Shared)|InitializeConditionVariable|SleepConditionVariable(CS|SRW)|WakeAllConditionVariable|WakeConditionVariable|InitOnce[A-Za-z]*|Fls(Alloc|Free|GetValue|SetValue)|GetFileInformationByHandleEx|SetFileInformationByHandle|GetFinalPathNameByHandle[AW]|CreateSymbolicLink[AW]|CancelIoEx|GetCurrentProcessorNumber|Create(Event|Mutex|Semaphore)Ex[AW]|WaitOnAddress|WakeByAddress(All|Single)|SetThreadDescription|QueryFullProcessImageName[AW]|GetErrorMode' <<< "$calls" | tr '\n' ' ')
expect_eq "no call newer than Windows XP" "" "$newer"

# The version resource, as Explorer's Properties shows it.
resource=$("$prefix-windres" -i "$BIN" -O rc 2>&1)
expect_eq "version resource: file version 1.0" 1 "$(grep -c -E '^ *FILEVERSION 1, 0, 0, 0$' <<< "$resource")"
expect_eq "version resource: product name" 1 "$(grep -c -F 'VALUE "ProductName", "ChatBeacon"' <<< "$resource")"
expect_eq "version resource: file version text" 1 "$(grep -c -F 'VALUE "FileVersion", "1.0"' <<< "$resource")"
expect_eq "version resource: the licence" 1 "$(grep -c -F 'VALUE "License", "MIT License"' <<< "$resource")"
expect_eq "version resource: the file's name" 1 "$(grep -c -F 'VALUE "OriginalFilename", "chtbcn.exe"' <<< "$resource")"
printf 'chtbcn.exe (%s): %s bytes, Windows %s, imports %s\n' "$kind" "$size" "$version" "$dlls"

# The ZIP: exactly the kit, at its top.
(cd "$build" && cpack -G ZIP > cpack.log 2>&1)
expect_eq "cpack" 0 "$?"
zip=$build/chtbcn-1.0-$kind.zip
expect_eq "the kit" "CHTBCN.CFG LICENSE.txt README.txt chtbcn-task.cmd chtbcn.exe" \
  "$(unzip -Z1 "$zip" | sort | tr '\n' ' ' | sed 's/ $//')"
unpacked=$(scratch)
unzip -q "$zip" -d "$unpacked"
if cmp -s "$BIN" "$unpacked/chtbcn.exe"; then pass; else fail "the packaged program is not the built one"; fi

for text in CHTBCN.CFG chtbcn-task.cmd README.txt LICENSE.txt; do expect_crlf "$text" "$unpacked/$text"; done

cfg=$unpacked/CHTBCN.CFG
expect_eq "example: six lines" 6 "$(wc -l < "$cfg")"
expect_eq "example: relative names (no drive, no root)" "" \
  "$(sed -n '3,4p' "$cfg" | tr -d '\r' | grep -E '^[A-Za-z]:|^\\')"
expect_eq "licence: the project's, in CR LF" "$(cat "$root/LICENSE")" "$(tr -d '\r' < "$unpacked/LICENSE.txt")"
expect_eq "licence" "MIT License" "$(head -1 "$unpacked/LICENSE.txt" | tr -d '\r')"

task=$unpacked/chtbcn-task.cmd
expect_eq "task script: its variables stay its own" 1 "$(grep -c -x $'setlocal\r' "$task")"
expect_eq "task script: into the BBS folder" 1 "$(grep -c '^cd /d "%BBS%"' "$task")"
expect_eq "task script: never waits for a key, fails the task after a failure, logs each run" 2 \
  "$(grep -c 'chtbcn.exe" --exit-code --log "%LOG%" <NUL' "$task")"

# The README for Windows: the kit and its set-up, nothing of the Linux build.
readme=$(tr -d '\r' < "$unpacked/README.txt")
for word in chtbcn.exe chtbcn-task.cmd CHTBCN.CFG LICENSE.txt chtbcn.log /check 'whether user is logged on or not' \
  SYSTEM 'net use' UNC 258 "chtbcn-1.0-$kind.zip"; do
  expect_eq "README.txt tells of $word" yes "$(grep -q -F -- "$word" <<< "$readme" && echo yes || echo no)"
done
for word in systemd cmake docs/recipes.md .png apt-get unix2dos '```'; do
  expect_eq "README.txt has nothing of $word" no "$(grep -q -F -- "$word" <<< "$readme" && echo yes || echo no)"
done
# The set-up is the same in the README.txt and the recipe (the project's README links to README.txt).
schtasks=$(grep -E '^ *schtasks /create' <<< "$readme" | sed 's/^ *//')
expect_eq "README.txt: one Task Scheduler line, for the BBS user" 1 "$(grep -c -- '/ru BBS /rp \*$' <<< "$schtasks")"
for doc in docs/recipes.md; do
  expect_eq "$doc: the same Task Scheduler line" "$schtasks" "$(grep -E '^ *schtasks /create' "$root/$doc" | sed 's/^ *//')"
done

finish
