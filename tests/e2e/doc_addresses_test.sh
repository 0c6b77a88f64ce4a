#!/usr/bin/env bash
# Every failure report that the README and the manual page quote, address and
# all, is what the program prints for the tree it describes.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"
docs=("$(dirname "$0")/../../README.md" "$(dirname "$0")/../../docs/chtbcn.1")

# tree REPORT: a BBS directory that fails with REPORT, as the documents tell it.
tree() {
  local d
  d=$(bbs old)
  case "$1" in
    "File not found") rm "$d/CHTBCN.CFG" ;;      # CHTBCN.CFG is not in the current directory
    "Path not found") rm -r "$d/nodes" ;;        # the node directory does not exist
    *) return 1 ;;
  esac
  printf '%s' "$d"
}

quoted=$(grep -ohE '[A-Z][A-Za-z/ -]+ in module CHTBCN   at address [0-9A-F]{4}:[0-9A-F]{4}' "${docs[@]}" | sort -u)
[ -n "$quoted" ] && pass || fail "no report with an address quoted in ${docs[*]}"
while IFS= read -r example; do
  [ -n "$example" ] || continue
  report=${example% in module *}
  if ! d=$(tree "$report"); then
    fail "no tree for the quoted example [$example]: add one to $(basename "$0")"
    continue
  fi
  (cd "$d" && "$BIN" > out < /dev/null 2> /dev/null)
  printed=$(tr -d '\r' < "$d/out" | sed -n '4p')
  expect_eq "the quoted [$example]" "$example" "$printed"
done <<< "$quoted"
finish
