#include "app/PresetPanel.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/AnsiControls.h"
#include "app/NamesDialogs.h"

namespace {

// The "Preset:" box: the presets are read again each time its list opens, so that one saved
// meanwhile (by the tester's "Save as preset...", or by hand) is offered as soon as it is read.
class TPresetBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> AboutToOpen;

  void showPopup() override {
    if (AboutToOpen) AboutToOpen();
    QComboBox::showPopup();
  }
};

// A damaged preset's entry: its file's name without the preset suffix.
QString ProblemName(const Presets::Error& Problem) {
  QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(Problem.Path()))).fileName();
  if (name.endsWith(QLatin1String(Presets::FileSuffix)))
    name.chop(static_cast<qsizetype>(std::char_traits<char>::length(Presets::FileSuffix)));
  return name;
}

// Asks Text through Confirm; no without one.
bool Ask(QWidget& Parent, const QString& Text) {
  return TNamesDialogs::Confirm && TNamesDialogs::Confirm(&Parent, Text);
}

// What a test's differences say in its row: "expected X, got Y", the field first but for the
// verdict.
QString FailureText(const Presets::TestResult& Test) {
  QString text;
  for (const Presets::Difference& difference : Test.Differences) {
    if (!text.isEmpty()) text += QStringLiteral("; ");
    if (difference.What != "verdict") text += Ansi::ToQString(difference.What) + ": ";
    text += QStringLiteral("expected ") + Ansi::ToQString(difference.Expected) +
            QStringLiteral(", got ") + Ansi::ToQString(difference.Got);
  }
  return text;
}

}  // namespace

TPresetPanel::TPresetPanel(QWidget& Window, TNamesModel& Model, TTesterInputsSource Inputs,
                           std::shared_ptr<TPresetLibrary> Library, TTesterInputsSink Load)
    : QObject(&Window),
      window_(Window),
      model_(Model),
      inputs_(std::move(Inputs)),
      load_(std::move(Load)),
      library_(std::move(Library)) {
  checker_ = std::make_unique<TPresetChecker>([this] {
    QMetaObject::invokeMethod(
        this, [this] { TakeCheck(); }, Qt::QueuedConnection);
  });
}

TPresetPanel::~TPresetPanel() = default;

void TPresetPanel::Place(QHBoxLayout* Row) {
  auto* label = new QLabel(QStringLiteral("&Preset:"), &window_);
  auto* box = new TPresetBox(&window_);
  box->AboutToOpen = [this] { Refresh(); };
  PresetBox = box;
  PresetBox->setObjectName(QStringLiteral("PresetBox"));
  PresetBox->setAccessibleName(QStringLiteral("Preset"));
  PresetBox->setToolTip(
      QStringLiteral("The preset's tests are shown as rows beside the names and checked against "
                     "the expression as it changes; they are never renamed"));
  label->setBuddy(PresetBox);
  // The library as read so far; the box follows each time it is read again.
  connect(library_.get(), &TPresetLibrary::Loaded, this, [this] { ShowLibrary(); });
  ShowLibrary();
  Refresh();  // presets saved since the library was read are offered as well
  Row->insertWidget(1, label);
  Row->insertWidget(2, PresetBox);
  connect(PresetBox, &QComboBox::currentIndexChanged, this,
          [this](int Index) { ChoosePreset(Index); });
  // The preset chosen already, chosen again while the tester holds something else ("film,
  // changed"): loaded again, as a new choice is.
  connect(PresetBox, &QComboBox::activated, this, [this](int Index) {
    if (Index > 0 && Index == PresetBox->currentIndex() && Changed()) ChoosePreset(Index);
  });
  PresetBox->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(PresetBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    QMenu* menu = MakeBoxMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(PresetBox->mapToGlobal(At));
  });
}

void TPresetPanel::Refresh() {
  library_->Refresh();
}

