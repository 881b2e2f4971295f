#!/usr/bin/env bash
# Runs ./test on a fresh minimal Debian 12, for anyone changing what the
# build or the tests depend on: a debootstrap --variant=minbase root, a clean
# clone of this repository's HEAD in it (committed work only; no build
# folders), and ./test with CI=true inside it through chroot, as CI runs it.
# Prints how long it took and the result; the exit status is ./test's.
#   tools/fresh-debian.sh [DIR]
# DIR keeps the debootstrap result (DIR/base) and the downloaded packages
# (DIR/apt-archives) for the next run, and this run's root (DIR/root, made
# afresh from DIR/base each run) with its log (DIR/test.log) for a look
# afterwards. Without DIR all of it lives in a temporary directory, removed
# at the end. Needs root. The Debian mirror is the one this machine's apt
# uses for bookworm (or MIRROR=URL); JOBS passes through to make.
set -euo pipefail
SUITE=bookworm
repo=$(cd "$(dirname "$0")/.." && pwd)

die() {
  echo "fresh-debian: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, mount, chroot): run it through sudo"
for t in debootstrap chroot mount umount findmnt git; do
  command -v "$t" >/dev/null ||
    die "$t is missing (debootstrap: apt-get install debootstrap; findmnt, mount: util-linux; git: git)"
done

# The first URI of an enabled "deb" entry for the suite, in either format of
# apt's sources.
mirror_from_apt() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v s="$SUITE" '$1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) == s) { print $i; exit }
      }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v s="$SUITE" 'BEGIN { RS = ""; FS = "\n" }
      {
        types = suites = uris = ""; enabled = "yes"
        for (j = 1; j <= NF; j++) {
          if ($j ~ /^#/) continue
          k = tolower($j); sub(/:.*/, "", k); v = $j; sub(/^[^:]*:[ \t]*/, "", v)
          if (k == "types") types = " " v " "
          else if (k == "suites") suites = " " v " "
          else if (k == "uris") uris = v
          else if (k == "enabled") enabled = tolower(v)
        }
        if (enabled != "no" && types ~ / deb / && suites ~ (" " s " ") && uris != "") {
          split(uris, u, /[ \t]+/); print u[1]; exit
        }
      }' "$f"
  done
}

mirror=${MIRROR:-$(mirror_from_apt | head -n 1)}
[ -n "$mirror" ] || die "no $SUITE entry in /etc/apt/sources.list*: give the mirror as MIRROR=URL"

if [ $# -gt 0 ]; then
  mkdir -p "$1"
  dir=$(cd "$1" && pwd -P)
  keep=1
else
  dir=$(cd "$(mktemp -d "${TMPDIR:-/var/tmp}/talvorn-fresh.XXXXXX")" && pwd -P)
  keep=0
fi
base=$dir/base root=$dir/root archives=$dir/apt-archives log=$dir/test.log
mounted=()

# Mounts under the root, deepest first; empty when none.
mounts_under() {
  findmnt -rn -o TARGET | awk -v r="$1" 'index($0, r "/") == 1 || $0 == r' | sort -r
}

# Processes left inside the root (a tmux server, a peer) would keep its
# mounts busy: they are ours, ended by process id.
end_root_processes() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -KILL "${p#/proc/}" 2>/dev/null
  done
  return 0
}

cleanup() {
  local m i
  end_root_processes
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    m=${mounted[i]}
    umount "$m" 2>/dev/null || umount -l "$m" || echo "fresh-debian: could not unmount $m" >&2
  done
  mounted=()
  if [ -n "$(mounts_under "$root")" ]; then
    echo "fresh-debian: still mounted under $root, left in place:" >&2
    mounts_under "$root" >&2
    return
  fi
  [ "$keep" = 1 ] || rm -rf --one-file-system "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mount_in() {
  mkdir -p "$root$2"
  mount "${@:3}" "$1" "$root$2"
  mounted+=("$root$2")
}

start=$(date +%s)
head=$(git -C "$repo" rev-parse HEAD)
[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
  echo "fresh-debian: the working tree has uncommitted changes; they are not in the run" >&2

if [ ! -x "$base/usr/bin/apt-get" ]; then
  echo "fresh-debian: debootstrap --variant=minbase $SUITE from $mirror into $base"
  rm -rf --one-file-system "$base"
  if ! debootstrap --variant=minbase "$SUITE" "$base" "$mirror" >"$dir/debootstrap.log" 2>&1; then
    tail -n 5 "$dir/debootstrap.log" >&2
    die "debootstrap failed (the lines above end its log)"
  fi
fi

[ -z "$(mounts_under "$root")" ] || die "something is still mounted under $root: unmount it first"
rm -rf --one-file-system "$root"
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Packages installed in the root start no services of their own.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
git clone --quiet --no-checkout "$repo" "$root/src/talvorn"
git -C "$root/src/talvorn" checkout --quiet --detach "$head"

mkdir -p "$archives/partial"
mount_in proc /proc -t proc
mount_in sysfs /sys -t sysfs
mount_in /dev /dev --bind
mount_in /dev/pts /dev/pts --bind
mount_in tmpfs /dev/shm -t tmpfs -o mode=1777
mount_in "$archives" /var/cache/apt/archives --bind

echo "fresh-debian: ./test of $head in $root (log: $log)"
# In the background, so that a signal to this script is handled at once
# (the clean-up then ends what runs in the root) rather than after ./test.
chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI=true ${JOBS:+JOBS=$JOBS} \
  /bin/sh -c 'cd /src/talvorn && ./test' > >(tee "$log") 2>&1 &
rc=0
wait $! || rc=$?
wait  # for tee
secs=$(($(date +%s) - start))
result=passed
[ "$rc" -eq 0 ] || result="FAILED (status $rc)"
printf 'fresh-debian: ./test on a fresh Debian %s root %s in %dm%02ds\n' \
  "$SUITE" "$result" $((secs / 60)) $((secs % 60))
[ "$keep" = 1 ] && echo "fresh-debian: root and log kept in $dir"
exit "$rc"
