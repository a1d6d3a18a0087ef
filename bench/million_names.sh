#!/bin/bash
# A million names in one folder, side by side in one run for each size: perl's `rename -n`
# (File::Rename) with the same expression, kelmo-regex-rename's plan (plan only, to a file), and
# a floor, stat_floor: statx on every path, the least that a renamer that checks its files must
# do. When the Names window's benchmark takes --folder, the window on the same folder too.
# Files named like "Heat.0000042.1992.1080p.BluRay.x264.mkv" become "Heat.0000042 (1992)
# 1080p.mkv"; one name in ten is an episode ("Heat.S07E000049.HDTV.x264.mkv"), which the
# expression leaves unchanged.
#
#   bench/million_names.sh [BUILD_DIR] [SIZES]
#
# kelmo-regex-rename then carries the plan out (--apply) and takes it back (--undo), each timed
# with its maximum resident size.
#
# Defaults: build (where scripts/build.sh build puts the programs), "100000 1000000". The files
# live in a fresh folder under $BENCH_DIR (default /var/tmp), which should be on the machine's
# own disk, not a tmpfs; it is removed at the end. Printed for each size: wall time, CPU time,
# maximum resident size (/usr/bin/time), the ratios to perl and the goals; then, between the
# smallest and the largest size, the bytes a name (the growth of the maximum resident size over
# the growth of the names) and the growth of each time (linear: the ratio of the sizes).
# Not part of the test command.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
sizes=${2:-100000 1000000}
. "$here/rename_bench.sh"
start_rename_bench "${1:-}" stat_floor kelmo-million-names
window=$build/bench/names_window_bench

expression='^(.+?)\.((?:19|20)\d\d)\.(\d{3,4}p)\..+\.mkv$'
template='$1 ($2) $3.mkv'
perl_expression='s/^(.+?)\.((?:19|20)\d\d)\.(\d{3,4}p)\..+\.mkv$/$1 ($2) $3.mkv/'

window_figures=no
if [ -x "$window" ] && timeout 60 "$window" --help 2>&1 | grep -q -- --folder; then window_figures=yes; fi

echo "expression: $expression  template: $template"

# One timed command, standard output to $2: "wall cpu maxrss_kib" into $work/$1-$size.time.
timed() {
  local name=$1 out=$2
  shift 2
  local start end
  start=$(date +%s%N)
  /usr/bin/time -o "$work/time.txt" -f '%U %S %M' "$@" > "$out" || true  # checked by the caller
  end=$(date +%s%N)
  read -r user system rss < "$work/time.txt"
  awk -v s="$start" -v e="$end" -v u="$user" -v y="$system" -v r="$rss" \
    'BEGIN { printf "%.3f %.3f %d\n", (e - s) / 1e9, u + y, r }' > "$work/$name-$size.time"
}

field() { awk -v c="$1" '{ print $c }' "$work/$2-$3.time"; }        # column, name, size
figure() { awk -v k="$1" '$1 == "figure" && $2 == k { print $3 }' "$work/window-$2.out"; }  # key, size
goal() {  # text, value, limit: "goal: TEXT: VALUE, met"
  awk -v t="$1" -v v="$2" -v g="$3" 'BEGIN {
    if (v == "") printf "  goal: %s: missing\n", t
    else printf "  goal: %s: %.2f, %s\n", t, v, (v + 0 <= g + 0 ? "met" : "NOT met") }'
}

