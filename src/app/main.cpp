// Entry point: one copy only, then the main window and its message loop.
#include <QApplication>
#include <QFont>

#include "app/instance_guard.h"
#include "platform/forms.h"
#include "platform/resource_image.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
  if (!AcquireInstanceLock(InstanceLockPath())) return 1;

  QApplication qt(argc, argv);  // command-line arguments are not ours to read
  Q_INIT_RESOURCE(resources);
  TApplication app;
  try {
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QApplication::setQuitOnLastWindowClosed(false);  // hiding to the tray must not end the program
    // The form fonts' families, mapped to what Debian ships.
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"));
    app.SetIcon(QIcon(ResourcePng(QStringLiteral(":/icon32.png"))));
    QApplication::setWindowIcon(app.Icon());
    app.SetTitle("Kestrune 2");
    auto form = std::make_unique<TForm1>();
    form->show();
    if (!app.Terminated()) QApplication::exec();
  } catch (const std::exception& e) {
    app.ShowException(e);
  }
  return 0;
}