void TPresetPanel::ShowLibrary() {
  const Presets::Library& library = library_->Current();
  // The items change under the choice, which stays: no choice is made here.
  const QSignalBlocker blocker(PresetBox);
  PresetBox->clear();
  PresetBox->addItem(QStringLiteral("(none)"));
  int chosen = 0;
  for (const Presets::Preset& preset : library.Presets) {
    PresetBox->addItem(QFile::decodeName(QByteArray::fromStdString(preset.Name)));
    PresetBox->setItemData(PresetBox->count() - 1, Ansi::ToQString(preset.Description),
                           Qt::ToolTipRole);
    if (preset_ ? preset.Name == preset_->Name : preset.Name == wanted_)
      chosen = PresetBox->count() - 1;
  }
  // A damaged preset is listed by its file's name, greyed, and says what is wrong where, as the
  // tester's "Presets" menu does; it cannot be chosen.
  auto* items = qobject_cast<QStandardItemModel*>(PresetBox->model());
  for (const Presets::Error& problem : library.Problems) {
    PresetBox->addItem(ProblemName(problem));
    PresetBox->setItemData(PresetBox->count() - 1, QString::fromLocal8Bit(problem.what()),
                           Qt::ToolTipRole);
    if (items != nullptr) items->item(PresetBox->count() - 1)->setEnabled(false);
  }
  PresetBox->setCurrentIndex(chosen);
  // A preset asked for by name that the library, read to its end, does not hold is not chosen.
  if (!preset_ && chosen == 0 && !library_->Loading()) wanted_.clear();
  if (!preset_ && chosen != 0) {
    // The preset asked for by name is here now.
    ChooseKeepingTheTester(chosen);
  } else if (preset_ && chosen == 0) {
    // The chosen preset is gone (or damaged now): its rows go with it.
    preset_.reset();
    ShowTestRows();
    emit TestsChanged();
  } else if (const Presets::Preset* read = library.Find(preset_ ? preset_->Name : "");
             read != nullptr &&
             (read->Path != preset_->Path || Presets::Format(*read) != Presets::Format(*preset_))) {
    // The chosen preset was written since (saved, put back, mended by hand): as it is now.
    preset_ = *read;
    ShowTestRows();
    emit TestsChanged();
  }
  FollowTester();
}

void TPresetPanel::ChooseByName(std::string Name) {
  wanted_ = std::move(Name);
  if (!preset_ && !wanted_.empty()) ShowLibrary();
}

void TPresetPanel::ChoosePreset(int Index) {
  wanted_.clear();
  const std::vector<Presets::Preset>& presets = library_->Current().Presets;
  if (Index <= 0 || static_cast<std::size_t>(Index) > presets.size())
    preset_.reset();
  else
    preset_ = presets[static_cast<std::size_t>(Index - 1)];
  ShowTestRows();
  // The tester takes the preset and tells the window, which follows it (FollowTester): the list
  // is evaluated and the tests checked then. Else that is done here.
  const std::uint64_t followed = follows_;
  LoadIntoTester();
  MarkChanged();
  if (follows_ == followed) emit TestsChanged();
}

void TPresetPanel::ChooseKeepingTheTester(int Index) {
  wanted_.clear();
  preset_ = library_->Current().Presets[static_cast<std::size_t>(Index - 1)];
  ShowTestRows();
  // A preset chosen again as the window opens does not replace what the tester holds (the user's
  // expression of the last session): the tester is told only its name, and the box says
  // "changed" where the two differ.
  const std::uint64_t followed = follows_;
  if (load_) {
    TTesterInputs inputs = inputs_();
    inputs.Preset = preset_->Name;
    load_(inputs);
  }
  MarkChanged();
  if (follows_ == followed) emit TestsChanged();
}

void TPresetPanel::LoadIntoTester() {
  if (!load_) return;
  // The chosen preset's inputs, or the tester's own with no preset for "(none)".
  TTesterInputs inputs = inputs_();
  inputs.Preset.clear();
  if (preset_) {
    inputs.Expression = preset_->Expression;
    inputs.Template = preset_->Template;
    inputs.EvaluationMode = preset_->EvaluationMode;
    inputs.Preset = preset_->Name;
  }
  load_(inputs);
}

