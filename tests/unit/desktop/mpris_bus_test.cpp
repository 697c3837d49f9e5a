// What the desktop's media panel is told, on a session bus of the test's own: a bus daemon started
// here, before anything in this program looks for a session bus.
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <memory>

#include "desktop/mpris.h"
#include "support.h"
#include "ui/Unit1.h"

namespace {

// The panel's side: every PlaybackStatus the player announces, in order.
class Panel : public QObject {
  Q_OBJECT
 public:
  explicit Panel(QDBusConnection bus) : bus_(std::move(bus)) {
    connected_ = bus_.connect(Mpris::kServiceName, Mpris::kObjectPath, "org.freedesktop.DBus.Properties",
                              "PropertiesChanged", this, SLOT(Changed(QString, QVariantMap, QStringList)));
  }
  bool connected_ = false;
  std::vector<std::string> statuses;

 public slots:
  void Changed(const QString&, const QVariantMap& changed, const QStringList&) {
    const auto status = changed.find(QStringLiteral("PlaybackStatus"));
    if (status != changed.end()) statuses.push_back(status->toString().toStdString());
  }

 private:
  QDBusConnection bus_;
};

class MprisBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new QProcess;  // deleted in TearDownTestSuite
    daemon_->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (daemon_->waitForStarted(5000) && daemon_->waitForReadyRead(5000))
      address_ = daemon_->readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_);
  }
  static void TearDownTestSuite() {
    QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
    daemon_->kill();
    daemon_->waitForFinished(5000);
    delete daemon_;
  }
  void SetUp() override {
    ASSERT_FALSE(address_.isEmpty()) << "no bus daemon";
    dir_.Write("a.wav");
    dir_.Write("b.wav");
    form_ = MakeTestWindow(&dev_);
    form_->DLB->SetDirectory(dir_.path());
    mpris_ = std::make_unique<Mpris>(*form_);
    ASSERT_TRUE(mpris_->Published());
    panel_ = std::make_unique<Panel>(
        QDBusConnection::connectToBus(QString::fromUtf8(address_), QStringLiteral("panel")));
    ASSERT_TRUE(panel_->connected_);
    MessageLog::Get().Take();
  }
  // Lets what the player announces reach the panel (a local bus takes a few milliseconds).
  static void Settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) QTest::qWait(20);
  }

  static inline QProcess* daemon_ = nullptr;
  static inline QByteArray address_;
  TempDir dir_;
  ScriptedDevice::State dev_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<Mpris> mpris_;
  std::unique_ptr<Panel> panel_;
};

// Another file is played while one plays, and the engine's start takes a while: the panel must end
// on what the window shows, "Playing", not on what the start looked like half done.
TEST_F(MprisBus, PanelEndsOnWhatTheWindowShowsAfterAPlayThatWaits) {
  dev_.length = 60000;  // a minute long: the ticks meanwhile find it playing
  form_->FLB->SetItemIndex(0);
  form_->SpeedButton1->click();
  Settle();
  ASSERT_EQ(panel_->statuses, std::vector<std::string>{"Playing"});

  dev_.before = [](const std::string& call) {
    if (call != "Play") return;
    QElapsedTimer waited;
    waited.start();
    Application->WaitUntil([&] { return waited.elapsed() >= 60; });
  };
  form_->FLB->SetItemIndex(1);
  form_->SpeedButton1->click();
  dev_.before = nullptr;
  Settle();
  ASSERT_EQ(form_->Label1->Caption(), "PLAY");
  EXPECT_EQ(mpris_->PlaybackStatus(), "Playing");
  ASSERT_FALSE(panel_->statuses.empty());
  EXPECT_EQ(panel_->statuses.back(), "Playing")
      << "announced: " << testing::PrintToString(panel_->statuses) << " while the window says PLAY";
}

// A medium that plays to its end by itself, no key pressed: the tick finds it ended, the window shows
// "STOP", and the panel is told "Stopped" as well, not left showing a player that plays.
TEST_F(MprisBus, AMediumThatEndsByItselfIsAnnouncedStopped) {
  dev_.length = 1000;
  form_->FLB->SetItemIndex(0);
  form_->SpeedButton1->click();
  Settle();
  ASSERT_EQ(panel_->statuses, std::vector<std::string>{"Playing"});

  dev_.position = dev_.length;
  dev_.mode = TMPModes::mpStopped;
  QElapsedTimer t;
  t.start();
  while (form_->Label1->Caption() != "STOP" && t.elapsed() < 2000) QTest::qWait(20);
  ASSERT_EQ(form_->Label1->Caption(), "STOP") << "the tick did not find the end";
  Settle();
  EXPECT_EQ(mpris_->PlaybackStatus(), "Stopped");
  ASSERT_FALSE(panel_->statuses.empty());
  EXPECT_EQ(panel_->statuses.back(), "Stopped") << "announced: " << testing::PrintToString(panel_->statuses);
}

}  // namespace

#include "mpris_bus_test.moc"
