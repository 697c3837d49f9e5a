// The notification-area icon of the freedesktop system-tray protocol (XEmbed): a small window of the
// program's own, docked into the tray manager's socket, so the button presses over it reach the
// program itself. Panels that also host status-notifier items over D-Bus (XFCE's) answer a right
// click on such an item with a menu of their own; a docked window gets the click.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <cstdint>
#include <memory>

// Which protocol the notification-area icon speaks.
enum class TrayKind {
  kXEmbed,          // a window of our own in the XEmbed tray (XEmbedTrayIcon)
  kStatusNotifier,  // QSystemTrayIcon: Qt speaks status-notifier over D-Bus where a host runs
};

// The choice: on X11 an XEmbed tray manager wins, since there the clicks reach the program; without
// one a status-notifier watcher (a panel that hosts only those) is Qt's; with neither the XEmbed icon
// waits for a manager to announce itself. Off X11 only Qt's icon can work.
TrayKind ChooseTray(bool x11, bool xembed_manager, bool sni_watcher);

// The same choice, asked of the running display and session bus.
TrayKind ChooseTrayForThisDesktop();

// Whether a status-notifier watcher runs on the session bus. Connecting to the bus is a good part of
// the program's start-up, so where the display alone cannot settle the choice it is asked once the
// window is up.
bool StatusNotifierWatcherRuns();

// Whether the program runs on X11 and an XEmbed tray manager owns the screen's tray selection.
bool XEmbedTrayManagerPresent();

class XEmbedTrayWindow;

class XEmbedTrayIcon : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  // Only on X11 (platform "xcb"); the icon docks at once where a manager runs, else when one comes.
  XEmbedTrayIcon(const QIcon& icon, const QString& tool_tip);
  ~XEmbedTrayIcon() override;

  // Whether a dock request was sent to a manager that is still there.
  bool Docked() const;
  // The icon's window (0 while no manager runs).
  uintptr_t WindowId() const;

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

 signals:
  // A press over the icon: Trigger (left), Context (right), MiddleClick, or DoubleClick for the
  // second left press of a double click, as QSystemTrayIcon reports them.
  void Activated(QSystemTrayIcon::ActivationReason reason);

 private:
  // Docks a new window with the manager `manager` (a window id); 0 drops the window.
  void DockWith(uint32_t manager);

  QIcon icon_;
  QString tool_tip_;
  uint32_t root_ = 0;
  uint32_t selection_ = 0;  // _NET_SYSTEM_TRAY_S<screen>
  uint32_t manager_atom_ = 0;
  uint32_t manager_ = 0;
  std::unique_ptr<XEmbedTrayWindow> window_;
};
