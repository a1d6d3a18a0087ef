#!/usr/bin/env bash
# ReplaceAll's scaling and its speed against perl, measured side by side in one run.
#
#   bench/replace_vs_perl.sh [BUILD_DIR] [RUNS]
#
# Prints: ReplaceAll on 1, 4 and 16 MiB (a match every six bytes or so) for the templates «»,
# «X», «<$1>» and «\U1», the time ratio 16 MiB / 1 MiB (linear is about 16), then whole-process
# times of replace_file against `perl -0777 -pe` on the same 16 MiB file, runs alternating,
# with the median ratio ours / perl; and, when the window was built, one evaluation of the
# window in Replace mode with a 1 MiB test string against showing that text in a memo alone.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-5}
bench="$build/bench/replace_all_bench"
replace="$build/bench/replace_file"
for f in "$bench" "$replace"; do
  [ -x "$f" ] || { echo "missing $f: build the project first (scripts/build.sh)" >&2; exit 2; }
done
command -v perl >/dev/null || { echo "perl is needed for the comparison" >&2; exit 2; }

echo "== ReplaceAll in process (Google Benchmark, real time, fastest of 7 interleaved repetitions) =="
# The machine is shared: repetitions of all sizes are interleaved at random, and the fastest of
# each is compared, so that a busy moment does not land on one size only.
csv=$("$bench" --benchmark_format=csv --benchmark_min_time=0.2 --benchmark_repetitions=7 \
  --benchmark_enable_random_interleaving=true 2>/dev/null | grep '^"BM_ReplaceAll' | grep -v '_mean\|_median\|_stddev\|_cv')
min=$(echo "$csv" | awk -F, '{ gsub(/"/, "", $1); sub(/\/real_time$/, "", $1)
  if (!($1 in t) || $4 < t[$1]) t[$1] = $4 } END { for (k in t) print k, t[k] }' | sort -t/ -k3,3n -k2,2n)
echo "$min" | awk '{ printf "  %-24s %10.1f ms\n", $1, $2 }'
echo "$min" | awk '
  { split($1, p, "/"); t[p[2] "/" p[3]] = $2 }
  END {
    split("«» «X» «<$1>» «\\U1»", names, " ")
    worst = 0
    for (k = 0; k < 4; k++) {
      r = t["16/" k] / t["1/" k]
      if (r > worst) worst = r
      printf "  16 MiB / 1 MiB for %-8s %6.1f\n", names[k + 1], r
    }
    printf "  worst ratio %.1f (linear is about 16; must stay under 20): %s\n", worst, worst < 20 ? "ok" : "TOO HIGH"
  }'

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The same kind of text as the in-process benchmark: letters, a short number, a blank.
perl -e 'srand(42); my $s = ""; while (length($s) < 16 << 20) {
  $s .= join("", map { chr(97 + int(rand(26))) } 1 .. 1 + int(rand(4)));
  $s .= join("", map { int(rand(10)) } 1 .. 1 + int(rand(3)));
  $s .= rand(16) < 1 ? "\n" : " "; } print substr($s, 0, 16 << 20);' > "$tmp/in.txt"

now() { date +%s.%N; }
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

compare() {  # template, perl substitution
  local tmpl=$1 subst=$2 ours=() theirs=()
  "$replace" '(\d+)' "$tmpl" < "$tmp/in.txt" > "$tmp/ours.txt"
  perl -0777 -pe "$subst" < "$tmp/in.txt" > "$tmp/perl.txt"
  cmp -s "$tmp/ours.txt" "$tmp/perl.txt" || { echo "  outputs differ for «$tmpl»" >&2; exit 1; }
  for ((i = 0; i < runs; i++)); do
    local t0 t1 t2
    t0=$(now); "$replace" '(\d+)' "$tmpl" < "$tmp/in.txt" > "$tmp/ours.txt"
    t1=$(now); perl -0777 -pe "$subst" < "$tmp/in.txt" > "$tmp/perl.txt"
    t2=$(now)
    ours+=("$(awk "BEGIN { print $t1 - $t0 }")")
    theirs+=("$(awk "BEGIN { print $t2 - $t1 }")")
  done
  local mo mp
  mo=$(printf '%s\n' "${ours[@]}" | median)
  mp=$(printf '%s\n' "${theirs[@]}" | median)
  printf "  %-8s ours %.3f s   perl %.3f s   ratio %.2f (goal: at or below 1.0)\n" "«$tmpl»" "$mo" "$mp" "$(awk "BEGIN { print $mo / $mp }")"
}

echo "== Whole process on 16 MiB against perl -0777 -pe ($runs runs each, alternating, medians) =="
compare '' 's/(\d+)//g'
compare '<$1>' 's/(\d+)/<$1>/g'

if [ -x "$build/bench/window_replace_bench" ]; then
  echo "== The window in Replace mode, 1 MiB test string (offscreen) =="
  QT_QPA_PLATFORM=offscreen "$build/bench/window_replace_bench" --benchmark_min_time=0.5 2>/dev/null |
    grep -E '^BM_' | awk '{ sub(/\/real_time$/, "", $1); printf "  %-34s %10s %s\n", $1, $2, $3; t[$1] = $2 }
      END { if (t["BM_ShowTextInMemo"] > 0) printf "  evaluation / memo alone: %.2f\n", t["BM_WindowReplaceEvaluation"] / t["BM_ShowTextInMemo"] }'
fi
