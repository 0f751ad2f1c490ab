#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The editor's text box as a screen reader meets it, over AT-SPI (pyatspi).

Run by atspi.sh once the editor is open with a text typed into it:

    atspi.py --typed TEXT --result FILE [--timeout SECONDS]

TEXT is what was typed (lines joined by LF). The box is found in the
application's tree, read, its caret and selection set, its text edited and a
key typed with xdotool while its events are listened to. The text read back
at the end goes to FILE, for atspi.sh to compare with the file the editor
saves. A failure is told as "FAIL [step]: what" on stderr, with exit status 1.
"""

import argparse
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

# A new document ends its lines in CR LF, the style of the files it is saved
# to; to a screen reader, as in Qt's own boxes, a line break is one
# character, an LF.
BREAK = "\n"
BOX_NAME = "Tekst dokumentu"

step = "starting"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def equal(got, expected, what):
    check(got == expected, f"{what}: expected {expected!r}, got {got!r}")


def pump(seconds, until=lambda: False):
    """Lets AT-SPI events in for up to `seconds`, or until `until()` holds."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while not until() and time.monotonic() < deadline:
        if not context.iteration(False):
            time.sleep(0.02)
    return until()


def find_application(name, timeout):
    desktop = pyatspi.Registry.getDesktop(0)
    seen = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        seen = [app.name for app in desktop if app is not None]
        for app in desktop:
            if app is not None and app.name.lower() == name:
                return app
        time.sleep(0.2)
    raise Failure(f'no application "{name}" on the accessibility bus within {timeout}s (there: {seen})')


def find_box(app, timeout):
    deadline = time.monotonic() + timeout
    while True:
        boxes = []
        pyatspi.findAllDescendants(app, lambda o: o.name == BOX_NAME and boxes.append(o))
        if boxes or time.monotonic() >= deadline:
            break
        time.sleep(0.2)
    equal(len(boxes), 1, f'objects named "{BOX_NAME}" in the application')
    return boxes[0]


def state_names(states):
    return sorted(pyatspi.stateToString(s) for s in states)


class Events:
    """The text box's text-changed and caret-moved events, as they come."""

    KINDS = ("object:text-changed", "object:text-caret-moved")

    def __init__(self):
        self.seen = []
        pyatspi.Registry.registerEventListener(self._take, *self.KINDS)

    def _take(self, event):
        try:
            if event.source is None or event.source.name != BOX_NAME:
                return
        except Exception:  # an object already gone
            return
        self.seen.append((event.type, event.detail1, event.detail2, event.any_data))

    def clear(self):
        pump(0.2)
        self.seen.clear()

    def _came(self, wanted):
        # None in what is wanted: any value.
        return any(all(w is None or w == s for w, s in zip(wanted, seen)) for seen in self.seen)

    def wait_for(self, wanted, timeout):
        pump(timeout, lambda: all(self._came(w) for w in wanted))
        missing = [w for w in wanted if not self._came(w)]
        check(not missing, f"events missing after {timeout}s: {missing}; came: {self.seen}")

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._take, *self.KINDS)


