// Which notification-area protocol the icon speaks, and the XEmbed icon off X11. Its docking in a real
// tray is tested end to end (tests/e2e/test_tray_xfce.sh, test_tray_dialogs.sh).
#include "platform/xembed_tray.h"

#include "support.h"

namespace {

TEST(ChooseTray, AnXEmbedTrayWinsOnX11) {
  // XFCE's panel hosts both; only a docked window of the program's own gets its right click.
  EXPECT_EQ(ChooseTray(true, true, true), TrayKind::kXEmbed);
  EXPECT_EQ(ChooseTray(true, true, false), TrayKind::kXEmbed);
}

TEST(ChooseTray, AStatusNotifierWatcherAloneIsQts) {
  // KDE Plasma, GNOME with the AppIndicator extension: no XEmbed tray, a watcher on the session bus.
  EXPECT_EQ(ChooseTray(true, false, true), TrayKind::kStatusNotifier);
}

TEST(ChooseTray, WithNeitherTheXEmbedIconWaitsForATray) {
  EXPECT_EQ(ChooseTray(true, false, false), TrayKind::kXEmbed);
}

TEST(ChooseTray, OffX11OnlyQtsIconCanWork) {
  for (bool manager : {false, true}) {
    for (bool watcher : {false, true}) {
      EXPECT_EQ(ChooseTray(false, manager, watcher), TrayKind::kStatusNotifier) << manager << watcher;
    }
  }
}

TEST(XEmbedTray, OffX11ThereIsNoManagerAndNothingDocks) {
  // The unit tests run on Qt's offscreen platform.
  EXPECT_FALSE(XEmbedTrayManagerPresent());
  EXPECT_EQ(ChooseTrayForThisDesktop(), TrayKind::kStatusNotifier);
  XEmbedTrayIcon icon(QIcon(QStringLiteral(":/icon32.png")), QStringLiteral("Kestrune 2"));
  EXPECT_FALSE(icon.Docked());
  EXPECT_EQ(icon.WindowId(), 0u);
}

}  // namespace
