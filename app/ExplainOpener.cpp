#include "app/ExplainOpener.h"

#include <QAction>
#include <QScreen>
#include <memory>

#include "app/ExplainWindow.h"
#include "app/Unit1.h"
#include "app/WindowPlacement.h"

namespace {

// Keeps the Explain window of one tester window.
class TExplainOpener : public QObject {
 public:
  explicit TExplainOpener(TForm1& Form) : QObject(&Form), form_(Form) {
    setObjectName(QStringLiteral("ExplainOpener"));
  }
  ~TExplainOpener() override { window_.reset(); }

  TExplainWindow* Open() {
    if (!window_) {
      window_ = std::make_unique<TExplainWindow>(form_);
      Place();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_.get();
  }

 private:
  void Place();

  TForm1& form_;
  std::unique_ptr<TExplainWindow> window_;
};

// Beside the tester window where the screen has room, so that it covers none of it, made smaller
// down to TExplainWindow::LeastSize where that is what it takes. Closed, the window is only
// hidden: it comes back with the size and place it had.
void TExplainOpener::Place() {
  const QRect testerFrame = form_.frameGeometry(), testerInside = form_.geometry();
  // The Explain window's frame is not there before it is shown: the tester window's is alike.
  const QMargins frame(
      testerInside.left() - testerFrame.left(), testerInside.top() - testerFrame.top(),
      testerFrame.right() - testerInside.right(), testerFrame.bottom() - testerInside.bottom());
  const QScreen* screen = form_.screen();
  if (screen == nullptr) {
    window_->move(testerFrame.right() + 9, testerFrame.top());
    return;
  }
  const QSize grow(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QSize least = TExplainWindow::LeastSize.expandedTo(window_->minimumSizeHint());
  const QRect place =
      FitBeside(testerFrame, window_->size() + grow, least + grow, screen->availableGeometry());
  window_->setGeometry(place.marginsRemoved(frame));
}

TExplainOpener* OpenerOf(TForm1& Form) {
  return Form.findChild<TExplainOpener*>(QStringLiteral("ExplainOpener"),
                                         Qt::FindDirectChildrenOnly);
}

}  // namespace

void AttachExplainWindow(TForm1& Form) {
  if (OpenerOf(Form) != nullptr) return;
  auto* opener = new TExplainOpener(Form);
  QObject::connect(Form.ExplainAction, &QAction::triggered, opener, [opener] { opener->Open(); });
}

TExplainWindow* OpenExplainWindow(TForm1& Form) {
  AttachExplainWindow(Form);
  return OpenerOf(Form)->Open();
}
