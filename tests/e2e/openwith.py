#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The first line of the editor's text, read over AT-SPI as a screen reader reads it.

Run by openwith.sh once a file has been opened with Ulmeno:

    openwith.py --first-line TEXT [--timeout SECONDS]

The application "ulmeno" is found on the accessibility bus, its text box in
its tree, and the box's first line (its line break left out) compared with
TEXT. A failure is told as "FAIL [step]: what" on stderr, with exit status 1.
"""

import argparse
import sys

import pyatspi

from atspi import Failure, equal, find_application, find_box

step = "starting"


def run(args):
    global step
    step = "the application on the accessibility bus"
    app = find_application("ulmeno", args.timeout)

    step = "the editor's text box"
    box = find_box(app, args.timeout)
    text = box.queryText()

    step = "its first line"
    line, start, _ = text.getTextAtOffset(0, pyatspi.TEXT_BOUNDARY_LINE_START)
    equal((line.rstrip("\r\n"), start), (args.first_line, 0), "first line")
    print(f"first line read over AT-SPI: {line.rstrip()!r}", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--first-line", required=True)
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


if __name__ == "__main__":
    main()
