// The Names window over 50,000 film-like names with a pattern of the six named groups: the
// longest stretch the GUI thread is busy while the list is evaluated again after a change of the
// expression, the time until every row shows its outcome, against kelmo-regex-batch's evaluation
// of the same names in one process (its line evaluator, records included), and the heap bytes
// that each name costs. Prints one table; runs offscreen.
//
//   names_window_bench [NAMES]      (default 50000)
//   names_window_bench --folder DIR
//
// With --folder, the files of DIR come in as "Add folder..." adds them: the load until every row
// shows its outcome, an edit of the expression (every row evaluated again) against
// kelmo-regex-batch on the same names, a click on a column header and back, a filter and back,
// then Replace mode with a template until the renamer's plan has arrived. Besides the table it
// prints one line "figure KEY VALUE" for each of load_s, reeval_s, batch_s, plan_s,
// rss_bytes_per_name (resident bytes after the load, less those before it, per name),
// peak_bytes_per_name (the most resident bytes over all of it, the plan's included, less those
// before the load, per name) and gui_max_ms (the GUI thread's longest busy stretch over all of it),
// for scripts.

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/CodePage.h"
#include "Platform/Stack.h"
#include "Tester/NameList.h"
#include "app/NamesWindow.h"
#include "app/Unit1.h"
#include "tools/batch/BatchRun.h"
#include "tools/commandline/Charset.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const SixGroups =
    "^(?P<title>.+?)(?:\\.\\((?P<origtitle>[^)]+)\\))?\\."
    "(?:(?P<year>(?:19|20)\\d{2})|S(?P<season>\\d{2})E(?P<episode>\\d{2})"
    "(?:\\.(?P<eptitle>[^.]+(?:\\.[^.]+)*?))?)\\.(?:\\d{3,4}p|HDTV)";
// The same pattern after one keystroke: the list is evaluated again.
const char* const SixGroupsEdited =
    "^(?P<title>.+?)(?:\\.\\((?P<origtitle>[^)]+)\\))?\\."
    "(?:(?P<year>(?:19|20)\\d{2})|S(?P<season>\\d{2})E(?P<episode>\\d{2})"
    "(?:\\.(?P<eptitle>[^.]+(?:\\.[^.]+)*?))?)\\.(?:\\d{3,4}p|HDTV|WEB)";

// Film and episode names as a download folder holds them; a few match nothing.
std::vector<std::string> FilmNames(std::size_t Count) {
  static const char* const Titles[] = {
      "The.Long.Way.Home", "Alien", "Heat", "Brazil", "Night.Train", "Der.Himmel.uber.Berlin"};
  static const char* const Sources[] = {"1080p.BluRay.x264", "720p.WEB-DL", "HDTV.x264",
                                        "2160p.UHD.Remux"};
  std::vector<std::string> names;
  names.reserve(Count);
  for (std::size_t i = 0; i < Count; ++i) {
    const std::string title = Titles[i % 6];
    const std::string source = Sources[(i / 6) % 4];
    switch (i % 5) {
      case 0:
      case 1:
        names.push_back(title + "." + std::to_string(1950 + i % 70) + "." + source + ".mkv");
        break;
      case 2:
        names.push_back(title + ".(Original." + title + ")." + std::to_string(1950 + i % 70) + "." +
                        source + ".mkv");
        break;
      case 3: {
        char episode[16];
        std::snprintf(episode, sizeof episode, "S%02zuE%02zu", 1 + i % 12, 1 + i % 24);
        names.push_back(title + "." + episode + ".The.Episode." + std::to_string(i) + "." + source +
                        ".mkv");
        break;
      }
      default:
        names.push_back("notes-" + std::to_string(i) + ".txt");
        break;
    }
  }
  return names;
}

// Times every event the GUI thread handles: the longest handling is the longest busy stretch.
class TTimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* Receiver, QEvent* Event) override {
    if (depth_++ != 0) {
      const bool handled = QApplication::notify(Receiver, Event);
      --depth_;
      return handled;
    }
    const Clock::time_point start = Clock::now();
    const int type = Event->type();  // the event may be gone after it is handled
    const char* receiver = Receiver->metaObject()->className();
    const bool handled = QApplication::notify(Receiver, Event);
    if (Clock::now() - start > Longest) {
      Longest = Clock::now() - start;
      LongestWhat = std::string(receiver) + ", event " + std::to_string(type);
    }
    --depth_;
    return handled;
  }
  Clock::duration Longest{};
  std::string LongestWhat;  // the receiver and the type of the longest event

 private:
  int depth_ = 0;
};

std::size_t HeapInUse() {
  malloc_trim(0);
  return mallinfo2().uordblks;
}

double Ms(Clock::duration D) {
  return std::chrono::duration<double, std::milli>(D).count();
}

