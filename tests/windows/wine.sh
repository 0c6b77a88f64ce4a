#!/usr/bin/env bash
# Runs a Windows program under Wine without a display, in one Wine prefix made on
# first use. Started as root, Wine runs as an unprivileged user instead: Wine keeps
# the read-only attribute as a file mode, which root ignores.
#
#   wine.sh PROGRAM.exe ARGS...   run it (the working directory is kept)
#   wine.sh --start               make the prefix and keep a Wine server running
#   wine.sh --stop                end that server
#   wine.sh --prefix              print the prefix's folder (its drive C: is drive_c in it)
#
# CHTBCN_WINEARCH is win64 (the default) or win32: a 64-bit prefix, or a 32-bit
# one (as 32-bit Windows is, where DOS programs still run) beside it.
# CHTBCN_WINEPREFIX names the 64-bit prefix (default: one per user under /tmp);
# the 32-bit one is the same path with "-win32" appended.
set -u
uid=$(id -u)
run_as=()
if [ "$uid" -eq 0 ]; then
  uid=65534
  run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
prefix=${CHTBCN_WINEPREFIX:-/tmp/chtbcn-wine-$uid}
arch=${CHTBCN_WINEARCH:-win64}
case "$arch" in
  win64) ;;
  win32) prefix=$prefix-win32 ;;
  *) echo "wine.sh: CHTBCN_WINEARCH must be win64 or win32, not $arch" >&2 && exit 2 ;;
esac
# Wine's server keeps its socket in a folder under TMPDIR: beside the prefix, so
# that it goes with it.
wine_env=(env HOME="$prefix.home" TMPDIR="$prefix.home" WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
  WAYLAND_DISPLAY=)

make_prefix() {
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      mkdir -p "$prefix" "$prefix.home"
      [ ${#run_as[@]} -eq 0 ] || chown "$uid:$uid" "$prefix" "$prefix.home"
      "${run_as[@]}" "${wine_env[@]}" wineboot -i > /dev/null 2>&1
      "${run_as[@]}" "${wine_env[@]}" wineserver -w
    fi
  ) 9> "$prefix.lock"
}

# A Wine server that stays, with Wine's own services started by a program of no
# consequence: they would otherwise start with the first test program and hold
# its output open (a test runner waiting for its end would wait for ever).
start_server() {
  make_prefix
  "${run_as[@]}" "${wine_env[@]}" wineserver -p > /dev/null 2>&1 < /dev/null
  "${run_as[@]}" "${wine_env[@]}" wine cmd /c exit > /dev/null 2>&1 < /dev/null
}

# Is this prefix's server there? Its socket lies in a folder under the TMPDIR
# that it was started with, which is this prefix's own.
server_running() {
  compgen -G "$prefix.home/wine-*/server-*/socket" > /dev/null
}

case "${1:-}" in
  --start)
    start_server
    ;;
  --prefix)
    make_prefix
    printf '%s\n' "$prefix"
    ;;
  --stop)
    "${run_as[@]}" "${wine_env[@]}" wineserver -k 2> /dev/null
    exit 0
    ;;
  *)
    server_running || start_server
    program=$1
    shift
    # A program the Wine user cannot read where it was built (a clone inside a
    # private folder) runs from a copy beside the prefix, with the other
    # programs of its folder, which a test program finds beside itself. (They
    # are static: nothing else needs to come with them.)
    if [ ${#run_as[@]} -gt 0 ] && [ -f "$program" ] && ! "${run_as[@]}" test -r "$program"; then
      folder=$(cd "$(dirname "$program")" && pwd)
      copies="$prefix.home/programs/$(printf '%s' "$folder" | cksum | tr ' ' -)"
      mkdir -p "$copies"
      for exe in "$folder"/*.exe; do
        cmp -s "$exe" "$copies/${exe##*/}" ||
          { cp "$exe" "$copies/.${exe##*/}.$$" && chmod 0755 "$copies/.${exe##*/}.$$" &&
            mv -f "$copies/.${exe##*/}.$$" "$copies/${exe##*/}"; }
      done
      program=$copies/${program##*/}
    fi
    exec "${run_as[@]}" "${wine_env[@]}" wine "$program" "$@"
    ;;
esac
