// ReplaceAll on generated subjects of 1, 4 and 16 MiB with a match every six bytes or so.

#include <benchmark/benchmark.h>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "SubjectGenerator.h"

namespace {

const char* const kTemplates[] = {"", "X", "<$1>", "\\U1"};

void BM_ReplaceAll(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
  const char* tmpl = kTemplates[state.range(1)];
  static std::string subject;
  if (subject.size() != bytes) subject = GenerateNumberedText(bytes);
  TDuzeZavId re(nullptr);
  re.SetRegEx("(\\d+)");
  re.SetReplacement(tmpl);
  // One untimed run first: as in the window, where every keystroke replaces again, the object
  // then has its working storage.
  re.SetSubject(subject);
  re.ReplaceAll();
  for (auto _ : state) {
    re.SetSubject(subject);
    benchmark::DoNotOptimize(re.ReplaceAll());
  }
  state.SetLabel(std::string("template «") + tmpl + "»");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_ReplaceAll)
    ->ArgsProduct({{1, 4, 16}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
