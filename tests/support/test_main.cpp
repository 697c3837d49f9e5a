// Every unit test program runs with a Qt application and the one application object,
// with message boxes recorded instead of shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <cstdio>
#include <cstdlib>

#include "platform/forms.h"
#include "support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication qt(argc, argv);
  Q_INIT_RESOURCE(resources);
  TApplication app;
  app.SetTitle("Kestrune 2");
  app.SetIcon(QIcon(QStringLiteral(":/icon32.png")));
  MessageLog::RecordFrom(app);
  const int failed = RUN_ALL_TESTS();
  // Where every test must run (CI), a skipped one is a case nobody checked.
  const char* no_skips = std::getenv("KS2_NO_SKIPS");
  const int skipped = ::testing::UnitTest::GetInstance()->skipped_test_count();
  if (!failed && skipped > 0 && no_skips && *no_skips) {
    std::fprintf(stderr, "%d test(s) skipped, and KS2_NO_SKIPS is set\n", skipped);
    return 1;
  }
  return failed;
}
