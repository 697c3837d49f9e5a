#include "platform/forms.h"

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

#include "platform/classes.h"
#include "platform/error_icon.h"
#include "platform/fonts.h"
#include "platform/input_hold.h"
#include "platform/text_fit.h"
#include "platform/window_frame.h"

TApplication* Application = nullptr;

TApplication::TApplication() {
  Application = this;
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string TApplication::ExeName() const {
  return exe_name_.empty() ? ExecutablePath() : exe_name_;
}

std::string TApplication::ErrorReportText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void TApplication::ShowException(const std::exception& e) {
  ShowMessageBox({title_, ErrorReportText(e.what()), TMsgDlgType::mtError});
}

void TApplication::Dispatch(std::function<void()> handler) {
  if (waiting_ > 0) {
    Defer([this, handler = std::move(handler)] { Dispatch(handler); });
    return;
  }
  QThread* const thread = QThread::currentThread();
  handler_loops_.push_back(thread ? thread->loopLevel() : 0);
  // The report is part of the handler: what was held runs after the user has closed it.
  try {
    handler();
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(Exception("原因不明のエラー"));
  }
  handler_loops_.pop_back();
  RunDeferred();
}

// Handlers run one inside another by the same event loop are one piece of work: what the user did
// meanwhile is handed on when the outermost of them has ended, as that loop would have delivered it.
int TApplication::OwnerLevel() const {
  const QThread* thread = QThread::currentThread();
  const int loop = thread ? thread->loopLevel() : 0;
  int level = Depth() + 1;
  while (level > 1 && handler_loops_[static_cast<size_t>(level - 2)] == loop) --level;
  return level;
}

void TApplication::Defer(std::function<void()> work) {
  if (terminated_) return;
  const int level = waiting_ > 0 ? hold_level_ : OwnerLevel();
  deferred_.push_back({level, std::move(work)});
  if (waiting_ == 0 && level > Depth()) RunDeferredLater();
}

// Hands on, in order, what was held for handlers that have ended. Within a hand-on already going at
// this depth the work waits its turn there; a dialog opened by held work runs its own.
void TApplication::RunDeferred() {
  const int depth = Depth();
  if (flushing_ == depth) return;
  struct Flushing {
    int& at;
    int outer;
    Flushing(int& f, int depth) : at(f), outer(f) { at = depth; }
    ~Flushing() { at = outer; }
  } flushing(flushing_, depth);
  while (waiting_ == 0 && !terminated_) {
    auto due =
        std::find_if(deferred_.begin(), deferred_.end(), [&](const Held& h) { return h.level > depth; });
    if (due == deferred_.end()) break;
    std::function<void()> work = std::move(due->work);
    deferred_.erase(due);
    work();
  }
}

void TApplication::RunDeferredLater() {
  if (QCoreApplication* app = QCoreApplication::instance())
    QTimer::singleShot(0, app, [this] { RunDeferred(); });
}

namespace {

// Past this a wait is long enough for the user to wonder; the pointer says the program is busy.
constexpr int kBusyPointerMs = 300;
// How often a wait looks whether it is over.
constexpr int kWaitPollMs = 2;

}  // namespace

void TApplication::WaitUntil(const std::function<bool()>& done) {
  if (done()) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    while (!done()) QThread::msleep(1);
    return;
  }
  const int outer_level = hold_level_;
  hold_level_ = OwnerLevel();
  ++waiting_;
  {
    InputHold hold(*this);
    const bool gui = qobject_cast<QGuiApplication*>(app) != nullptr;
    bool busy_pointer = false;
    QElapsedTimer since;
    since.start();
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(kWaitPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done()) {
        loop.quit();
      } else if (gui && !busy_pointer && since.elapsed() >= kBusyPointerMs) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        busy_pointer = true;
      }
    });
    poll.start();
    loop.exec();
    // The loop ends early only when the program is ending; the job still has to finish.
    while (!done()) QThread::msleep(1);
    if (busy_pointer) QGuiApplication::restoreOverrideCursor();
  }
  --waiting_;
  const int level = std::exchange(hold_level_, outer_level);
  // A wait no running handler owns hands on what it held once the event loop is back.
  if (level > Depth() && !deferred_.empty()) RunDeferredLater();
}

TNotifyEvent TApplication::Handler(TNotifyEvent handler) {
  return [this, handler = std::move(handler)](TObject* sender) { Dispatch([=, this] { handler(sender); }); };
}

