# A real systemd as PID 1 of a container: systemd-nspawn over a minimal Debian
# root of its own (never the host's /dev, /sys or host name), its changes on a
# volatile overlay, so the cached root stays as debootstrap made it.
#
# The root is made once by debootstrap from the Debian mirror apt is set up
# with and kept under /var/cache for later runs; a lock keeps two runs from
# making it at once.
NSPAWN_CACHE=/var/cache/chtbcn-e2e
NSPAWN_SUITE=bookworm
NSPAWN_INCLUDE=systemd,systemd-sysv,dbus
NSPAWN_ROOT=$NSPAWN_CACHE/$NSPAWN_SUITE-minbase-${NSPAWN_INCLUDE//,/-}
NSPAWN_PID=""
NSPAWN_INIT=""
NSPAWN_CGROUPS=()

# The mirror of apt's Debian archive: the first deb URI of apt's sources that
# serves the suite wanted, one-line (sources.list) and deb822 (.sources) alike.
apt_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -E 's/#.*//; s/\[[^]]*\]//' "$f" |
      awk -v suite="$NSPAWN_SUITE" '$1 == "deb" && $3 == suite { print $2 }'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk -v suite="$NSPAWN_SUITE" 'BEGIN { RS = ""; FS = "\n" } {
      types = uris = suites = ""; enabled = 1
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Types:/) types = " " substr($i, 7) " "
        if ($i ~ /^URIs:/) { split(substr($i, 6), u, " "); uris = u[1] }
        if ($i ~ /^Suites:/) suites = " " substr($i, 8) " "
        if ($i ~ /^Enabled:[ \t]*no/) enabled = 0
      }
      gsub(/[ \t]+/, " ", types); gsub(/[ \t]+/, " ", suites)
      if (enabled && types ~ / deb / && suites ~ (" " suite " ")) print uris
    }' "$f"
  done | head -1
}

# nspawn_usable: why systemd-nspawn cannot run here (empty when it can).
nspawn_usable() {
  [ "$(id -u)" -eq 0 ] || { echo "needs root"; return; }
  command -v systemd-nspawn > /dev/null || { echo "systemd-nspawn is not installed"; return; }
  command -v debootstrap > /dev/null || { echo "debootstrap is not installed"; return; }
  command -v nsenter > /dev/null || { echo "nsenter is not installed"; return; }
  [ -d /sys/fs/cgroup ] || { echo "no cgroup file system"; return; }
  unshare -m -p -f --mount-proc true 2> /dev/null || { echo "no mount and process namespaces for root"; return; }
}

# The status of nspawn_root when no root can be made for want of a mirror:
# apt's sources name none for the suite, or it cannot be reached.
NSPAWN_NO_MIRROR=2

# nspawn_root: makes the cached root unless it is there; its time on stdout.
# Fails with NSPAWN_NO_MIRROR and the reason as the last line on standard error
# when there is no mirror to make it from, with 1 when debootstrap fails
# otherwise.
nspawn_root() {
  mkdir -p "$NSPAWN_CACHE"
  (
    flock 9
    [ -e "$NSPAWN_ROOT/etc/os-release" ] && exit 0
    local mirror started tmp
    mirror=$(apt_mirror)
    [ -n "$mirror" ] || { echo "apt's sources name no $NSPAWN_SUITE mirror" >&2; exit "$NSPAWN_NO_MIRROR"; }
    started=$(date +%s)
    tmp=$(mktemp -d "$NSPAWN_CACHE/making.XXXXXX")
    if ! debootstrap --variant=minbase --include="$NSPAWN_INCLUDE" "$NSPAWN_SUITE" "$tmp" "$mirror" \
      > "$tmp.log" 2>&1; then
      local status=1
      tail -5 "$tmp.log" >&2
      # The mirror's Release file could not be fetched: the mirror is unreachable
      # (no route, no name, no answer). Any other failure is one.
      if grep -q 'Failed getting release file' "$tmp.log"; then
        echo "the mirror $mirror gave no $NSPAWN_SUITE Release file: it cannot be reached, or has no $NSPAWN_SUITE" >&2
        status=$NSPAWN_NO_MIRROR
      fi
      rm -rf "$tmp" "$tmp.log"
      exit "$status"
    fi
    rm -f "$tmp.log"
    mv "$tmp" "$NSPAWN_ROOT"
    echo "debootstrap $NSPAWN_SUITE from $mirror: $(($(date +%s) - started)) s, $(du -sm "$NSPAWN_ROOT" | cut -f1) MB"
  ) 9> "$NSPAWN_CACHE/lock"
}

