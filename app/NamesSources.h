#pragma once

// The Names window's sources of names: "Add folder...", "Add files...", "Paste names", "Clear",
// "Add folder with subfolders..." with "Include hidden names", and the loader that reads them in
// the background with its "Cancel". The panel makes its controls in the window (the window places
// them) and tells the window through signals what the list needs.

#include <QCheckBox>
#include <QHBoxLayout>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/NamesLoader.h"
#include "app/NamesModel.h"

class TNamesSources : public QObject {
  Q_OBJECT

 public:
  // Names are added to Model; Window is the controls' parent and the dialogs' owner.
  TNamesSources(QWidget& Window, TNamesModel& Model);
  ~TNamesSources() override;

  QPushButton* AddFolderBtn = nullptr;  // "Add folder..."
  QPushButton* AddFilesBtn = nullptr;   // "Add files..."
  QPushButton* AddTreeBtn = nullptr;    // "Add folder with subfolders..."
  QCheckBox* HiddenBox = nullptr;       // "Include hidden names": entries that begin with a dot
  QPushButton* PasteBtn = nullptr;      // "Paste names"
  QPushButton* ClearBtn = nullptr;      // "Clear"
  QPushButton* CancelBtn = nullptr;     // stops loading a folder

  // The controls, made in this order, each call making the next ones in the tab order: the row
  // of "Add folder...", "Add files...", "Paste names" and "Clear"; the row under it of "Add
  // folder with subfolders..." and "Include hidden names"; "Cancel", hidden.
  QHBoxLayout* MakeButtonRow();
  QHBoxLayout* MakeTreeRow();
  QPushButton* MakeCancelButton();

  // Adds the names of paths (a folder's entries, or a file itself) in the background.
  void AddPaths(std::vector<std::string> Paths);
  // Adds one name a line (testing only), in the background.
  void AddPastedText(const QString& Text);
  // Adds the names of folders with their subfolders, in the background.
  void AddFolderTrees(std::vector<std::string> Folders);

  void AddFolderBtnClick();
  void AddFilesBtnClick();
  void AddTreeBtnClick();
  void PasteBtnClick();

  bool Loading() const { return loader_ != nullptr; }
  // Names loaded so far by the load under way.
  std::size_t Loaded() const { return loader_ ? loader_->Loaded() : 0; }
  // Enables or disables the buttons that add or clear names.
  void EnableButtons(bool Enabled);
  // The folder the dialogs open in: the one chosen last, or the files' folder (empty at first).
  const QString& LastFolder() const { return last_folder_; }
  void SetLastFolder(QString Folder) { last_folder_ = std::move(Folder); }
  // While a rename run is under way no load starts.
  void SetRenaming(bool Renaming) { renaming_ = Renaming; }

  // --- Replaceable for tests ----------------------------------------------------------------
  // Asks for a folder or files, starting in the folder Start (the working folder when empty);
  // empty when cancelled.
  static std::function<QString(QWidget* Parent, const QString& Start)> ChooseFolder;
  static std::function<QStringList(QWidget* Parent, const QString& Start)> ChooseFiles;
  static std::function<QString(QWidget* Parent, const QString& Start)> ChooseFolderTree;

 signals:
  // Names were added to the model: the list is evaluated again.
  void NamesAdded();
  // A load started, went on or ended: what the status line and the buttons show changes.
  void LoadChanged();
  // The load was cancelled; no name was added.
  void LoadCancelled();
  // "Clear" was clicked.
  void ClearAsked();

 private:
  void StartLoading(std::vector<std::string> Paths, std::string Pasted,
                    TNamesLoader::TOptions Options = {});
  // How folders are read: with or without their hidden entries.
  TNamesLoader::TOptions LoadOptions(bool Subfolders) const;
  void LoaderFinished();

  QWidget& window_;
  TNamesModel& model_;
  std::unique_ptr<TNamesLoader> loader_;
  QTimer progress_timer_;  // shows how far a load has got
  bool renaming_ = false;
  QString last_folder_;  // where the dialogs open
};
