/*
 * Turns a rename plan into a delimited list and offers it through two menu actions. Both build
 * their text with PlanText; copying sends it to the clipboard, while exporting asks for a path,
 * lets its ending choose the separator and has SaveText write it. SaveText returns a failure as a
 * message for its caller to show.
 */
#include "app/PlanExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <cerrno>
#include <cstring>

#include "Platform/FileDescriptor.h"
#include "Platform/ReplaceFile.h"
#include "Renamer/PlanList.h"
#include "app/NamesDialogs.h"

namespace PlanExport {

// The filter picked in the dialog is not passed on: SeparatorFor goes by the returned name alone.
std::function<QString(QWidget*)> ChooseExportFile = [](QWidget* Parent) {
  return QFileDialog::getSaveFileName(Parent, QStringLiteral("Export the plan"), QString(),
                                      QStringLiteral("Comma-separated (*.csv);;"
                                                     "Tab-separated (*.tsv *.txt);;All files (*)"));
};

std::string PlanText(const Rename::Plan& Plan, char Separator) {
  std::string text = Rename::PlanListHeader(Separator);
  for (const Rename::PlanEntry& entry : Plan.Entries)
    Rename::AppendPlanListLine(entry, Separator, text);
  return text;
}

char SeparatorFor(const QString& Path) {
  return Path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? ',' : '\t';
}

QString SaveText(const QString& Path, const std::string& Text) {
  const QFileInfo info(Path);
  const QByteArray folderPath = QFile::encodeName(info.absolutePath());
  const std::string name = QFile::encodeName(info.fileName()).toStdString();
  // The temporary and the final name are both resolved against this one open folder, even if its
  // path changes meanwhile.
  const Platform::FileDescriptor folder(
      ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto failed = [&](int Error) {
    return QStringLiteral("The plan could not be saved as %1: %2")
        .arg(Path, QString::fromLocal8Bit(std::strerror(Error)));
  };
  if (folder.Get() < 0) return failed(errno);
  // A new file beside it, flushed, then put in the place of whatever is at the name.
  const std::string temporary = "." + name + "." + std::to_string(::getpid()) + ".new";
  ::unlinkat(folder.Get(), temporary.c_str(), 0);
  // For plan.csv and process 4321 the temporary is .plan.csv.4321.new; a leftover of that name was
  // removed above so that it cannot block the new file.
  Platform::FileDescriptor file = Platform::CreateNewFile(folder.Get(), temporary);
  if (file.Get() < 0) return failed(errno);
  // Cleared so that a failure that sets no errno is reported as EIO, not with an earlier call's
  // code.
  errno = 0;
  const Platform::ReplaceOutcome outcome =
      Platform::ReplaceWithNewFile(folder.Get(), name, file, temporary, Text);
  if (outcome == Platform::ReplaceOutcome::Replaced) return QString();
  return failed(errno != 0 ? errno : EIO);
}

void AddActions(QMenu& Menu, QWidget& Window, std::shared_ptr<const Rename::Plan> Plan) {
  Menu.addSeparator();
  QAction* copy = Menu.addAction(QStringLiteral("Copy plan"));
  copy->setObjectName(QStringLiteral("CopyPlanAction"));
  copy->setToolTip(
      QStringLiteral("Copies every file's folder, old name, new name, status and "
                     "reason, separated by tabs"));
  QAction* save = Menu.addAction(QStringLiteral("Export plan..."));
  save->setObjectName(QStringLiteral("ExportPlanAction"));
  save->setToolTip(
      QStringLiteral("Saves the plan as a CSV file (a name ending with .csv) or a "
                     "tab-separated one, as kelmo-regex-rename --from-list reads it"));
  copy->setEnabled(Plan != nullptr);
  save->setEnabled(Plan != nullptr);
  if (!Plan) return;
  // Each lambda shares ownership of the plan, so it lives as long as the connection. Window as
  // context ends the connection when it is destroyed.
  QObject::connect(copy, &QAction::triggered, &Window, [Plan] {
    QGuiApplication::clipboard()->setText(QString::fromStdString(PlanText(*Plan, '\t')));
  });
  QObject::connect(save, &QAction::triggered, &Window, [Plan, &Window] {
    // An unset chooser counts as a cancelled dialog; calling an empty std::function would throw.
    const QString path = ChooseExportFile ? ChooseExportFile(&Window) : QString();
    if (path.isEmpty()) return;
    const QString failure = SaveText(path, PlanText(*Plan, SeparatorFor(path)));
    if (!failure.isEmpty()) TNamesDialogs::Tell(&Window, failure);
  });
}

}  // namespace PlanExport
