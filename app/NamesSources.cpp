/*
 * Turns clicks, given paths and pasted text into background loads that end in the names model.
 * Every way in goes through StartLoading, which holds one loader at a time and turns a request
 * away while a load or a rename run is under way. The loader's callback queues LoaderFinished,
 * which takes the result, adds the names and tells the window through signals. The control rows
 * have to be made before their buttons can be clicked, and the folder chosen last is shared by the
 * three dialogs.
 */
#include "app/NamesSources.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <utility>

#include "app/NamesDialogs.h"

std::function<QString(QWidget*, const QString&)> TNamesSources::ChooseFolder =
    [](QWidget* Parent, const QString& Start) {
      return QFileDialog::getExistingDirectory(Parent, QStringLiteral("Add the names of a folder"),
                                               Start);
    };
std::function<QStringList(QWidget*, const QString&)> TNamesSources::ChooseFiles =
    [](QWidget* Parent, const QString& Start) {
      return QFileDialog::getOpenFileNames(Parent, QStringLiteral("Add files"), Start);
    };
std::function<QString(QWidget*, const QString&)> TNamesSources::ChooseFolderTree =
    [](QWidget* Parent, const QString& Start) {
      return QFileDialog::getExistingDirectory(
          Parent, QStringLiteral("Add the names of a folder and its subfolders"), Start);
    };

TNamesSources::TNamesSources(QWidget& Window, TNamesModel& Model)
    : QObject(&Window), window_(Window), model_(Model) {
  // The loader's callback only leads to LoaderFinished, so this timer repeats LoadChanged ten
  // times a second during a load and listeners read Loaded() anew.
  progress_timer_.setInterval(100);
  connect(&progress_timer_, &QTimer::timeout, this, [this] { emit LoadChanged(); });
}

TNamesSources::~TNamesSources() = default;

QHBoxLayout* TNamesSources::MakeButtonRow() {
  auto* row = new QHBoxLayout;
  AddFolderBtn = MakeButton(&window_, "AddFolderBtn", "Add folder...");
  AddFolderBtn->setToolTip(QStringLiteral("Adds the names of a folder's entries"));
  AddFilesBtn = MakeButton(&window_, "AddFilesBtn", "Add files...");
  PasteBtn = MakeButton(&window_, "PasteBtn", "Paste names");
  PasteBtn->setToolTip(
      QStringLiteral("Adds the clipboard's text, one name a line, for testing: "
                     "pasted names are never renamed"));
  ClearBtn = MakeButton(&window_, "ClearBtn", "Clear");
  for (QWidget* widget : {static_cast<QWidget*>(AddFolderBtn), static_cast<QWidget*>(AddFilesBtn),
                          static_cast<QWidget*>(PasteBtn), static_cast<QWidget*>(ClearBtn)})
    row->addWidget(widget);
  connect(AddFolderBtn, &QPushButton::clicked, this, [this] { AddFolderBtnClick(); });
  connect(AddFilesBtn, &QPushButton::clicked, this, [this] { AddFilesBtnClick(); });
  connect(PasteBtn, &QPushButton::clicked, this, [this] { PasteBtnClick(); });
  connect(ClearBtn, &QPushButton::clicked, this, [this] { emit ClearAsked(); });
  return row;
}

// Under "Add folder...": the same with every subfolder, and whether hidden entries count. A row
// of their own, so that the window keeps its width.
QHBoxLayout* TNamesSources::MakeTreeRow() {
  auto* row = new QHBoxLayout;
  AddTreeBtn = MakeButton(&window_, "AddTreeBtn", "Add folder with subfolders...");
  AddTreeBtn->setToolTip(
      QStringLiteral("Adds the files of a folder and of every folder inside it; each file keeps "
                     "its folder, shown in the Folder column"));
  HiddenBox = new QCheckBox(QStringLiteral("Include &hidden names"), &window_);
  HiddenBox->setObjectName(QStringLiteral("HiddenBox"));
  HiddenBox->setAccessibleName(QStringLiteral("Include hidden names"));
  HiddenBox->setToolTip(
      QStringLiteral("Folders added from now on also give the names that begin with a dot, and "
                     "their hidden folders are walked into"));
  row->addWidget(AddTreeBtn);
  row->addWidget(HiddenBox);
  row->addStretch(1);
  connect(AddTreeBtn, &QPushButton::clicked, this, [this] { AddTreeBtnClick(); });
  return row;
}

QPushButton* TNamesSources::MakeCancelButton() {
  CancelBtn = MakeButton(&window_, "CancelBtn", "Cancel");
  CancelBtn->setToolTip(QStringLiteral("Stops loading names; none of them is added"));
  // Hidden until the window shows it on a LoadChanged that finds a load under way.
  CancelBtn->hide();
  connect(CancelBtn, &QPushButton::clicked, this, [this] {
    // This only asks the loader to stop: it stays in place, and Loading() stays true, until
    // LoaderFinished takes its result.
    if (loader_) loader_->Cancel();
  });
  return CancelBtn;
}

