#pragma once

// What the Names window's panels share: the two message boxes (replaceable for tests), how their
// buttons are made, and how paths are given to the renamer and taken from a drop.

#include <QPushButton>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QMimeData;
class QWidget;

struct TNamesDialogs {
  // Asks to go ahead (Yes/No); true for yes.
  static std::function<bool(QWidget* Parent, const QString& Text)> Confirm;
  // Tells the user something that went wrong or what a run did (one OK button).
  static std::function<void(QWidget* Parent, const QString& Text)> Notify;

  // Tells Text through Notify, when there is one.
  static void Tell(QWidget* Parent, const QString& Text) {
    if (Notify) Notify(Parent, Text);
  }
};

// A path as the file system takes it.
std::string ToBytes(const QString& Path);

// A button of the Names window: its object name, caption, accessible name (the caption without
// "...") and a click by Enter while it has the focus.
QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption);

// The local paths of dropped URLs; empty when anything dropped is not a local file.
std::vector<std::string> DroppedPaths(const QMimeData* Data);
