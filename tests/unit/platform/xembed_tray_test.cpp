// The XEmbed icon off X11. Which protocol the icon speaks, and its docking, are tested on real trays
// end to end: XFCE's panel hosts both (tests/e2e/test_tray_xfce.sh), trayer an XEmbed tray alone
// (test_tray_dialogs.sh), a status-notifier host alone (test_tray_sni.sh).
#include "platform/xembed_tray.h"

#include "support.h"

namespace {

TEST(XEmbedTray, OffX11ThereIsNoManagerAndNothingDocks) {
  // The unit tests run on Qt's offscreen platform.
  EXPECT_FALSE(XEmbedTrayManagerPresent());
  EXPECT_EQ(ChooseTrayForThisDesktop(), TrayKind::kStatusNotifier);
  XEmbedTrayIcon icon(QIcon(QStringLiteral(":/icon32.png")), QStringLiteral("Kestrune 2"));
  EXPECT_FALSE(icon.Docked());
  EXPECT_EQ(icon.WindowId(), 0u);
}

}  // namespace
