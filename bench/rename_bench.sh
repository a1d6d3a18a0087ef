# What the renamer's benchmarks (million_names.sh, rename_vs_perl.sh) share. Sourced, not run:
#   . "$here/rename_bench.sh"
#   start_rename_bench "${1:-}" stat_floor kelmo-million-names
# start_rename_bench BUILD_DIR FLOOR SCRATCH sets build (BUILD_DIR, default the build folder
# beside bench/), ours (kelmo-regex-rename in it) and floor (its bench/FLOOR), and ends the
# script (status 2) when one of them, perl's rename or /usr/bin/time is missing. It then makes
# work, a fresh folder SCRATCH.XXXXXX under $BENCH_DIR (default /var/tmp), removed when the
# script exits, with the renamer's state folder in it (XDG_STATE_HOME, mode 0700), sets
# LC_ALL=C.UTF-8, and names the file system and the two renamers.

start_rename_bench() {
  local floor_name=$2 scratch=$3
  build=$(cd "${1:-$here/../build}" && pwd)
  ours=$build/tools/rename/kelmo-regex-rename
  floor=$build/bench/$floor_name
  [ -x "$ours" ] || { echo "no kelmo-regex-rename at $ours (build it first)" >&2; exit 2; }
  [ -x "$floor" ] || { echo "no $floor_name at $floor (build it first)" >&2; exit 2; }
  [ -x /usr/bin/rename ] || { echo "perl's rename is needed (Debian package rename)" >&2; exit 2; }
  [ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 2; }

  work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/$scratch.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  export LC_ALL=C.UTF-8
  export XDG_STATE_HOME=$work/state
  mkdir -m 0700 "$work/state"

  echo "file system: $(stat -f -c %T "$work") ($work)"
  echo "kelmo-regex-rename: $ours"
  echo "perl's rename: $(/usr/bin/rename --version 2>&1 | head -1)"
}
