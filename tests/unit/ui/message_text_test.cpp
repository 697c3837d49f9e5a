// The message boxes' texts, shown for real over the main window (offscreen, at the scale
// QT_SCALE_FACTOR gives): the message and the OK button show whole, in a box made for the message and
// in the one made ahead of any message.
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <memory>

#include "painted_text.h"
#include "support.h"
#include "ui/Unit1.h"

namespace {

TEST(MessageBoxText, TheMessageAndItsButtonShowWhole) {
  ScriptedDevice::State dev;
  std::unique_ptr<TForm1> form = MakeTestWindow(&dev);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // Boxes are shown, not recorded, until the end of the case.
  Application->SetMessageSink({});
  struct Restore {
    ~Restore() { MessageLog::RecordFrom(*Application); }
  } restore;
  // The shortest, the longest the engine gives, one with a file's name in it, and a message with no
  // icon; a box wraps the longer ones at a larger scale.
  const MessageBoxRecord messages[] = {
      {"Kestrune 2", "再生できません.", TMsgDlgType::mtError},
      {"Kestrune 2", "ファイルを開けません (再生できるデータがありません).", TMsgDlgType::mtError},
      {"Kestrune 2", "ファイルを開けません: Bgjpqy_(音楽).wav", TMsgDlgType::mtError},
      {"Kestrune 2", "ドライブ開けません", TMsgDlgType::mtInformation},
  };
  auto show = [&](const MessageBoxRecord& m) {
    SCOPED_TRACE(m.text);
    bool seen = false;
    QTimer::singleShot(0, form.get(), [&] {
      QMessageBox* box = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
      }
      if (!box) return;
      seen = true;
      auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      ASSERT_TRUE(label);
      // A message the box wraps shows whole when nothing is over it and a label twice as tall shows
      // no more of it (the lines stay as they are: the width is the same).
      const QRect ink = painted::Shown(label);
      const int line = static_cast<int>(QFontMetrics(label->font()).height() * label->devicePixelRatioF());
      if (ink.height() > 3 * line / 2) {
        const auto [black, red] = painted::BlackAndRed(label, true);
        const QRect own = painted::Difference(black, red);
        const QRect home = label->geometry();
        label->setGeometry(home.adjusted(0, 0, 0, home.height()));
        const auto [tall_black, tall_red] = painted::BlackAndRed(label, true);
        label->setGeometry(home);
        EXPECT_EQ(ink, own) << "something is drawn over the message";
        // Where the scale is a fraction, the moved text rounds its edges anew: a device pixel either way.
        const QRect tall = painted::Difference(tall_black, tall_red);
        const qreal dpr = label->devicePixelRatioF();
        const int slack = dpr == static_cast<int>(dpr) ? 0 : 1;
        EXPECT_EQ(own.width(), tall.width()) << "the wrapped message is cut";
        EXPECT_GE(own.height(), tall.height() - slack) << "the wrapped message is cut";
      } else {
        EXPECT_TRUE(painted::Whole(label, label->text())) << "the message is cut";
      }
      for (QAbstractButton* b : box->buttons()) {
        EXPECT_TRUE(painted::Whole(b, b->text().remove(QLatin1Char('&'))))
            << "its button cuts " << b->text().toStdString();
      }
      box->accept();
    });
    Application->ShowMessageBox(m);
    EXPECT_TRUE(seen) << "no box showed";
  };
  for (const MessageBoxRecord& m : messages) show(m);
  // The box made ahead, a moment after the window shows, laid out for the short message.
  Application->PrepareMessageBox();
  QTest::qWait(1300);
  for (const MessageBoxRecord& m : messages) show(m);
}

}  // namespace
