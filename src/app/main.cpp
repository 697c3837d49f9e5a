// Entry point: one copy only, then the main window and its message loop.
#include <QApplication>

#include "app/instance_guard.h"
#include "desktop/mpris.h"
#include "platform/forms.h"
#include "platform/resource_image.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
  if (AcquireInstanceLock(InstanceLockDirs()) == InstanceLock::kHeld) return 1;

  // The window is placed by the program and framed by Motif hints, which needs X11: on a Wayland
  // session that means XWayland, unless the user chose a platform. A DISPLAY left over from another
  // session names no server, so Wayland is the fallback rather than no window at all.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb;wayland");

  // Command-line arguments are ignored, Qt's own options too: Qt sees only the program's name.
  char program[] = "ks2";
  int qt_argc = 1;
  char* qt_argv[] = {argc > 0 && argv[0] ? argv[0] : program, nullptr};
  QApplication qt(qt_argc, qt_argv);
  // Shells that show the program by its desktop entry (Wayland's app id) find its name and icon there.
  QGuiApplication::setDesktopFileName(QStringLiteral("kestrune2"));
  Q_INIT_RESOURCE(resources);
  TApplication app;
  try {
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QApplication::setQuitOnLastWindowClosed(false);  // hiding to the tray must not end the program
    app.SetIcon(QIcon(Picture("icon32")));
    QApplication::setWindowIcon(app.Icon());
    app.SetTitle("Kestrune 2");
    auto form = std::make_unique<TForm1>();
    form->show();
    app.PrepareMessageBox();
    const Mpris mpris(*form);  // media keys and the desktop's media panel, where a session bus exists
    if (!app.Terminated()) QApplication::exec();
  } catch (const std::exception& e) {
    app.ShowException(e);
  }
  return 0;
}