for size in $sizes; do
  dir=$work/names-$size
  mkdir "$dir"
  (cd "$dir" && perl -e '
    my @titles = ("The.Long.Way.Home", "Alien", "Heat", "Brazil", "Night.Train",
                  "Der.Himmel.uber.Berlin", "Blade.Runner", "La.Haine");
    my @sources = ("1080p.BluRay.x264", "720p.WEB-DL", "2160p.UHD.Remux", "480p.DVDRip.XviD");
    for my $i (1 .. $ARGV[0]) {
      my $title = $titles[$i % 8];
      my $n = $i % 10 == 9 ? sprintf("%s.S%02dE%06d.HDTV.x264.mkv", $title, 1 + $i % 12, $i)
                           : sprintf("%s.%07d.%d.%s.mkv", $title, $i, 1950 + $i % 70, $sources[$i % 4]);
      open my $f, ">", $n or die "$n: $!";
      close $f;
    }' "$size")
  (cd "$dir" && ls -f | grep -v '^\.\.\?$' | LC_ALL=C sort > "$work/list-$size.txt")
  sync

  cd "$dir"
  timed perl "$work/perl-$size.out" /usr/bin/rename -n "$perl_expression" < "$work/list-$size.txt"
  timed plan "$work/plan-$size.tsv" "$ours" -e "$expression" -r "$template" --tsv \
    < "$work/list-$size.txt" 2> "$work/plan.err"
  timed floor /dev/null "$floor" < "$work/list-$size.txt"
  # The same plan carried out, and taken back: the files are as they were for the window.
  timed apply /dev/null "$ours" -e "$expression" -r "$template" --apply \
    < "$work/list-$size.txt" 2> "$work/apply.err"
  timed undo /dev/null "$ours" --undo 2> "$work/undo.err"
  cd "$work"
  perl_renames=$(grep -c '^rename(' "$work/perl-$size.out" || true)
  plan_renames=$(grep -c '^rename' "$work/plan-$size.tsv" || true)
  [ "$plan_renames" = "$perl_renames" ] || {
    echo "the plan renames $plan_renames files, perl's rename $perl_renames:" >&2
    head -3 "$work/plan.err" >&2
    exit 1
  }
  if [ "$window_figures" = yes ]; then
    "$window" --folder "$dir" > "$work/window-$size.out" 2> "$work/window.err" ||
      { echo "names_window_bench failed:" >&2; tail -3 "$work/window.err" >&2; exit 1; }
  fi

  perl_wall=$(field 1 perl "$size")
  perl_cpu=$(field 2 perl "$size")
  echo
  echo "$size names in one folder ($perl_renames to rename)"
  printf '  %-22s %9s %9s %12s %10s %10s\n' "" "wall s" "CPU s" "max RSS KiB" "wall/perl" "CPU/perl"
  for name in perl plan floor apply undo; do
    case $name in
      perl) label="perl rename -n" ;;
      plan) label="kelmo-regex-rename" ;;
      floor) label="floor: statx a path" ;;
      apply) label="kelmo-regex-rename --apply" ;;
      undo) label="kelmo-regex-rename --undo" ;;
    esac
    awk -v l="$label" -v w="$(field 1 $name "$size")" -v c="$(field 2 $name "$size")" \
      -v r="$(field 3 $name "$size")" -v pw="$perl_wall" -v pc="$perl_cpu" \
      'BEGIN { printf "  %-22s %9.3f %9.3f %12d %10.2f %10.2f\n", l, w, c, r, w / pw,
               (pc > 0 ? c / pc : 0) }'
  done
  plan_wall=$(field 1 plan "$size")
  goal "plan <= 0.5 x perl rename -n" "$(awk -v a="$plan_wall" -v b="$perl_wall" 'BEGIN { print a / b }')" 0.5
  awk -v a="$plan_wall" -v b="$(field 1 floor "$size")" \
    'BEGIN { printf "  the plan takes %.2f x the floor'"'"'s time\n", a / b }'

  if [ "$window_figures" = yes ]; then
    echo "  the Names window on the same folder (names_window_bench --folder):"
    for key in load_s reeval_s batch_s plan_s rss_bytes_per_name peak_bytes_per_name gui_max_ms; do
      printf '    %-20s %s\n' "$key" "$(figure $key "$size")"
    done
    window_plan=$(figure plan_s "$size")
    awk -v a="$window_plan" -v b="$perl_wall" \
      'BEGIN { if (a != "") printf "    window plan / perl rename -n: %.2f\n", a / b }'
    goal "window plan <= 0.5 x perl" \
      "$(awk -v a="$window_plan" -v b="$perl_wall" 'BEGIN { if (a != "") print a / b }')" 0.5
    goal "window re-evaluation <= 1.5 x batch" "$(awk -v a="$(figure reeval_s "$size")" \
      -v b="$(figure batch_s "$size")" 'BEGIN { if (a != "" && b > 0) print a / b }')" 1.5
    goal "window after the load <= 400 bytes a name" "$(figure rss_bytes_per_name "$size")" 400
    goal "window at its peak (plan) <= 400 bytes a name" "$(figure peak_bytes_per_name "$size")" 400
    goal "GUI thread <= 16 ms" "$(figure gui_max_ms "$size")" 16
  else
    echo "  the Names window: figures missing (names_window_bench does not take --folder)"
  fi
  rm -rf "$dir"
done

read -r -a list <<< "$sizes"
if [ "${#list[@]}" -ge 2 ]; then
  small=${list[0]}
  large=${list[${#list[@]} - 1]}
  echo
  echo "from $small to $large names (linear: times grow $(awk -v a="$large" -v b="$small" \
    'BEGIN { printf "%.1f", a / b }') x)"
  for name in perl plan floor apply undo; do
    awk -v n="$name" -v a="$(field 1 $name "$small")" -v b="$(field 1 $name "$large")" \
      -v c="$(field 2 $name "$small")" -v d="$(field 2 $name "$large")" \
      -v r="$(field 3 $name "$small")" -v q="$(field 3 $name "$large")" -v s="$small" -v l="$large" \
      'BEGIN { printf "  %-6s wall grows %5.1f x, CPU %5.1f x; %5.0f bytes a name resident\n",
               n, b / a, (c > 0 ? d / c : 0), (q - r) * 1024 / (l - s) }'
  done
  for name in plan apply undo; do
    goal "$name <= 400 bytes a name" "$(awk -v r="$(field 3 $name "$small")" \
      -v q="$(field 3 $name "$large")" -v s="$small" -v l="$large" \
      'BEGIN { print (q - r) * 1024 / (l - s) }')" 400
  done
  if [ "$window_figures" = yes ]; then
    for key in load_s reeval_s batch_s plan_s peak_bytes_per_name gui_max_ms; do
      awk -v k="$key" -v a="$(figure $key "$small")" -v b="$(figure $key "$large")" \
        'BEGIN { if (a > 0) printf "  window %-10s grows %5.1f x\n", k, b / a }'
    done
  fi
fi