void TPresetPanel::FollowTester() {
  if (PresetBox == nullptr) return;
  ++follows_;
  const std::string wanted = inputs_().Preset;
  if (wanted != (preset_ ? preset_->Name : std::string())) {
    const std::vector<Presets::Preset>& presets = library_->Current().Presets;
    const auto found = std::find_if(presets.begin(), presets.end(),
                                    [&](const Presets::Preset& P) { return P.Name == wanted; });
    // A preset not offered (not read yet, or gone) leaves "(none)" as it is.
    if (found != presets.end() || preset_) {
      if (found == presets.end())
        preset_.reset();
      else
        preset_ = *found;
      const QSignalBlocker blocker(PresetBox);  // chosen in the tester: loaded there already
      PresetBox->setCurrentIndex(
          found == presets.end() ? 0 : static_cast<int>(found - presets.begin()) + 1);
      ShowTestRows();
      emit TestsChanged();
    }
  }
  MarkChanged();
}

bool TPresetPanel::Changed() const {
  const TTesterInputs inputs = inputs_();
  return preset_ &&
         (inputs.Expression != preset_->Expression || inputs.Template != preset_->Template ||
          inputs.EvaluationMode != preset_->EvaluationMode);
}

void TPresetPanel::MarkChanged() {
  const bool changed = Changed();
  const std::vector<Presets::Preset>& presets = library_->Current().Presets;
  for (int i = 1; i <= static_cast<int>(presets.size()) && i < PresetBox->count(); ++i) {
    QString text =
        QFile::decodeName(QByteArray::fromStdString(presets[static_cast<std::size_t>(i - 1)].Name));
    if (changed && i == PresetBox->currentIndex()) text += QStringLiteral(", changed");
    if (PresetBox->itemText(i) != text) PresetBox->setItemText(i, text);
  }
}

void TPresetPanel::ShowTestRows() {
  std::vector<TNameEntry> tests;
  if (preset_)
    for (const Presets::Test& test : preset_->Tests)
      tests.push_back(MakeNameEntry(Ansi::ToQString(test.Name).toUtf8().toStdString(), {}));
  model_.SetTests(std::move(tests), preset_.has_value());
}

void TPresetPanel::CheckTests() {
  if (!preset_) {
    checking_ = false;
    check_generation_ = 0;  // a check still under way is of no use any more
    return;
  }
  // The preset's tests through the same check as everywhere, with the tester's inputs, on an
  // engine thread: a search that takes long never holds the window up.
  Presets::Preset current = *preset_;
  TTesterInputs inputs = inputs_();
  current.Expression = std::move(inputs.Expression);
  current.Template = std::move(inputs.Template);
  current.EvaluationMode = inputs.EvaluationMode;
  checking_ = true;
  check_generation_ = checker_->Submit(std::move(current), library_->Current());
}

void TPresetPanel::TakeCheck() {
  std::optional<TPresetCheckResult> result = checker_->TakeResult();
  // Only the newest check's result is shown: an older one never takes its place.
  if (!result || !checking_ || result->Generation != check_generation_) return;
  checking_ = false;
  std::vector<QString> failures;
  if (!result->Failure.empty()) {
    failures.assign(preset_ ? preset_->Tests.size() : 0,
                    QString::fromLocal8Bit(result->Failure.c_str()));
  } else {
    for (const Presets::TestResult& test : result->Results) failures.push_back(FailureText(test));
  }
  model_.SetTestResults(failures);
  emit TestsChecked();
}

QMenu* TPresetPanel::MakeRowMenu(std::size_t Row, bool Renaming) {
  auto* menu = new QMenu(&window_);
  QAction* keep = menu->addAction(QStringLiteral("Keep as test"));
  keep->setObjectName(QStringLiteral("KeepAsTestAction"));
  keep->setEnabled(preset_.has_value() && !Renaming);
  keep->setToolTip(QStringLiteral("Saves this row's result as what its test expects"));
  connect(keep, &QAction::triggered, this, [this, Row] { KeepAsTest(Row); });
  return menu;
}

