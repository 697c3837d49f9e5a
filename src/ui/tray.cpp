// The notification-area icon: added once at creation, removed at destruction. On X11 it is a window
// of the program's own in the XEmbed tray wherever a tray manager runs (XFCE's panel hosts both
// protocols, and answers a right click on a status-notifier item with its own menu); Qt's icon, which
// speaks status-notifier over D-Bus, only where a watcher runs and no XEmbed tray does.
#include <QGuiApplication>
#include <QTimer>

#include "platform/xembed_tray.h"
#include "ui/Unit1.h"

void TForm1::AddTrayIcon() {
  if (!want_tray_) return;
  const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
  const bool manager = XEmbedTrayManagerPresent();
  if (ChooseTray(x11, manager, false) == TrayKind::kStatusNotifier) {
    AddStatusNotifierIcon();
    return;
  }
  AddXEmbedIcon();
  if (manager) return;
  // No XEmbed tray yet: where a status-notifier watcher runs instead, Qt's icon takes the place of the
  // waiting one. Asked once the window is up, since connecting to the session bus is a good part of
  // start-up; nothing shows the waiting icon meanwhile.
  QTimer::singleShot(0, this, [this] {
    if (XEmbedTrayManagerPresent() || !StatusNotifierWatcherRuns()) return;
    xembed_tray_.reset();
    AddStatusNotifierIcon();
  });
}

void TForm1::AddXEmbedIcon() {
  xembed_tray_ =
      std::make_unique<XEmbedTrayIcon>(Application->Icon(), QString::fromStdString(Application->Title()));
  connect(xembed_tray_.get(), &XEmbedTrayIcon::Activated, this, &TForm1::TrayPressed);
}

void TForm1::AddStatusNotifierIcon() {
  tray_ = std::make_unique<QSystemTrayIcon>(Application->Icon());
  tray_->setToolTip(QString::fromStdString(Application->Title()));
  connect(tray_.get(), &QSystemTrayIcon::activated, this, &TForm1::TrayPressed);
  tray_->show();
}

void TForm1::TrayPressed(QSystemTrayIcon::ActivationReason reason) {
  Application->Dispatch([=, this] { WMTrayIcon(reason); });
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
