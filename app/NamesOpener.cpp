#include "app/NamesOpener.h"

#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ExplainOpener.h"
#include "app/NamesDialogs.h"
#include "app/NamesWindow.h"
#include "app/Unit1.h"
#include "app/WindowPlacement.h"

namespace {

const char* const NamesButtonName = "NamesBtn";

// Calls Do once, after its handling, at Window's first exposure: the window manager's frame is
// known then. Gone with the window, or after Do ran.
class TFirstExposure : public QObject {
 public:
  TFirstExposure(QWindow* Window, std::function<void()> Do) : QObject(Window), do_(std::move(Do)) {
    Window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*Watched*/, QEvent* Event) override {
    if (Event->type() == QEvent::Expose && do_)
      QTimer::singleShot(0, this, [this] {
        if (std::function<void()> work = std::move(do_)) work();
        do_ = nullptr;
        deleteLater();
      });
    return false;
  }

 private:
  std::function<void()> do_;
};

// Keeps the Names window of one tester window, and takes files dropped onto the tester window.
class TNamesOpener : public QObject {
 public:
  explicit TNamesOpener(TForm1& Form) : QObject(&Form), form_(Form) {
    setObjectName(QStringLiteral("NamesOpener"));
  }
  ~TNamesOpener() override { window_.reset(); }

  TNamesWindow* Open() {
    if (!window_) {
      window_ = std::make_unique<TNamesWindow>(
          [&form = form_] { return form.Inputs(); }, form_.PresetLibrary(),
          [&form = form_](const TTesterInputs& Inputs) { form.SetInputs(Inputs); });
      window_->OpenExplain = [&form = form_] { OpenExplainWindow(form); };
      Place();
      KeepInsideOnceFramed();
    } else {
      // Presets saved or mended since the window was last open are offered.
      window_->RefreshPresets();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_.get();
  }
  TNamesWindow* Window() const { return window_.get(); }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Place();
  void KeepInsideOnceFramed();

  TForm1& form_;
  std::unique_ptr<TNamesWindow> window_;
};

// Where it was left in an earlier session, on a screen that is still there; else beside the
// tester window where the screen has room, so that it covers none of it, made smaller down to
// TNamesWindow::LeastSize where that is what it takes; over the tester only where no side has
// even that. Always inside the screen's available area, frame and all. Closed, the window is only
// hidden: it comes back with the size and place it had.
void TNamesOpener::Place() {
  QList<QRect> rooms;
  for (const QScreen* screen : QGuiApplication::screens()) rooms << screen->availableGeometry();
  const std::optional<QRect> saved = ReadWindowPlace(TNamesWindow::PlaceFile);
  // The Names window's frame is not there before it is shown: the tester window's is alike.
  const QRect testerFrame = form_.frameGeometry(), testerInside = form_.geometry();
  const QMargins frame(
      testerInside.left() - testerFrame.left(), testerInside.top() - testerFrame.top(),
      testerFrame.right() - testerInside.right(), testerFrame.bottom() - testerInside.bottom());
  if (const std::optional<QRect> back = saved ? PlaceBack(*saved, rooms, frame) : std::nullopt) {
    window_->setGeometry(*back);
  } else if (const QScreen* screen = form_.screen()) {
    const QSize grow(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Never smaller than its layout lets it be: Qt would make it larger again, past the room.
    const QSize least = TNamesWindow::LeastSize.expandedTo(window_->minimumSizeHint());
    const QRect place =
        FitBeside(testerFrame, window_->size() + grow, least + grow, screen->availableGeometry());
    window_->setGeometry(place.marginsRemoved(frame));
  } else {
    window_->move(testerFrame.right() + 9, testerFrame.top());
  }
}

// The window manager frames the window only once it is shown, and its frame may be larger than
// the tester's, which the place was reckoned with: at its first exposure the window is brought
// back inside the screen's available area where it sticks out, its bottom row visible.
void TNamesOpener::KeepInsideOnceFramed() {
  window_->winId();  // the native window, so that its exposure can be watched
  QWindow* handle = window_->windowHandle();
  if (handle == nullptr) return;
  new TFirstExposure(handle, [this] {
    if (!window_ || window_->screen() == nullptr) return;
    const QRect frame = window_->frameGeometry(), inside = window_->geometry();
    const QSize least = TNamesWindow::LeastSize.expandedTo(window_->minimumSizeHint()) +
                        (frame.size() - inside.size());
    const QRect fitted = FitInside(frame, least, window_->screen()->availableGeometry());
    if (fitted != frame)
      window_->setGeometry(fitted.adjusted(inside.left() - frame.left(), inside.top() - frame.top(),
                                           inside.right() - frame.right(),
                                           inside.bottom() - frame.bottom()));
  });
}

// Files and folders dropped anywhere on the tester window open the Names window with them;
// every other drop goes where it went before.
bool TNamesOpener::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(Event);
      if (DroppedPaths(drag->mimeData()).empty()) break;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Close:
      // The tester window waits for a rename run, or stops it, before it closes.
      if (Watched == &form_ && window_ && !window_->MayClose(&form_)) {
        Event->ignore();
        return true;
      }
      break;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(Event);
      std::vector<std::string> paths = DroppedPaths(drop->mimeData());
      if (paths.empty()) break;
      drop->acceptProposedAction();
      Open()->AddPaths(std::move(paths));
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(Watched, Event);
}

TNamesOpener* OpenerOf(TForm1& Form) {
  return Form.findChild<TNamesOpener*>(QStringLiteral("NamesOpener"), Qt::FindDirectChildrenOnly);
}

}  // namespace

void AttachNamesWindow(TForm1& Form) {
  auto* opener = new TNamesOpener(Form);

  // In the empty space left of the mode button, in the row of buttons and of their size. Its tab
  // stop is the last one, after the mode button, so that the window's tab order stays as it is
  // up to there; a click leaves the focus where it was. Ctrl+N is its other keyboard way.
  auto* button = new QPushButton(QStringLiteral("Names..."), &Form);
  button->setObjectName(QString::fromLatin1(NamesButtonName));
  button->setGeometry(224, 8, 75, 15);
  button->setFocusPolicy(Qt::TabFocus);
  QWidget::setTabOrder(Form.ModeBtn, button);
  button->setToolTip(QStringLiteral("What the expression does to many names (Ctrl+N)"));
  button->setAccessibleName(QStringLiteral("Names"));
  QObject::connect(button, &QPushButton::clicked, opener, [opener] { opener->Open(); });
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), &Form);
  QObject::connect(shortcut, &QShortcut::activated, opener, [opener] { opener->Open(); });

  // The Names window follows the three inputs that change what it shows.
  Form.WhenInputsChange(opener, [opener] {
    if (TNamesWindow* window = opener->Window()) window->Follow();
  });

  Form.setAcceptDrops(true);
  Form.installEventFilter(opener);
  for (QWidget* child : Form.findChildren<QWidget*>()) child->installEventFilter(opener);
}

