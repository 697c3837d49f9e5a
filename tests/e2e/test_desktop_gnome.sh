#!/usr/bin/env bash
# GNOME Shell (X11) with Debian's AppIndicator extension, as most users meet the player: the window
# opens centred and stays where it is through hide and show; the icon is in the top bar's tray.
source "$(dirname "$0")/lib.sh"
e2e_setup --gnome
at_home 4 0 32 gnome-shell
echo "PASS"