// CancelBtn is left out, so that a load which disables the others can still be stopped. A button
// whose row has not been made yet is null and is skipped.
void TNamesSources::EnableButtons(bool Enabled) {
  for (QPushButton* button : {AddFolderBtn, AddFilesBtn, PasteBtn, ClearBtn, AddTreeBtn})
    if (button != nullptr) button->setEnabled(Enabled);
}

void TNamesSources::AddPaths(std::vector<std::string> Paths) {
  if (Paths.empty()) return;
  StartLoading(std::move(Paths), std::string(), LoadOptions(false));
}

void TNamesSources::AddFolderTrees(std::vector<std::string> Folders) {
  if (Folders.empty()) return;
  StartLoading(std::move(Folders), std::string(), LoadOptions(true));
}

void TNamesSources::AddPastedText(const QString& Text) {
  if (Text.isEmpty()) return;
  // No paths go with pasted text, and the default options stand, since the hidden-names box
  // concerns folders only.
  StartLoading({}, Text.toUtf8().toStdString());
}

TNamesLoader::TOptions TNamesSources::LoadOptions(bool Subfolders) const {
  TNamesLoader::TOptions options;
  options.Subfolders = Subfolders;
  // Read when a load starts: toggling the box later changes the next load, not the one under way.
  options.Hidden = HiddenBox != nullptr && HiddenBox->isChecked();
  return options;
}

void TNamesSources::StartLoading(std::vector<std::string> Paths, std::string Pasted,
                                 TNamesLoader::TOptions Options) {
  // The request is dropped, not kept for later.
  if (loader_ || renaming_) return;
  loader_ = std::make_unique<TNamesLoader>(std::move(Paths), std::move(Pasted), Options, [this] {
    // Queued, so that LoaderFinished runs from this object's event loop and never inside the
    // loader's own callback, where resetting loader_ would destroy the loader during its call.
    QMetaObject::invokeMethod(
        this, [this] { LoaderFinished(); }, Qt::QueuedConnection);
  });
  progress_timer_.start();
  // Sent once loader_ is set, so that listeners find Loading() true at once instead of at the
  // first timer tick.
  emit LoadChanged();
}

void TNamesSources::LoaderFinished() {
  if (!loader_ || !loader_->Finished()) return;
  TNamesLoader::TResult result = loader_->Take();
  // Dropped before any signal: the slots of NamesAdded and LoadChanged ask Loading(), which must
  // be false by then.
  loader_.reset();
  progress_timer_.stop();
  if (result.Names.Size() != 0) {
    model_.AddNames(std::move(result.Names));
    emit NamesAdded();
  }
  emit LoadChanged();
  // After LoadChanged, whose slot in the window rewrites the status text and would otherwise
  // replace the cancellation message.
  if (result.Cancelled) emit LoadCancelled();
  // Problems come last, when the list and the buttons already show the end of the load. Each takes
  // a line of one message, and trimmed() removes the final line break.
  if (!result.Problems.empty()) {
    QString text;
    for (const std::string& problem : result.Problems)
      text += QString::fromUtf8(problem.data(), static_cast<qsizetype>(problem.size())) +
              QLatin1Char('\n');
    TNamesDialogs::Tell(&window_, text.trimmed());
  }
}

void TNamesSources::AddFolderBtnClick() {
  // A dialog function that has been set empty counts as a cancelled dialog, and cancelling leaves
  // last_folder_ as it was.
  const QString folder = ChooseFolder ? ChooseFolder(&window_, last_folder_) : QString();
  if (folder.isEmpty()) return;
  last_folder_ = folder;
  AddPaths({ToBytes(folder)});
}

void TNamesSources::AddTreeBtnClick() {
  const QString folder = ChooseFolderTree ? ChooseFolderTree(&window_, last_folder_) : QString();
  if (folder.isEmpty()) return;
  last_folder_ = folder;
  AddFolderTrees({ToBytes(folder)});
}

void TNamesSources::AddFilesBtnClick() {
  const QStringList files = ChooseFiles ? ChooseFiles(&window_, last_folder_) : QStringList();
  // The first file decides: after choosing /a/b/x.txt the next dialog opens in /a/b. With no file
  // chosen the folder stays, and AddPaths returns on the empty list.
  if (!files.isEmpty()) last_folder_ = QFileInfo(files.front()).absolutePath();
  std::vector<std::string> paths;
  for (const QString& file : files) paths.push_back(ToBytes(file));
  AddPaths(std::move(paths));
}

void TNamesSources::PasteBtnClick() {
  AddPastedText(QGuiApplication::clipboard()->text());
}
