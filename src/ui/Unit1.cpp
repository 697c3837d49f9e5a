#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "browser/play_filters.h"
#include "platform/engine_module.h"
#include "platform/resource_image.h"
#include "platform/window_frame.h"
#include "platform/xembed_tray.h"

TForm1* Form1 = nullptr;

namespace {

const QColor kOlive(0x80, 0x80, 0x00);

struct ButtonSpec {
  int left, top, width, height;
  const char* hint;
  const char* glyph;
  int cells;
  int group;
};

}  // namespace

TForm1::TForm1(QWidget* owner, TForm1Parts parts) : TForm(owner) {
  Form1 = this;
  Application->SetMainForm(this);
  want_tray_ = parts.tray;
  AskForFrameAtoms();  // answered while the window and its controls are made
  setObjectName("Form1");
  setWindowTitle(QStringLiteral("Kestrune 2"));
  setWindowIcon(Application->Icon());
  SetFixedClient(297, 186);
  // A position given before the window exists is taken as the frame's: the window manager is then told
  // to place the frame there (north-west gravity), not the client. With the client placed instead
  // (static gravity) some window managers move the window up by its title bar at every hide and show.
  CenterOnScreen(QMargins());
  // The window exists from here on, so the window manager can tell its frame before the first showing
  // (asked once the controls are made, when the names asked for above are known without a wait).
  winId();
  CreateComponents(parts);
  RequestFrameExtents(this);
  Application->Dispatch([this] { FormCreate(this); });
}

