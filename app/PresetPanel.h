#pragma once

// The Names window's "Preset:" panel: the box that picks one of the presets of the shared library
// (app/PresetLibrary.h), the preset's tests shown as rows beside the names and checked through
// the presets' own check against the tester's inputs each time they change, on an engine thread
// (app/PresetChecker.h), the newest inputs' check winning, and a row's context menu, whose "Keep
// as test" keeps the row's current result as its test's expectation, saved as the user's preset
// of that name.
//
// Choosing a preset loads its expression, template and mode into the tester, and a preset chosen
// in the tester is chosen in the box: both follow the tester's inputs' preset. The box says
// "NAME, changed" while the tester's expression, template or mode differ from the preset's. Its
// context menu puts a shipped preset back that the user's own of the same name hides.

#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Tester/Presets.h"
#include "app/NamesModel.h"
#include "app/PresetChecker.h"
#include "app/PresetLibrary.h"
#include "app/TesterInputs.h"

class TPresetPanel : public QObject {
  Q_OBJECT

 public:
  // Shows Library's presets, the chosen one's tests as Model's test rows, checked against what
  // Inputs gives; Window is the controls' parent and the dialogs' owner.
  // Load asks the tester to take a chosen preset's inputs.
  TPresetPanel(QWidget& Window, TNamesModel& Model, TTesterInputsSource Inputs,
               std::shared_ptr<TPresetLibrary> Library, TTesterInputsSink Load = {});
  ~TPresetPanel() override;

  // "Preset:": the preset whose tests are shown as rows beside the names ("(none)" first).
  QComboBox* PresetBox = nullptr;

  // Makes "Preset:" and its box and puts them second and third in Row (after the row's first
  // control), last in the tab order.
  void Place(QHBoxLayout* Row);

  // Asks the library to read the presets again; the box follows when they are read.
  void Refresh();
  // The library that the box offers.
  TPresetLibrary& Library() const { return *library_; }
  // Fills the box from the library as it is now: the chosen preset stays chosen, and is dropped
  // when it is gone. A damaged preset is listed greyed, its path, line and reason as its tool tip.
  void ShowLibrary();
  // The current preset; empty for "(none)".
  const std::optional<Presets::Preset>& Current() const { return preset_; }
  // Chooses the preset of the name Name as soon as the library holds it (the library is read on
  // a thread), unless another is chosen before; an earlier session's choice comes back this way.
  void ChooseByName(std::string Name);
  // The name of the preset chosen, or to be chosen by ChooseByName; empty for "(none)".
  std::string ChosenName() const { return preset_ ? preset_->Name : wanted_; }
  // Shows the current preset's tests as rows (none without a preset).
  void ShowTestRows();
  // Checks the preset's tests against the tester's expression, template and mode, on an engine
  // thread; the newest check's result is shown when it arrives.
  void CheckTests();
  // Whether the preset's tests are being checked against the newest inputs.
  bool Checking() const { return checking_; }
  // Checks of the tests that have ended, stale ones included (TPresetChecker::ChecksEnded).
  std::uint64_t ChecksEnded() const { return checker_->ChecksEnded(); }
  // The context menu of the model's row Row: "Keep as test", disabled while Renaming.
  QMenu* MakeRowMenu(std::size_t Row, bool Renaming);
  // Keeps the row's current result as the expectation of its test in the current preset (a new
  // test when the preset has none of its name) and saves the preset as the user's, saying where;
  // a shipped preset only after a question that says that the user's own will hide it.
  void KeepAsTest(std::size_t Row);
  // Chooses, in the box, the preset that the tester's inputs name (none when they name none,
  // or one that is not offered), and marks it changed when the inputs differ from it.
  void FollowTester();
  // The box's context menu: "Put back the shipped preset", enabled when the current preset is
  // the user's own that hides a shipped one.
  QMenu* MakeBoxMenu();
  // Puts the shipped preset back, after a question: the user's own copy is removed
  // (Presets::RestoreShipped), and the shipped one is chosen and loaded into the tester.
  void RestoreShipped();

 signals:
  // The test rows came, went or changed: the list is evaluated again (and the tests checked).
  void TestsChanged();
  // A check's result is shown: the counts change.
  void TestsChecked();

 private:
  void ChoosePreset(int Index);
  // Asks the tester to take the chosen preset's expression, template and mode, and its name.
  void LoadIntoTester();
  // Chooses the preset at Index of the box as the one asked for by name (ChooseByName), without
  // loading it into the tester.
  void ChooseKeepingTheTester(int Index);
  // The current item's text: the preset's name, ", changed" when the tester's inputs differ.
  void MarkChanged();
  // Whether the tester holds another expression, template or mode than the preset chosen.
  bool Changed() const;
  void TakeCheck();
  // Reads the library again at once, so that what the box offers is what the disk holds now.
  void ReadLibraryNow();

  QWidget& window_;
  TNamesModel& model_;
  TTesterInputsSource inputs_;
  TTesterInputsSink load_;
  std::shared_ptr<TPresetLibrary> library_;  // the presets that PresetBox offers
  std::unique_ptr<TPresetChecker> checker_;
  std::uint64_t check_generation_ = 0;     // the newest check asked for
  bool checking_ = false;                  // its result has not arrived yet
  std::optional<Presets::Preset> preset_;  // the one chosen
  std::uint64_t follows_ = 0;              // the tester's inputs followed so far
  std::string wanted_;                     // the one to choose when the library holds it
};