// Runs the event loop until the Names window has every row's outcome; the longest single step
// of the loop (and of Start, the change itself) is the GUI thread's longest busy stretch.
struct TRun {
  Clock::duration Total{};
  Clock::duration LongestBusy{};
  double GuiCpuMs = 0;  // the GUI thread's processor time
  std::string LongestWhat;
};

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <typename F>
TRun Measure(TTimedApplication& Application, TNamesWindow& Window, F&& Start) {
  Application.Longest = {};
  const double cpu = ThreadCpuMs();
  const Clock::time_point begin = Clock::now();
  Start();
  Clock::duration longest = Clock::now() - begin;
  const auto busy = [&] { return Window.Loading() || Window.Evaluating() || Window.Sorting(); };
  while (busy()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (busy()) QThread::usleep(100);
  }
  TRun run;
  run.Total = Clock::now() - begin;
  run.LongestWhat = longest > Application.Longest ? "the step's start" : Application.LongestWhat;
  run.LongestBusy = std::max(longest, Application.Longest);
  run.GuiCpuMs = ThreadCpuMs() - cpu;
  return run;
}

// kelmo-regex-batch's work on the same names in one process: its line evaluator (the prepared
// expression, the charset conversion and the record of each line).
Clock::duration BatchTime(const std::vector<std::string>& Names, const char* Expression) {
  Clock::duration time{};
  Platform::RunWithStack(Platform::EngineStackSize, [&] {
    CommandLine::LocaleCharset charset("UTF-8");
    TDuzeZavId re(nullptr);
    std::string ansi;
    charset.ToAnsi(Expression, ansi);
    const Clock::time_point begin = Clock::now();
    Batch::LineEvaluator evaluator(re, ansi, Tester::Mode::Find, "", Batch::OutputFormat::Text,
                                   charset);
    std::string out;
    for (std::size_t i = 0; i < Names.size(); ++i) {
      evaluator.Evaluate(i + 1, Names[i], out);
      if (out.size() > (1u << 20)) out.clear();  // as the program writes its output away
    }
    time = Clock::now() - begin;
  });
  return time;
}

// The list evaluation alone (Tester::EvaluateList) on one engine thread, without the window.
Clock::duration ListTime(const std::vector<std::string>& Names, const char* Expression) {
  Clock::duration time{};
  Platform::RunWithStack(Platform::EngineStackSize, [&] {
    TDuzeZavId re(nullptr);
    const Clock::time_point begin = Clock::now();
    std::size_t kept = 0;
    Tester::EvaluateList(
        re, {Expression, Tester::Mode::Find, ""}, Names, {}, {},
        [&](std::size_t, std::vector<Tester::Outcome>&& Outcomes) { kept += Outcomes.size(); });
    time = Clock::now() - begin;
  });
  return time;
}

// Resident bytes of the process now, and at most so far.
std::size_t Resident() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t PeakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

void Usage() {
  std::printf(
      "names_window_bench [NAMES]          pasted film-like names (default 50000)\n"
      "names_window_bench --folder DIR     the files of DIR, added as \"Add folder...\" adds "
      "them:\n"
      "                                    load, edit, sort, filter, Replace-mode plan; prints\n"
      "                                    \"figure KEY VALUE\" lines after the table\n");
}

// What FolderRun measures.
struct TFolderFigures {
  std::size_t Count = 0;
  TRun Load, Edit, Sort, SortBack, Filter, FilterBack, Plan;
  Clock::duration Batch{};
  Clock::duration GuiMax{};  // the longest busy stretch over all the steps
  std::size_t ResidentBefore = 0, ResidentAfter = 0, Peak = 0;
  std::size_t PeakBeforePlan = 0;  // the peak of the load, edits, sorts and filters
};

// The best of four edits of the expression: the shortest time until every row is shown, with
// the longest busy stretch of any of them. Step measures one change.
template <typename F>
TRun BestOfFourEdits(TForm1& Form, F&& Step) {
  TRun edit;
  for (int i = 0; i < 4; ++i) {
    const TRun run = Step([&] { Form.ExpMemo->SetText(i % 2 == 0 ? SixGroupsEdited : SixGroups); });
    if (i == 0 || run.Total < edit.Total)
      edit = TRun{run.Total, edit.LongestBusy, run.GuiCpuMs, edit.LongestWhat};
    if (run.LongestBusy >= edit.LongestBusy) {
      edit.LongestBusy = run.LongestBusy;
      edit.LongestWhat = run.LongestWhat;
    }
  }
  return edit;
}

