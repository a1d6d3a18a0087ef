#!/bin/bash
# kelmo-regex-batch against `perl -ne` on generated film and episode file names: the same
# expression, the same fields printed, side by side in one run.
#
#   bench/batch_vs_perl.sh [KELMO_REGEX_BATCH] [LINES] [REPETITIONS]
#
# Defaults: build/tools/batch/kelmo-regex-batch (where scripts/build.sh build puts it), 1000000 lines, 5 repetitions. The two
# programs take turns (the one that goes first alternates); the medians and the ratio
# ours/perl are printed. Both outputs are compared once, so the two do the same work.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
batch=${1:-$here/../build/tools/batch/kelmo-regex-batch}
lines=${2:-1000000}
repetitions=${3:-5}
[ -x "$batch" ] || { echo "no kelmo-regex-batch at $batch (build it first)" >&2; exit 2; }
command -v perl >/dev/null || { echo "perl is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

# A realistic mix of names: dotted scene names, names with the year in parentheses, episode
# names with an episode title, lower-case short forms, accented titles, and files that are
# not films at all.
perl -e '
  srand(20080102);
  my @words = qw(The Dark Night Return Last Star Blue Lost City Man Woman House Of Fire Ice
                 Road Home Secret Garden King Queen Silent River Stone Heart Winter Summer Long
                 Way Black White Red Green Time Machine Ghost Story Little Big Old New World);
  my @accented = ("Am\xc3\xa9lie", "L\xc3\xa9on", "Cl\xc3\xa9o", "Sm\xc3\xb8rrebr\xc3\xb8d", "Fa\xc3\xa7ade");
  my @res = qw(480p 720p 1080p 2160p);
  my @ext = qw(mkv avi mp4 m4v);
  sub title { my $n = 1 + int(rand(4)); join(" ", map { $words[int(rand(@words))] } 1 .. $n) }
  for my $i (1 .. $ARGV[0]) {
    my $k = int(rand(100));
    my $t = title();
    my $y = 1950 + int(rand(75));
    my ($s, $e) = (1 + int(rand(12)), 1 + int(rand(24)));
    my $x = $ext[int(rand(@ext))];
    my $r = $res[int(rand(@res))];
    if ($k < 30) { (my $d = $t) =~ tr/ /./; printf "%s.%d.S%02dE%02d.%s.%s\n", $d, $y, $s, $e, $r, $x }
    elsif ($k < 50) { printf "%s (%d).%s\n", $t, $y, $x }
    elsif ($k < 70) { printf "%s - S%02dE%02d - %s.%s\n", $t, $s, $e, title(), $x }
    elsif ($k < 82) { (my $d = $t) =~ tr/ /./; printf "%s.%d.%s.%s\n", $d, $y, $r, $x }
    elsif ($k < 90) { (my $d = lc $t) =~ tr/ /./; printf "%s.s%02de%02d.%s\n", $d, $s, $e, $x }
    elsif ($k < 94) { printf "%s %s (%d).%s\n", $accented[int(rand(@accented))], $t, $y, $x }
    else { printf "%s notes %d.txt\n", $t, $i }
  }' "$lines" > "$work/names.txt"

expression='^(?P<title>.+?)[ ._-]+\(?(?:(?P<year>(?:19|20)\d\d)\)?[ ._-]*)?(?:[Ss](?P<season>\d{1,2})[Ee](?P<episode>\d{1,3})(?: - (?P<eptitle>[^.]+?))?)?(?:[ ._](?:480p|720p|1080p|2160p))?\.(?:mkv|avi|mp4|m4v)$'

# The fields in the order of the find report: Title, Year, Episode Title, Season, Episode.
perl_program='chomp; s/\r\z//;
if (/'"$expression"'/) {
  print "$.\tmatch\tTitle: $+{title}\tYear: $+{year}\tEpisode Title: $+{eptitle}\tSeason: $+{season}\tEpisode: $+{episode}\n";
} else {
  print "$.\tnomatch\n";
}'

run_ours() { "$batch" -e "$expression" "$work/names.txt" > "$work/ours.txt" 2> "$work/ours.err"; }
run_perl() { perl -ne "$perl_program" "$work/names.txt" > "$work/perl.txt"; }

# Wall-clock seconds of one run of a function.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' 
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_ours
run_perl
if ! cmp -s "$work/ours.txt" "$work/perl.txt"; then
  echo "the outputs differ:" >&2
  diff "$work/ours.txt" "$work/perl.txt" | head -20 >&2
  exit 1
fi
echo "$lines names, outputs identical; $(cat "$work/ours.err")"

: > "$work/ours.times"
: > "$work/perl.times"
for ((i = 1; i <= repetitions; i++)); do
  if ((i % 2)); then
    seconds run_ours >> "$work/ours.times"
    seconds run_perl >> "$work/perl.times"
  else
    seconds run_perl >> "$work/perl.times"
    seconds run_ours >> "$work/ours.times"
  fi
done

ours=$(median < "$work/ours.times")
perl_time=$(median < "$work/perl.times")
printf 'kelmo-regex-batch: median %.3f s  (runs: %s)\n' "$ours" "$(tr '\n' ' ' < "$work/ours.times")"
printf 'perl -ne:          median %.3f s  (runs: %s)\n' "$perl_time" "$(tr '\n' ' ' < "$work/perl.times")"
awk -v a="$ours" -v b="$perl_time" 'BEGIN { printf "ratio ours/perl:   %.2f\n", a / b }' 