void TPresetPanel::KeepAsTest(std::size_t Row) {
  if (!preset_ || Row >= static_cast<std::size_t>(model_.rowCount())) return;
  const std::string& name = (*model_.AnsiNames())[Row];
  Presets::Preset updated = *preset_;
  auto old = std::find_if(updated.Tests.begin(), updated.Tests.end(),
                          [&](const Presets::Test& Test) { return Test.Name == name; });
  const std::optional<Presets::Test> test =
      model_.RowAsTest(Row, old != updated.Tests.end() ? &*old : nullptr);
  if (!test) {
    TNamesDialogs::Tell(&window_, QStringLiteral("This row has no result to keep yet: wait for its "
                                                 "outcome, or mend the expression."));
    return;
  }
  if (old != updated.Tests.end())
    *old = *test;
  else
    updated.Tests.push_back(*test);
  // A new name is an expectation of Replace mode only: a preset that keeps one is read back in
  // that mode (a Find-mode preset with a new name to check would not load again).
  if (test->NewName) updated.EvaluationMode = Tester::Mode::Replace;
  const QString preset = QFile::decodeName(QByteArray::fromStdString(updated.Name));
  // A shipped preset is kept as the user's own of the same name, which hides it: only if the
  // user wants that.
  if (updated.From == Presets::Origin::Shipped &&
      !Ask(window_, QStringLiteral("\"%1\" is a shipped preset: the test is kept in your own "
                                   "copy of it, which hides the shipped one until it is put back "
                                   "(the box's menu). Keep it?")
                        .arg(preset)))
    return;
  try {
    updated.Path = Presets::Save(updated);
    updated.From = Presets::Origin::User;
  } catch (const std::exception& Failure) {
    TNamesDialogs::Tell(&window_, QString::fromLocal8Bit(Failure.what()));
    return;
  }
  preset_ = std::move(updated);
  TNamesDialogs::Tell(
      &window_, QStringLiteral("Kept \"%1\" as a test of the preset \"%2\" in %3")
                    .arg(Ansi::ToQString(name), preset, QFile::decodeName(preset_->Path.c_str())));
  // The box offers what is on the disk now, the preset just saved among it.
  ReadLibraryNow();
  ShowTestRows();
  emit TestsChanged();
}

QMenu* TPresetPanel::MakeBoxMenu() {
  auto* menu = new QMenu(&window_);
  QAction* load = menu->addAction(QStringLiteral("Load into the tester"));
  load->setObjectName(QStringLiteral("LoadPresetAction"));
  load->setEnabled(preset_.has_value());
  connect(load, &QAction::triggered, this, [this] {
    LoadIntoTester();
    MarkChanged();
  });
  QAction* restore = menu->addAction(QStringLiteral("Put back the shipped preset"));
  restore->setObjectName(QStringLiteral("RestoreShippedAction"));
  restore->setEnabled(preset_ && preset_->From == Presets::Origin::User &&
                      !Presets::ShippedFile(preset_->Name, library_->ShippedFolders()).empty());
  restore->setToolTip(
      QStringLiteral("Removes your own copy of this preset, which hides the "
                     "shipped one"));
  connect(restore, &QAction::triggered, this, [this] { RestoreShipped(); });
  return menu;
}

void TPresetPanel::RestoreShipped() {
  if (!preset_ || preset_->From != Presets::Origin::User) return;
  const std::string name = preset_->Name;
  const QString shown = QFile::decodeName(QByteArray::fromStdString(name));
  const QString path = QFile::decodeName(QByteArray::fromStdString(preset_->Path));
  if (!Ask(window_, QStringLiteral("Put back the shipped preset \"%1\"? Your own copy, %2, is "
                                   "removed, with its changes and tests.")
                        .arg(shown, path)))
    return;
  try {
    Presets::RestoreShipped(name, library_->ShippedFolders());
  } catch (const std::exception& Failure) {
    TNamesDialogs::Tell(&window_, QString::fromLocal8Bit(Failure.what()));
    return;
  }
  TNamesDialogs::Tell(
      &window_,
      QStringLiteral("Removed %1: the shipped preset \"%2\" is offered again.").arg(path, shown));
  // The box shows the shipped one in its place (ShowLibrary), and the tester takes it.
  ReadLibraryNow();
  LoadIntoTester();
  MarkChanged();
}

void TPresetPanel::ReadLibraryNow() {
  try {
    library_->LoadNow();
  } catch (const std::exception&) {
    library_->Refresh();  // read again on the library's thread
  }
}
