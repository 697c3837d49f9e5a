#include "platform/forms.h"

#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <climits>

#include "platform/classes.h"
#include "platform/fonts.h"
#include "platform/text_fit.h"
#include "platform/window_frame.h"

TApplication* Application = nullptr;

TApplication::TApplication() {
  Application = this;
}

std::string TApplication::ExeName() const {
  if (!exe_name_.empty()) return exe_name_;
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string TApplication::ErrorReportText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void TApplication::ShowException(const std::exception& e) {
  ShowMessageBox({title_, ErrorReportText(e.what()), TMsgDlgType::mtError});
}

void TApplication::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(Exception("原因不明のエラー"));
  }
}

TNotifyEvent TApplication::Handler(TNotifyEvent handler) {
  return [this, handler = std::move(handler)](TObject* sender) { Dispatch([&] { handler(sender); }); };
}

void TApplication::ShowMessageBox(const MessageBoxRecord& box) {
  if (sink_) {
    sink_(box);
    return;
  }
  QMessageBox mb(box.type == TMsgDlgType::mtError ? QMessageBox::Critical : QMessageBox::NoIcon,
                 QString::fromStdString(box.caption), QString::fromStdString(box.text), QMessageBox::Ok,
                 main_form_);
  // Application-modal would also block the tray icon, which must answer while a box is open.
  if (main_form_) mb.setWindowModality(Qt::WindowModal);
  // Centred on the screen, not on whichever window happens to be active.
  mb.ensurePolished();
  mb.adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect g = screen->geometry();
    mb.move(g.x() + (g.width() - mb.width()) / 2, g.y() + (g.height() - mb.height()) / 2);
  }
  mb.exec();
}

void TApplication::Terminate() {
  terminated_ = true;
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
  if (showing && OnShow) Application->Dispatch([&] { OnShow(this); });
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
