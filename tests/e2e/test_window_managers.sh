#!/usr/bin/env bash
# The window opens centred and keeps its place through hide and show under the other window managers
# Debian ships, each with an XEmbed tray: IceWM, metacity and Openbox with trayer; XFCE's xfwm4 with
# its panel. (GNOME Shell and KDE Plasma have tests of their own.)
source "$(dirname "$0")/lib.sh"
e2e_setup
at_home 4 736 768 icewm
for desktop in metacity openbox xfce; do
  "$SCRIPTS/desktop-session" stop "$E2E_DIR/desktop"
  "$SCRIPTS/desktop-session" start "$E2E_DIR/desktop" --$desktop
  # shellcheck disable=SC1091
  source "$E2E_DIR/desktop/env"
  export DISPLAY
  [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || export DBUS_SESSION_BUS_ADDRESS
  case $desktop in
    xfce) at_home 4 0 40 xfwm4 ;;
    *) at_home 4 736 768 $desktop ;;
  esac
done
echo "PASS"
