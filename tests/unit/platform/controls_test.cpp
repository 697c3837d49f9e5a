// The controls' contracts the forms rely on, and the error report.
#include "platform/controls.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "support.h"

namespace {

TEST(SpeedButton, LatchingButtonFlipsBeforeItsHandlerRuns) {
  QWidget parent;
  TSpeedButton b(&parent);
  b.SetGroupIndex(2);
  b.SetAllowAllUp(true);
  std::vector<bool> seen;
  b.OnClick = [&](TObject*) { seen.push_back(b.Down()); };
  b.click();
  b.click();
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(SpeedButton, DownFromCodeRunsNoHandlerAndPlainButtonsNeverStayDown) {
  QWidget parent;
  TSpeedButton latch(&parent), plain(&parent);
  latch.SetGroupIndex(1);
  latch.SetAllowAllUp(true);
  int handled = 0;
  latch.OnClick = plain.OnClick = [&](TObject*) { ++handled; };
  latch.SetDown(true);
  EXPECT_TRUE(latch.Down());
  EXPECT_EQ(handled, 0);
  plain.click();
  EXPECT_FALSE(plain.Down());
  EXPECT_EQ(handled, 1);
}

TEST(SpeedButton, DisabledButtonIgnoresMouseClicks) {
  QWidget parent;
  parent.resize(100, 100);
  TSpeedButton b(&parent);
  SetBounds(&b, 0, 0, 41, 19);
  b.SetGroupIndex(2);
  b.SetAllowAllUp(true);
  int handled = 0;
  b.OnClick = [&](TObject*) { ++handled; };
  b.SetEnabled(false);
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_EQ(handled, 0);
  EXPECT_FALSE(b.Down());
  b.SetEnabled(true);
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(b.Down());
}

// What assistive tools read of the buttons (the change events they are sent need a real
// accessibility bus: the end-to-end test listens for them).
TEST(SpeedButton, LatchingButtonReadsCheckedWhileDown) {
  QWidget parent;
  parent.resize(100, 100);
  TSpeedButton latch(&parent), plain(&parent);
  SetBounds(&latch, 0, 0, 41, 19);
  latch.SetHint("repeat");
  latch.SetGroupIndex(1);
  latch.SetAllowAllUp(true);
  plain.SetHint("stop");
  int handled = 0;
  latch.OnClick = [&](TObject*) { ++handled; };
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&latch);
  QAccessibleInterface* p = QAccessible::queryAccessibleInterface(&plain);
  ASSERT_TRUE(a && p);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "repeat");
  EXPECT_TRUE(a->state().checkable);
  EXPECT_FALSE(a->state().checked);

  QTest::mouseClick(&latch, Qt::LeftButton);  // by the mouse
  EXPECT_TRUE(a->state().checked);
  latch.SetDown(false);  // from the program: no handler
  EXPECT_FALSE(a->state().checked);
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());  // by the screen reader
  EXPECT_TRUE(a->state().checked);
  EXPECT_EQ(handled, 2);

  latch.SetEnabled(false);
  EXPECT_TRUE(a->state().disabled);
  EXPECT_TRUE(a->state().checked);
  EXPECT_TRUE(a->actionInterface()->actionNames().isEmpty());
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(latch.Down());

  // A button that never stays down is a plain push button.
  EXPECT_EQ(p->role(), QAccessible::Button);
  EXPECT_FALSE(p->state().checkable);
  p->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_FALSE(p->state().checked);
}

TEST(SpeedButton, HintIsTooltipAndAccessibleNameAndTakesNoFocus) {
  QWidget parent;
  TSpeedButton b(&parent);
  b.SetHint("play");
  EXPECT_EQ(b.toolTip(), "play");
  EXPECT_EQ(b.accessibleName(), "play");
  EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
}

TEST(SpeedButton, GlyphCellFollowsState) {
  QWidget parent;
  TSpeedButton b(&parent);
  b.SetGroupIndex(2);
  b.SetAllowAllUp(true);
  QPixmap strip(60, 15);
  strip.fill(Qt::red);
  b.SetGlyph(strip, 4);
  EXPECT_EQ(b.CurrentCell(), 0);
  b.SetDown(true);
  EXPECT_EQ(b.CurrentCell(), 3);
  b.SetEnabled(false);
  EXPECT_EQ(b.CurrentCell(), 1);
  // With one cell there is nothing else to show.
  b.SetGlyph(QPixmap(15, 15), 1);
  EXPECT_EQ(b.CurrentCell(), 0);
}

