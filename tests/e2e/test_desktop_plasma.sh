#!/usr/bin/env bash
# KDE Plasma (KWin on X11, the panel's tray fed by its XEmbed proxy): the window opens centred and
# stays where it is through hide and show; the icon is in the panel's tray, named "Kestrune 2" there
# (the proxy's item gives the panel its tip), and answers real clicks.
source "$(dirname "$0")/lib.sh"
e2e_setup --plasma
TRAY_LOCATOR=panel_icon_centre
proxied_as_kestrune() { sni_titles | grep -qx "Kestrune 2"; }
start_app
wait_until 20 proxied_as_kestrune || fail "the tray's item for the icon is named: $(sni_titles | tr '\n' ' ')"
wmctrl -i -c "$(wait_window "Kestrune 2" "$APP_PID")"
wait_exit "$APP_PID" 10
at_home 4 720 768 kwin_x11
echo "PASS"