// The table of FolderRun, then its "figure KEY VALUE" lines.
void PrintFolderFigures(const TFolderFigures& F) {
  const double perName =
      static_cast<double>(F.ResidentAfter - F.ResidentBefore) / static_cast<double>(F.Count);
  std::printf("Names window, %zu files of one folder, six named groups\n", F.Count);
  std::printf("%-58s %10s %10s %10s\n", "", "ms", "GUI ms", "GUI cpu");
  const auto line = [](const char* What, const TRun& Run) {
    std::printf("%-58s %10.1f %10.2f %10.1f\n", What, Ms(Run.Total), Ms(Run.LongestBusy),
                Run.GuiCpuMs);
    std::fprintf(stderr, "longest GUI stretch of \"%s\": %.1f ms in %s\n", What,
                 Ms(Run.LongestBusy), Run.LongestWhat.c_str());
  };
  line("load: \"Add folder...\" until every row is shown", F.Load);
  line("edit of the expression until every row is shown (best of 4; GUI: worst)", F.Edit);
  std::printf("%-58s %10.1f\n", "kelmo-regex-batch line evaluator, one process (best of 3)",
              Ms(F.Batch));
  std::printf("%-58s %10.2f\n", "edit / batch", Ms(F.Edit.Total) / Ms(F.Batch));
  line("click on the verdict's header until sorted", F.Sort);
  line("click on the names' header until sorted", F.SortBack);
  line("show only matching until shown", F.Filter);
  line("show all names until shown", F.FilterBack);
  line("Replace mode until the plan has arrived", F.Plan);
  std::printf("%-58s %10.2f\n", "GUI thread, longest busy stretch over all", Ms(F.GuiMax));
  std::printf("%-58s %10.0f\n", "resident bytes per name after the load", perName);
  std::printf(
      "%-58s %10.0f\n", "resident bytes per name at the peak before the plan",
      static_cast<double>(F.PeakBeforePlan - F.ResidentBefore) / static_cast<double>(F.Count));
  std::printf("%-58s %10.0f\n", "resident bytes per name at the peak (plan included)",
              static_cast<double>(F.Peak - F.ResidentBefore) / static_cast<double>(F.Count));
  std::printf("figure load_s %.3f\n", Ms(F.Load.Total) / 1000);
  std::printf("figure reeval_s %.3f\n", Ms(F.Edit.Total) / 1000);
  std::printf("figure batch_s %.3f\n", Ms(F.Batch) / 1000);
  std::printf("figure plan_s %.3f\n", Ms(F.Plan.Total) / 1000);
  std::printf("figure rss_bytes_per_name %.0f\n", perName);
  std::printf("figure peak_bytes_per_name %.0f\n",
              static_cast<double>(F.Peak - F.ResidentBefore) / static_cast<double>(F.Count));
  std::printf("figure gui_max_ms %.1f\n", Ms(F.GuiMax));
  std::fflush(stdout);
}

// The tester window with SixGroups in its memo, and its Names window opened and shown.
TNamesWindow* ShowNamesWindow(TForm1& Form) {
  Form.show();
  Form.ExpMemo->SetText(SixGroups);
  TNamesWindow* window = OpenNamesWindow(Form);
  window->show();
  QCoreApplication::processEvents();
  return window;
}

// The Names window over the files of Folder, step by step as a user takes them.
int FolderRun(TTimedApplication& Application, const std::string& Folder) {
  auto form = std::make_unique<TForm1>();
  TNamesWindow* window = ShowNamesWindow(*form);
  TNamesWindow::ChooseFolder = [&Folder](QWidget*, const QString&) {
    return QFile::decodeName(Folder.c_str());
  };
  TNamesWindow::Notify = [](QWidget*, const QString& Text) {
    std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
  };
  TFolderFigures figures;
  const auto step = [&](auto&& Start) {
    const TRun run = Measure(Application, *window, Start);
    figures.GuiMax = std::max(figures.GuiMax, run.LongestBusy);
    return run;
  };

  figures.ResidentBefore = Resident();
  figures.Load = step([&] { window->AddFolderBtn->click(); });
  figures.ResidentAfter = Resident();
  figures.Count = static_cast<std::size_t>(window->Model().rowCount());
  if (figures.Count == 0) {
    std::fprintf(stderr, "no names in %s\n", Folder.c_str());
    return 1;
  }

  // The best of four edits, against the best of three batch runs: the machine may be shared.
  figures.Edit = BestOfFourEdits(*form, step);

  QHeaderView* header = window->Table->horizontalHeader();
  // What a click on a header does: the sort indicator moves, and the table sorts by it.
  figures.Sort = step([&] { header->setSortIndicator(0, Qt::AscendingOrder); });  // verdict
  figures.SortBack =
      step([&] { header->setSortIndicator(window->Model().NameColumn(), Qt::AscendingOrder); });
  figures.Filter = step([&] { window->FilterBox->setCurrentIndex(1); });  // only matching
  figures.FilterBack = step([&] { window->FilterBox->setCurrentIndex(0); });

  figures.PeakBeforePlan = PeakResident();
  figures.Plan = step([&] {
    form->ReplaceEdit->setText(QStringLiteral("${title} (${year})"));
    form->ModeBtn->click();
  });
  figures.Peak = PeakResident();

  std::vector<std::string> names = *window->Model().AnsiNames();
  names.resize(figures.Count);
  figures.Batch = BatchTime(names, SixGroups);
  for (int i = 0; i < 2; ++i) figures.Batch = std::min(figures.Batch, BatchTime(names, SixGroups));

  PrintFolderFigures(figures);
  form.reset();
  return 0;
}