namespace {

// How long after the main form shows that the message box is made ahead: the window is up and idle.
constexpr int kPrepareBoxDelayMs = 1000;

// A message box with the program's look, whatever it says.
void FitOut(QMessageBox& mb, QWidget* main_form) {
  // A button of our own: the standard OK button looks up a themed icon when it is made, which reads
  // the icon theme's index and loads every image-format plugin while the window stands still.
  mb.addButton(new QPushButton(QStringLiteral("&OK"), &mb), QMessageBox::AcceptRole);
  // The forms' font, whose faces the window has loaded already: the application's default would load
  // a Latin face and a Japanese fallback while the window stands still, and the text is Japanese.
  mb.setFont(FormFont());
  // Application-modal would also block the tray icon, which must answer while a box is open.
  if (main_form) mb.setWindowModality(Qt::WindowModal);
}

// What it says and shows, laid out at its size.
void Fill(QMessageBox& mb, const MessageBoxRecord& box, QWidget* main_form) {
  mb.setWindowTitle(QString::fromStdString(box.caption));
  mb.setText(QString::fromStdString(box.text));
  if (box.type == TMsgDlgType::mtError) {
    const int size = mb.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &mb);
    mb.setIconPixmap(ErrorIcon(size, main_form ? main_form->devicePixelRatio() : mb.devicePixelRatio()));
  } else {
    mb.setIcon(QMessageBox::NoIcon);
  }
  mb.ensurePolished();
  mb.adjustSize();
}

}  // namespace

// Made anew for each message, the box kept the window still for 11-16 ms (its widgets, the layout of
// its first Japanese text, its native window). Made and laid out ahead, one step per turn of the event
// loop, each a few milliseconds, the message only fills it in. Its native window is left to the show:
// asked for ahead (winId), it made every widget of the box a native window of its own, which the
// desktop then sees as windows of the program.
void TApplication::PrepareMessageBox() {
  if (!main_form_) return;
  // Timed on the main form: gone with it.
  QTimer::singleShot(kPrepareBoxDelayMs, main_form_.data(), [this] {
    if (sink_ || prepared_box_ || !main_form_ || terminated_) return;
    // Owned by the main form, as a box shown over it is.
    prepared_box_ =
        new QMessageBox(QMessageBox::NoIcon, QString(), QString(), QMessageBox::NoButton, main_form_);
    FitOut(*prepared_box_, main_form_);
    QTimer::singleShot(0, prepared_box_.data(), [this] {
      if (prepared_box_->isVisible()) return;
      Fill(*prepared_box_, {title_, "再生できません", TMsgDlgType::mtError}, main_form_);
    });
  });
}

void TApplication::ShowMessageBox(const MessageBoxRecord& box) {
  if (sink_) {
    sink_(box);
    return;
  }
  // The box made ahead, unless it is showing already (a message over a message).
  std::optional<QMessageBox> own;
  QMessageBox* mb = prepared_box_ && !prepared_box_->isVisible() ? prepared_box_.data() : nullptr;
  if (!mb) {
    mb = &own.emplace(QMessageBox::NoIcon, QString(), QString(), QMessageBox::NoButton, main_form_);
    FitOut(*mb, main_form_);
  }
  Fill(*mb, box, main_form_);
  // Centred on the screen, not on whichever window happens to be active.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect g = screen->geometry();
    mb->move(g.x() + (g.width() - mb->width()) / 2, g.y() + (g.height() - mb->height()) / 2);
  }
  mb->exec();
}

void TApplication::Terminate() {
  terminated_ = true;
  // What was held would act on a program that is ending: a held play could keep it for seconds.
  deferred_.clear();
  QCoreApplication::quit();
}

void ShowMessage(const std::string& text) {
  Application->ShowMessageBox({Application->Title(), text, TMsgDlgType::mtInformation});
}

TForm::TForm(QWidget* owner) : QDialog(owner) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // A window takes the application's font, not its owner's: each form sets the forms' font itself.
  setFont(FormFont());
}

int TForm::ShowModal() {
  if (Application && Application->Terminated()) return QDialog::Rejected;
  // Only the owner is blocked: the tray icon must still answer while a dialog is open.
  if (parentWidget()) setWindowModality(Qt::WindowModal);
  return exec();
}

void TForm::Close() {
  reject();
}

void TForm::Release() {
  deleteLater();
}

int TForm::Left() const {
  return pos().x();
}
int TForm::Top() const {
  return pos().y();
}
void TForm::SetLeft(int x) {
  move(x, pos().y());
}
void TForm::SetTop(int y) {
  move(pos().x(), y);
}

void TForm::SetFixedClient(int w, int h) {
  setFixedSize(w, h);
}

void TForm::setVisible(bool visible) {
  // OnShow runs before the window appears, so it can place it without a visible jump.
  const bool showing = visible && !isVisible();
  if (showing && OnShow) Application->Dispatch([=, this] { OnShow(this); });
  if (showing) FitTexts(this);
  if (showing) RequestCaptionOnlyFrame(this);
  QDialog::setVisible(visible);
  if (showing) RequestCaptionOnlyFrame(this);
}

void TForm::keyPressEvent(QKeyEvent* e) {
  // No form has a Cancel button, so Escape must not close it.
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}
