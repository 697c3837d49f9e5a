#include "desktop/mpris.h"

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPointer>
#include <QUrl>
#include <utility>

#include "ui/Unit1.h"

namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// A refused command answers with an error, so the desktop does not take it for done. QtDBus keeps
// the call's context on the adaptors' parent, the Mpris object.
void AnswerCommand(const QDBusContext& call, bool taken) {
  if (!taken && call.calledFromDBus())
    call.sendErrorReply(QString::fromLatin1(Mpris::kBusyError),
                        QStringLiteral("A dialog or message box of the player is open"));
}

class RootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ Yes)
  Q_PROPERTY(bool CanRaise READ Yes)
  Q_PROPERTY(bool CanSetFullscreen READ No)
  Q_PROPERTY(bool Fullscreen READ No)
  Q_PROPERTY(bool HasTrackList READ No)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ None)
  Q_PROPERTY(QStringList SupportedMimeTypes READ None)

 public:
  explicit RootAdaptor(Mpris* owner) : QDBusAbstractAdaptor(owner), mpris_(owner) {}
  bool Yes() const { return true; }
  bool No() const { return false; }
  QString Identity() const { return QStringLiteral("Kestrune 2"); }
  QString DesktopEntry() const { return QStringLiteral("kestrune2"); }
  QStringList None() const { return {}; }

 public slots:
  void Raise() { mpris_->Raise(); }
  void Quit() { AnswerCommand(*mpris_, mpris_->Quit()); }

 private:
  Mpris* mpris_;
};

class PlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(double Rate READ One)
  Q_PROPERTY(double MinimumRate READ One)
  Q_PROPERTY(double MaximumRate READ One)
  Q_PROPERTY(double Volume READ One)
  Q_PROPERTY(bool CanControl READ Yes)
  Q_PROPERTY(bool CanPlay READ CanPlay)
  Q_PROPERTY(bool CanPause READ CanPause)
  Q_PROPERTY(bool CanGoNext READ No)
  Q_PROPERTY(bool CanGoPrevious READ No)
  Q_PROPERTY(bool CanSeek READ No)

 public:
  explicit PlayerAdaptor(Mpris* owner) : QDBusAbstractAdaptor(owner), mpris_(owner) {
    connect(owner, &Mpris::Seeked, this, &PlayerAdaptor::Seeked);
  }
  QString PlaybackStatus() const { return mpris_->PlaybackStatus(); }
  QVariantMap Metadata() const { return mpris_->Metadata(); }
  qlonglong Position() const { return mpris_->PositionMicroseconds(); }
  bool CanPlay() const { return mpris_->CanPlay(); }
  bool CanPause() const { return mpris_->CanPause(); }
  double One() const { return 1.0; }
  bool Yes() const { return true; }
  bool No() const { return false; }

 public slots:
  void PlayPause() { AnswerCommand(*mpris_, mpris_->PlayPause()); }
  void Play() { AnswerCommand(*mpris_, mpris_->Play()); }
  void Pause() { AnswerCommand(*mpris_, mpris_->Pause()); }
  void Stop() { AnswerCommand(*mpris_, mpris_->Stop()); }
  // The player has no list to step through and no seek bar: these do nothing, as CanGoNext,
  // CanGoPrevious and CanSeek say.
  void Next() {}
  void Previous() {}
  void Seek(qlonglong) {}
  void SetPosition(const QDBusObjectPath&, qlonglong) {}
  void OpenUri(const QString&) {}

 signals:
  void Seeked(qlonglong Position);

 private:
  Mpris* mpris_;
};

}  // namespace

Mpris::Mpris(TForm1& form) : form_(form) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  new RootAdaptor(this);    // owned by this object, as QtDBus requires
  new PlayerAdaptor(this);  // likewise
  if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) return;
  if (!bus.registerService(kServiceName)) {
    bus.unregisterObject(kObjectPath);
    return;
  }
  published_ = true;
  last_status_ = PlaybackStatus();
  last_metadata_ = Metadata();
  last_can_play_ = CanPlay();
  last_can_pause_ = CanPause();
  // Queued: a handler may change the state in several steps, or leave through an error report;
  // the desktop hears the outcome once the handler is done.
  connect(&form_, &TForm1::PlaybackChanged, this, &Mpris::AnnounceChanges, Qt::QueuedConnection);
  connect(
      &form_, &TForm1::MediumRestarted, this,
      [this] {
        restarted_ = true;
        AnnounceChanges();
      },
      Qt::QueuedConnection);
  // What Play can do follows the file list's selection too; a re-read drops it without a word.
  connect(form_.FLB->selectionModel(), &QItemSelectionModel::selectionChanged, this, &Mpris::AnnounceChanges,
          Qt::QueuedConnection);
  connect(form_.FLB->model(), &QAbstractItemModel::modelReset, this, &Mpris::AnnounceChanges,
          Qt::QueuedConnection);
}