// What PastedRun measures.
struct TPastedFigures {
  std::size_t Count = 0;
  TRun First, Best, Worst;
  Clock::duration Batch{}, List{};
  std::size_t HeapBefore = 0, HeapAfter = 0;
};

void PrintPastedFigures(const TPastedFigures& F) {
  std::printf("Names window, %zu film-like names, six named groups, Find mode\n", F.Count);
  std::printf("%-58s %10s\n", "", "ms");
  std::printf("%-58s %10.1f\n", "kelmo-regex-batch line evaluator, one process", Ms(F.Batch));
  std::printf("%-58s %10.1f\n", "list evaluation alone (Tester::EvaluateList)", Ms(F.List));
  std::printf("%-58s %10.1f\n", "window: names pasted until every row is shown", Ms(F.First.Total));
  std::printf("%-58s %10.1f\n", "window: edit until every row is shown (best of 4)",
              Ms(F.Best.Total));
  std::printf("%-58s %10.2f\n", "window / batch (best edit)", Ms(F.Best.Total) / Ms(F.Batch));
  std::printf("%-58s %10.2f\n", "GUI thread, longest busy stretch during the edits",
              Ms(F.Worst.LongestBusy));
  std::printf("%-58s %10.2f\n", "GUI thread, longest busy stretch pasting the names",
              Ms(F.First.LongestBusy));
  std::printf("%-58s %10.0f\n", "heap bytes per name (names, outcomes, model)",
              static_cast<double>(F.HeapAfter - F.HeapBefore) / static_cast<double>(F.Count));
  std::fflush(stdout);
}

// Count film-like names pasted into the Names window, then edits of the expression.
int PastedRun(TTimedApplication& Application, std::size_t Count) {
  const std::vector<std::string> names = FilmNames(Count);
  QString pasted;
  for (const std::string& name : names) pasted += QString::fromStdString(name) + QLatin1Char('\n');

  auto form = std::make_unique<TForm1>();
  TNamesWindow* window = ShowNamesWindow(*form);

  TPastedFigures figures;
  figures.Count = Count;
  figures.HeapBefore = HeapInUse();
  figures.First = Measure(Application, *window, [&] { window->AddPastedText(pasted); });
  figures.HeapAfter = HeapInUse();
  // Each edit evaluates the whole list again; the newest input wins.
  TRun edits[4];
  for (int i = 0; i < 4; ++i)
    edits[i] = Measure(Application, *window,
                       [&] { form->ExpMemo->SetText(i % 2 == 0 ? SixGroupsEdited : SixGroups); });
  figures.Best = edits[0];
  figures.Worst = edits[0];
  for (const TRun& run : edits) {
    if (run.Total < figures.Best.Total) figures.Best = run;
    if (run.LongestBusy > figures.Worst.LongestBusy) figures.Worst = run;
  }

  figures.Batch = BatchTime(names, SixGroups);
  figures.List = ListTime(names, SixGroups);
  PrintPastedFigures(figures);
  form.reset();
  return 0;
}

// The command line: the folder of --folder, or the count of names. False, with the exit status,
// for --help and for a command line that is wrong.
bool ParseArguments(int argc, char* argv[], std::string& Folder, std::size_t& Count, int& Exit) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage();
      Exit = 0;
      return false;
    }
    if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc)
      Folder = argv[++i];
    else if (argv[i][0] != '-')
      Count = std::stoul(argv[i]);
    else {
      Usage();
      Exit = 2;
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string folderArg;
  std::size_t count = 50000;
  int exit = 0;
  if (!ParseArguments(argc, argv, folderArg, count, exit)) return exit;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  TTimedApplication application(qtArgc, argv);
  Platform::SetAnsiCodePage(1252);
  QTemporaryDir folder;
  TForm1::ProgramFolder = [&folder] { return folder.path(); };
  qputenv("XDG_STATE_HOME", QFile::encodeName(folder.path()));
  if (!folderArg.empty()) return FolderRun(application, folderArg);
  return PastedRun(application, count);
}
