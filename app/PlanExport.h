#pragma once

// "Copy plan" and "Export plan..." of the Names window's row menu: the newest plan as the list
// that kelmo-regex-rename --csv writes and --from-list reads back (Renamer/PlanList.h), one line
// an entry of the plan (folder, old name, new name, status, reason), companions that follow a
// video included. Copy puts it on the clipboard with tabs between the fields; Export asks for a
// file and writes it with commas when the file's name ends with ".csv", else with tabs. The file
// is saved whole or not at all (Platform/ReplaceFile.h).

#include <QMenu>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "Renamer/RenamePlan.h"

namespace PlanExport {

// The plan's list with Separator between the fields: the header line, then a line an entry.
std::string PlanText(const Rename::Plan& Plan, char Separator);
// The separator for a file: ',' when its name ends with ".csv" (in any case), else a tab.
char SeparatorFor(const QString& Path);
// Writes Text to Path in place of what is there; empty when it went through, else why not.
QString SaveText(const QString& Path, const std::string& Text);

// Adds "Copy plan" and "Export plan..." to Menu, for Plan (null: both disabled). Window is the
// dialogs' owner.
void AddActions(QMenu& Menu, QWidget& Window, std::shared_ptr<const Rename::Plan> Plan);

// Asks for the file to export to; empty when cancelled. Replaceable for tests.
extern std::function<QString(QWidget* Parent)> ChooseExportFile;

}  // namespace PlanExport
