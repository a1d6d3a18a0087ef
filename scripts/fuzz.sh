#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz and runs each for SECONDS (default 60), starting from the seeds in fuzz/corpus/<target>.
# Runs use a scratch corpus outside the repository. Prints per target the runs, time and
# coverage, and "no findings" or the file that reproduces a finding; exits non-zero on a finding.
#   scripts/fuzz.sh [SECONDS]
# Environment: KELMO_FUZZ_BUILD (build folder, default build-fuzz), KELMO_FUZZ_WORK (scratch folder,
# default a fresh temporary folder), KELMO_FUZZ_JOBS (build jobs, default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
case "$seconds" in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac
build=${KELMO_FUZZ_BUILD:-build-fuzz}
jobs=${KELMO_FUZZ_JOBS:-2}
targets=(template_fuzzer object_fuzzer expression_file_fuzzer preset_fuzzer journal_fuzzer explain_fuzzer)

command -v clang >/dev/null && command -v clang++ >/dev/null || { echo "fuzz.sh: clang is needed" >&2; exit 2; }

echo "== Configuring and building the fuzz targets in $build =="
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELMO_FUZZ=ON -DKELMO_BUILD_APP=OFF -DKELMO_BUILD_BENCH=OFF -DBUILD_TESTING=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 2; }
rm -f "$build.configure.log"
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

work=${KELMO_FUZZ_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/kelmo-fuzz.XXXXXX")}
mkdir -p "$work"
echo "Scratch folder: $work"

# Per-target limits: the object target caps its subject itself; -max_len bounds the rest.
max_len() {
  case "$1" in
    template_fuzzer) echo 512 ;;
    object_fuzzer) echo 2048 ;;
    expression_file_fuzzer) echo 4096 ;;
    preset_fuzzer) echo 4096 ;;
    journal_fuzzer) echo 4096 ;;
    explain_fuzzer) echo 4096 ;;
  esac
}

failed=0
summary=()
for target in "${targets[@]}"; do
  name=${target%_fuzzer}
  corpus="$work/corpus/$name"
  artifacts="$work/findings/$name/"
  mkdir -p "$corpus" "$artifacts"
  cp -n "fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
  log="$work/$name.log"
  echo "== $target: $seconds s =="
  status=0
  # Sanitizer reports end the run (abort, so libFuzzer writes the input); leaks count as findings.
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:symbolize=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts" -close_fd_mask=1 \
    </dev/null >"$log" 2>&1 || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  took=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' || true)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
  finding=$(ls "$artifacts" 2>/dev/null | head -1)
  if [ "$status" -ne 0 ] || [ -n "$finding" ]; then
    failed=1
    line="$target: FINDING (exit $status) after ${runs:-?} runs: ${finding:+$artifacts$finding}"
    echo "$line"
    grep -E 'ERROR|FINDING|runtime error|SUMMARY|^ ' "$log" | head -40 || true
    echo "   full log: $log"
    echo "   reproduce: $build/fuzz/$target ${finding:+$artifacts$finding}"
  else
    line="$target: ${runs:-?} runs in ${took:-?} s, ${cov:-no coverage figures}, corpus $(ls "$corpus" | wc -l) inputs: no findings"
    echo "$line"
  fi
  summary+=("$line")
done

echo "== Fuzzing summary =="
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
  echo "Fuzzing found problems; inputs and logs are in $work" >&2
  exit 1
fi
[ -n "${KELMO_FUZZ_WORK:-}" ] || rm -rf "$work"
