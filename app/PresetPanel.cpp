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
                           std::shared_ptr<TPresetLibrary> Library)
    : QObject(&Window),
      window_(Window),
      model_(Model),
      inputs_(std::move(Inputs)),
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
    ChoosePreset(chosen);
  } else if (preset_ && chosen == 0) {
    // The chosen preset is gone (or damaged now): its rows go with it.
    preset_.reset();
    ShowTestRows();
    emit TestsChanged();
  }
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
  emit TestsChanged();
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
  check_generation_ = checker_->Submit(std::move(current));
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
  try {
    // A shipped preset is kept as the user's own of the same name, which hides it.
    updated.Path = Presets::Save(updated);
    updated.From = Presets::Origin::User;
  } catch (const std::exception& Failure) {
    TNamesDialogs::Tell(&window_, QString::fromLocal8Bit(Failure.what()));
    return;
  }
  preset_ = std::move(updated);
  // The box offers what is on the disk now, the preset just saved among it.
  Refresh();
  ShowTestRows();
  emit TestsChanged();
}
