#!/usr/bin/env bash
# The job suite (tests/e2e/job_test.sh) on the cross-built program under its
# emulator, and the tree after each of its runs compared byte for byte, with
# every entry's kind, mode, owner and size, with the same run of the build
# machine's own program (CHTBCN_HOST_BINARY). Arguments: the program, then the
# emulator command.
set -u
suite=$(cd "$(dirname "$0")/../e2e" && pwd)/job_test.sh
program=$(realpath "$1")
shift
if [ ! -x "${CHTBCN_HOST_BINARY:-}" ]; then
  echo "FAIL: CHTBCN_HOST_BINARY names no program of the build machine to compare with" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/chtbcn-cross.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"

# The program under its emulator as one command, which the suite runs as it
# runs a program (also as another user, so both lie in the open work folder,
# wherever the build is).
cp -p "$program" "$work/program"
printf '#!/bin/sh\nexec %s%q "$@"\n' "$(printf '%q ' "$@")" "$work/program" > "$work/chtbcn"
chmod 0755 "$work/chtbcn"

# Each run of the suite ends 0, 77 when it skipped checks (the same ones for
# both programs), or 1 when one failed.
skip_status=77
status=0
CHTBCN_RECORD=$work/host bash "$suite" "$CHTBCN_HOST_BINARY" > "$work/host.log" 2>&1
host=$?
if [ "$host" -ne 0 ] && [ "$host" -ne "$skip_status" ]; then
  echo "FAIL: the build machine's program fails the job suite:" >&2
  cat "$work/host.log" >&2
  status=1
fi
CHTBCN_RECORD=$work/cross bash "$suite" "$work/chtbcn"
cross=$?
[ "$cross" -eq 0 ] || [ "$cross" -eq "$skip_status" ] || status=1

runs=$(find "$work/host" -name '*.entries' | wc -l)
if [ "$runs" -eq 0 ]; then
  echo "FAIL: the job suite recorded no run" >&2
  status=1
elif diff -r --no-dereference "$work/host" "$work/cross" >&2; then
  echo "$runs runs: every tree the same as the build machine's"
else
  echo "FAIL: the trees above differ from the build machine's" >&2
  status=1
fi
[ "$status" -ne 0 ] || status=$cross
exit "$status"