TForm1::~TForm1() {
  FormDestroy(this);
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateComponents(TForm1Parts& parts) {
  if (!parts.volumes) parts.volumes = std::make_shared<MountedVolumes>();
  if (!parts.device) parts.device = MakeEngineDevice();
  auto H = [](auto member, TForm1* self) {
    return Application->Handler([self, member](TObject* s) { (self->*member)(s); });
  };

  const ButtonSpec specs[8] = {
      {8, 144, 41, 19, "play", "play", 3, 0},     {56, 144, 41, 19, "pause", "pause", 4, 2},
      {104, 144, 41, 19, "stop", "stop", 3, 0},   {152, 144, 41, 18, "option", "option", 1, 0},
      {8, 168, 41, 18, "repeat", "repeat", 4, 1}, {56, 168, 41, 18, "refresh", "refresh", 1, 0},
      {104, 168, 41, 18, "about", "about", 1, 0}, {152, 168, 41, 18, "close", "close", 3, 0},
  };
  TSpeedButton** buttons[8] = {&SpeedButton1, &SpeedButton2, &SpeedButton3, &SpeedButton4,
                               &SpeedButton5, &SpeedButton6, &SpeedButton7, &SpeedButton8};
  void (TForm1::*clicks[8])(TObject*) = {&TForm1::SpeedButton1Click, &TForm1::SpeedButton2Click,
                                         &TForm1::SpeedButton3Click, &TForm1::SpeedButton4Click,
                                         &TForm1::SpeedButton5Click, &TForm1::SpeedButton6Click,
                                         &TForm1::SpeedButton7Click, &TForm1::SpeedButton8Click};
  for (int i = 0; i < 8; ++i) {
    const ButtonSpec& s = specs[i];
    auto* b = Place<TSpeedButton>(this, QStringLiteral("SpeedButton%1").arg(i + 1), s.left, s.top, s.width,
                                  s.height);
    b->SetHint(s.hint);
    b->SetGlyph(Picture(s.glyph), s.cells);
    b->SetGroupIndex(s.group);
    b->SetAllowAllUp(s.group != 0);
    b->OnClick = H(clicks[i], this);
    *buttons[i] = b;
  }

  // The status area's colour lies under both labels, so neither label's fill paints over the other's
  // text where they overlap: on a screen that scales by a fraction, the rounded edge of one would
  // take a row off the other's text.
  auto* status_back = Place<QWidget>(this, "StatusBack", 200, 144, 97, 41);
  QPalette olive = status_back->palette();
  olive.setColor(QPalette::Window, kOlive);
  status_back->setPalette(olive);
  status_back->setAutoFillBackground(true);

  Label2 = Place<TLabel>(this, "Label2", 200, 160, 97, 25);
  Label2->SetCaption("00:00");
  Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label2->SetColor(kOlive);
  Label1 = Place<TLabel>(this, "Label1", 200, 144, 97, 19);
  Label1->SetCaption("STOP");
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label1->SetColor(kOlive);
  Label1->SetTransparent(true);
  Label1->raise();  // its text reaches into the top rows of Label2

  FLB = Place<TFileListBox>(this, "FLB", 0, 0, 137, 137);
  FLB->SetMask(kDefaultMask);
  FLB->OnDblClick = H(&TForm1::SpeedButton1Click, this);
  // The extent follows every re-read of the file list, not only directory changes.
  FLB->OnChange = Application->Handler([this](TObject*) { AdjustFileListExtent(); });

  DCB = Place<TDriveComboBox>(this, "DCB", 144, 94, 153, 18, parts.volumes);
  FCB = Place<TFilterComboBox>(this, "FCB", 144, 117, 153, 20);
  FCB->SetFileList(FLB);
  FCB->SetFilter(DefaultPlayFilter);
  DLB = Place<TDirectoryListBox>(this, "DLB", 144, 0, 153, 89, parts.volumes);
  DLB->SetFileList(FLB);
  DCB->SetDirList(DLB);
  DCB->OnChange = H(&TForm1::DCBChange, this);
  DLB->OnChange = H(&TForm1::DLBChange, this);
  setTabOrder(FLB, DCB);
  setTabOrder(DCB, FCB);
  setTabOrder(FCB, DLB);

  MP = new TMediaPlayer(this, std::move(parts.device));
  MP->OnNotify = H(&TForm1::MPNotify, this);

  Timer1 = new TTimer(this);
  Timer1->SetInterval(300);
  Timer1->OnTimer = H(&TForm1::Timer1Timer, this);
}

void TForm1::FormCreate(TObject*) {
  // The directory of the executable, with its trailing delimiter.
  const std::string exe = Application->ExeName();
  AppDir = exe.substr(0, exe.rfind('/') + 1);

  // Point sizes, so the labels keep their size at any screen density. The status and the time are
  // Latin letters and digits, which the form's font has: not searching for fallback fonts makes
  // loading these two sizes a good part cheaper at start-up.
  QFont f1 = font();
  f1.setPointSize(14);
  f1.setBold(true);
  f1.setItalic(true);
  f1.setStyleStrategy(QFont::NoFontMerging);
  Label1->setFont(f1);
  QFont f2 = font();
  f2.setPointSize(20);
  f2.setBold(true);
  f2.setStyleStrategy(QFont::NoFontMerging);
  Label2->setFont(f2);

  LoadSettings();
  // Added as soon as the program takes its first events, once the window is up: the icon's window
  // and the look for a tray would otherwise come before the window shows.
  QTimer::singleShot(0, this, [this] { AddTrayIcon(); });
}

void TForm1::SpeedButton8Click(TObject*) {
  SaveSettings();
  Close();
}

void TForm1::Close() {
  Application->Terminate();
}

void TForm1::closeEvent(QCloseEvent* e) {
  // A close request from the window manager or the taskbar ends the program without saving; like any
  // other request, after the running handler.
  e->ignore();
  Application->Dispatch([this] { Close(); });
}

void TForm1::CenterOnScreen(const QMargins& frame) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect g = screen->geometry();
  // The frame as the window manager set it, where it has; else what the toolkit knows of it.
  const QSize outer = frame.isNull() ? frameGeometry().size() : size().grownBy(frame);
  const QPoint at(g.x() + std::max(0, (g.width() - outer.width()) / 2),
                  g.y() + std::max(0, (g.height() - outer.height()) / 2));
  // Where the frame goes: a plain move would place the client there.
  if (QWindow* w = windowHandle())
    w->setFramePosition(at);
  else
    move(at);
}

void TForm1::showEvent(QShowEvent* e) {
  TForm::showEvent(e);
  if (placed_) return;  // after the first showing the window stays where the user put it
  placed_ = true;
  awaiting_frame_ = true;
  CenterOnScreen(FrameExtents(this));
}

bool TForm1::nativeEvent(const QByteArray& event_type, void* message, qintptr* result) {
  // The outer size is known only once the window manager has framed the window, however late that
  // comes on a busy machine; centre again whenever the frame's extents change until then. Extents set
  // before the window is shown may be the window manager's estimate (some give a resizable window's
  // border), so the frame counts as known once the window has been shown framed.
  if (awaiting_frame_) {
    const FrameNews news = FrameNewsOf(event_type, message, this);
    if (news == FrameNews::kMapped) mapped_ = true;
    if (news != FrameNews::kNone) {
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (!awaiting_frame_) return;
            const QMargins frame = FrameExtents(this);
            if (frame.isNull() && frameGeometry().size() == size()) return;
            CenterOnScreen(frame);
            // Once only after that: later the window stays where the user puts it.
            if (mapped_) awaiting_frame_ = false;
          },
          Qt::QueuedConnection);
    }
  }
  return TForm::nativeEvent(event_type, message, result);
}