def run(args):
    global step
    expected = args.typed.replace("\n", BREAK)
    first_line, second_line = args.typed.split("\n")

    step = "listening to the accessibility bus"
    # Listening from the start: the program hears of a new listener only
    # through the registry, some time after it is added.
    events = Events()

    step = "the application on the accessibility bus"
    app = find_application("ulmeno", args.timeout)

    step = f'the object named "{BOX_NAME}"'
    box = find_box(app, args.timeout)

    step = "role, interfaces and states"
    equal(box.getRoleName(), "text", "role")
    interfaces = box.get_interfaces()
    for interface in ("Text", "EditableText"):
        check(interface in interfaces, f"no {interface} interface; it has {interfaces}")
    states = box.getState()
    for state in (pyatspi.STATE_EDITABLE, pyatspi.STATE_MULTI_LINE, pyatspi.STATE_FOCUSED,
                  pyatspi.STATE_FOCUSABLE, pyatspi.STATE_ENABLED, pyatspi.STATE_SHOWING,
                  pyatspi.STATE_VISIBLE):
        check(states.contains(state),
              f"state {pyatspi.stateToString(state)} missing; it has {state_names(states.getStates())}")
    check(not states.contains(pyatspi.STATE_SINGLE_LINE), "a multi-line box says it is single-line")

    step = "reading the typed text"
    text = box.queryText()
    equal(text.characterCount, len(expected), "character count")
    equal(text.getText(0, -1), expected, "getText(0, -1)")
    word_start = first_line.index(" ") + 1
    word = first_line[word_start:]
    equal(text.getText(word_start, len(first_line)), word, f"getText({word_start}, {len(first_line)})")
    # A Latin letter: Qt 6.4's bridge answers with the first byte of the
    # character's UTF-8, which is the character only below 128.
    equal(text.getCharacterAtOffset(0), ord(expected[0]), "getCharacterAtOffset(0)")
    equal(text.caretOffset, len(expected), "caret offset after typing")

    step = "words and lines around an offset"

    def word_at(offset, wanted, start):
        # Words as counted from their starts: a word with the blanks (and the
        # line break) after it.
        got = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_WORD_START)
        equal(got, (wanted, start, start + len(wanted)), f"word at offset {offset}")
        equal(text.getText(got[1], got[2]), got[0], f"getText({got[1]}, {got[2]}) against the word there")

    word_at(1, first_line[:word_start], 0)
    word_at(word_start - 1, first_line[:word_start], 0)
    word_at(word_start + 2, word + BREAK, word_start)
    second_start = len(first_line) + len(BREAK)
    word_at(second_start + 1, second_line, second_start)
    # The line break is one character.
    equal(text.getText(len(first_line), second_start + 1), BREAK + second_line[0],
          "getText over the line break")
    equal(text.getTextAtOffset(3, pyatspi.TEXT_BOUNDARY_LINE_START),
          (first_line + BREAK, 0, second_start), "line at offset 3")
    equal(text.getTextAtOffset(second_start + 1, pyatspi.TEXT_BOUNDARY_LINE_START),
          (second_line, second_start, len(expected)), f"line at offset {second_start + 1}")
    equal(text.getTextAfterOffset(3, pyatspi.TEXT_BOUNDARY_LINE_START),
          (second_line, second_start, len(expected)), "line after offset 3")
    equal(text.getTextBeforeOffset(second_start + 1, pyatspi.TEXT_BOUNDARY_LINE_START),
          (first_line + BREAK, 0, second_start), f"line before offset {second_start + 1}")

    step = "moving the caret"
    # Past the line break: the second line's start.
    check(text.setCaretOffset(len(first_line) + 1), "setCaretOffset past the line break refused")
    equal(text.caretOffset, second_start, "caret offset asked for past the line break")
    check(text.setCaretOffset(word_start), f"setCaretOffset({word_start}) refused")
    equal(text.caretOffset, word_start, "caret offset")
    equal(text.getNSelections(), 0, "selections after the caret moved")

    step = "selecting"
    check(text.addSelection(word_start, len(first_line)), "addSelection refused")
    equal(text.getNSelections(), 1, "selections")
    equal(text.getSelection(0), (word_start, len(first_line)), "getSelection(0)")
    check(text.setSelection(0, second_start, len(expected)), "setSelection refused")
    equal(text.getSelection(0), (second_start, len(expected)), "getSelection(0) after setSelection")
    check(text.removeSelection(0), "removeSelection refused")
    equal(text.getNSelections(), 0, "selections after removeSelection")

    step = "editing"
    editable = box.queryEditableText()
    inserted = "Źdźbło "
    check(editable.insertText(second_start, inserted, len(inserted)), "insertText refused")
    expected = expected[:second_start] + inserted + expected[second_start:]
    equal(text.getText(0, -1), expected, f"text after inserting {inserted!r} at {second_start}")
    events.clear()
    removed = expected[word_start - 1:len(first_line)]
    check(editable.deleteText(word_start - 1, len(first_line)), "deleteText refused")
    expected = expected[:word_start - 1] + expected[len(first_line):]
    equal(text.getText(0, -1), expected, f"text after deleting {removed!r}")
    events.wait_for([("object:text-changed:delete", word_start - 1, len(removed), removed)], args.timeout)
    # A line put in over AT-SPI ends as the document's lines do.
    tail = "\nźrebi"
    end = len(expected)
    check(editable.insertText(end, tail, len(tail)), "insertText refused")
    expected += tail.replace("\n", BREAK)
    equal(text.getText(0, -1), expected, f"text after inserting {tail!r} at the end")
    equal(text.characterCount, len(expected), "character count after the edits")

    step = "events of a key typed (ę)"
    end = len(expected)
    check(text.setCaretOffset(end), f"setCaretOffset({end}) refused")
    events.clear()
    subprocess.run(["xdotool", "type", "ę"], check=True)
    events.wait_for([("object:text-changed:insert", end, 1, "ę"),
                     ("object:text-caret-moved", end + 1, None, None)], args.timeout)
    expected += "ę"
    equal(text.getText(0, -1), expected, "text after the key")
    equal(text.caretOffset, end + 1, "caret offset after the key")
    events.close()

    with open(args.result, "w", encoding="utf-8", newline="") as result:
        result.write(expected)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--typed", required=True)
    parser.add_argument("--result", required=True)
    parser.add_argument("--timeout", type=float, default=20)
    args = parser.parse_args()
    try:
        run(args)
    except Failure as failure:
        print(f"FAIL [{step}]: {failure}", file=sys.stderr)
        sys.exit(1)
    except Exception as error:  # an AT-SPI call that failed outright
        print(f"FAIL [{step}]: {type(error).__name__}: {error}", file=sys.stderr)
        sys.exit(1)
    print("AT-SPI checks passed", file=sys.stderr)


if __name__ == "__main__":
    main()
