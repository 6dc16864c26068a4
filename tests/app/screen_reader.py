#!/usr/bin/python3
# What a screen reader hears of the program, read through AT-SPI as Orca reads it.
#
# Started inside a session bus of its own (dbus-run-session), it first unlocks a throw-away keyring
# and wakes the accessibility bus on that session, prints one line {"bus": <session bus address>}
# for the test to start the program on, then answers requests, one JSON object a line on standard
# input, each with one JSON line on standard output, after an "@":
#   {"op": "app", "pid": N}        whether the program with that process id is registered
#   {"op": "tree"}                 every node on screen in its showing windows, depth first
#   {"op": "focus"}                the focused node (or null)
#   {"op": "heard"}                the notices announced since the last "heard" (alerts shown or renamed)
#   {"op": "events"}               what was announced since the last "events", in order: each
#                                  {"kind", "role", "name", "on"}, kind "focus" (a node took the focus),
#                                  "selected" (a node's selected state changed to "on") or "selection"
#                                  (a container's selection changed); role "(gone)" when the node
#                                  was gone before it could be read
#   {"op": "documents"}            each document on screen with its text and its links
#   {"op": "press", "role", "name"} does the first action of the first node on screen with that role
#                                  and name (a screen reader's "activate"); whether there was one
# A node is {"role", "name", "description", "states", "depth"}; roles and states are AT-SPI's own
# names ("push button", "focused").
import json
import os
import subprocess
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

import pyatspi  # noqa: E402

# A loaded machine answers slowly: a call that gives up early would read as a missing node.
Atspi.set_timeout(20000, 60000)

state = {"pid": None, "focused": None, "heard": [], "events": []}


def answer(value):
    # The bus daemons started on the session write to the same output: answers are marked.
    sys.stdout.write("@" + json.dumps(value, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def states_of(node):
    return sorted(s.value_nick for s in node.getState().getStates())


def describe(node, depth=0):
    return {
        "role": node.getRoleName(),
        "name": node.name or "",
        "description": node.description or "",
        "states": states_of(node),
        "depth": depth,
    }


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == state["pid"]:
                return app
        except GLib.GError:
            continue
    return None


def showing_windows():
    app = application()
    if app is None:
        return []
    windows = []
    for window in app:
        try:
            if window is not None and window.getState().contains(pyatspi.STATE_SHOWING):
                windows.append(window)
        except GLib.GError:
            continue
    return windows


# Each node is asked afresh: the bindings keep what they read, and Qt does not announce every change
# (an expanded state, for one) with an event that would refresh it.
def walk(node, depth, out, limit=4000):
    if len(out) >= limit:
        return
    try:
        node.clear_cache()
        if not node.getState().contains(pyatspi.STATE_SHOWING):
            return
        out.append((node, describe(node, depth)))
        for child in node:
            if child is not None:
                walk(child, depth + 1, out, limit)
    except GLib.GError:
        # The node went away while it was read (a menu closing, a row replaced).
        return


def nodes():
    out = []
    for window in showing_windows():
        walk(window, 0, out)
    return out


def focused():
    node = state["focused"]
    try:
        if node is not None:
            node.clear_cache()
            described = describe(node)
            if "focused" in described["states"] and "showing" in described["states"]:
                return described
    except GLib.GError:
        pass
    for node, description in nodes():
        if "focused" in description["states"]:
            return description
    return None


def documents():
    found = []
    for node, description in nodes():
        if description["role"] not in ("document frame", "document web", "document text"):
            continue
        entry = dict(description)
        text = node.queryText() if "Text" in pyatspi.listInterfaces(node) else None
        entry["text"] = text.getText(0, -1) if text else None
        entry["links"] = []
        for child in node:
            if child is not None and child.getRoleName() == "link":
                entry["links"].append({"name": child.name or "", "description": child.description or ""})
        found.append(entry)
    return found


def note_event(kind, event):
    source = event.source
    try:
        role = source.getRoleName() if source else ""
        name = (source.name or "") if source else ""
    except GLib.GError:
        # Announced as it went away: a reader would say whatever it had kept of it, or nothing.
        role, name = "(gone)", ""
    state["events"].append({"kind": kind, "role": role, "name": name, "on": bool(event.detail1)})


def on_event(event):
    try:
        if event.type.startswith("object:state-changed:focused"):
            if event.detail1:
                state["focused"] = event.source
                note_event("focus", event)
            return
        if event.type.startswith("object:state-changed:selected"):
            note_event("selected", event)
            return
        if event.type.startswith("object:selection-changed"):
            note_event("selection", event)
            return
        if event.source is None or event.source.getRoleName() != "alert":
            return
        shown = event.type.startswith("object:state-changed:showing") and event.detail1
        renamed = event.type.startswith("object:property-change:accessible-name") and \
            event.source.getState().contains(pyatspi.STATE_SHOWING)
        if shown or renamed:
            state["heard"].append(event.source.name or "")
    except GLib.GError:
        pass


def handle(request):
    op = request.get("op")
    if op == "app":
        state["pid"] = request["pid"]
        return {"registered": application() is not None}
    if op == "tree":
        return [description for _, description in nodes()]
    if op == "focus":
        return focused()
    if op == "heard":
        heard, state["heard"] = state["heard"], []
        return heard
    if op == "events":
        events, state["events"] = state["events"], []
        return events
    if op == "documents":
        return documents()
    if op == "press":
        for node, description in nodes():
            if description["role"] == request["role"] and description["name"] == request["name"]:
                action = node.queryAction()
                if action.nActions == 0:
                    return {"pressed": False}
                return {"pressed": bool(action.doAction(0))}
        return {"pressed": False}
    return {"error": "unknown request"}


def on_input(source, condition):
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    try:
        answer(handle(json.loads(line)))
    except Exception as error:  # the test reads the failure in place of an answer
        answer({"error": repr(error)})
    return True


def main():
    subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"veltrona-test-keyring",
                   stdout=subprocess.DEVNULL, check=True, timeout=60)
    # Asking for the desktop wakes the accessibility bus and its registry on this session.
    pyatspi.Registry.getDesktop(0)
    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused",
                                           "object:state-changed:showing", "object:property-change:accessible-name",
                                           "object:state-changed:selected", "object:selection-changed")
    answer({"bus": os.environ["DBUS_SESSION_BUS_ADDRESS"]})
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
