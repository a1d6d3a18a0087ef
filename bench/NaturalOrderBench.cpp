// The Names window's natural order over many film-like names: the cost of a name's key (made off
// the GUI thread, where the entry is made), adding the list to the model behind a view sorted by
// name, a click on another column (texts compared without keys), a chunk of outcomes arriving
// while sorted by name, and the bytes the keys take. A long list is ordered away from the GUI
// thread: the sorting figures are the times until the new order is shown. Prints one table at
// 100,000 names and at the count given, so that the growth shows; runs offscreen.
//
//   natural_order_bench [NAMES]      (default 1000000)

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/NamesFilter.h"
#include "app/NamesModel.h"
#include "app/NaturalOrder.h"

namespace {

// Names as a download folder holds them, in no order: «Show.S1E10.720p.mkv», «Film.1987.mkv», ...
std::vector<std::string> Names(std::size_t Count) {
  static const char* const Titles[] = {
      "The.Long.Way.Home", "alien", "Heat", "brazil", "Night.Train", "Der.Himmel.uber.Berlin"};
  std::vector<std::string> names;
  names.reserve(Count);
  std::uint64_t state = 88172645463325252ull;
  for (std::size_t i = 0; i < Count; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    const std::string title = Titles[state % 6];
    if (state % 3 == 0)
      names.push_back(title + "." + std::to_string(1950 + (state >> 8) % 70) + "." +
                      std::to_string(i) + ".mkv");
    else
      names.push_back(title + ".S" + std::to_string((state >> 8) % 20 + 1) + "E" +
                      std::to_string((state >> 16) % 300 + 1) + "." + std::to_string(i) +
                      ".720p.mkv");
  }
  return names;
}

// Runs the event loop until the filter shows its new order.
void Settle(TNamesFilter& Filter) {
  while (Filter.Ordering()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void Measure(std::size_t Count) {
  std::vector<std::string> names = Names(Count);
  QElapsedTimer timer;

  timer.start();
  std::vector<TNameEntry> entries;
  entries.reserve(Count);
  for (std::string& name : names) entries.push_back(MakeNameEntry(std::move(name), std::string()));
  const double makeMs = timer.nsecsElapsed() / 1e6;

  std::string key;
  timer.start();
  for (const TNameEntry& entry : entries) {
    key.clear();
    AppendNaturalKey(entry.Name, key);
  }
  const double keyNs = static_cast<double>(timer.nsecsElapsed()) / static_cast<double>(Count);
  std::size_t keyBytes = 0;
  for (const TNameEntry& entry : entries) keyBytes += entry.SortKey.size();

  TNamesModel model;
  TNamesFilter filter;
  filter.setSourceModel(&model);
  filter.sort(model.NameColumn(), Qt::AscendingOrder);
  timer.start();
  model.AddNames(std::move(entries));
  Settle(filter);  // a long list is ordered on a thread: until its order is shown
  const double addMs = timer.nsecsElapsed() / 1e6;

  // A chunk of outcomes while sorted by name: the rows are not sorted again.
  TNamesChunk chunk;
  chunk.First = Count / 2;
  auto outcomes = std::make_shared<TOutcomeBlock>();
  for (std::size_t i = chunk.First; i < std::min<std::size_t>(Count, chunk.First + 1000); ++i)
    outcomes->Add(Tester::Outcome(), {});
  chunk.Outcomes = std::move(outcomes);
  timer.start();
  model.ApplyChunk(std::move(chunk));
  const double chunkMs = timer.nsecsElapsed() / 1e6;

  std::vector<std::size_t> order(Count);
  for (std::size_t i = 0; i < Count; ++i) order[i] = i;
  timer.start();
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return model.NaturalLess(a, b); });
  std::fprintf(stderr, "std::sort over the keys: %.0f ms\n", timer.nsecsElapsed() / 1e6);

  timer.start();
  filter.sort(0, Qt::AscendingOrder);  // the verdict column: texts, ties by name
  Settle(filter);
  const double otherMs = timer.nsecsElapsed() / 1e6;
  timer.start();
  filter.sort(model.NameColumn(), Qt::DescendingOrder);
  Settle(filter);
  const double byNameMs = timer.nsecsElapsed() / 1e6;

  std::printf(
      "%10zu  %8.0f  %7.0f  %9.0f  %8.2f  %10.0f  %10.0f  %6.1f\n", Count, makeMs, keyNs, addMs,
      chunkMs, byNameMs, otherMs,
      static_cast<double>(keyBytes + Count * 2 * sizeof(std::size_t)) / static_cast<double>(Count));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  std::printf(
      "     names  entry ms  key ns  add+sort ms  chunk ms  by name ms  other col ms  key "
      "B/name\n");
  Measure(100000);
  if (count != 100000) Measure(count);
  return 0;
}
