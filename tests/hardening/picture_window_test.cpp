// A video's picture window, on a real X display with a window manager: it carries the file's name as
// its title and the program's icon and class. Closing it as its title bar's close button does (the
// window manager sends WM_DELETE_WINDOW) is the user's stop: no box, the sound ends with the window,
// "STOP" shows, and the next play shows the window again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "media_env.h"
#include "platform/resource_image.h"
#include "ui/Unit1.h"

namespace {

std::vector<std::string> Lines(const QString& out) {
  std::vector<std::string> lines;
  for (const QString& l : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) lines.push_back(l.toStdString());
  return lines;
}

// The windows on screen whose title is exactly `title`.
std::vector<std::string> ShownWindowsNamed(const std::string& title) {
  QString out;
  RunProgram("xdotool", {"search", "--onlyvisible", "--name", QString::fromStdString("^" + title + "$")},
             &out);
  return Lines(out);
}

std::string Property(const std::string& window, const char* name) {
  QString out;
  RunProgram("xprop", {"-id", QString::fromStdString(window), name}, &out);
  return out.toStdString();
}

// Whether a stream of this program's plays into the sound server, not corked (paused).
bool OwnStreamSounds() {
  QString out;
  if (RunProgram("pactl", {"list", "sink-inputs"}, &out, 10000) != 0) return false;
  const std::string pid =
      "application.process.id = \"" + std::to_string(QCoreApplication::applicationPid()) + "\"";
  bool corked = true;
  for (const QString& line : out.split(QLatin1Char('\n'))) {
    const std::string l = line.trimmed().toStdString();
    if (l.rfind("Sink Input #", 0) == 0) corked = true;
    if (l == "Corked: no") corked = false;
    if (l == pid && !corked) return true;
  }
  return false;
}

TEST(PictureWindow, NamedAsItsFileAndClosingItIsTheUsersStop) {
  QApplication::setWindowIcon(QIcon(Picture("icon32")));
  TempDir dir;
  ASSERT_EQ("", MakeMedia(dir.path(), "6", {"clip.avi"}));
  TForm1Parts parts;
  parts.tray = false;
  parts.volumes = std::make_shared<FixedVolumes>(std::vector<Volume>{{"/", ""}});
  TForm1 form(nullptr, std::move(parts));
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }, 5000));
  form.DLB->SetDirectory(dir.path());
  form.FLB->SetItemIndex(0);
  ASSERT_EQ("clip.avi", form.FLB->Item(0));
  MessageLog::Get().Take();

  for (int play = 1; play <= 2; ++play) {
    SCOPED_TRACE("play " + std::to_string(play));
    Application->Dispatch([&] { form.SpeedButton1Click(&form); });
    ASSERT_TRUE(WaitFor([&] { return form.MP->Position() > 300; }, 10000)) << "did not play";
    std::vector<std::string> shown;
    ASSERT_TRUE(WaitFor([&] { return (shown = ShownWindowsNamed("clip.avi")).size() == 1; }, 5000))
        << "no picture window titled with the file's name";
    const std::string window = shown[0];
    const std::string own_class = Property(std::to_string(form.winId()), "WM_CLASS");
    EXPECT_EQ(own_class.substr(own_class.find('=')),
              Property(window, "WM_CLASS").substr(Property(window, "WM_CLASS").find('=')));
    EXPECT_NE(std::string::npos, Property(window, "_NET_WM_ICON").find("Icon (32 x 32)")) << "no icon";
    EXPECT_TRUE(OwnStreamSounds());

    ASSERT_EQ(0, RunProgram("wmctrl", {"-i", "-c", QString::fromStdString(window)}));
    QElapsedTimer closed;
    closed.start();
    EXPECT_TRUE(WaitFor([] { return !OwnStreamSounds(); }, 3000, 10)) << "the sound went on";
    EXPECT_LT(closed.elapsed(), 500) << "the sound went on after the window was closed";
    EXPECT_TRUE(WaitFor([&] { return form.Label1->Caption() == "STOP"; }, 1000)) << form.Label1->Caption();
    EXPECT_FALSE(form.Timer1->Enabled());
    EXPECT_FALSE(form.SpeedButton3->Enabled());
    EXPECT_TRUE(ShownWindowsNamed("clip.avi").empty()) << "the picture window is still shown";
    EXPECT_EQ(std::vector<std::string>{}, MessageLog::Get().TakeTexts());
  }
}

}  // namespace