Mpris::~Mpris() {
  if (!published_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterService(kServiceName);
  bus.unregisterObject(kObjectPath);
}

QString Mpris::PlaybackStatus() const {
  switch (form_.MP->Mode()) {
    case TMPModes::mpPlaying:
      return QStringLiteral("Playing");
    case TMPModes::mpPaused:
      return QStringLiteral("Paused");
    default:
      return QStringLiteral("Stopped");
  }
}

QVariantMap Mpris::Metadata() const {
  QVariantMap m;
  if (!form_.MP->Device().IsOpen()) return m;  // nothing open: no track
  const std::string& bytes = form_.MP->FileName();
  const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(bytes)));
  const size_t hash = std::hash<std::string>{}(bytes);
  m.insert(QStringLiteral("mpris:trackid"),
           QVariant::fromValue(QDBusObjectPath(QStringLiteral("/io/github/kestrune2/track/t") +
                                               QString::number(static_cast<qulonglong>(hash), 16))));
  m.insert(QStringLiteral("xesam:url"),
           QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded));
  m.insert(QStringLiteral("xesam:title"), file.fileName());
  const qlonglong length_ms = form_.MP->KnownLength();  // the failure is the tick's to report
  if (length_ms > 0 && length_ms < INT32_MAX) m.insert(QStringLiteral("mpris:length"), length_ms * 1000);
  return m;
}

qlonglong Mpris::PositionMicroseconds() const {
  return static_cast<qlonglong>(form_.MP->KnownPosition()) * 1000;
}

bool Mpris::Selected() const {
  return form_.FLB->ItemIndex() != -1;
}

bool Mpris::CanPlay() const {
  const TMPModes mode = form_.MP->Mode();
  return mode == TMPModes::mpPlaying || mode == TMPModes::mpPaused ||
         (Selected() && form_.SpeedButton1->Enabled());
}

bool Mpris::CanPause() const {
  const TMPModes mode = form_.MP->Mode();
  return mode == TMPModes::mpPlaying || mode == TMPModes::mpPaused;
}

// Message boxes and dialogs are modal to the main window only (the tray icon must answer), so the
// window's own buttons are blocked while they wait; the desktop's commands must be too.
bool Mpris::Busy() {
  return QApplication::activeModalWidget() != nullptr;
}

void Mpris::AnnounceChanges() {
  // Run by a wait on the engine, the handler that waits is half done (a play whose start is still
  // under way reads stopped): what is true is told once it has ended.
  if (Application->Waiting()) {
    if (!held_)
      Application->Defer([self = QPointer<Mpris>(this)] {
        if (!self) return;
        self->held_ = false;
        self->AnnounceChanges();
      });
    held_ = true;
    return;
  }
  QVariantMap changed;
  const QString status = PlaybackStatus();
  if (status != last_status_) changed.insert(QStringLiteral("PlaybackStatus"), status);
  const QVariantMap metadata = Metadata();
  if (metadata != last_metadata_) changed.insert(QStringLiteral("Metadata"), metadata);
  const bool can_play = CanPlay();
  if (can_play != last_can_play_) changed.insert(QStringLiteral("CanPlay"), can_play);
  const bool can_pause = CanPause();
  if (can_pause != last_can_pause_) changed.insert(QStringLiteral("CanPause"), can_pause);
  last_status_ = status;
  last_metadata_ = metadata;
  last_can_play_ = can_play;
  last_can_pause_ = can_pause;
  if (!changed.isEmpty()) {
    QDBusMessage signal = QDBusMessage::createSignal(
        kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
  }
  if (std::exchange(restarted_, false)) emit Seeked(PositionMicroseconds());
}

// The reply to the desktop goes out first: a handler may open an error report, which waits for the user.
// Which button stands for the command is decided when it runs, from the state it finds then; a box
// opened in the meantime drops it. The handler may be held back and run later: it owns copies.
void Mpris::Later(std::function<void()> command, WhenBusy when_busy) {
  QMetaObject::invokeMethod(
      this,
      [this, command = std::move(command), when_busy] {
        Application->Dispatch([this, command, when_busy] {
          if (when_busy == WhenBusy::kRun || !Busy()) command();
        });
      },
      Qt::QueuedConnection);
}

void Mpris::Raise() {
  Later(
      [this] {
        form_.show();  // a hidden window comes back where it was
        form_.raise();
        form_.activateWindow();
      },
      WhenBusy::kRun);
}

bool Mpris::Quit() {
  if (Busy()) return false;
  Later([this] { form_.SpeedButton8->click(); });
  return true;
}

// With nothing to play, the play button would say so in a box; a key says nothing.
bool Mpris::PlayPause() {
  if (Busy()) return false;
  Later([this] {
    if (CanPause())
      form_.SpeedButton2->click();
    else if (Selected())
      form_.SpeedButton1->click();
  });
  return true;
}

bool Mpris::Play() {
  if (Busy()) return false;
  Later([this] {
    if (form_.MP->Mode() == TMPModes::mpPaused)
      form_.SpeedButton2->click();
    else if (Selected())
      form_.SpeedButton1->click();
  });
  return true;
}

bool Mpris::Pause() {
  if (Busy()) return false;
  Later([this] {
    if (form_.MP->Mode() == TMPModes::mpPlaying) form_.SpeedButton2->click();
  });
  return true;
}

// Nothing open: the stop button would report a missing device; a key has nothing to stop.
bool Mpris::Stop() {
  if (Busy()) return false;
  Later([this] {
    if (form_.MP->Mode() != TMPModes::mpNotReady) form_.SpeedButton3->click();
  });
  return true;
}

#include "mpris.moc"
