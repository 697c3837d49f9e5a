#!/usr/bin/python3
"""What a screen reader learns of one program's buttons over the accessibility bus.

  atspi_probe.py state <pid> <name>         prints "role=<role> checked=0|1 enabled=0|1"
  atspi_probe.py watch <pid> <name> <secs>  prints "checked=0|1" for each checked-state change the
                                            button announces, until the time is up ("ready" first)
  atspi_probe.py label <pid> <text>         prints "shown" when a label reads the text, else "missing"
  atspi_probe.py tooltip <pid>              prints the text of each tool tip the program shows, a line
                                            each ("none" when it shows none)
  atspi_probe.py time <pid>                 prints what the elapsed-time label reads (mm:ss), else "missing"
  atspi_probe.py message <pid>              prints the text of each label in the message boxes the program
                                            shows, a line each ("none" when it shows none)
"""
import re
import sys

import pyatspi
from gi.repository import GLib


def find(pid, name, roles):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.get_process_id() != pid:
            continue
        found = pyatspi.findDescendant(app, lambda a: a.getRoleName() in roles and a.name == name)
        if found is not None:
            return found
    return None


def state_line(button):
    states = button.getState()
    flag = lambda s: int(states.contains(s))
    return "role=%s checked=%d enabled=%d" % (
        button.getRoleName(), flag(pyatspi.STATE_CHECKED), flag(pyatspi.STATE_ENABLED))


def tool_tips(pid):
    """The texts of the tool-tip windows on the screen (a hidden one stays in the tree a while)."""
    texts = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.get_process_id() != pid:
            continue
        for window in app:
            if window is not None and window.getRoleName() == "tool tip" and \
                    window.getState().contains(pyatspi.STATE_SHOWING):
                texts.append(window.name)
    return texts


def elapsed_time(pid):
    """What the label showing the elapsed time reads, or None."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.get_process_id() != pid:
            continue
        label = pyatspi.findDescendant(
            app, lambda a: a.getRoleName() == "label" and re.fullmatch(r"[0-9]{2,}:[0-5][0-9]", a.name or ""))
        if label is not None:
            return label.name
    return None


def message_texts(pid):
    """The texts of the message boxes on the screen."""
    texts = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.get_process_id() != pid:
            continue
        for window in app:
            if window is None or window.getRoleName() != "alert" or not window.getState().contains(pyatspi.STATE_SHOWING):
                continue
            labels = pyatspi.findAllDescendants(window, lambda a: a.getRoleName() == "label" and bool(a.name))
            texts.extend(label.name for label in labels)
    return texts


def main():
    if sys.argv[1] == "tooltip":
        print("\n".join(tool_tips(int(sys.argv[2]))) or "none")
        return 0
    if sys.argv[1] == "message":
        print("\n".join(message_texts(int(sys.argv[2]))) or "none")
        return 0
    if sys.argv[1] == "time":
        shown = elapsed_time(int(sys.argv[2]))
        print(shown or "missing")
        return 0 if shown else 1
    command, pid, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if command == "label":
        print("missing" if find(pid, name, ("label",)) is None else "shown")
        return 0
    button = find(pid, name, ("push button", "toggle button"))
    if button is None:
        print("missing")
        return 1
    if command == "state":
        print(state_line(button))
        return 0

    def changed(event):
        if event.source.name == name and event.source.getRoleName() == button.getRoleName():
            print("checked=%d" % event.detail1, flush=True)

    pyatspi.Registry.registerEventListener(changed, "object:state-changed:checked")
    GLib.timeout_add(int(float(sys.argv[4]) * 1000), pyatspi.Registry.stop)
    print("ready", flush=True)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
