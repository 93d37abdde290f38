#!/usr/bin/python3
# The viewer as a screen reader hears it: walks the running viewer's tree of
# accessible objects over AT-SPI (pyatspi) and checks or does one thing.
#
#   a11y_walk.py PID names         every control shown has its name and role; one
#                                  object has the focus; hidden controls are not shown
#   a11y_walk.py PID focused       prints the role and name of the object with the focus
#   a11y_walk.py PID name ROLE     prints the name of the one shown object of that role
#                                  ("frame": the window, "image": the picture)
#   a11y_walk.py PID press LIST ROW    presses the entry ROW of the list named LIST
#   a11y_walk.py PID select LIST ROW   selects the row through the list's table
#   a11y_walk.py PID entries LIST      prints the list's entries, one a line
#
# Exits 1 with the reason on stderr when a check fails or the viewer is not found.
import sys
import time

import pyatspi

# The controls a person meets, as (role, name); each must be shown once.
CONTROLS = [
    ("frame", None),  # named for the program and the file on show: checked by its own step
    ("panel", "フォルダーパネル"),
    ("panel", "操作パネル"),
    ("combo box", "ドライブ"),
    ("list", "フォルダー"),
    ("push button", "位置保存"),
    ("push button", "位置読込"),
    ("push button", "戻る"),
    ("push button", "製作"),
    ("push button", "勝手表示 ﾀｲﾏｰ→"),
    ("scroll bar", "間隔"),
    ("scroll bar", "縦スクロール"),
    ("scroll bar", "横スクロール"),
    ("list", "ファイル一覧"),
    ("check box", "拡大する"),
    ("check box", "新しい順から"),
    ("combo box", "拡大率"),
    ("image", None),  # named for the file on show
]
# Hidden at start-up: offered, but not as shown.
HIDDEN = [("list", "順番リスト"), ("image", "製作者の表示"), ("label", "位置表示")]
# Roles a person can reach or read; each such object shown must have a name.
NAMED_ROLES = {"frame", "panel", "combo box", "list", "push button", "scroll bar", "check box", "image",
               "list item", "menu item", "menu bar", "filler"}


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def find_app(pid):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    fail(f"no accessible application of process {pid} on the accessibility bus")


def walk(node, depth=0):
    yield node, depth
    try:
        count = node.childCount
    except Exception:
        return
    # A list's entries are its own business, apart from the first few.
    if node.getRoleName() in ("list", "table"):
        count = min(count, 20)
    for i in range(count):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def states(node):
    return node.getState()


def shown(node):
    s = states(node)
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def inside_menu(node):
    while node is not None:
        if node.getRoleName() in ("menu bar", "popup menu"):
            return True
        node = node.parent
    return False


def describe(node):
    return f"{node.getRoleName()} '{node.name}'"


def focused_objects(app):
    return [n for n, _ in walk(app) if states(n).contains(pyatspi.STATE_FOCUSED)]


def the_focus(app):
    """The one object holding the focus: a control, or an entry of the list holding it."""
    found = focused_objects(app)
    controls = [n for n in found if n.getRoleName() != "list item"]
    if len(controls) != 1:
        fail(f"{len(controls)} controls report the focus: {[describe(n) for n in controls]}")
    focus = controls[0]
    for n in found:
        if n.getRoleName() == "list item" and n.parent != focus:
            fail(f"the entry {describe(n)} reports the focus outside the focused {describe(focus)}")
    return focus


def check_names(app):
    nodes = [n for n, _ in walk(app)]
    problems = []
    for role, name in CONTROLS:
        hits = [n for n in nodes if n.getRoleName() == role and (name is None or n.name == name) and shown(n)]
        if len(hits) != 1:
            problems.append(f"{len(hits)} shown {role} named '{name}'")
    for role, name in HIDDEN:
        for n in nodes:
            if n.getRoleName() == role and n.name == name and shown(n):
                problems.append(f"the hidden {role} '{name}' is offered as shown")
            if n.getRoleName() == role and n.name == name:
                for i in range(n.childCount):
                    c = n.getChildAtIndex(i)
                    if c is not None and shown(c):
                        problems.append(f"the hidden {role} '{name}' offers its entry '{c.name}' as shown")
    for n in nodes:
        if n.getRoleName() in NAMED_ROLES and shown(n) and not inside_menu(n) and not n.name.strip():
            problems.append(f"a shown {n.getRoleName()} without a name (in {describe(n.parent)})")
    # The zoom field: named for what it is, its text its value.
    zoom = [n for n in nodes if n.getRoleName() == "combo box" and n.name == "拡大率"]
    if zoom:
        texts = []
        for i in range(zoom[0].childCount):
            c = zoom[0].getChildAtIndex(i)
            try:
                t = c.queryText()
                texts.append(t.getText(0, t.characterCount))
            except NotImplementedError:
                pass
        if "100%" not in texts:
            problems.append(f"the zoom field's text is not '100%' but {texts}")
    if problems:
        fail("; ".join(problems))
    the_focus(app)


def one_shown(app, role):
    hits = [n for n, _ in walk(app) if n.getRoleName() == role and shown(n)]
    if role == "frame":
        hits = hits[:1]
    if len(hits) != 1:
        fail(f"{len(hits)} shown objects of role {role}")
    return hits[0]


def list_named(app, name):
    for n, _ in walk(app):
        if n.getRoleName() == "list" and n.name == name:
            return n
    fail(f"no list named '{name}'")


def main():
    pid, what, args = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    app = find_app(pid)
    if what == "names":
        check_names(app)
    elif what == "focused":
        print(describe(the_focus(app)))
    elif what == "name":
        print(one_shown(app, args[0]).name)
    elif what == "press":
        entry = list_named(app, args[0]).getChildAtIndex(int(args[1]))
        action = entry.queryAction()
        if action.nActions < 1:
            fail(f"the entry {describe(entry)} has no action")
        action.doAction(0)
    elif what == "select":
        table = list_named(app, args[0]).queryTable()
        if not table.addRowSelection(int(args[1])):
            fail(f"the list '{args[0]}' did not take the row {args[1]}")
    elif what == "entries":
        lst = list_named(app, args[0])
        for i in range(lst.childCount):
            print(lst.getChildAtIndex(i).name)
    else:
        fail(f"unknown request {what}")


main()
