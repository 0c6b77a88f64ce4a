#!/usr/bin/env bash
# A failure's address is the same after a harmless edit: the program is built
# twice, the second time with comment lines added at the top of the job's
# files, and each failure is reported at the same address by both builds.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"
top=$(realpath "$(dirname "$0")/../..")

src=$(scratch)
cp -r "$top/CMakeLists.txt" "$top/src" "$top/cmake" "$top/packaging" "$top/docs" "$top/contrib" "$src/" 2> /dev/null
cp -r "$top/LICENSE" "$top/README.md" "$src/" 2> /dev/null
build() {
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHTBCN_TESTS=OFF > "$src/cmake.log" 2>&1 &&
    cmake --build "$src/build" --target chtbcn -j 4 > "$src/build.log" 2>&1
}
# addresses BINARY: the address of each failure, one a line.
addresses() {
  local d
  for failure in config entries nodes plain; do
    d=$(bbs old)
    case $failure in
      config) rm "$d/CHTBCN.CFG" ;;
      entries) printf 'CHTBCN\r\nSysop\r\n' > "$d/CHTBCN.CFG" ;;
      nodes) rm -r "$d/nodes" ;;
      plain) rm "$d/CHAT.BBS" && mkdir "$d/CHAT.BBS" ;;
    esac
    (cd "$d" && "$1" < /dev/null 2> /dev/null | tr -d '\r' | sed -n 's/.* at address //p')
  done
}

if build; then pass; else fail "the first build: $(tail -5 "$src/build.log" "$src/cmake.log")"; fi
cp "$src/build/chtbcn" "$src/first"
for file in bulletin/bulletin_files.cpp bulletin/config_file.cpp bulletin/node_status.cpp bulletin/run_sequence.cpp \
  runtime/runtime.cpp runtime/file_channels.cpp; do
  { printf '// An added comment.\n// And another, so that every line below moves.\n'; cat "$src/src/$file"; } > "$src/edited"
  mv "$src/edited" "$src/src/$file"
done
if build; then pass; else fail "the second build: $(tail -5 "$src/build.log")"; fi
first=$(addresses "$src/first")
second=$(addresses "$src/build/chtbcn")
expect_eq "four failures, four addresses" 4 "$(printf '%s\n' "$first" | grep -c .)"
expect_eq "the addresses after the edit" "$first" "$second"
finish
