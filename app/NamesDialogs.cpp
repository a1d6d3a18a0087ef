/*
 * Gives the Names window's panels their default message boxes, and helpers for buttons and paths.
 * Both boxes sit in replaceable function objects, so a call goes to whatever is set at that
 * moment. Paths leave here as bytes in the file system's encoding, those of a drop included.
 */
#include "app/NamesDialogs.h"

#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

std::function<bool(QWidget*, const QString&)> TNamesDialogs::Confirm = [](QWidget* Parent,
                                                                          const QString& Text) {
  // No is the default button, and only a Yes gives true.
  return QMessageBox::question(Parent, QGuiApplication::applicationDisplayName(), Text,
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
};

std::function<void(QWidget*, const QString&)> TNamesDialogs::Notify = [](QWidget* Parent,
                                                                         const QString& Text) {
  // Modal to the Names window only: the tester window stays usable.
  auto* box = new QMessageBox(QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                              Text, QMessageBox::Ok, Parent);
  // open returns at once and the pointer is not kept, so the box must delete itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->open();
};

std::string ToBytes(const QString& Path) {
  return QFile::encodeName(Path).toStdString();
}

QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption) {
  auto* button = new QPushButton(QString::fromLatin1(Caption), Parent);
  button->setObjectName(QString::fromLatin1(Name));
  button->setAccessibleName(QString(QString::fromLatin1(Caption)).remove(QStringLiteral("...")));
  button->setAutoDefault(true);  // Enter on the focused button clicks it
  return button;
}

std::vector<std::string> DroppedPaths(const QMimeData* Data) {
  std::vector<std::string> paths;
  if (Data == nullptr || !Data->hasUrls()) return paths;
  for (const QUrl& url : Data->urls()) {
    // One URL that is not a local file refuses the whole drop, the paths already gathered
    // included.
    if (!url.isLocalFile()) return {};
    paths.push_back(ToBytes(url.toLocalFile()));
  }
  return paths;
}
