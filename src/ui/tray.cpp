// The notification-area icon: added once at creation, removed at destruction. On X11 it is a window
// of the program's own in the XEmbed tray wherever a tray manager runs (XFCE's panel hosts both
// protocols, and answers a right click on a status-notifier item with its own menu); Qt's icon, which
// speaks status-notifier over D-Bus, only where a watcher runs and no XEmbed tray does.
#include "platform/xembed_tray.h"
#include "ui/Unit1.h"

void TForm1::AddTrayIcon() {
  if (!want_tray_) return;
  const auto pressed = [this](QSystemTrayIcon::ActivationReason r) {
    Application->Dispatch([=, this] { WMTrayIcon(r); });
  };
  const QString tip = QString::fromStdString(Application->Title());
  if (ChooseTrayForThisDesktop() == TrayKind::kXEmbed) {
    xembed_tray_ = std::make_unique<XEmbedTrayIcon>(Application->Icon(), tip);
    connect(xembed_tray_.get(), &XEmbedTrayIcon::Activated, this, pressed);
    return;
  }
  tray_ = std::make_unique<QSystemTrayIcon>(Application->Icon());
  tray_->setToolTip(tip);
  connect(tray_.get(), &QSystemTrayIcon::activated, this, pressed);
  tray_->show();
}

void TForm1::FormDestroy(TObject*) {
  tray_.reset();
  xembed_tray_.reset();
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
