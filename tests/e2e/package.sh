# The Debian package of the build under test, made by cpack in a scratch folder,
# and lintian on it.

# package_of BUILD: sets $pkg (the folder) and $deb (the package); without a
# package the test fails and ends there.
package_of() {
  pkg=$(scratch)
  (cd "$pkg" && cpack -G DEB --config "$1/CPackConfig.cmake" > cpack.log 2>&1)
  deb=$(ls "$pkg"/chtbcn_*.deb 2> /dev/null | head -1)
  if [ -z "$deb" ]; then
    fail "cpack made no package: $(tail -5 "$pkg/cpack.log")"
    finish
    exit
  fi
}

# lint DEB: lintian on the package; errors fail the check, warnings and notes
# are shown.
lint() {
  if ! command -v lintian > /dev/null; then
    fail "lintian is not installed (scripts/deps.sh installs it)"
    return
  fi
  local log
  log=$(scratch)/lintian.log
  lintian --display-info --pedantic --tag-display-limit 0 "$1" > "$log" 2>&1
  expect_eq "lintian: exit status" 0 "$?"
  expect_eq "lintian: no error" "" "$(grep '^E:' "$log")"
  grep -v 'running with root privileges' "$log" | sed 's/^/lintian said: /'
}
