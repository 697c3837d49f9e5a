// Every unit test program runs with a Qt application and the one application object,
// with message boxes recorded instead of shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "platform/forms.h"
#include "support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication qt(argc, argv);
  Q_INIT_RESOURCE(resources);
  TApplication app;
  app.SetTitle("Kestrune 2");
  app.SetIcon(QIcon(QStringLiteral(":/icon32.png")));
  app.SetMessageSink([](const MessageBoxRecord& r) { MessageLog::Get().Add(r); });
  return RUN_ALL_TESTS();
}