TNamesWindow* OpenNamesWindow(TForm1& Form) {
  TNamesOpener* opener = OpenerOf(Form);
  if (opener == nullptr) {
    AttachNamesWindow(Form);
    opener = OpenerOf(Form);
  }
  return opener->Open();
}

namespace {

// Calls Do once the tester window is on the screen: at once where it is, else at its first
// exposure, or after a while at the latest (a window started minimized is never exposed).
class TWhenShown : public QObject {
 public:
  TWhenShown(QWindow* Window, std::function<void()> Do) : QObject(Window), do_(std::move(Do)) {
    Window->installEventFilter(this);
    QTimer::singleShot(kLatestMs, this, [this] { Run(); });
  }

 protected:
  bool eventFilter(QObject* /*Watched*/, QEvent* Event) override {
    // After the exposure's own handling, when the frame that a window manager put around the
    // window is known.
    if (Event->type() == QEvent::Expose) QTimer::singleShot(0, this, [this] { Run(); });
    return false;
  }

 private:
  static constexpr int kLatestMs = 2000;

  void Run() {
    if (!do_) return;
    std::function<void()> work = std::move(do_);
    do_ = nullptr;
    work();
    deleteLater();
  }

  std::function<void()> do_;
};

}  // namespace

void OpenNamesWindowWithPaths(TForm1& Form, std::vector<std::string> Paths) {
  auto open = [&Form, paths = std::move(Paths)]() mutable {
    OpenNamesWindow(Form)->AddPaths(std::move(paths));
  };
  QWindow* window = Form.windowHandle();
  if (window == nullptr || window->isExposed()) {
    open();
    return;
  }
  new TWhenShown(window, std::move(open));
}

void StopRenamingOf(TForm1& Form) {
  if (TNamesOpener* opener = OpenerOf(Form))
    if (TNamesWindow* window = opener->Window()) window->StopRenaming();
}

void CloseForSignal(TForm1& Form) {
  Form.EndOnSignal();
  StopRenamingOf(Form);
  Form.close();
  QCoreApplication::quit();
}
