#!/usr/bin/python3
"""Reads the running dialog's accessibility tree through AT-SPI and checks every visible
control's role, name and states, and the window's. Run by accessibility_test.sh, which starts
the dialog on a private D-Bus session; exits non-zero with the differences found."""
import sys
import time

import pyatspi

# role, name, states that must be set, states that must not be set
VISIBLE = [
    ("check box", "HDMI Rx HDCP KEY", {"enabled", "focusable", "showing", "checked"}, set()),
    ("label", "HDMI Rx HDCP KEY", {"showing"}, set()),
    ("label", "Enable : Not Support Macbook Recording", {"showing"}, {"enabled", "focusable"}),
    ("label", "Disable : Support Macbook Recording", {"showing"}, {"enabled", "focusable"}),
    ("push button", "Set as default", {"enabled", "focusable", "showing"}, set()),
    ("push button", "Save & Exit", {"enabled", "focusable", "showing"}, set()),
    ("push button", "Minimise", {"enabled", "focusable", "showing"}, set()),
    ("push button", "Close", {"enabled", "focusable", "showing"}, set()),
    ("label", "Qorvane", {"showing"}, set()),
    ("image", "Qorvane", {"showing"}, set()),
]
DESCRIBED = {
    ("check box", "HDMI Rx HDCP KEY"): "Checked: Enable : Not Support Macbook Recording. "
                                       "Unchecked: Disable : Support Macbook Recording.",
    ("label", "Enable : Not Support Macbook Recording"): "What a checked HDCP box means",
    ("push button", "Minimise"): "Minimises the Qorvane window",
}


def find_dialog(seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            for j in range(app.childCount):
                window = app.getChildAtIndex(j)
                if window is not None and window.getRoleName() == "dialog" and window.name == "Qorvane":
                    return window
        time.sleep(0.2)
    return None


def states_of(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def shown_nodes(node, found):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        if "showing" in states_of(child):
            found.append(child)
        shown_nodes(child, found)
    return found


def main():
    dialog = find_dialog(20)
    if dialog is None:
        print("FAIL: no dialog named 'Qorvane' in the accessibility tree")
        return 1
    failures = []
    seen = {}
    for node in shown_nodes(dialog, []):
        role, name = node.getRoleName(), node.name
        if role == "filler" and name == "":
            continue  # the client area that holds the controls
        seen.setdefault((role, name), []).append(node)
    for role, name, wanted, unwanted in VISIBLE:
        nodes = seen.pop((role, name), [])
        if len(nodes) != 1:
            failures.append(f"{len(nodes)} visible {role} named {name!r}, wanted 1")
            continue
        states = states_of(nodes[0])
        if wanted - states:
            failures.append(f"{role} {name!r} lacks {sorted(wanted - states)}")
        if unwanted & states:
            failures.append(f"{role} {name!r} is {sorted(unwanted & states)}")
        described = DESCRIBED.get((role, name))
        if described is not None and nodes[0].description != described:
            failures.append(f"{role} {name!r} is described as {nodes[0].description!r}")
    for (role, name) in seen:
        failures.append(f"an unexpected visible {role} named {name!r}")
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print(f"ok: the dialog and its {len(VISIBLE)} visible controls as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
