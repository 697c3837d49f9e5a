#!/usr/bin/env bash
# GNOME's Wayland session (the default on Debian), the program on its XWayland as it starts there: the
# window opens centred and stays where it is through hide and show; the icon is in the top bar's tray.
source "$(dirname "$0")/lib.sh"
e2e_setup --gnome-wayland
at_home 4 0 32 gnome-shell
echo "PASS"
