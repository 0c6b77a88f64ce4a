# The Debian package of the build under test, made by cpack in a scratch folder.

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
