// The notification-area icon: added once at creation, removed at destruction.
#include "ui/Unit1.h"

void TForm1::AddTrayIcon() {
  if (!want_tray_) return;
  tray_ = std::make_unique<QSystemTrayIcon>(Application->Icon());
  tray_->setToolTip(QString::fromStdString(Application->Title()));
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    Application->Dispatch([=, this] { WMTrayIcon(r); });
  });
  tray_->show();
}

void TForm1::FormDestroy(TObject*) {
  tray_.reset();
}

void TForm1::WMTrayIcon(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:  // left press
      setVisible(!isVisible());
      break;
    case QSystemTrayIcon::Context:  // right press
      SaveSettings();
      Close();
      break;
    default:  // double click (its second press), middle button: nothing
      break;
  }
}
