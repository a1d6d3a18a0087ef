#!/bin/bash
# kelmo-regex-rename against perl's `rename` (File::Rename) on episode files, side by side in
# one run: perl's rename, our plan only, our apply, our undo, and a floor of plain rename(2)
# calls in a loop (rename_floor). Files named like "The.Show.S01E00001.720p.mkv" become
# "The.Show 01x00001.mkv".
#
#   bench/rename_vs_perl.sh [BUILD_DIR] [SIZES] [REPETITIONS]
#
# Defaults: build (where scripts/build.sh build puts the programs), "10000 50000", 3. The files
# live in a fresh folder under $BENCH_DIR (default /var/tmp), which should be on the machine's
# own disk, not a tmpfs. Each timed command starts after `sync`, so that nobody pays for the
# writes of the one before. The medians of wall time and CPU time, the ratio to perl's rename
# and the goals are printed; memory is the maximum resident size (/usr/bin/time), and the
# bytes per path are the growth of it from the smallest to the largest size.
# Not part of the test command.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
sizes=${2:-10000 50000}
repetitions=${3:-3}
. "$here/rename_bench.sh"
start_rename_bench "${1:-}" rename_floor kelmo-rename-bench

expression='^(.+?)\.S(\d+)E(\d+)\.720p\.mkv$'
template='$1 $2x$3.mkv'
perl_expression='s/^(.+?)\.S(\d+)E(\d+)\.720p\.mkv$/$1 $2x$3.mkv/'

# One timed command: appends "wall user+sys maxrss_kib" to the file named by $1.
timed() {
  local out=$1
  shift
  sync
  local start end
  start=$(date +%s%N)
  /usr/bin/time -o "$work/time.txt" -f '%U %S %M' "$@"
  end=$(date +%s%N)
  read -r user system rss < "$work/time.txt"
  awk -v s="$start" -v e="$end" -v u="$user" -v y="$system" -v r="$rss" \
    'BEGIN { printf "%.4f %.3f %d\n", (e - s) / 1e9, u + y, r }' >> "$out"
}

median() {  # of column $1 of file $2
  awk -v c="$1" '{ print $c }' "$2" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

listing() { (cd "$1" && ls -f | LC_ALL=C sort); }

declare -A rss_plan rss_apply
for size in $sizes; do
  dir=$work/files-$size
  mkdir "$dir"
  (cd "$dir" && perl -e 'for my $i (1 .. $ARGV[0]) {
                         my $n = sprintf "The.Show.S01E%05d.720p.mkv", $i;
                         open my $f, ">", $n or die "$n: $!"; close $f }' "$size")
  (cd "$dir" && ls -f | grep -v '^\.\.\?$' | LC_ALL=C sort > "$work/names-$size.txt")
  # The pairs for the floor and for putting the names back untimed.
  perl -ne 'chomp; (my $n = $_) =~ s/^(.+?)\.S(\d+)E(\d+)\.720p\.mkv$/$1 $2x$3.mkv/;
            print "$_\0$n\0"' "$work/names-$size.txt" > "$work/forward-$size.pairs"
  perl -ne 'chomp; (my $n = $_) =~ s/^(.+?)\.S(\d+)E(\d+)\.720p\.mkv$/$1 $2x$3.mkv/;
            print "$n\0$_\0"' "$work/names-$size.txt" > "$work/back-$size.pairs"
  original=$(listing "$dir")

  for name in perl plan apply undo floor; do : > "$work/$name-$size.times"; done
  for ((i = 1; i <= repetitions; i++)); do
    cd "$dir"
    # perl's rename: existence check and rename(2) per file, no sync.
    timed "$work/perl-$size.times" /usr/bin/rename "$perl_expression" < "$work/names-$size.txt"
    renamed=$(listing "$dir")
    "$floor" < "$work/back-$size.pairs"
    [ "$(listing "$dir")" = "$original" ] || { echo "the names did not come back" >&2; exit 1; }

    # Ours: the plan alone, then apply (journal, renames) and undo.
    timed "$work/plan-$size.times" "$ours" -e "$expression" -r "$template" --tsv \
      < "$work/names-$size.txt" > "$work/plan.tsv" 2> "$work/plan.err"
    [ "$(grep -c '^rename' "$work/plan.tsv")" = "$size" ] ||
      { echo "the plan does not rename every file:" >&2; head "$work/plan.err" >&2; exit 1; }
    timed "$work/apply-$size.times" "$ours" -e "$expression" -r "$template" --tsv --apply \
      < "$work/names-$size.txt" > /dev/null 2> "$work/apply.err"
    [ "$(listing "$dir")" = "$renamed" ] ||
      { echo "apply did not give perl's names:" >&2; tail -3 "$work/apply.err" >&2; exit 1; }
    timed "$work/undo-$size.times" "$ours" --undo 2> "$work/undo.err"
    [ "$(listing "$dir")" = "$original" ] ||
      { echo "undo did not restore the names:" >&2; tail -3 "$work/undo.err" >&2; exit 1; }

    # The floor: rename(2) alone.
    timed "$work/floor-$size.times" "$floor" < "$work/forward-$size.pairs"
    [ "$(listing "$dir")" = "$renamed" ] || { echo "the floor did not rename" >&2; exit 1; }
    "$floor" < "$work/back-$size.pairs"
    cd "$work"
  done

  perl_wall=$(median 1 "$work/perl-$size.times")
  perl_cpu=$(median 2 "$work/perl-$size.times")
  echo
  echo "$size files, median of $repetitions runs"
  printf '  %-16s %9s %9s %12s %11s %11s\n' "" "wall s" "CPU s" "max RSS KiB" "wall/perl" "CPU/perl"
  for name in perl plan apply undo floor; do
    wall=$(median 1 "$work/$name-$size.times")
    cpu=$(median 2 "$work/$name-$size.times")
    rss=$(median 3 "$work/$name-$size.times")
    case $name in
      perl) label="perl rename" ;;
      floor) label="rename(2) floor" ;;
      *) label=$name ;;
    esac
    awk -v l="$label" -v w="$wall" -v c="$cpu" -v r="$rss" -v pw="$perl_wall" -v pc="$perl_cpu" \
      'BEGIN { printf "  %-16s %9.3f %9.3f %12d %11.2f %11.2f\n", l, w, c, r, w / pw,
               (pc > 0 ? c / pc : 0) }'
  done
  for goal in "plan 1.0" "apply 1.5" "undo 1.5"; do
    set -- $goal
    awk -v n="$1" -v g="$2" -v w="$(median 1 "$work/$1-$size.times")" -v p="$perl_wall" \
      'BEGIN { printf "  goal: %s <= %.1f x perl: %.2f, %s\n", n, g, w / p,
               (w / p <= g ? "met" : "NOT met") }'
  done
  rss_plan[$size]=$(median 3 "$work/plan-$size.times")
  rss_apply[$size]=$(median 3 "$work/apply-$size.times")
  rm -rf "$dir"
done

read -r -a list <<< "$sizes"
if [ "${#list[@]}" -ge 2 ]; then
  small=${list[0]}
  large=${list[${#list[@]} - 1]}
  echo
  for name in plan apply; do
    declare -n table=rss_$name
    awk -v n="$name" -v a="${table[$small]}" -v b="${table[$large]}" -v s="$small" -v l="$large" \
      'BEGIN { printf "memory, %s: %d KiB at %d paths, %d KiB at %d paths: %.0f bytes per path\n",
               n, a, s, b, l, (b - a) * 1024 / (l - s) }'
  done
fi
