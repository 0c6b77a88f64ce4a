#!/usr/bin/env bash
# Every failure report that a document quotes, address and all, is what the
# program prints for the tree it describes; and so is each diagnostic line
# quoted in full for a BBS folder /tmp/bbs. Every document: the README, the
# manual page, the Markdown documents and the Windows README.txt.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"
top="$(dirname "$0")/../.."
docs=("$top/README.md" "$top/docs/chtbcn.1" "$top"/docs/*.md "$top"/dist/windows/*.txt)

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

# Each quoted report, with the documents that quote it.
for doc in "${docs[@]}"; do
  grep -ohE '[A-Z][A-Za-z/ -]+ in module CHTBCN   at address [0-9A-F]{4}:[0-9A-F]{4}' "$doc" | sort -u |
    sed "s|\$|	${doc#$top/}|"
done > "$SCRATCH_ROOT/quoted"
[ -s "$SCRATCH_ROOT/quoted" ] && pass || fail "no report with an address quoted in ${docs[*]}"
while IFS=$'\t' read -r example doc; do
  report=${example% in module *}
  if ! d=$(tree "$report"); then
    fail "no tree for the example [$example] of $doc: add one to $(basename "$0")"
    continue
  fi
  (cd "$d" && "$BIN" > out < /dev/null 2> /dev/null)
  printed=$(tr -d '\r' < "$d/out" | sed -n '4p')
  expect_eq "$doc quotes [$example]" "$example" "$printed"
done < "$SCRATCH_ROOT/quoted"

# Diagnostic lines quoted for /tmp/bbs, whose line 3 is nodes/gone/ where only
# nodes exists: the same run in a scratch folder, its folder written as /tmp/bbs.
lines=$(grep -h '^chtbcn: .*/tmp/bbs' "${docs[@]}" | tr -d '\r' | sort -u)
while IFS= read -r line; do
  [ -n "$line" ] || continue
  d=$(bbs old)
  rm -r "$d/nodes" && mkdir "$d/nodes"
  printf 'CHTBCN\r\nSysop\r\nnodes/gone/\r\nCHAT\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
  (cd "$d" && "$BIN" > out < /dev/null 2> err)
  dos="C:${d//\//\\}"
  printed=$(sed -e "s|$(printf '%s' "$dos" | sed 's/\\/\\\\/g')|C:\\\\tmp\\\\bbs|g" -e "s|$d|/tmp/bbs|g" "$d/err")
  expect_eq "the quoted diagnostic line" "$line" "$printed"
done <<< "$lines"
[ -n "$lines" ] && pass || fail "no diagnostic line quoted for /tmp/bbs in ${docs[*]}"
finish