TEST(RadioGroup, ItemIndexIsClamped) {
  QWidget parent;
  TRadioGroup rg(&parent);
  SetBounds(&rg, 0, 0, 145, 49);
  rg.SetItems({"a", "b"});
  const struct { int assigned, read; } cases[] = {{0, 0}, {1, 1}, {5, 1}, {-1, -1}, {-7, -1}, {2, 1}};
  for (const auto& c : cases) {
    rg.SetItemIndex(c.assigned);
    EXPECT_EQ(rg.ItemIndex(), c.read) << c.assigned;
  }
}

// Enabled again every 20 ms, a 50 ms timer that restarted its period each time would never fire.
// A wait that oversleeps to near the period would let even such a timer fire, so a round in which
// one did proves nothing and is run again.
TEST(Timer, EnablingAgainDoesNotRestartThePeriod) {
  TTimer t(nullptr);
  t.SetInterval(50);
  int ticks = 0;
  t.OnTimer = [&](TObject*) { ++ticks; };
  constexpr qint64 kOverslept = 45;  // a coarse timer may fire up to 5% early
  bool proven = false;
  qint64 longest = 0;
  QElapsedTimer clock;
  for (int round = 0; round < 10 && !proven; ++round) {
    t.SetEnabled(false);
    ticks = 0;
    t.SetEnabled(true);
    clock.start();
    QElapsedTimer since_enabled;
    since_enabled.start();
    longest = 0;
    while (ticks == 0 && clock.elapsed() < 2000) {
      QTest::qWait(20);
      longest = std::max(longest, since_enabled.elapsed());
      t.SetEnabled(true);
      since_enabled.restart();
    }
    proven = longest < kOverslept;
    if (ticks == 0) break;  // no tick in 2 s, however long the waits: the period restarted
  }
  ASSERT_GE(ticks, 1) << "no tick in " << clock.elapsed() << " ms of enabling again every 20 ms";
  ASSERT_TRUE(proven) << "every round had a wait of " << kOverslept << " ms or more (the last " << longest
                      << " ms): the machine is too busy to tell";

  // It goes on ticking on its own, and not once after it is disabled.
  clock.restart();
  while (ticks < 4 && clock.elapsed() < 5000) QTest::qWait(10);
  ASSERT_GE(ticks, 4) << "the timer stopped after its first tick";
  t.SetEnabled(false);
  const int at_stop = ticks;
  QTest::qWait(200);
  EXPECT_EQ(ticks, at_stop);
}

TEST(ErrorReport, AddsAFullStopOnlyAfterCharactersSortingAfterIt) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {{"abc", "abc."},
               {"ends in stop.", "ends in stop."},
               {"exclaims!", "exclaims!"},  // '!' sorts before '.'
               {"dash-", "dash-"},
               {"slash/", "slash/."},
               {"", ""},
               {"MCI デバイスがありません", "MCI デバイスがありません."}};
  for (const auto& c : cases) EXPECT_EQ(TApplication::ErrorReportText(c.message), c.shown) << c.message;
}

TEST(Dispatcher, ReportsWhatEscapesAHandlerAndKeepsGoing) {
  MessageLog::Get().Take();
  std::vector<int> steps;
  Application->Dispatch([&] {
    steps.push_back(1);
    throw Exception("ファイルがありません");
  });
  Application->Dispatch([&] { throw std::runtime_error("low level"); });
  Application->Dispatch([&] { steps.push_back(2); });
  EXPECT_EQ(steps, (std::vector<int>{1, 2}));
  auto boxes = MessageLog::Get().Take();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "ファイルがありません.");
  EXPECT_EQ(boxes[0].caption, "Kestrune 2");
  EXPECT_EQ(boxes[0].type, TMsgDlgType::mtError);
  EXPECT_EQ(boxes[1].text, "low level.");
}

