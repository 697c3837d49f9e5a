#!/usr/bin/env bash
# KDE Plasma (KWin on X11, the panel's tray fed by its XEmbed proxy): the window opens centred and
# stays where it is through hide and show; the icon is in the panel's tray and answers real clicks.
source "$(dirname "$0")/lib.sh"
e2e_setup --plasma
TRAY_LOCATOR=panel_icon_centre
at_home 4 720 768 kwin_x11
echo "PASS"
