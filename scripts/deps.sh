#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, when it is missing.
set -eu
# lintian, systemd (systemd-analyze), groff-base and strace: the package and
# adapter tests; systemd-container (systemd-nspawn) and debootstrap: the package
# under a real systemd; dosbox: the drive-letter test writes a configuration with it;
# inotify-tools: the check of a tree is watched for writes; acl (setfacl): folders
# with a default access list; e2fsprogs (chattr): append-only folders; dos2unix
# (unix2dos) and logrotate: the recipes' own lines, run by the recipe test;
# binutils (readelf, objdump, nm): the hardening is read from the built programs.
# Extra packages may be named on the command line (the benchmark's tools, say);
# one of another architecture (wine32:i386) adds that architecture to dpkg first.
# With --build-only first, only what a build of the program needs (the compiler,
# CMake, Ninja), and the extra packages named after it.
build=(cmake ninja-build g++)
if [ "${1:-}" = --build-only ]; then
  shift
  packages=("${build[@]}" "$@")
else
  packages=("${build[@]}" binutils clang libclang-rt-14-dev libgtest-dev tmux util-linux python3
    lintian systemd systemd-container debootstrap groff-base strace dosbox inotify-tools acl e2fsprogs
    dos2unix logrotate "$@")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" > /dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  # Another install may hold dpkg's lock (a second checkout's tests, say): wait for it.
  lock=(-o DPkg::Lock::Timeout=1200)
  for p in "${missing[@]}"; do
    arch=${p#*:}
    if [ "$arch" != "$p" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      $sudo dpkg --add-architecture "$arch"
    fi
  done
  $sudo apt-get "${lock[@]}" update -q
  $sudo apt-get "${lock[@]}" install -y -q "${missing[@]}"
fi