// A handler waiting on the engine: the program keeps answering, but what the user and the program's
// own timer ask meanwhile runs after the handler has ended, in order, the timer's ticks as one; the
// pointer says the program is busy while the wait lasts.
TEST(Dispatcher, WhatComesDuringAWaitRunsAfterTheHandlerInOrder) {
  QWidget window;
  window.resize(100, 100);
  TSpeedButton button(&window);
  SetBounds(&button, 0, 0, 41, 19);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  TTimer timer(nullptr);
  timer.SetInterval(20);
  std::vector<std::string> log;
  button.OnClick = [&](TObject*) { log.push_back("click"); };
  // The timer runs on through the wait and after it: some twenty ticks fall in the wait.
  timer.OnTimer = [&](TObject*) { log.push_back("tick"); };
  bool answered = false;
  Qt::CursorShape pointer = Qt::ArrowCursor;
  Application->Dispatch([&] {
    log.push_back("handler");
    timer.SetEnabled(true);
    QTimer::singleShot(50, &window, [&] { QTest::mouseClick(&button, Qt::LeftButton); });
    QTimer::singleShot(80, &window, [&] { Application->Dispatch([&] { log.push_back("queued handler"); }); });
    QTimer::singleShot(100, &window, [&] { answered = true; });
    QTimer::singleShot(400, &window, [&] {
      if (const QCursor* c = QGuiApplication::overrideCursor()) pointer = c->shape();
    });
    QElapsedTimer waited;
    waited.start();
    Application->WaitUntil([&] { return waited.elapsed() >= 500; });
    log.push_back(answered ? "handler ends, the program answered" : "handler ends, the program stood still");
  });
  timer.SetEnabled(false);
  EXPECT_EQ(log, (std::vector<std::string>{"handler", "handler ends, the program answered", "tick", "click",
                                           "queued handler"}));
  EXPECT_EQ(pointer, Qt::WaitCursor);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The wait can begin inside the delivery of a click (a double click on a row starts playing); what
// the user clicks meanwhile reaches what was clicked, where it was clicked, once the handler ends.
TEST(Dispatcher, ClicksHeldDuringAWaitBegunByADoubleClickReachWhatWasClicked) {
  struct Row : QWidget {
    using QWidget::QWidget;
    std::function<void()> on_double;
    void mouseDoubleClickEvent(QMouseEvent*) override { Application->Dispatch(on_double); }
  };
  QWidget window;
  window.resize(200, 100);
  Row row(&window);
  TSpeedButton first(&window), second(&window);
  SetBounds(&row, 0, 0, 60, 19);
  SetBounds(&first, 100, 0, 41, 19);
  SetBounds(&second, 100, 40, 41, 19);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Through the window, as the display delivers them.
  auto click = [&](QWidget& w) {
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, w.geometry().center());
  };
  std::vector<std::string> log;
  first.OnClick = [&](TObject*) { log.push_back("first"); };
  second.OnClick = [&](TObject*) { log.push_back("second"); };
  row.on_double = [&] {
    log.push_back("row");
    QTimer::singleShot(50, &window, [&] {
      click(second);
      click(first);
    });
    QElapsedTimer waited;
    waited.start();
    Application->WaitUntil([&] { return waited.elapsed() >= 200; });
  };
  QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, row.geometry().center());
  QTest::qWait(100);
  EXPECT_EQ(log, (std::vector<std::string>{"row", "second", "first"}));
}

TEST(Dispatcher, PlainMessageBoxHasTheTitleAndNoIcon) {
  MessageLog::Get().Take();
  ShowMessage("選択されてません");
  auto boxes = MessageLog::Get().Take();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Kestrune 2");
  EXPECT_EQ(boxes[0].type, TMsgDlgType::mtInformation);
}

// The real box, as the user sees it: an error carries a red picture, a plain message none; its one
// button reads OK and closes it, by mouse or by Enter.
TEST(MessageBox, AnErrorCarriesARedPictureAndAPlainMessageNone) {
  struct Case {
    TMsgDlgType type;
    bool red;
    bool by_enter;
  };
  for (const Case c :
       {Case{TMsgDlgType::mtError, true, true}, Case{TMsgDlgType::mtInformation, false, false}}) {
    Application->SetMessageSink(nullptr);
    QImage picture;
    QString text;
    QStringList buttons;
    bool closed = true;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      text = box->text();
      picture = box->iconPixmap().toImage();
      for (QAbstractButton* b : box->buttons()) buttons << b->text().remove('&');
      if (c.by_enter)
        QTest::keyClick(box, Qt::Key_Return);
      else if (!box->buttons().isEmpty())
        box->buttons().front()->click();
      if (box->isVisible()) {
        closed = false;
        box->reject();
      }
    });
    Application->ShowMessageBox({"Kestrune 2", "ファイルを開けません", c.type});
    MessageLog::RecordFrom(*Application);
    EXPECT_EQ(text, "ファイルを開けません");
    EXPECT_EQ(buttons, QStringList{"OK"});
    EXPECT_TRUE(closed);
    if (!c.red) {
      EXPECT_TRUE(picture.isNull());
      continue;
    }
    ASSERT_FALSE(picture.isNull());
    EXPECT_GE(picture.width(), 32);
    const QColor middle_left = picture.pixelColor(picture.width() / 5, picture.height() / 2);
    EXPECT_GT(middle_left.red(), 150);
    EXPECT_LT(middle_left.green(), 80);
    EXPECT_EQ(middle_left.alpha(), 255);
  }
}

}  // namespace