# nspawn_boot NAME [OPTIONS...]: boots the root under machine name NAME, in the
# background, and waits for the boot to end. The shell first moves into cgroups
# of its own, as a service manager would start nspawn: the container's systemd
# owns the cgroup it starts in.
nspawn_boot() {
  local name=$1 controller path
  shift
  for controller in /sys/fs/cgroup/unified /sys/fs/cgroup/systemd /sys/fs/cgroup; do
    [ -f "$controller/cgroup.procs" ] || continue
    path=$controller/chtbcn-e2e-$name
    mkdir "$path" && echo $BASHPID > "$path/cgroup.procs" && NSPAWN_CGROUPS+=("$path")
    [ "$controller" == /sys/fs/cgroup ] && break  # the unified hierarchy alone
  done
  systemd-nspawn -q -D "$NSPAWN_ROOT" --volatile=overlay -b -M "$name" --register=no --keep-unit \
    --console=passive --private-network "$@" > "$SCRATCH_ROOT/nspawn-$name.log" 2>&1 &
  NSPAWN_PID=$!
  # The container's PID 1: the process of the nspawn's tree that is PID 1 in a
  # process namespace of its own.
  NSPAWN_INIT=""
  while [ -z "$NSPAWN_INIT" ]; do
    kill -0 "$NSPAWN_PID" 2> /dev/null || return 1
    NSPAWN_INIT=$(nspawn_find_init "$NSPAWN_PID")
    [ -n "$NSPAWN_INIT" ] || sleep 0.1
  done
  # Until systemd answers, and then until it has finished booting.
  until in_container systemctl is-system-running --wait > /dev/null 2>&1 ||
    [[ "$(in_container systemctl is-system-running 2> /dev/null)" =~ ^(running|degraded)$ ]]; do
    kill -0 "$NSPAWN_PID" 2> /dev/null || return 1
    sleep 0.1
  done
}

nspawn_find_init() {
  local pid child
  for child in $(cat /proc/"$1"/task/*/children 2> /dev/null); do
    if grep -q $'^NSpid:\t[0-9]*\t1$' /proc/"$child"/status 2> /dev/null; then
      echo "$child"
      return
    fi
    pid=$(nspawn_find_init "$child")
    [ -n "$pid" ] && { echo "$pid"; return; }
  done
}

# in_container COMMAND...: runs COMMAND in all the container's namespaces.
in_container() { nsenter -t "$NSPAWN_INIT" -a -- "$@"; }

# nspawn_stop: ends the container (SIGTERM to nspawn, which powers it off) and
# removes the cgroups made for it.
nspawn_stop() {
  local path
  if [ -n "$NSPAWN_PID" ] && kill -0 "$NSPAWN_PID" 2> /dev/null; then
    kill -TERM "$NSPAWN_PID"
    wait "$NSPAWN_PID" 2> /dev/null
  fi
  NSPAWN_PID=""
  for path in "${NSPAWN_CGROUPS[@]}"; do
    # The shell goes back to the cgroup it came from, then the empty one goes.
    echo $BASHPID > "$(dirname "$path")/cgroup.procs" 2> /dev/null
    find "$path" -depth -type d -exec rmdir {} + 2> /dev/null
  done
  NSPAWN_CGROUPS=()
}
