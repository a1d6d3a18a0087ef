#!/bin/bash
# kelmo-regex-rename --apply on a drive that does not tell names apart by case, against the same
# apply on ext4, side by side in one run: an exFAT image mounted through FUSE (as a USB drive or
# an SD card is) and an ext4 image of the same size, each on a loop device. Files named like
# "The.Show.S01E00001.720p.mkv" in one folder become "The.Show 01x00001.mkv".
#
#   sudo bench/caseblind_apply.sh [BUILD_DIR] [SIZES] [REPETITIONS]
#
# Defaults: build, "1000 10000", 3. For each size it prints the median wall time of the plan
# alone and of the apply (plan, journal and renames) on each file system, and the ratio of exFAT
# to ext4 (goal for the apply: within 2x); then how the exFAT apply grows from the smallest to
# the largest size against the number of files (goal: linear, the same factor). A floor of plain
# rename(2) calls in a loop (rename_floor) on each file system shows what the file system itself
# costs: the FUSE exFAT driver looks names up in a list, so that its own renames grow faster
# than the files do. Each apply is
# undone, untimed, before the next repetition (the undo of a case-blind folder is slower, so a
# run of one repetition is the quick one).
#
# Needs root (loop devices and mounts), mkfs.exfat and mount.exfat-fuse (exfatprogs, exfat-fuse)
# and mkfs.ext4. The images, mounts, loop devices and the state folder live in a fresh folder
# under $BENCH_DIR (default /var/tmp) and are removed when the script exits, also when it fails.
# Not part of the test command.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
sizes=${2:-1000 10000}
repetitions=${3:-3}
ours=$build/tools/rename/kelmo-regex-rename
floor=$build/bench/rename_floor
[ -x "$ours" ] || { echo "no kelmo-regex-rename at $ours (build it first)" >&2; exit 2; }
[ -x "$floor" ] || { echo "no rename_floor at $floor (build it first)" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "loop devices and mounts need root" >&2; exit 2; }
for tool in mkfs.exfat mount.exfat-fuse mkfs.ext4 losetup; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/kelmo-caseblind.XXXXXX")
devices=()
cleanup() {
  for fs in exfat ext4; do
    mountpoint -q "$work/$fs" 2> /dev/null && { umount "$work/$fs" || umount -l "$work/$fs"; }
  done
  for device in "${devices[@]}"; do losetup -d "$device" || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export LC_ALL=C.UTF-8
export XDG_STATE_HOME=$work/state
mkdir -m 0700 "$work/state"

# An image of 1 GiB (sparse) with file system $1 on a loop device, mounted at $work/$1.
mount_image() {
  local fs=$1 device
  truncate -s 1G "$work/$fs.img"
  device=$(losetup -f --show "$work/$fs.img")
  devices+=("$device")
  mkdir "$work/$fs"
  if [ "$fs" = exfat ]; then
    mkfs.exfat "$device" > /dev/null
    mount.exfat-fuse "$device" "$work/$fs"
  else
    mkfs.ext4 -q "$device"
    mount "$device" "$work/$fs"
  fi
}
mount_image exfat
mount_image ext4
echo "exFAT: $(stat -f -c %T "$work/exfat") (FUSE), ext4: $(stat -f -c %T "$work/ext4")"
echo "kelmo-regex-rename: $ours"

expression='^(.+?)\.S(\d+)E(\d+)\.720p\.mkv$'
template='$1 $2x$3.mkv'

# The wall time of a command in seconds, appended to the file named by $1.
timed() {
  local out=$1 start end
  shift
  sync
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", (e - s) / 1e9 }' >> "$out"
}

median() {
  sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -A seconds
for size in $sizes; do
  for fs in ext4 exfat; do
    dir=$work/$fs/files-$size
    mkdir "$dir"
    (cd "$dir" && perl -e 'for my $i (1 .. $ARGV[0]) {
                           my $n = sprintf "The.Show.S01E%05d.720p.mkv", $i;
                           open my $f, ">", $n or die "$n: $!"; close $f }' "$size")
    (cd "$dir" && ls -f | grep -v '^\.\.\?$' | LC_ALL=C sort > "$work/names-$size.txt")
    perl -ne 'chomp; (my $n = $_) =~ s/^(.+?)\.S(\d+)E(\d+)\.720p\.mkv$/$1 $2x$3.mkv/;
              print "$_\0$n\0"' "$work/names-$size.txt" > "$work/forward-$size.pairs"
    perl -ne 'chomp; (my $n = $_) =~ s/^(.+?)\.S(\d+)E(\d+)\.720p\.mkv$/$1 $2x$3.mkv/;
              print "$n\0$_\0"' "$work/names-$size.txt" > "$work/back-$size.pairs"
    : > "$work/plan-$fs-$size"
    : > "$work/apply-$fs-$size"
    : > "$work/floor-$fs-$size"
    for ((i = 1; i <= repetitions; i++)); do
      cd "$dir"
      # The floor: rename(2) in a loop, what the file system itself costs; then back, untimed.
      timed "$work/floor-$fs-$size" "$floor" < "$work/forward-$size.pairs"
      "$floor" < "$work/back-$size.pairs"
      timed "$work/plan-$fs-$size" "$ours" -e "$expression" -r "$template" --tsv \
        < "$work/names-$size.txt" > /dev/null 2> "$work/plan.err"
      timed "$work/apply-$fs-$size" "$ours" -e "$expression" -r "$template" --tsv --apply \
        < "$work/names-$size.txt" > /dev/null 2> "$work/apply.err" ||
        { echo "the apply on $fs failed:" >&2; cat "$work/apply.err" >&2; exit 1; }
      [ "$(ls -f | grep -c ' 01x')" = "$size" ] ||
        { echo "the apply on $fs did not rename every file" >&2; exit 1; }
      if ((i < repetitions)); then
        "$ours" --undo > /dev/null 2> "$work/undo.err" ||
          { echo "the undo on $fs failed:" >&2; cat "$work/undo.err" >&2; exit 1; }
      fi
      cd "$work"
    done
    seconds[plan-$fs-$size]=$(median "$work/plan-$fs-$size")
    seconds[apply-$fs-$size]=$(median "$work/apply-$fs-$size")
    seconds[floor-$fs-$size]=$(median "$work/floor-$fs-$size")
    rm -rf "$dir"
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
printf '\n%8s  %10s %10s %7s   %10s %10s %7s\n' files "plan ext4" "plan exFAT" ratio \
  "apply ext4" "apply exFAT" ratio
for size in $sizes; do
  printf '%8d  %9.3fs %9.3fs %6sx   %9.3fs %9.3fs %6sx\n' "$size" \
    "${seconds[plan-ext4-$size]}" "${seconds[plan-exfat-$size]}" \
    "$(ratio "${seconds[plan-exfat-$size]}" "${seconds[plan-ext4-$size]}")" \
    "${seconds[apply-ext4-$size]}" "${seconds[apply-exfat-$size]}" \
    "$(ratio "${seconds[apply-exfat-$size]}" "${seconds[apply-ext4-$size]}")"
done
printf '\n%8s  %10s %10s   %s\n' files "floor ext4" "floor exFAT" "apply / floor: ext4, exFAT"
for size in $sizes; do
  printf '%8d  %9.3fs %9.3fs   %sx, %sx\n' "$size" "${seconds[floor-ext4-$size]}" \
    "${seconds[floor-exfat-$size]}" \
    "$(ratio "${seconds[apply-ext4-$size]}" "${seconds[floor-ext4-$size]}")" \
    "$(ratio "${seconds[apply-exfat-$size]}" "${seconds[floor-exfat-$size]}")"
done
read -r smallest largest < <(echo "$sizes" | tr ' ' '\n' | sort -n | sed -n '1p;$p' | xargs)
if [ "$smallest" != "$largest" ]; then
  grown() { ratio "${seconds[$1-$largest]}" "${seconds[$1-$smallest]}"; }
  echo
  echo "from $smallest to $largest files ($(ratio "$largest" "$smallest")x the files):" \
    "apply on exFAT $(grown apply-exfat)x, on ext4 $(grown apply-ext4)x;" \
    "plain renames on exFAT $(grown floor-exfat)x, on ext4 $(grown floor-ext4)x"
fi
echo "goals: the apply on exFAT within 2x of ext4 at each size; growing as the files do, or as"
echo "the file system's own renames do (the floor: rename(2) in a loop)"
