"""The end-to-end cases: what a clerk and a shop owner do with the real program, and what they
must find afterwards in the windows, in PostCodes.mdb and in the HTML report."""

import calendar
import datetime as dt
import errno
import hashlib
import os
import re
import shutil
import sqlite3
import sys
import time
import urllib.parse

from harness import (CaseFailure, CaseSkipped, MAIN_CONTROLS, MAIN_TITLE, REPORT_TITLE, SyncGate, check,
                     deadline, px, wait_for)

CASES = {}


def case(name):
    def register(function):
        CASES[name] = function
        return function
    return register


def started(d):
    program = d.start()
    program.wait_main()
    return program


def seed_store(d, rows):
    """Lets the program make its store, ends it, and adds rows (Date text, Code) with sqlite3."""
    program = started(d)
    program.end()
    values = ",".join("('%s', %d)" % (date, code) for date, code in rows)
    d.run(["sqlite3", d.store, "BEGIN; INSERT INTO Survey (Date, Code) VALUES %s; COMMIT;" % values])


def stamp(moment):
    return moment.strftime("%Y-%m-%d %H:%M:%S")


def check_one_row(d, code, before, after):
    rows = d.rows()
    check(len(rows) == 1, "expected one stored row with Code %d, found %r" % (code, rows))
    date, stored = rows[0]
    check(stored == code, "stored Code %r, expected %d" % (stored, code))
    moment = dt.datetime.strptime(date, "%Y-%m-%d %H:%M:%S")
    check(before - dt.timedelta(seconds=2) <= moment <= after + dt.timedelta(seconds=2),
          "stored Date %s is not between %s and %s" % (date, stamp(before), stamp(after)))


def read_boxes(program):
    return program.read_box("TownList"), program.read_box("Code_Text")


def check_boxes_empty(boxes):
    check(boxes == ("", ""), "after storing, the suburb box holds %r and the postcode box %r" % boxes)


def check_boxes_before_store(program, postcode):
    """Reads both boxes just before a store, at the points where they are read after it: the
    suburb box shows a suburb and the postcode box the postcode, so the reads that find them
    empty afterwards are reads that see text. The postcode box is read last and keeps the focus
    with its text selected, as after a click into it."""
    boxes = read_boxes(program)
    check(boxes[0] != "" and boxes[1] == postcode,
          "before storing, the suburb box holds %r and the postcode box %r, expected a suburb"
          " and %r" % (boxes + (postcode,)))


# -- storing a typed postcode: three ways to say "store it" ---------------------------------

STORE_WAYS = [
    # case name, postcode typed, how it is stored
    ("postcode_enter_key", "4670", lambda p: p.desktop.key("Return")),
    ("postcode_enter_button", "3000", lambda p: p.click("cmdEnter")),
    ("postcode_add_menu", "0841", lambda p: p.click_menu(0)),
]


def store_case(typed, store):
    def run(d):
        program = started(d)
        d.type(typed)
        check_boxes_before_store(program, typed)
        before = dt.datetime.now()
        store(program)
        boxes = read_boxes(program)
        after = dt.datetime.now()
        program.end()
        check_one_row(d, int(typed), before, after)
        check_boxes_empty(boxes)
    return run


for _name, _typed, _store in STORE_WAYS:
    case(_name)(store_case(_typed, _store))


# -- answering a message box ----------------------------------------------------------------

def wait_takes_answers(d, box, what):
    """Waits until a message box takes an answer. A box that tells that what was typed was not
    stored, and a box after which the program ends, take none while keys typed as they came up may
    still be arriving: the OK button is greyed out until the keyboard has been still for a moment,
    and drawn in black from then on."""
    x, y, width, height = d.geometry(box)
    # Until the box is drawn, the pixels where its button goes are those of what lies under it,
    # which may be black.
    d.wait_active(box, what)
    d.wait_handled("%s to be drawn" % what)

    def takes_answers():
        # The lower right of the box, where its button is, for black text.
        d.park_mouse()
        crop = (width // 2, 30, x + width // 2, y + height - 36)
        data = d.run_bytes(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % crop,
                            "-depth", "8", "gray:-"])
        check(len(data) == crop[0] * crop[1], "could not read the pixels of %s" % what)
        return any(byte < 50 for byte in data)
    wait_for(takes_answers, "%s to take an answer (its OK button drawn in black)" % what)


def answer_box(d, box, what):
    """Closes a message box with Return, as the clerk does once it takes an answer."""
    wait_takes_answers(d, box, what)
    d.wait_active(box, what)
    d.key("Return")
    d.wait_gone(box, what)


# -- a postcode typed with the caret elsewhere than at the end ------------------------------

def close_message(d, program, title):
    box = d.wait_window(title, pid=program.pid)
    answer_box(d, box, "the message box")
    d.wait_active(program.main, "the main window")


def caret_case(store):
    def run(d):
        program = started(d)
        # 080, Home, 0: the box reads 0080, which has no town, whatever the suburb box showed
        # while typing.
        d.type("080")
        d.key("Home")
        d.type("0")
        store(program)
        close_message(d, program, "Incorrect Postcode Entry")
        code = program.read_box("Code_Text")
        check(code == "0080", "after the refused 0080 the postcode box holds %r" % code)
        # Over it (the box's text is selected) 3000, Left, Delete makes 300; Left, 1 makes 3010,
        # which is stored, not 3001.
        d.type("3000")
        d.key("Left")
        d.key("Delete")
        d.key("Left")
        d.type("1")
        check_boxes_before_store(program, "3010")
        before = dt.datetime.now()
        store(program)
        boxes = read_boxes(program)
        after = dt.datetime.now()
        program.end()
        check_one_row(d, 3010, before, after)
        check_boxes_empty(boxes)
    return run


for _name, _typed, _store in STORE_WAYS:
    case(_name.replace("postcode_", "caret_"))(caret_case(_store))


# -- a key the postcode box refuses, then "Add to Database" ----------------------------------

@case("refused_key_then_add_menu")
def refused_key_then_add_menu(d):
    """A key the postcode box refuses (a space, a fifth digit within the box) empties the suburb
    box but leaves the postcode; "Add to Database" then stores the postcode the box holds, as
    Enter and the Enter button do, and shows no message. The suburb box is not read before the
    store: a click into it would leave the postcode box, which shows the town again."""
    program = started(d)
    stored = []
    for typed, refused in [("0800", ["space"]), ("3000", ["Left", "Left", "5"])]:
        d.type(typed)
        d.key(*refused)
        code = program.read_box("Code_Text")
        check(code == typed, "after %s the postcode box holds %r, expected %r"
              % (" ".join(refused), code, typed))
        before = dt.datetime.now()
        program.click_menu(0)
        boxes = read_boxes(program)
        after = dt.datetime.now()
        shown = d.windows("Incorrect Postcode Entry", pid=program.pid)
        check(not shown, '"Add to Database" after %s %s showed "No such postcode in Australia!"'
              % (typed, " ".join(refused)))
        check_boxes_empty(boxes)
        stored.append((int(typed), before, after))
    program.end()
    rows = d.rows()
    check([code for _, code in rows] == [code for code, _, _ in stored],
          "the file holds %r, expected Codes %r" % (rows, [code for code, _, _ in stored]))
    for (date, _), (_, before, after) in zip(rows, stored):
        moment = dt.datetime.strptime(date, "%Y-%m-%d %H:%M:%S")
        check(before - dt.timedelta(seconds=2) <= moment <= after + dt.timedelta(seconds=2),
              "stored Date %s is not between %s and %s" % (date, stamp(before), stamp(after)))


# -- a suburb typed and Enter pressed in the suburb box -------------------------------------

SUBURBS = [
    # case name, typed, stored postcode (None: the "Incomplete Town Entry" box, nothing stored)
    ("suburb_enter_kensington", "kensington", 4670),
    ("suburb_enter_darwin_river", "darwin river", 841),
    ("suburb_enter_darwin_river_nt", "darwin river, nt", 841),
    ("suburb_enter_unknown", "zzzq", None),
]


def enter_stores(d, program, code):
    """Presses Enter in the suburb box and ends the program: the one row stored holds the
    postcode, stored between the key and the end, and the boxes were emptied."""
    before = dt.datetime.now()
    d.key("Return")
    boxes = read_boxes(program)
    after = dt.datetime.now()
    program.end()
    check_one_row(d, code, before, after)
    check_boxes_empty(boxes)


def suburb_case(typed, code):
    def run(d):
        program = started(d)
        program.click("TownList", dx=6)
        d.type(typed)
        # The suburb box is read where it is read after the store; that keeps the focus in it
        # (reading the postcode box now would take the focus there, and Enter would store from
        # there).
        town = program.read_box("TownList")
        check(town.lower().startswith(typed.split(",")[0]),
              "typed %r, the suburb box holds %r" % (typed, town))
        if code is None:
            d.key("Return")
            box = d.wait_window("Incomplete Town Entry", pid=program.pid)
            answer_box(d, box, "the message box")
            program.end()
            check(d.rows() == [], "a suburb no item begins with stored %r" % d.rows())
            return
        enter_stores(d, program, code)
    return run


for _name, _typed, _code in SUBURBS:
    case(_name)(suburb_case(_typed, _code))


# -- the suburb box's arrow keys and wheel --------------------------------------------------

TOWNS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                     "towns")


def suburb_list():
    """The suburb list as the program holds it, as (text, postcode): the rows of the town table
    from the sources of its loading blocks, in the order they are loaded, ordered by text
    ignoring case; rows of equal text keep the order they were loaded in."""
    sources = [os.path.join(TOWNS, "TownRows0200.cpp")] + sorted(
        os.path.join(TOWNS, "rows", name) for name in os.listdir(os.path.join(TOWNS, "rows"))
        if name.endswith(".cpp"))
    rows = []
    for source in sources:
        with open(source, encoding="utf-8") as f:
            for code, text in re.findall(r'\{(\d+), "((?:[^"\\]|\\.)*)"\}', f.read()):
                rows.append((text.encode().decode("unicode_escape"), int(code)))
    check(len(rows) == 16922, "read %d town rows from %s, expected 16922" % (len(rows), TOWNS))
    # The texts are ASCII and the no-break space, where ignoring case is comparing small letters.
    check(all(c.isascii() or c == "\xa0" for text, _ in rows for c in text),
          "a town text holds a character other than ASCII and the no-break space")
    return sorted(rows, key=lambda row: row[0].lower())


# A turn of the wheel towards the clerk (X button 5: down the list) or away (button 4: up it).
WHEEL_TOWARDS, WHEEL_AWAY = "wheel towards", "wheel away"

SUBURB_MOVES = [
    # case name, typed, keys and turns of the wheel, items down the list from the one found
    ("suburb_down_enter", "darwin", ["Down"], 1),
    ("suburb_wheel_enter", "darwin", [WHEEL_TOWARDS, WHEEL_TOWARDS], 2),
]


def suburb_move_case(typed, moves, steps):
    def run(d):
        towns = suburb_list()
        # The item the search finds for the typed text: from the first item that begins with
        # it, the items after it and then those before it, as long as each holds the text, the
        # shortest, and the first met of those as short (Darwin is listed under 0800 and then
        # under 0801). The keys and the wheel move on from it through the list.
        first = next(i for i, (text, _) in enumerate(towns) if text.lower().startswith(typed))
        found = first
        for step in (1, -1):
            i = first
            while 0 <= i < len(towns) and typed in towns[i][0].lower():
                if len(towns[i][0]) < len(towns[found][0]):
                    found = i
                i += step
        text, code = towns[found + steps]
        program = started(d)
        program.click("TownList", dx=6)
        d.type(typed)
        town = program.read_box("TownList")
        check(town.lower() == typed, "typed %r, the suburb box holds %r" % (typed, town))
        for move in moves:
            if move in (WHEEL_TOWARDS, WHEEL_AWAY):
                d.press(*program.point("TownList", dx=6), button=5 if move == WHEEL_TOWARDS else 4)
            else:
                d.key(move)
        shown = program.read_box("TownList")
        check(shown == text, "typed %r, then %s: the suburb box holds %r, expected %r (%04d), %d"
              " down the list from %r" % (typed, ", ".join(moves), shown, text, code, steps,
                                          towns[found][0]))
        enter_stores(d, program, code)
    return run


for _name, _typed, _moves, _steps in SUBURB_MOVES:
    case(_name)(suburb_move_case(_typed, _moves, _steps))


@case("refused_postcode_keeps_boxes")
def refused_postcode(d):
    program = started(d)
    d.type("9999")
    d.key("Return")
    # The window manager hands the focus back to the main window, as every desktop does.
    close_message(d, program, "Incorrect Postcode Entry")
    code = program.read_box("Code_Text")
    check(code == "9999", "after the refused entry the postcode box holds %r, expected '9999'" % code)
    program.end()
    check(d.rows() == [], "a refused postcode stored %r" % d.rows())


# -- where a message box comes up, and what it tells --------------------------------------------

def on_screen(d, frame):
    """Whether a window's frame lies wholly on the screen, title bar included."""
    x, y, width, height = frame
    ax, ay, aw, ah = d.work_area()
    return ax <= x and ay <= y and x + width <= ax + aw and y + height <= ay + ah


def check_box_over(d, box, window, what):
    """A message box is wholly on the screen, title bar included, with its centre over the window
    it belongs to, frames included."""
    bx, by, bw, bh = wait_for(lambda: d.frame(box), "the window manager to frame %s" % what)
    check(on_screen(d, (bx, by, bw, bh)),
          "%s is at %r, not wholly on the screen %r" % (what, (bx, by, bw, bh), d.work_area()))
    wx, wy, ww, wh = d.frame(window)
    cx, cy = bx + bw // 2, by + bh // 2
    check(wx <= cx < wx + ww and wy <= cy < wy + wh,
          "%s is at %r, its centre not over its window at %r" % (what, (bx, by, bw, bh), (wx, wy, ww, wh)))


# The first box of a program started afresh, brought up by the first entry, while the window
# manager is held up between taking the box into its frame and placing the frame (as a busy machine
# holds it up): it comes up over the main window, title bar on the screen, start after start. The
# starts are cases of BOX_STARTS_PER_CASE starts each, which ctest runs apart.
BOX_STARTS = 8
BOX_STARTS_PER_CASE = 2


def box_over_its_window_held_up_case(first):
    def run(d):
        for start in range(first, first + BOX_STARTS_PER_CASE):
            program = started(d)
            d.type("9999")
            d.wait_handled("the program to take the postcode")
            hold = d.hold_window_manager(0.3)
            d.key("Return")
            box = d.wait_window("Incorrect Postcode Entry", pid=program.pid)
            check(hold.wait(), "the window manager took no window into a frame after Enter")
            wait_takes_answers(d, box, "the box")
            check_box_over(d, box, program.main, "the box of start %d" % (start + 1))
            answer_box(d, box, "the box")
            d.wait_active(program.main, "the main window")
            program.end()
        check(d.rows() == [], "a refused postcode stored %r" % d.rows())
    return run


for _first in range(0, BOX_STARTS, BOX_STARTS_PER_CASE):
    _name = "box_over_its_window_while_the_window_manager_is_held_up_%d" % (_first // BOX_STARTS_PER_CASE + 1)
    case(_name)(box_over_its_window_held_up_case(_first))


@case("box_over_its_window_moved_aside")
def box_over_its_window_moved_aside(d):
    """The main window moved by the clerk into a corner of the screen: the box of a postcode
    refused comes up over it there, wholly on the screen, not in the middle of the screen."""
    program = started(d)
    ax, ay, aw, ah = d.work_area()
    fx, fy, width, height = d.frame(program.main)
    x, y, _, _ = d.geometry(program.main)
    for corner in [(ax + 10, ay + 10), (ax + aw - width, ay + ah - height)]:
        # The window's inside is moved, its frame around it.
        d.xdo("windowmove", "--sync", program.main, corner[0] + x - fx, corner[1] + y - fy)
        wait_for(lambda: d.frame(program.main)[:2] == corner, "the main window's frame to be at %r" % (corner,))
        d.wait_handled("the program to learn where its window is")
        d.type("9999")
        d.key("Return")
        box = d.wait_window("Incorrect Postcode Entry", pid=program.pid)
        wait_takes_answers(d, box, "the box")
        check_box_over(d, box, program.main, "the box over the main window at %r" % (d.frame(program.main),))
        answer_box(d, box, "the box")
        d.wait_active(program.main, "the main window")
    program.end()


def text_rows(d, wid, left, width):
    """The runs of rows of a window that hold dark pixels (text) between two fractions of its
    width, from left on for width, top first, as (top, bottom) in screen coordinates."""
    d.park_mouse()
    x, y, w, h = d.geometry(wid)
    left, width = x + int(w * left), int(w * width)
    data = d.run_bytes(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, h, left, y),
                        "-depth", "8", "gray:-"])
    check(len(data) == width * h, "could not read the message box's pixels")
    dark = [any(data[r * width + c] < 110 for c in range(width)) for r in range(h)]
    runs = []
    for r, is_dark in enumerate(dark):
        if is_dark and (r == 0 or not dark[r - 1]):
            runs.append([y + r, y + r])
        elif is_dark:
            runs[-1][1] = y + r
    return [tuple(run) for run in runs]


def first_text_line(d, wid):
    """A screen point on the first line of a message box's text: the middle of the first run of
    rows, from the top, that has dark pixels across the middle of the box."""
    runs = text_rows(d, wid, 0.3, 0.4)
    check(runs, "found no text in the message box")
    x, _, w, _ = d.geometry(wid)
    return x + w // 2, (runs[0][0] + runs[0][1]) // 2


def box_told(d, box):
    """What a message box tells below its own text: the paragraph of the last line of text above
    its button (which is on the right), selected whole with a triple click. Where the box tells
    nothing more, that is the last paragraph of its own text."""
    d.wait_active(box, "the message box")
    d.wait_handled("the message box to be drawn")
    runs = text_rows(d, box, 0.25, 0.3)
    check(runs, "found no text in the message box")
    x, _, w, _ = d.geometry(box)
    told = d.select_text_at(x + int(w * 0.4), (runs[-1][0] + runs[-1][1]) // 2)
    check(told is not None, "a triple click on the last line of the message box's text selected nothing")
    return told.replace("\u2029", "\n").strip()


@case("message_shows_its_text_as_typed")
def message_text_as_typed(d):
    program = started(d)
    program.click("TownList", dx=6)
    d.type("<h1>zz</h1>")
    d.key("Return")
    box = d.wait_window("Incomplete Town Entry", pid=program.pid)
    d.wait_active(box, "the message box")
    # Its text is found by its pixels, which are what lies under the box until it is drawn.
    d.wait_handled("the message box to be drawn")
    # A triple click selects the line under it, which the box's text puts into the primary
    # selection: as written when the text is shown as it is, or the heading alone when the
    # markup has been read as rich text.
    shown = d.select_text_at(*first_text_line(d, box))
    answer_box(d, box, "the message box")
    program.end()
    expected = "Check the dropdown list for the town of <h1>zz</h1>"
    check(shown == expected, "the message box shows %r, expected %r" % (shown, expected))
    check(d.rows() == [], "an unknown suburb stored %r" % d.rows())


@case("suburb_typed_at_full_speed")
def suburb_full_speed(d):
    program = started(d)
    for typed, shown, code in [("darwin river", "Darwin River", "0841"),
                               ("kensington", "Kensington", "4670"),
                               ("bondi beach", "Bondi Beach", "2026")]:
        # A click into the suburb box gives it the focus, and Ctrl+A selects its whole text, which
        # the typing replaces. The text is selected by keys rather than by a triple click, which
        # selects the whole text only when the program takes the third click before its own
        # timer for it has run out: a busy machine can hold the program back in between, and
        # the typing would then go in beside the text.
        program.click("TownList", dx=6)
        d.key("ctrl+a")
        d.type(typed, delay=10)
        # The suburb box keeps the focus, and its text is copied with Ctrl+A, Ctrl+C, which
        # copied() sends only once the program has handled every key typed before, each with its
        # suburb search, and reads once it has handled them too; the keys read the whole text
        # however long the program is held back between them.
        town = d.copied("clipboard", lambda: d.key("ctrl+a", "ctrl+c"))
        check(town == shown, "typed %r at 10 ms a key, the suburb box reads %r" % (typed, town))
        # The postcode box holds one word, which the second click of read_box's triple click
        # selects whole already: a third click taken late leaves it in the primary selection.
        postcode = program.read_box("Code_Text")
        check(postcode == code, "typed %r, the postcode box reads %r, expected %r" % (typed, postcode, code))
    program.end()


# -- the analysis and its report ------------------------------------------------------------

# The region of each postcode seeded, and the postcodes seeded in turn.
REGIONS = {841: "NT", 2000: "Sydney", 2650: "NSW", 2600: "ACT", 3000: "Melbourne", 3550: "VIC",
           4000: "Brisbane", 4670: "QLD", 5000: "Adelaide", 5700: "SA", 6000: "Perth", 6530: "WA",
           7000: "TAS"}
SEED_CODES = list(REGIONS)


def seeded_rows(today):
    """Two rows a day, at the first and the last second of the day, from 420 days ago to two
    days ahead, the postcodes taken in turn; a few hours of the day more on some days."""
    rows = []
    k = 0
    for offset in range(-420, 3):
        day = today + dt.timedelta(days=offset)
        times = [dt.time(0, 0, 0), dt.time(23, 59, 59)]
        if offset % 5 == 0:
            times.append(dt.time(12, 30, 15))
        for t in times:
            rows.append((stamp(dt.datetime.combine(day, t)), SEED_CODES[k % len(SEED_CODES)]))
            k += 1
            if offset % 7 == 0:
                k += 1
    return rows


def expected_counts(rows, first, last):
    regions, postcodes = {}, {}
    low = stamp(dt.datetime.combine(first, dt.time(0, 0, 0)))
    high = stamp(dt.datetime.combine(last, dt.time(23, 59, 59)))
    for date, code in rows:
        if low <= date <= high:
            regions[REGIONS[code]] = regions.get(REGIONS[code], 0) + 1
            postcodes[code] = postcodes.get(code, 0) + 1
    return regions, postcodes


def picker_date(d):
    """The date the focused date picker shows."""
    text = d.copied("clipboard", lambda: d.key("ctrl+a", "ctrl+c"))
    check(text is not None, "Ctrl+A, Ctrl+C copied nothing from the date picker")
    try:
        return dt.datetime.strptime(text, "%A, %d %B %Y").date()
    except ValueError:
        raise CaseFailure("the date picker shows %r" % text)


def check_report_file(d, program, report, first, last, rows):
    """Checks the report written after Escape and a press of the print button: the window is
    still open, and the file and the request to open it are right."""
    name = "Postcode-Report_(%s-%s).htm" % (first.strftime("%Y%m%d"), last.strftime("%Y%m%d"))
    path = os.path.join(d.folder, name)
    report_open = lambda: report in d.windows(REPORT_TITLE, pid=program.pid)
    wait_for(lambda: (os.path.exists(path) and d.opened()) or not report_open(),
             "the report %s and the request to open it" % name)
    check(report_open(), "Escape closed the report window")
    with open(path, "rb") as f:
        data = f.read()
    check(data.endswith(b"\r\n"), "the report does not end with CR LF")
    check(b"\n" not in data[:-1], "the report has a line feed before its last CR LF")
    check(b"charset=windows-1252" in data, "the report does not say it is windows-1252")
    check(b"\xa0" in data, "the report has no byte 0xA0")
    check(b"\xc2\xa0" not in data, "the report holds UTF-8 no-break spaces, not windows-1252")
    text = data.decode("cp1252")
    regions = {label: int(count) for label, count in
               re.findall(r"<tr><td>\xa0([^<]+)</td><td>\s*(\d+)</td></tr>", text)}
    postcodes = {}
    for code, town, count in re.findall(r"<tr><td>(\d+)</td><td>([^<]*)</td><td>\s*(\d+)</td></tr>", text):
        postcodes[int(code)] = int(count)
        check(town.endswith(",\xa0" + REGIONS.get(int(code), "?")),
              "postcode %s has the town text %r" % (code, town))
    want_regions, want_postcodes = expected_counts(rows, first, last)
    check(regions == want_regions, "region counts in the report %r, expected %r" % (regions, want_regions))
    check(postcodes == want_postcodes,
          "postcode counts in the report %r, expected %r" % (postcodes, want_postcodes))
    opened = d.opened()
    check(len(opened) == 1, "the recorder was asked to open %r" % opened)
    url = urllib.parse.urlparse(opened[0])
    check(url.scheme == "file" and os.path.realpath(urllib.parse.unquote(url.path)) == os.path.realpath(path),
          "the recorder got %r, not the URL of %s" % (opened[0], path))


def shift_year(day, years):
    """The same day a number of years away; 29 February becomes 28 February."""
    year = day.year + years
    return day.replace(year=year, day=min(day.day, calendar.monthrange(year, day.month)[1]))


def default_first_day(today):
    """The day after the same day last month (a day the month lacks becomes its last day)."""
    year, month = (today.year, today.month - 1) if today.month > 1 else (today.year - 1, 12)
    same = today.replace(year=year, month=month, day=min(today.day, calendar.monthrange(year, month)[1]))
    return same + dt.timedelta(days=1)


def grow_for_analysis(program):
    d = program.desktop
    height = d.geometry(program.main)[3]
    program.click_menu(1)
    wait_for(lambda: d.geometry(program.main)[3] > height, 'the window to grow after "Analyse This!"')


def wait_report(d, program):
    report = d.wait_window(REPORT_TITLE, pid=program.pid, timeout=30)
    d.wait_active(report, "the report window")
    return report


def close_report_and_end(program, report):
    """Closes the report window and then the main window with their close boxes, as the shop
    owner does at the end of the day."""
    program.close_window(report, "the report window")
    program.end()


@case("analysis_by_keyboard")
def analysis_keyboard(d):
    today = dt.date.today()
    rows = seeded_rows(today)
    seed_store(d, rows)
    program = started(d)
    grow_for_analysis(program)
    # Each date goes back one year: from the postcode box, Shift+Tab reaches the button, then
    # the first picker with its year selected, then the last picker.
    program.click("Code_Text")
    d.key("shift+Tab", "shift+Tab", "Down")
    first = picker_date(d)
    d.key("shift+Tab", "Down")
    last = picker_date(d)
    check(first == shift_year(default_first_day(today), -1), "the first picker shows %s" % first)
    check(last == shift_year(today, -1), "the last picker shows %s" % last)
    # Tab from the last picker: the first picker, then the analysis button.
    d.key("Tab", "Tab", "space")
    report = wait_report(d, program)
    d.key("Escape")
    # The focus starts in the postcode list; Tab reaches the magnifier, then the print button.
    d.key("Tab", "Tab", "space")
    check_report_file(d, program, report, first, last, rows)
    close_report_and_end(program, report)


def drop_down(d, what):
    """A drop-down (a calendar, the suburb list): a window of the program's class without a title
    of its own."""
    def find():
        tree = d.run(["xwininfo", "-root", "-children"])
        for m in re.finditer(r'^\s*(0x[0-9a-f]+) "Kestrova": \("kestrova" "Kestrova"\)', tree, re.M):
            wid = int(m.group(1), 16)
            try:
                x, y, w, h = d.geometry(wid)
            except CaseFailure:
                continue
            if w > 100 and h > 80 and "IsViewable" in d.run(["xwininfo", "-id", str(wid)], check_rc=False):
                return (d.saw(wid), (x, y, w, h))
        return None
    return wait_for(find, what)


def calendar_popup(d, program):
    return drop_down(d, "the drop-down calendar")


def pick_in_calendar(d, program, picker, previous_month, week_row, weekday):
    """Drops down a picker's calendar with its arrow, optionally goes back a month with the
    calendar's arrow, and clicks a day: week_row counts the calendar's rows of days from 1,
    weekday its columns from 0."""
    _, _, width, height = (0, 0, px(2775), px(300))
    program.click(picker, dx=width - 8)
    popup, (x, y, w, h) = calendar_popup(d, program)
    # The navigation bar across the top is drawn in the highlight colour: find where it ends. The
    # calendar shows before the program has drawn it, so its pixels are read until they show the
    # bar: the sign that it is drawn.
    heights = []

    def navigation_bar():
        data = d.run_bytes(["import", "-window", "root", "-crop", "1x%d+%d+%d" % (h, x + w * 18 // 100, y),
                            "-depth", "8", "rgb:-"])
        nav = 0
        while nav < h and data[3 * nav + 2] > 150 and data[3 * nav] < 120:
            nav += 1
        heights.append(nav)
        return nav if 10 <= nav <= h // 3 else None
    try:
        nav = wait_for(navigation_bar, "the drop-down calendar to draw its navigation bar")
    except CaseFailure:
        raise CaseFailure("could not find the calendar's navigation bar (%d)" % heights[-1])
    if previous_month:
        d.click(x + 12, y + nav // 2)
    cell_w, cell_h = w / 7.0, (h - nav) / 7.0
    d.click(int(x + (weekday + 0.5) * cell_w), int(y + nav + (week_row + 0.5) * cell_h))
    d.wait_gone(popup, "the drop-down calendar")


@case("analysis_by_mouse")
def analysis_mouse(d):
    today = dt.date.today()
    rows = seeded_rows(today)
    seed_store(d, rows)
    program = started(d)
    grow_for_analysis(program)
    pick_in_calendar(d, program, "From_Date", True, 4, 2)
    pick_in_calendar(d, program, "To_Date", False, 2, 2)
    program.click("From_Date", dx=20)
    first = picker_date(d)
    program.click("To_Date", dx=20)
    last = picker_date(d)
    check(first < default_first_day(today) and first.day >= 15, "the first picker shows %s" % first)
    check(2 <= last.day <= 14 and (last.year, last.month) == (today.year, today.month),
          "the last picker shows %s" % last)
    program.click("AnalyseSales")
    report = wait_report(d, program)
    x, y, w, _ = d.geometry(report)
    d.key("Escape")
    magnifier_left = report_magnifier_left(w)
    print_left = px(magnifier_left * 15 - 616)
    d.click(x + print_left + 20, y + 22)
    check_report_file(d, program, report, first, last, rows)
    close_report_and_end(program, report)


@case("dates_by_calendar_keys")
def dates_calendar_keys(d):
    today = dt.date.today()
    rows = seeded_rows(today)
    seed_store(d, rows)
    program = started(d)
    grow_for_analysis(program)
    first_default = default_first_day(today)
    picked = today - dt.timedelta(days=35)
    # Shift+Tab from the postcode box three times: the last picker. Alt+Down drops its calendar
    # down; five weeks back lands before the first day, and Enter picks that day.
    program.click("Code_Text")
    d.key("shift+Tab", "shift+Tab", "shift+Tab", "alt+Down")
    popup, _ = calendar_popup(d, program)
    d.key("Up", "Up", "Up", "Up", "Up", "Return")
    d.wait_gone(popup, "the drop-down calendar")
    # The pick ran the picker's click: the reversed range was put in order.
    last = picker_date(d)
    d.key("Tab")
    first = picker_date(d)
    check((first, last) == (picked, first_default),
          "after picking %s in the last picker, the pickers show %s and %s" % (picked, first, last))
    # F4 drops the first picker's calendar down; Escape closes it and leaves the date.
    d.key("F4")
    popup, _ = calendar_popup(d, program)
    d.key("Down", "Right", "Escape")
    d.wait_gone(popup, "the drop-down calendar")
    first = picker_date(d)
    check(first == picked, "after Escape in its calendar the first picker shows %s" % first)
    # The analysis counts the period picked.
    d.key("Tab", "space")
    report = wait_report(d, program)
    d.key("Escape")
    d.key("Tab", "Tab", "space")
    check_report_file(d, program, report, picked, first_default, rows)
    close_report_and_end(program, report)


def report_magnifier_left(width):
    """The report window's magnifier, in pixels from the window's left: at the right end of the
    postcode list, which is as wide as the window allows."""
    list_width = px(width * 15 + 120 - 3 * 60 - 111)
    return px(60 + list_width * 15 - 616)


@case("second_copy_refused")
def second_copy(d):
    first = started(d)
    before = hashlib.sha256(open(d.store, "rb").read()).hexdigest()
    second = d.start("second")
    # A copy that cannot use the file says so and ends with status 1.
    second.expected_status = 1
    box = d.wait_window("Kestrova", pid=second.pid)
    d.wait_active(box, "the message box of the second copy")
    answer_final_box(d, second, box, "the message box of the second copy")
    check(second.process.returncode != 0, "the second copy ended with status 0")
    check(not d.windows(MAIN_TITLE, pid=second.pid), "the second copy showed its main window")
    after = hashlib.sha256(open(d.store, "rb").read()).hexdigest()
    check(before == after, "the second copy changed PostCodes.mdb")
    check(first.process.poll() is None, "the first copy ended")
    first.end()


@case("killed_after_enter")
def killed_after_enter(d):
    program = started(d)
    d.type("4670")
    d.key("Return")
    # Once the postcode box has been read back, the entry has been handled.
    program.read_box("Code_Text")
    program.kill()
    again = d.start("again")
    again.wait_main()
    # The program itself finds the entry: "Analyse This!" grows the window only over entries.
    grow_for_analysis(again)
    again.end()
    codes = [code for _, code in d.rows()]
    check(codes == [4670], "after kill -9 the store holds %r" % codes)
    check(d.integrity() == "ok", "integrity check: %s" % d.integrity())


@case("magnifier_main_window")
def magnifier_main(d):
    program = started(d)
    normal = d.geometry(program.main)
    program.click("Magnifier")
    large = new_size(d, program.main, normal, "main window")
    check(large[2] > normal[2] * 1.5 and large[3] > normal[3] * 1.3,
          "magnified main window %r, normal %r" % (large, normal))
    check_boxes_whole(d, program, large, [14 / 8.25])
    d.click(*main_magnifier_point(program, large))
    shrunk = new_size(d, program.main, large, "main window")
    # Magnifying scales by 14/8.25 and shrinking by 8/14, from the type size the window holds
    # at that moment, so the window comes back at 8/8.25 of its size at start, not at it. The
    # height below the menu bar scales; the menu bar keeps its height. Each step rounds to
    # whole pixels, hence the margin.
    r = 8 / 8.25
    menu = program.menu_height
    width, height = normal[2] * r, (normal[3] - menu) * r + menu
    check(abs(shrunk[2] - width) <= 2 and abs(shrunk[3] - height) <= 2,
          "the main window shrank to %dx%d, not to %.1fx%.1f (8/8.25 of its %dx%d at start)"
          % (shrunk[2], shrunk[3], width, height, normal[2], normal[3]))
    check_boxes_whole(d, program, shrunk, [14 / 8.25, 8 / 14])
    program.end()


def check_boxes_whole(d, program, window, ratios):
    """The postcode and suburb boxes end above the bottom edge of the main window: the area
    below the menu bar is tall enough for the suburb box from where the layout puts its top,
    and the bottom row of that area under each box is not the inside of the box. The boxes are
    empty, so their inside shows the plain box colour."""
    # The boxes sit just below the "Post Code:" label, whose height is scaled by each ratio in
    # turn and rounded to whole pixels. The postcode box is as high as the suburb box, which is
    # as high as its type asks: at most its design height for type up to the design's 8.25
    # points, and at most that scaled by the type size for larger type.
    label, scale = 255, 1.0
    for ratio in ratios:
        label = px(label * ratio) * 15
        scale *= ratio
    top = px(label + 15)
    box = px(315 * max(1.0, scale))
    client = window[3] - program.menu_height
    check(client >= top + box, "the main window is %d pixels high below its menu bar, the boxes"
          " may reach down to %d" % (client, top + box))
    # The window has its new size before the program has drawn it at that size.
    d.wait_handled("the main window to be drawn at its new size")
    d.park_mouse()
    x0, y0 = window[0], window[1] + program.menu_height
    for name, design_left in (("postcode box", 120), ("suburb box", 1200)):
        x = x0 + px(design_left * scale) + 20
        inside = d.pixel(x, y0 + top + box // 2)
        bottom = d.pixel(x, y0 + client - 1)
        check(bottom != inside, "the %s is cut off by the bottom of the main window (%dx%d)"
              % (name, window[2], window[3]))


# One postcode of each of the thirteen region labels.
ALL_REGIONS = [841, 2000, 2580, 3000, 3350, 4000, 4670, 5000, 5290, 6000, 6330, 7000, 2600]


def report_of_today(d, codes):
    """Stores one entry of each code this morning, runs the analysis of the default period by
    mouse and returns the program and its report window, the pointer out of the way."""
    today = dt.date.today()
    seed_store(d, [(stamp(dt.datetime.combine(today, dt.time(9, minute, 0))), code)
                   for minute, code in enumerate(codes)])
    program = started(d)
    grow_for_analysis(program)
    program.click("AnalyseSales")
    report = wait_report(d, program)
    d.park_mouse()
    return program, report


def magnify_and_shrink_back(d, report, start):
    """Clicks the report window's magnifier, which grows the window from its size start, then
    again, which shrinks it back to that size."""
    d.click(start[0] + report_magnifier_left(start[2]) + 20, start[1] + 22)
    big = new_size(d, report, start, "report window")
    check(big[2] > start[2] * 1.5 and big[3] > start[3] * 1.3,
          "magnified report window %r, normal %r" % (big, start))
    d.click(big[0] + report_magnifier_left(big[2]) + 20, big[1] + 25)
    shrink_back(d, report, start, big, "report window")
    d.park_mouse()


@case("magnifier_report_window")
def magnifier_report(d):
    program, report = report_of_today(d, ALL_REGIONS)
    start = d.geometry(report)
    # The postcode list's column headers, below the thirteen regions.
    left, top, width, _ = report_lists(start[2], start[3], len(ALL_REGIONS))[1]
    def headers():
        w, data = settled_grab(d, d.geometry(report))
        return [data[3 * (y * w + left + 4):3 * (y * w + left + width // 2)] for y in range(top + 3, top + 17)]
    opened = headers()
    magnify_and_shrink_back(d, report, start)
    # Shrunk back, the postcode list is where it opened, under the region list.
    check(headers() == opened, "shrunk back, the report window does not show the postcode list's"
          " column headers where they were when it opened")
    close_report_and_end(program, report)


# Five regions: Perth 3, Sydney 2, and NT, QLD and Melbourne 1 each.
FIVE_REGIONS = [6000, 6000, 6000, 2000, 2000, 841, 4670, 3000]


# The region list at normal type, in pixels, as the type face that scripts/setup installs (Liberation
# Sans) lays it out: its column headers with its frame, and each of its bold rows.
REGION_LIST_HEADERS = 19
REGION_LIST_ROW = 13


def report_lists(width, height, regions):
    """The report window's region list and postcode list at normal type, as (left, top, width,
    height) in pixels of the window's inside of that size: the region list as tall as its rows
    need, the postcode list below it down to the window's bottom, both as wide as the window
    allows."""
    left = px(60)
    list_width = px(width * 15 + 120 - 3 * 60 - 111)
    regions_top = px(660 * 8 / 8.25)
    regions_height = REGION_LIST_HEADERS + REGION_LIST_ROW * regions
    postcodes_top = px((regions_top + regions_height) * 15 + 45)
    postcodes_height = px(height * 15 + 600 - 777 - (regions_top + regions_height) * 15)
    return ((left, regions_top, list_width, regions_height),
            (left, postcodes_top, list_width, postcodes_height))


def scroll_bar_strips(box):
    """Where a list's scroll bars would show: a column of pixels along its right edge below the
    column headers, and a row along its bottom edge at its right end, where no cell has text."""
    left, top, width, height = box
    right, bottom = left + width, top + height
    return ([(right - 7, y) for y in range(top + 24, bottom - 5)],
            [(x, bottom - 6) for x in range(right - 60, right - 25)])


def grab(d, geometry):
    """The pixels of a window's inside: its width and its RGB bytes, row after row."""
    x, y, w, h = geometry
    data = d.run_bytes(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                        "-depth", "8", "rgb:-"])
    check(len(data) == 3 * w * h, "could not read the pixels of the report window")
    return w, data


def scroll_bars_shown(image, boxes):
    """The names of the lists that show a scroll bar in the image: a strip where a bar would
    be that is not all of the colour of the postcode list's empty inside."""
    w, data = image
    at = lambda x, y: data[3 * (y * w + x):3 * (y * w + x) + 3]
    left, top, width, height = boxes[1]
    background = at(left + width // 4, top + height - 30)
    shown = []
    for name, box in zip(("region list", "postcode list"), boxes):
        for strip in scroll_bar_strips(box):
            if any(at(x, y) != background for x, y in strip):
                shown.append(name)
                break
    return shown


def settled_grab(d, geometry):
    """The window's pixels once the program has drawn what came before (the window opening, a
    resize, a click) and they hold still. Pixels that hold still alone are no sign: the window
    shows the same pixels from before the change until the program draws it anew."""
    d.wait_handled("the report window to draw what came before")
    seen = []
    def still():
        seen.append(grab(d, geometry))
        return seen[-1] if len(seen) >= 2 and seen[-1] == seen[-2] else None
    return wait_for(still, "the report window to hold still", interval=0.05)


def resize_to(d, wid, width, height):
    """Resizes a window as a person does by dragging its border: through the window manager.
    Returns its geometry once it has the size."""
    d.xdo("windowsize", wid, width, height)
    def resized():
        geometry = d.geometry(wid)
        return geometry if geometry[2:] == (width, height) else None
    return wait_for(resized, "the window to become %dx%d" % (width, height))


@case("report_window_narrow_and_back")
def report_narrow_and_back(d):
    program, report = report_of_today(d, FIVE_REGIONS)
    opened = d.geometry(report)
    boxes = report_lists(opened[2], opened[3], 5)
    before = settled_grab(d, opened)
    shown = scroll_bars_shown(before, boxes)
    check(not shown, "the report window opened with scroll bars on the %s" % " and ".join(shown))

    narrow = resize_to(d, report, 120, opened[3])
    shown = scroll_bars_shown(settled_grab(d, narrow), report_lists(narrow[2], narrow[3], 5))
    check("region list" in shown, "the report window made 120 pixels wide shows no scroll bar on"
          " the region list, whose columns no longer fit")

    # Back at its size, the window looks as it did when it opened: no scroll bar is left on
    # either list, and every row shows whole.
    back = resize_to(d, report, opened[2], opened[3])
    check(back == opened, "the report window moved from %r to %r" % (opened, back))
    last = []
    def as_opened():
        last[:] = [grab(d, back)]
        return last[0] == before
    try:
        wait_for(as_opened, "the report window to look as it did when it opened", timeout=5)
    except CaseFailure:
        shown = scroll_bars_shown(last[0], boxes)
        raise CaseFailure("made narrow and brought back, the report window %s"
                          % ("keeps scroll bars on the %s" % " and ".join(shown) if shown
                             else "looks other than it did when it opened"))
    close_report_and_end(program, report)


def new_size(d, wid, old, what):
    """Waits for a window's size to leave old and to hold still (a rescale resizes the window
    in steps), and returns its geometry."""
    seen = []
    def settled():
        geometry = d.geometry(wid)
        seen.append(geometry)
        return geometry if geometry[2:] != old[2:] and seen[-3:] == [geometry] * 3 else None
    return wait_for(settled, "the %s to change its size" % what, interval=0.05)


def shrink_back(d, wid, normal, magnified, what):
    now = new_size(d, wid, magnified, what)
    check(now[2:] == normal[2:], "the %s shrank to %dx%d, not back to its normal %dx%d"
          % ((what,) + tuple(now[2:]) + tuple(normal[2:])))


def main_magnifier_point(program, large):
    """The main window's magnifier once magnified: at the right end of the analysis frame, its
    bottom level with the suburb box's."""
    r = 14 / 8.25
    frame_width = px(6015 * r)
    left = px(120 + frame_width * 15 - 555)
    town_top = px(px(255 * r) * 15 + 15)
    x, y = large[0], large[1] + program.menu_height
    return x + left + 18, y + town_top + 10


def message_text(d, box):
    """The text of a message box, selected with the mouse and copied whole."""
    d.wait_active(box, "the message box")
    # The message box's text can be selected with the mouse: a click in it, then Ctrl+A and
    # Ctrl+C copy it whole.
    x, y, _, _ = d.geometry(box)
    said = d.copied("clipboard", lambda: (d.click(x + 70, y + 20), d.key("ctrl+a", "ctrl+c")))
    check(said is not None, "Ctrl+A, Ctrl+C copied nothing from the message box")
    return said


def refused_store(d, program, typed, store, says):
    """Types a postcode, stores it the given way and checks that the clerk is told it was not
    saved, and why; the boxes keep the entry."""
    d.type(typed)
    shown = read_boxes(program)
    check(shown[0] != "" and shown[1] == typed,
          "before storing the suburb box holds %r and the postcode box %r" % shown)
    d.xdo("windowactivate", "--sync", program.main)
    d.wait_active(program.main, "the main window")
    store(program)
    box = d.wait_window("Entry Not Saved", pid=program.pid)
    said = message_text(d, box)
    check(said.startswith("The postcode %s was not saved.\n" % typed), "the message box says %r" % said)
    check(says in said, "the message box does not say %r: %r" % (says, said))
    answer_box(d, box, "the message box")
    d.wait_active(program.main, "the main window")
    boxes = read_boxes(program)
    check(boxes == shown, "after the refused store the suburb box holds %r and the postcode box %r,"
          " expected %r and %r" % (boxes + shown))
    # The next entry starts from empty boxes.
    program.click("Code_Text")
    d.key("End", "BackSpace", "BackSpace", "BackSpace", "BackSpace")


@case("ignored_store_keeps_boxes")
def ignored_store(d):
    """A PostCodes.mdb whose Survey another program gave a trigger that ignores every new row:
    the insert does nothing and reports nothing. The clerk is told that the entry was not saved,
    both boxes keep their contents, and the file holds no row."""
    d.run(["sqlite3", d.store,
           "PRAGMA application_id=1263752278;"
           "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
           "CREATE TRIGGER keep_out BEFORE INSERT ON Survey BEGIN SELECT RAISE(IGNORE); END;"])
    program = started(d)
    refused_store(d, program, "3000", lambda p: p.desktop.key("Return"), d.store)
    program.end()
    check(d.rows() == [], "the ignored store left %r in the file" % d.rows())


# PostCodes.mdb moved away, then put back, and deleted, while the program runs: no entry goes
# into a file the program will not find again, the clerk is told where the file should be, and
# no new file is made. Two cases, which ctest runs apart.

@case("survey_moved_away_and_put_back_while_running")
def survey_moved_away_and_put_back(d):
    """Moved away, the file takes no entry; put back, it takes the next one."""
    program = started(d)
    d.type("2000")
    d.key("Return")
    check_boxes_empty(read_boxes(program))
    moved = os.path.join(d.folder, "PostCodes-old.mdb")
    os.rename(d.store, moved)
    gone = "%s is no longer in Kestrova's folder" % d.store
    refused_store(d, program, "3000", lambda p: p.desktop.key("Return"), gone)
    check(not os.path.exists(d.store), "a new PostCodes.mdb was made while the file was away")
    # Put back, the file takes entries again.
    os.rename(moved, d.store)
    d.type("4670")
    program.click("cmdEnter")
    check_boxes_empty(read_boxes(program))
    program.end()
    codes = [code for _, code in d.rows()]
    check(codes == [2000, 4670], "with the file back in place it holds %r" % codes)


@case("survey_deleted_while_running")
def survey_deleted(d):
    """Deleted, the file takes no entry, stored from the menu, and none is made in its place."""
    program = started(d)
    d.type("2000")
    d.key("Return")
    check_boxes_empty(read_boxes(program))
    os.remove(d.store)
    refused_store(d, program, "0800", lambda p: p.click_menu(0),
                  "%s is no longer in Kestrova's folder" % d.store)
    program.end()
    check(not os.path.exists(d.store), "a new PostCodes.mdb was made after the file was deleted")
    check(os.listdir(d.folder) == ["kestrova"], "the program's folder holds %r" % os.listdir(d.folder))


def survey_codes(path):
    """The postcodes a survey file holds, in the order stored, read from a copy of it: the
    program holds the file itself while it runs."""
    copy = path + ".read"
    shutil.copyfile(path, copy)
    con = sqlite3.connect("file:%s?mode=ro" % copy, uri=True)
    try:
        return [code for (code,) in con.execute("SELECT Code FROM Survey ORDER BY rowid")]
    finally:
        con.close()
        os.remove(copy)


def stored_by_enter(d, program, typed):
    """Types a postcode and stores it with Enter: the boxes are emptied."""
    d.type(typed)
    d.key("Return")
    check_boxes_empty(read_boxes(program))


# The program in a/shop, whose folders are moved while it runs: no entry goes into a file that is
# no longer at the program's path. Two cases, which ctest runs apart.

def started_in_shop(d):
    """The program started from a/shop, a folder of the case's own, after one entry stored;
    returns it with the path of its survey and the text that tells the survey gone."""
    shop = os.path.join(d.root, "a", "shop")
    os.makedirs(shop)
    binary = os.path.join(shop, "kestrova")
    shutil.copy2(d.binary, binary)
    store = os.path.join(shop, "PostCodes.mdb")
    program = d.start(binary=binary)
    program.wait_main()
    stored_by_enter(d, program, "2000")
    return program, store, "%s is no longer in Kestrova's folder" % store


@case("survey_folder_moved_while_running")
def survey_folder_moved(d):
    """The folder above the program's renamed (refused), then a folder made again at the path
    with the file put back (stored)."""
    program, store, gone = started_in_shop(d)
    os.rename(os.path.join(d.root, "a"), os.path.join(d.root, "a-old"))
    refused_store(d, program, "3000", lambda p: p.desktop.key("Return"), gone)
    os.makedirs(os.path.dirname(store))
    os.rename(os.path.join(d.root, "a-old", "shop", "PostCodes.mdb"), store)
    stored_by_enter(d, program, "4000")
    program.end()
    codes = survey_codes(store)
    check(codes == [2000, 4000], "the file at the program's path holds %r" % codes)
    check(not os.path.exists(os.path.join(d.root, "a-old", "shop", "PostCodes.mdb")),
          "a new file was made in the folder moved away")


@case("survey_folder_copied_back_while_running")
def survey_folder_copied_back(d):
    """The file renamed in the program's folder (refused) and named back, then the folder above
    renamed and copied back by a copying tool (stored into the copy at the path)."""
    program, store, gone = started_in_shop(d)
    renamed = os.path.join(os.path.dirname(store), "PostCodes-renamed.mdb")
    os.rename(store, renamed)
    refused_store(d, program, "5000", lambda p: p.desktop.key("Return"), gone)
    os.rename(renamed, store)
    os.rename(os.path.join(d.root, "a"), os.path.join(d.root, "a-moved"))
    d.run(["cp", "-a", os.path.join(d.root, "a-moved"), os.path.join(d.root, "a")])
    stored_by_enter(d, program, "6000")
    program.end()
    codes = survey_codes(store)
    check(codes == [2000, 6000], "the file at the program's path holds %r" % codes)
    codes = survey_codes(os.path.join(d.root, "a-moved", "shop", "PostCodes.mdb"))
    check(codes == [2000], "the file moved away holds %r" % codes)


@case("backup_put_back_while_running")
def backup_put_back(d):
    """PostCodes.mdb deleted while the program runs: the entry is refused; a backup copied into
    its place is opened and takes the entries, without a restart."""
    program = started(d)
    stored_by_enter(d, program, "2000")
    backup = os.path.join(d.root, "backup.mdb")
    shutil.copyfile(d.store, backup)
    os.remove(d.store)
    refused_store(d, program, "3000", lambda p: p.desktop.key("Return"), "back in its place and try again")
    shutil.copyfile(backup, d.store)
    stored_by_enter(d, program, "4000")
    d.type("0800")
    program.click("cmdEnter")
    check_boxes_empty(read_boxes(program))
    program.end()
    check([code for _, code in d.rows()] == [2000, 4000, 800], "the file put back holds %r" % d.rows())


# -- a backup copied over PostCodes.mdb while the program runs -------------------------------

def stored_quietly(d, program, typed, store):
    """Types a postcode and stores it the given way: no box comes up, and the boxes are
    emptied."""
    d.type(typed)
    store(program)
    try:
        d.wait_handled("the program to handle the store of %s" % typed)
    except CaseFailure:
        # A box that comes up takes the keys that follow; it is told below.
        pass
    boxes = [w for w in d.windows(pid=program.pid) if w != program.main]
    if boxes:
        raise CaseFailure("storing %s brought up a box saying %r" % (typed, message_text(d, boxes[0])))
    check_boxes_empty(read_boxes(program))


def copy_in_place(d, source, target):
    """Copies a file over another with cp, as a restore by hand does: the target keeps its
    inode and takes the source's bytes."""
    inode = os.stat(target).st_ino
    d.run(["cp", source, target])
    check(os.stat(target).st_ino == inode, "cp replaced %s by a new file" % target)
    check(digest(target) == digest(source), "cp did not copy %s over %s" % (source, target))


# A backup taken with the program closed, copied back over PostCodes.mdb with cp while the program
# runs (the file keeps its place, only its bytes change): the next entries go into the file as the
# backup left it, which holds the backup's entries and then the new ones, and is sound. Once with
# a backup of as many bytes as the file, taken before two more entries; once with a backup of many
# more bytes and entries than the new survey it is copied over.
BACKUPS_COPIED_OVER = [
    # case name, rows another program adds to the survey before the backup is taken, whether
    # the survey is moved away before the next start (which starts a new one), and the postcodes
    # stored between that start and the copy
    ("backup_copied_over_while_running", 0, False, ["2000", "3000"]),
    ("larger_backup_copied_over_while_running", 1500, True, ["2000"]),
]


def backup_copied_over_case(added, new_survey, stored_before):
    def run(d):
        program = started(d)
        stored_by_enter(d, program, "4000")
        program.end()
        if added:
            d.run(["sqlite3", d.store,
                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
                   "INSERT INTO Survey SELECT datetime('2026-11-01 08:00:00', '+' || i || ' minutes'), "
                   "CASE WHEN i %% 2 THEN 841 ELSE 6000 END FROM n;" % (added - 1)])
        # The backup, taken with the program closed.
        backup = os.path.join(d.root, "backup.mdb")
        d.run(["cp", d.store, backup])
        kept = survey_codes(backup)
        check(len(kept) == 1 + added, "the backup holds %d entries, expected %d" % (len(kept), 1 + added))
        if new_survey:
            os.rename(d.store, os.path.join(d.folder, "PostCodes-old.mdb"))
        program = d.start("again")
        program.wait_main()
        for typed in stored_before:
            stored_by_enter(d, program, typed)
        held = survey_codes(d.store)
        check(held == ([] if new_survey else [4000]) + [int(t) for t in stored_before],
              "before the copy the file holds %r" % held)
        if new_survey:
            check(os.path.getsize(backup) > os.path.getsize(d.store),
                  "the backup (%d bytes) is not larger than the file it is copied over (%d bytes)"
                  % (os.path.getsize(backup), os.path.getsize(d.store)))
        copy_in_place(d, backup, d.store)
        stored_quietly(d, program, "0800", lambda p: p.desktop.key("Return"))
        stored_quietly(d, program, "4670", lambda p: p.click("cmdEnter"))
        program.end()
        found = d.integrity()
        if found != "ok":
            held = d.run(["sqlite3", d.store, "SELECT group_concat(Code) FROM Survey;"], check_rc=False)
            raise CaseFailure("the file copied over is damaged (%s) and its Survey reads %s"
                              % (" / ".join(found.splitlines()[1:4]), held.strip() or "nothing"))
        codes = [code for _, code in d.rows()]
        check(codes == kept + [800, 4670], "the file copied over holds %s, expected the backup's %s and"
              " then 800 and 4670" % (codes[:8] + ["..."] if len(codes) > 8 else codes,
                                      kept[:8] + ["..."] if len(kept) > 8 else kept))
    return run


for _name, _added, _new_survey, _stored_before in BACKUPS_COPIED_OVER:
    case(_name)(backup_copied_over_case(_added, _new_survey, _stored_before))


# -- the moments of an entry's write ---------------------------------------------------------
#
# These cases start the program with the sync gate (see harness.SyncGate): they hold an entry's
# write at one of its syncs, act there, and let it go on.

FILE, JOURNAL = SyncGate.FILE, SyncGate.JOURNAL

def hold_write(d, gate, program, moment, store):
    """Stores the entry typed the given way and holds its write at a moment: the syncs of the
    files named in turn (FILE, JOURNAL), each let go once the next is asked for. Returns with the
    last one held, and the log of the entry's syncs up to it."""
    first = len(gate.syncs())
    for i, name in enumerate(moment):
        gate.hold(name)
        if i == 0:
            store(program)
        else:
            gate.release()
        gate.wait_held(program, "sync %d of the entry's write (of %s)" % (i + 1, name))
    return gate.syncs()[first:]


# The syncs of an entry's write, in the order the engine makes them with a journal and full
# syncs: the journal with the pages the write changes, the journal once its header counts them,
# then the file.
WRITE_SYNCS = [JOURNAL, JOURNAL, FILE]


def check_held(syncs, moment):
    """The sync held is the one the case meant: the entry's syncs begun up to it are the first of
    the write's, ending with the file last named."""
    begun = [name for what, name in syncs if what == "begin"]
    check(syncs and syncs[-1] == ("held", moment[-1]) and begun == WRITE_SYNCS[:len(begun)]
          and begun[-1] == moment[-1],
          "the entry's write was held after the syncs %r, not as meant at the sync of %s"
          % (syncs, moment[-1]))


JOURNAL_MAGIC = bytes.fromhex("d9d505f920a163d7")


def journal_head(d):
    """The first twelve bytes of PostCodes.mdb-journal: the engine's magic and the count of pages
    it holds; empty when there is no journal."""
    try:
        with open(d.store + "-journal", "rb") as f:
            return f.read(12)
    except FileNotFoundError:
        return b""


def hot_journal(d):
    """Whether PostCodes.mdb-journal is one the engine would play into the file at its next
    opening: its header written whole, with pages counted in it."""
    head = journal_head(d)
    return len(head) == 12 and head[:8] == JOURNAL_MAGIC and int.from_bytes(head[8:], "big") != 0


def entered(d, program, typed):
    """Types a postcode and stores it with Enter, and waits until the program has handled the key,
    with no box up. Lighter than stored_quietly (the boxes are not read back): for the entries a
    case makes on its way to what it tests, which it then finds in the file."""
    d.type(typed)
    d.key("Return")
    d.wait_handled("the program to store %s" % typed)
    boxes = [w for w in d.windows(pid=program.pid) if w != program.main]
    if boxes:
        raise CaseFailure("storing %s brought up a box saying %r" % (typed, message_text(d, boxes[0])))


def backup_of_a_session(d, stored):
    """A first session stores the entries given and is closed; a backup of PostCodes.mdb is
    then taken with cp, as the README says, and its path and postcodes returned."""
    program = started(d)
    for typed in stored:
        entered(d, program, typed)
    program.end()
    backup = os.path.join(d.root, "backup.mdb")
    d.run(["cp", d.store, backup])
    kept = survey_codes(backup)
    check(kept == [int(t) for t in stored], "the backup holds %r" % kept)
    return backup, kept


def check_survey(d, expected, what):
    """Once the program has ended: PostCodes.mdb is sound and holds the postcodes expected, and
    leaves no journal that the next start would play into it."""
    found = d.integrity()
    if found != "ok":
        held = d.run(["sqlite3", d.store, "SELECT group_concat(Code) FROM Survey;"], check_rc=False)
        raise CaseFailure("%s PostCodes.mdb is damaged (%s) and its Survey reads %s"
                          % (what, " / ".join(found.splitlines()[:3]), held.strip() or "nothing"))
    codes = [code for _, code in d.rows()]
    check(codes == expected, "%s PostCodes.mdb holds %r, expected %r" % (what, codes, expected))
    check(not hot_journal(d), "%s a journal to be played into it is left beside PostCodes.mdb" % what)


# A backup copied over PostCodes.mdb with cp during an entry's write, at one of the write's syncs:
# the first of the journal's (the entry's pages not yet in the file), or the file's own, once the
# journal is synced and the entry written into the file. The entry is told as not saved, with the
# change by another program, and the boxes keep it; the next three entries go into the backup
# without a box, and the file then holds the backup's rows and the three. Once with every sync of
# the file and its journal made 300 ms slower, as on a slow disk.
BACKUPS_COPIED_OVER_DURING_A_WRITE = [
    # case name, the sync during which the backup is copied over, milliseconds added to each sync
    ("backup_copied_over_during_journal_sync", JOURNAL, 300),
    ("backup_copied_over_during_file_sync", FILE, 0),
]


def copied_over_during_write_case(held, delay):
    def run(d):
        backup, kept = backup_of_a_session(d, ["4000"])
        gate = d.sync_gate()
        env = gate.environment()
        if delay:
            env["KESTROVA_SYNC_DELAY_MS"] = str(delay)
        program = d.start("gated", env=env)
        program.wait_main()
        entered(d, program, "2000")
        codes = survey_codes(d.store)
        check(codes == kept + [2000], "before the write the file holds %r" % codes)
        syncs = []

        def store_copying_over(p):
            syncs[:] = hold_write(d, gate, p, [held], lambda q: d.key("Return"))
            check_held(syncs, [held])
            copy_in_place(d, backup, d.store)
            gate.release()
        refused_store(d, program, "0800", store_copying_over,
                      "%s was changed by another program (a copy put over it, or the file cut short,"
                      " moved or replaced) while Kestrova was writing to it" % d.store)
        # The first entry into the file now in place empties the boxes, as a stored entry does;
        # the file shows the two after it stored as well.
        stored_quietly(d, program, "6000", lambda p: p.click("cmdEnter"))
        entered(d, program, "4670")
        entered(d, program, "0841")
        check(not gate.asked(), "a sync was asked to be held and never came")
        program.end()
        check_survey(d, kept + [6000, 4670, 841], "after the backup was copied over during a write,")
    return run


for _name, _held, _delay in BACKUPS_COPIED_OVER_DURING_A_WRITE:
    case(_name)(copied_over_during_write_case(_held, _delay))


# An entry told as not saved leaves its postcode in the postcode box selected whole, with the
# focus there, whichever box the entry was made from: the clerk closes the message box with Enter
# and types the next customer's postcode, which replaces the one kept, and Enter stores it; the
# kept one is stored nowhere. A backup copied over PostCodes.mdb during the entry's write makes it
# not saved, and the backup then in place takes the next entry (the entry stored before it, 6000,
# makes the file differ from the backup). Nothing is read from the boxes between the message box
# and the next postcode: a click into a box would move its caret and selection, as the clerk
# does not.
NEXT_POSTCODE_AFTER_NOT_SAVED = [
    # case name, the suburb typed into the suburb box for the entry (None: the postcode is typed
    # into the postcode box), the postcode that the entry has
    ("next_postcode_replaces_one_not_saved", None, "3000"),
    ("next_postcode_replaces_one_of_a_suburb_not_saved", "darwin river", "0841"),
]


def next_postcode_after_not_saved_case(suburb, kept):
    def run(d):
        backup, backed_up = backup_of_a_session(d, ["2000"])
        gate = d.sync_gate()
        program = d.start("gated", env=gate.environment())
        program.wait_main()
        entered(d, program, "6000")
        if suburb:
            program.click("TownList", dx=6)
            d.type(suburb)
        else:
            d.type(kept)
        d.wait_handled("the program to take the entry's keys")
        syncs = hold_write(d, gate, program, [FILE], lambda p: d.key("Return"))
        check_held(syncs, [FILE])
        copy_in_place(d, backup, d.store)
        gate.release()
        box = d.wait_window("Entry Not Saved", pid=program.pid)
        said = message_text(d, box)
        check(said.startswith("The postcode %s was not saved.\n" % kept), "the message box says %r" % said)
        answer_box(d, box, "the message box")
        d.wait_active(program.main, "the main window")
        stored_quietly(d, program, "4000", lambda p: p.desktop.key("Return"))
        check(not gate.asked(), "a sync was asked to be held and never came")
        program.end()
        check_survey(d, backed_up + [4000], "after %s was not saved and 4000 was typed," % kept)
    return run


for _name, _suburb, _kept in NEXT_POSTCODE_AFTER_NOT_SAVED:
    case(_name)(next_postcode_after_not_saved_case(_suburb, _kept))


# The clerk types 3000 and Enter, and at once the next customers' 5000 and Enter and 6000 and
# Enter, a key every 150 ms (catching up from a list), and 3000 is not saved: the box that says so
# comes up while the clerk types on, and takes 5000, 6000 and their Enters. Those do not close it:
# the box is there to read until the keyboard has been still for a moment, and the clerk's Enter
# closes it then. Below its own text, which stays as it is, the box tells that 5000 and 6000 were
# typed into it and not stored. 3000 is kept selected in the postcode box, as after any entry not
# saved, so that the clerk's 5000, typed again, replaces it and is stored, and then 6000; 3000 is
# stored nowhere. The same holds for a postcode with no town, 9999, refused by the program itself.
TYPED_INTO_THE_BOX = "Also not stored, typed while this message was showing: 5000, 6000"


def rule_refusing_3000(d):
    """A survey whose own rule, there before the program starts, refuses the postcode 3000."""
    d.run(["sqlite3", d.store,
           "PRAGMA application_id=1263752278;"
           "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
           "CREATE TRIGGER no_3000 BEFORE INSERT ON Survey WHEN NEW.Code = 3000"
           " BEGIN SELECT RAISE(ABORT, 'No entries for 3000'); END;"])


def moved_away(d):
    os.rename(d.store, os.path.join(d.root, "PostCodes-away.mdb"))


def put_back(d):
    os.rename(os.path.join(d.root, "PostCodes-away.mdb"), d.store)


BOX_TYPED_AHEAD = [
    # case name, the postcode refused, the title of its box and how its text begins, what is done
    # before the program starts, what makes the postcode refused while it runs, and what undoes
    # that once the box is answered
    ("not_saved_box_typed_ahead_by_the_surveys_rule", "3000", "Entry Not Saved",
     "The postcode 3000 was not saved.\n", rule_refusing_3000, None, None),
    ("not_saved_box_typed_ahead_with_the_file_moved_away", "3000", "Entry Not Saved",
     "The postcode 3000 was not saved.\n", None, moved_away, put_back),
    ("no_such_postcode_box_typed_ahead", "9999", "Incorrect Postcode Entry",
     "No such postcode in Australia!", None, None, None),
]


def box_typed_ahead_case(refused, title, says, before_start, cause, undo):
    def run(d):
        if before_start:
            before_start(d)
        program = started(d)
        if cause:
            cause(d)
        d.xdo("key", "--delay", "150", *(list(refused) + ["Return"]))
        box = d.wait_window(title, pid=program.pid)
        # Typed on as the box comes up, before the clerk has seen it.
        d.xdo("key", "--delay", "150", "5", "0", "0", "0", "Return", "6", "0", "0", "0", "Return")
        d.wait_handled("the program to take the keys typed ahead")
        check(d.windows(title, pid=program.pid) == [box],
              "the Enter typed ahead closed the box that told %s as not stored, unread" % refused)
        told = box_told(d, box)
        said = message_text(d, box)
        check(said.startswith(says), "the message box says %r" % said)
        check(told == TYPED_INTO_THE_BOX, "below its text the box tells %r, expected %r"
              % (told, TYPED_INTO_THE_BOX))
        answer_box(d, box, "the message box")
        d.wait_active(program.main, "the main window")
        if undo:
            undo(d)
        stored_quietly(d, program, "5000", lambda p: d.key("Return"))
        stored_quietly(d, program, "6000", lambda p: d.key("Return"))
        program.end()
        codes = [code for _, code in d.rows()]
        check(codes == [5000, 6000], "after %s was refused and 5000 and 6000 were typed again,"
              " PostCodes.mdb holds %r, expected [5000, 6000]" % (refused, codes))
    return run


for _name, _refused, _title, _says, _before_start, _cause, _undo in BOX_TYPED_AHEAD:
    case(_name)(box_typed_ahead_case(_refused, _title, _says, _before_start, _cause, _undo))


# The program is held up for a moment (a slow disk, swapping) while the clerk types on past the
# Enter of a postcode that is refused: the keys typed meanwhile wait for it, and it reads them all
# at once when it goes on, the Enter first and the keys after it for the main window, where the
# clerk typed them. Every key typed after that Enter was typed while its box was showing, however
# long the program was held, and whichever window it was read for: the box tells each postcode so
# typed, whole and in the order typed, its Enter does not close the box, and none is stored. The
# clerk types them again once the box is answered, and each is stored once.
HELD_PAST_A_REFUSED_ENTER = [
    # case name, the keys typed before the hold, those typed while the program is held, those
    # typed once it goes on, the postcodes that the box tells, and those stored before it came up
    ("postcode_typed_while_held_past_a_refused_enter_is_told",
     "300", ["Return", "2", "0", "0", "0", "Return"], [], ["2000"], []),
    ("postcodes_typed_while_held_past_a_refused_enter_are_told",
     "", ["2", "0", "0", "0", "Return", "3", "0", "0", "Return", "3", "0", "0", "0", "Return"], [],
     ["3000"], [2000]),
    # The first digit of the next postcode comes in the hold, the rest once the program goes on.
    ("postcode_begun_while_held_past_a_refused_enter_is_told_whole",
     "300", ["Return", "2"], ["0", "0", "0", "Return"], ["2000"], []),
]


def held_past_a_refused_enter_case(before, held, after, told, stored):
    def run(d):
        program = started(d)
        if before:
            d.type(before)
            d.wait_handled("the program to take %s" % before)
        with program.held():
            d.xdo("key", "--delay", "40", *held)
        if after:
            d.xdo("key", "--delay", "40", *after)
        box = d.wait_window("Incorrect Postcode Entry", pid=program.pid)
        said = box_told(d, box)
        expected = "Also not stored, typed while this message was showing: " + ", ".join(told)
        check(said == expected, "below its text the box tells %r, expected %r" % (said, expected))
        check(d.windows("Incorrect Postcode Entry", pid=program.pid) == [box],
              "an Enter typed while the program was held closed the box, or brought up another")
        answer_box(d, box, "the message box")
        d.wait_active(program.main, "the main window")
        for postcode in told:
            stored_quietly(d, program, postcode, lambda p: d.key("Return"))
        program.end()
        codes = [code for _, code in d.rows()]
        expected_codes = stored + [int(postcode) for postcode in told]
        check(codes == expected_codes, "after the postcodes told were typed again, PostCodes.mdb"
              " holds %r, expected %r" % (codes, expected_codes))
    return run


for _name, _before, _held, _after, _told, _stored in HELD_PAST_A_REFUSED_ENTER:
    case(_name)(held_past_a_refused_enter_case(_before, _held, _after, _told, _stored))


# The program is held up for a moment while an earlier key of the hold closes the window the clerk
# is at: the box is answered, the suburb list is picked from or left, the About window is left, the
# help or the report window is closed with Alt+F4 (which the window manager, not held, turns into a
# close request at once; no key of the program's own closes them). The keys typed after it in the
# same hold were typed for that window, and the program reads them once it has closed: they go
# where they would have gone without the hold, to the window that has the focus once the closing
# key has been handled, and meet the rules of a key typed there then. A box that one of them brings
# up tells those typed after it.

def refused_box_taking_answers(d, program):
    """9999 and Enter: the box that refuses it, once it takes an answer."""
    d.type("9999")
    d.key("Return")
    box = d.wait_window("Incorrect Postcode Entry", pid=program.pid)
    wait_takes_answers(d, box, "the message box")
    return box


def ok_button_point(d, box):
    """The middle of a message box's OK button: of the dark pixels (its caption) in the box's
    lower right, where the button is."""
    d.park_mouse()
    x, y, width, height = d.geometry(box)
    left, top, w, h = x + width // 2, y + height - 50, width // 2, 46
    data = d.run_bytes(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, left, top),
                        "-depth", "8", "gray:-"])
    check(len(data) == w * h, "could not read the pixels of the message box")
    dark = [(i % w, i // w) for i, byte in enumerate(data) if byte < 50]
    check(dark, "found no caption of the OK button in the message box")
    xs, ys = [c for c, _ in dark], [r for _, r in dark]
    return left + (min(xs) + max(xs)) // 2, top + (min(ys) + max(ys)) // 2


def answered_by(*keys):
    def answer(d, program, box):
        d.key(*keys)
    return answer


def answered_by_a_click(d, program, box):
    d.click(*ok_button_point(d, box))


def suburb_list_open(d, program):
    """Brisk typed into the suburb box, and its list dropped down with Alt+Down: it opens at
    Brisk Bay, QLD (4805)."""
    program.click("TownList", dx=6)
    d.type("brisk")
    d.key("alt+Down")
    return drop_down(d, "the suburb list")[0]


def about_window_open(d, program):
    program.click_menu(3)
    about = d.wait_window("About Kestrova", pid=program.pid)
    d.wait_active(about, "the About window")
    d.wait_handled("the About window to take the keys")
    return about


def help_window_open(d, program):
    program.click_menu(2)
    helper = d.wait_window("KVR Helper", pid=program.pid)
    d.wait_active(helper, "the help window")
    d.wait_handled("the help window to take the keys")
    return helper


def report_window_open(d, program):
    """An entry, so that there is something to analyse, and the report window of today's."""
    entered(d, program, "0800")
    grow_for_analysis(program)
    program.click("AnalyseSales")
    report = wait_report(d, program)
    d.wait_handled("the report window to take the keys")
    return report


# The points of the menu bar's captions, read before a box that covers some of them comes up.
MENU_POINTS = []


def with_the_menu_read(bring_up, points):
    """What brings up the window, the menu bar's captions read into points first."""
    def run(d, program):
        points[:] = program.menu_items()
        return bring_up(d, program)
    return run


def closed_by_the_window_manager(*keys):
    """Alt+F4, which openbox, not held, turns into a close request at once, then the keys: they
    go to the window still up, which the program closes only once it goes on."""
    def act(d, program, window):
        d.xdo("keydown", "alt")
        d.xdo("key", "F4")
        d.xdo("keyup", "alt")
        d.key(*keys)
    return act


HELD_PAST_A_CLOSE = [
    # case name, what brings up the window that the hold closes (it returns the window), what is
    # done in the hold (given the program and the window), the keys typed once the program goes
    # on, what a box that comes up then tells (None: none comes up), and the postcodes stored in
    # the end
    ("postcode_typed_while_held_past_a_box_answered_by_enter_is_stored", refused_box_taking_answers,
     answered_by("Return", "2", "0", "0", "0", "Return"), [], None, [2000]),
    ("postcode_typed_while_held_past_a_box_answered_by_escape_is_stored", refused_box_taking_answers,
     answered_by("Escape", "2", "0", "0", "0", "Return"), [], None, [2000]),
    ("postcode_typed_while_held_past_a_box_answered_by_space_is_stored", refused_box_taking_answers,
     answered_by("space", "2", "0", "0", "0", "Return"), [], None, [2000]),
    ("postcode_typed_while_held_past_a_box_answered_by_a_click_is_stored", refused_box_taking_answers,
     lambda d, p, box: (answered_by_a_click(d, p, box), d.key("2", "0", "0", "0", "Return")), [],
     None, [2000]),
    # The first digits in the hold, the rest once the program goes on.
    ("postcode_begun_while_held_past_a_box_answered_is_stored_whole", refused_box_taking_answers,
     answered_by("Return", "2", "0"), ["0", "0", "Return"], None, [2000]),
    # A click on "Add to Database" after the keys waits behind them, and lands where it was made,
    # though the mouse moved on in the hold and clicked the window beside the postcode box.
    ("postcode_typed_while_held_past_a_box_answered_and_added_by_a_click_is_stored",
     with_the_menu_read(refused_box_taking_answers, MENU_POINTS),
     lambda d, p, box: (d.key("Return", "3", "0", "0", "0"), d.click(*MENU_POINTS[0]),
                        d.click(*p.point("Code_Text", dx=-4)), d.park_mouse()), [], None, [3000]),
    # A postcode refused in the hold brings up its box, which tells the one typed after it.
    ("postcode_typed_while_held_past_a_box_answered_and_another_refused_is_told",
     refused_box_taking_answers, answered_by("Return", "9", "9", "9", "9", "Return", "2", "0", "0",
                                             "0", "Return"), [], ["2000"], [2000]),
    ("postcodes_typed_while_held_past_a_pick_from_the_suburb_list_are_stored", suburb_list_open,
     answered_by("Return", "Return", "3", "0", "0", "0", "Return"), [], None, [4805, 3000]),
    ("suburb_entered_while_held_past_the_suburb_list_left_is_stored", suburb_list_open,
     answered_by("Escape", "Return"), [], None, [4805]),
    ("postcode_typed_while_held_past_the_about_window_left_is_stored", about_window_open,
     answered_by("Escape", "3", "0", "0", "0", "Return"), [], None, [3000]),
    ("postcode_typed_while_held_past_the_help_window_closed_is_stored", help_window_open,
     closed_by_the_window_manager("3", "0", "0", "0", "Return"), [], None, [3000]),
    ("postcode_typed_while_held_past_the_report_window_closed_is_stored", report_window_open,
     closed_by_the_window_manager("3", "0", "0", "0", "Return"), [], None, [800, 3000]),
]


def held_past_a_close_case(bring_up, held, after, told, stored):
    def run(d):
        program = started(d)
        window = bring_up(d, program)
        with program.held():
            held(d, program, window)
        d.wait_gone(window, "the window closed in the hold")
        if after:
            # The keys typed once the program goes on wait for the main window to take the focus
            # back: the window system hands it on from the closed window through a moment in
            # which no window has it, and a key typed then reaches no program at all.
            d.wait_active(program.main, "the main window")
            d.xdo("key", "--delay", "40", *after)
        found = d.wait_handled("the program to take the keys typed in the hold",
                               unless=lambda: other_windows(d, program))
        if told:
            check(found, "no box came up to tell %s" % ", ".join(told))
            box = found[0]
            said = box_told(d, box)
            expected = "Also not stored, typed while this message was showing: " + ", ".join(told)
            check(said == expected, "below its text the box tells %r, expected %r" % (said, expected))
            answer_box(d, box, "the message box")
            d.wait_active(program.main, "the main window")
            for postcode in told:
                stored_quietly(d, program, postcode, lambda p: d.key("Return"))
        else:
            check(not found, "a box came up saying %r" % (found and message_text(d, found[0])))
        program.end()
        codes = [code for _, code in d.rows()]
        check(codes == stored, "after the keys typed in the hold, PostCodes.mdb holds %r, expected %r"
              % (codes, stored))
    return run


for _name, _bring_up, _held, _after, _told, _stored in HELD_PAST_A_CLOSE:
    case(_name)(held_past_a_close_case(_bring_up, _held, _after, _told, _stored))


# Typed in a hold into the suburb list opened at Brisk Bay, 3000 goes into the suburb box's text
# and leaves no item highlighted, so Enter closes the list and tells that "Brisk3000" is not
# stored; 2000 and Enter, typed next, go into that box, which tells them too.
@case("postcode_typed_while_held_into_the_suburb_list_is_told")
def postcode_held_into_the_open_list(d):
    program = started(d)
    listed = suburb_list_open(d, program)
    with program.held():
        d.key("3", "0", "0", "0", "Return", "2", "0", "0", "0", "Return")
    d.wait_gone(listed, "the suburb list closed in the hold")
    found = d.wait_handled("the program to take the keys typed in the hold", unless=lambda: other_windows(d, program))
    check(found, "no box came up for 3000 typed into the open list")
    box = found[0]
    check(box == d.wait_window("Incomplete Town Entry", pid=program.pid),
          "the box that came up is not titled 'Incomplete Town Entry'")
    shown = d.select_text_at(*first_text_line(d, box))
    check(shown == "Check the dropdown list for the town of Brisk3000",
          "the box says %r, expected the town of Brisk3000" % shown)
    said = box_told(d, box)
    expected = "Also not stored, typed while this message was showing: 2000"
    check(said == expected, "below its text the box tells %r, expected %r" % (said, expected))
    answer_box(d, box, "the message box")
    program.end()
    check(d.rows() == [], "after 3000 was typed into the open list, PostCodes.mdb holds %r" % d.rows())


# The program is held up while the clerk closes a window, types a postcode into the main window
# (or, past the suburb list, leaves the suburb picked) and clicks one of its controls (an entry
# stored before). Each click goes where it would have gone had the program read it
# at once: to the control at its point once the window has closed, in its turn behind the keys
# typed before it, however long the hold lasts past the click. A click made where the closed window
# lay over the control is read for that window, gone by then. A click on the main window beside a
# box (the magnifier) has the window manager give that window the focus while the box is still up:
# the program takes it once the box has closed. The clerk clicks the window beside the postcode box
# next in the hold, and the click on the control still lands where it was made, its release too. The next customer's postcode then goes into an
# empty postcode box: both are stored once, and no box comes up. The hold lasts on past the click
# for no time, 0.3 s or 1 s.

# The main window's controls that the clerk clicks: the case's name, the point clicked (read
# before the hold, while nothing covers the menu bar), the keys that store the postcode typed once
# the click has been handled (none where the click stores it), and whether the click grows the
# window.
CLICKED_IN_A_HOLD = [
    ("the_enter_button", lambda program: program.point("cmdEnter"), [], False),
    ("add_to_database", lambda program: program.menu_items()[0], [], False),
    ("analyse_this", lambda program: program.menu_items()[1], ["Return"], True),
    ("the_magnifier", lambda program: program.point("Magnifier"), ["Return"], True),
    ("the_postcode_box", lambda program: program.point("Code_Text"), ["Return"], False),
]

# What the hold closes: the case's name, what brings the window up, the keys that close it, the
# keys typed after them, and the entry that those make once the click has been handled.
CLOSED_IN_A_HOLD = [
    ("a_box_answered", refused_box_taking_answers, lambda d: d.key("Return"), ["3", "0", "0", "0"], 3000),
    ("the_about_window_left", about_window_open, lambda d: d.key("Escape"), ["3", "0", "0", "0"], 3000),
    ("the_help_window_closed", help_window_open,
     lambda d: (d.xdo("keydown", "alt"), d.xdo("key", "F4"), d.xdo("keyup", "alt")), ["3", "0", "0", "0"],
     3000),
    # The suburb list, opened at Brisk Bay, QLD (4805) and left with Escape: the suburb box shows it.
    ("the_suburb_list_left", suburb_list_open, lambda d: d.key("Escape"), [], 4805),
]


def clear_of_its_frame(d, window, point):
    """Where a point lies on the frame that the window manager draws round a window (its title
    bar, which takes a click itself: a button there minimises the window), the window is moved
    down, as the clerk drags it, until the point lies in the window itself, near its top."""
    x, y, width, height = d.geometry(window)
    # A drop-down list has no frame: the window manager leaves it alone.
    frame = d.frame(window)
    if frame is None or (x <= point[0] < x + width and y <= point[1] < y + height):
        return
    fx, fy, fwidth, fheight = frame
    if not (fx <= point[0] < fx + fwidth and fy <= point[1] < fy + fheight):
        return
    d.xdo("windowmove", "--sync", window, fx, fy + point[1] - y + 8)
    moved = wait_for(lambda: (lambda g: g if g[1] != y else None)(d.geometry(window)),
                     "the window to move down")
    check(moved[0] <= point[0] < moved[0] + moved[2] and moved[1] <= point[1] < moved[1] + moved[3],
          "moved to %r, the window does not hold %r" % (moved, point))


def clicked_in_a_hold_case(bring_up, close, typed, entry, point_of, then, grows, lasts):
    def run(d):
        program = started(d)
        # An entry, so that "Analyse This!" has something to analyse and grows the window.
        entered(d, program, "0800")
        point = point_of(program)
        # Where the clerk clicks next in the hold: the window itself, just left of the postcode box.
        away = program.point("Code_Text", dx=-4)
        window = bring_up(d, program)
        clear_of_its_frame(d, window, point)
        size = d.geometry(program.main)
        with program.held():
            close(d)
            if typed:
                d.key(*typed)
            d.click(*point)
            d.click(*away)
            d.park_mouse()
            # The hold lasts on past the click: the program still reads it all at once.
            time.sleep(lasts)
        d.wait_gone(window, "the window closed in the hold")
        d.wait_active(program.main, "the main window")
        found = d.wait_handled("the program to take the click made in the hold",
                               unless=lambda: other_windows(d, program))
        check(not found, "a box came up saying %r" % (found and message_text(d, found[0])))
        if grows:
            new_size(d, program.main, size, "main window")
        d.xdo("key", "--delay", "40", *(then + ["4", "0", "0", "0", "Return"]))
        found = d.wait_handled("the program to take 4000", unless=lambda: other_windows(d, program))
        check(not found, "a box came up saying %r" % (found and message_text(d, found[0])))
        program.end()
        codes = [code for _, code in d.rows()]
        check(codes == [800, entry, 4000], "after 0800, %d and a click on a control in the hold, "
              "and 4000, PostCodes.mdb holds %r, expected [800, %d, 4000]" % (entry, codes, entry))
    return run


HELD_ON_PAST_THE_CLICK = (0, 0.3, 1)

for _closed, _bring_up, _close, _typed, _entry in CLOSED_IN_A_HOLD:
    for _control, _point_of, _then, _grows in CLICKED_IN_A_HOLD:
        for _lasts in HELD_ON_PAST_THE_CLICK:
            _name = "entry_and_a_click_on_%s_while_held_past_%s" % (_control, _closed)
            if _lasts:
                _name += "_held_on_%d_ms" % (_lasts * 1000)
            case(_name)(clicked_in_a_hold_case(_bring_up, _close, _typed, _entry, _point_of, _then, _grows,
                                               _lasts))


# A click on a control of the main window that ends an entry, made while the box that refuses 9999
# is up and takes what the clerk types, ends the entry typed before it in the box's list, as Enter
# does there: 3000, the click and 2000 with Enter are told as two entries, neither stored. Once as
# the clerk does it, and once with the program held up for it all, which then reads the click with
# the keys, in one go. The box comes up over the main window, and grows and stays centred over it
# as it tells what is typed: the clerk clicks the control where the box leaves it in sight.

# The controls: the case's name, and the points of the control (read while nothing covers the menu
# bar), its middle first.
CLICKED_ENDING_AN_ENTRY = [
    ("the_enter_button", lambda program: [program.point("cmdEnter")] + [
        program.point("cmdEnter", dx=x, dy=y) for x in range(33, 3, -3) for y in range(4, 34, 3)]),
    ("add_to_database", lambda program: [program.menu_items()[0]]),
]


def in_sight(d, window, points):
    """The first of the points that a window's frame does not cover."""
    fx, fy, fwidth, fheight = d.frame(window) or d.geometry(window)
    seen = [(x, y) for x, y in points if not (fx <= x < fx + fwidth and fy <= y < fy + fheight)]
    check(seen, "the box %r covers the whole control" % ((fx, fy, fwidth, fheight),))
    return seen[0]


def typed_with_enter(d, digits):
    """Digits and Enter typed at a clerk's pace in one go, the Enter as soon after the last digit
    as the digits are after each other: typed as two runs, the start of the second may come later
    than the box's pause on a busy machine, and the box would rightly take the Enter as its
    answer."""
    d.xdo("key", "--delay", "40", *(list(digits) + ["Return"]))


def click_ending_an_entry_in_a_box_case(points_of, held):
    def run(d):
        program = started(d)
        entered(d, program, "5000")
        points = points_of(program)
        box = refused_box_taking_answers(d, program)
        if held:
            point = in_sight(d, box, points)
            with program.held():
                d.type("3000")
                d.click(*point)
                d.park_mouse()
                typed_with_enter(d, "2000")
        else:
            d.type("3000")
            d.wait_handled("the box to take 3000")
            d.click(*in_sight(d, box, points))
            d.park_mouse()
            typed_with_enter(d, "2000")
        # The window manager gives the main window the focus as it is clicked, and the program
        # gives it back to the box that keeps the main window from input: the keys sent to see the
        # program settled must go to the box, which has the focus once it has taken it back.
        d.wait_active(box, "the message box")
        d.wait_handled("the program to take the keys and the click")
        said = box_told(d, box)
        expected = "Also not stored, typed while this message was showing: 3000, 2000"
        check(said == expected, "below its text the box tells %r, expected %r" % (said, expected))
        answer_box(d, box, "the message box")
        d.wait_active(program.main, "the main window")
        program.end()
        codes = [code for _, code in d.rows()]
        check(codes == [5000], "after the box, PostCodes.mdb holds %r, expected [5000]" % codes)
    return run


for _control, _points_of in CLICKED_ENDING_AN_ENTRY:
    for _held in (False, True):
        case("entry_ended_by_a_click_on_%s_in_the_box_that_refuses_one%s"
             % (_control, "_while_held" if _held else ""))(click_ending_an_entry_in_a_box_case(_points_of, _held))


# An item of the open suburb list clicked in the hold (the first it shows, Brisk Bay, QLD, 4805):
# the list picks it and closes, and Enter then stores it.
def item_of_the_suburb_list_clicked_in_a_hold_case(lasts):
    def run(d):
        program = started(d)
        entered(d, program, "0800")
        window = suburb_list_open(d, program)
        x, y, width, _ = d.geometry(window)
        with program.held():
            d.click(x + width // 2, y + 8)
            d.park_mouse()
            time.sleep(lasts)
        d.wait_gone(window, "the suburb list")
        d.wait_active(program.main, "the main window")
        d.xdo("key", "--delay", "40", "Return", "4", "0", "0", "0", "Return")
        found = d.wait_handled("the program to take 4000", unless=lambda: other_windows(d, program))
        check(not found, "a box came up saying %r" % (found and message_text(d, found[0])))
        program.end()
        codes = [code for _, code in d.rows()]
        check(codes == [800, 4805, 4000], "after 0800, a click on Brisk Bay in the suburb list in the "
              "hold, Enter and 4000, PostCodes.mdb holds %r, expected [800, 4805, 4000]" % codes)
    return run


for _lasts in HELD_ON_PAST_THE_CLICK:
    case("suburb_picked_by_a_click_on_the_list_while_held" + ("_on_%d_ms" % (_lasts * 1000) if _lasts else ""))(
        item_of_the_suburb_list_clicked_in_a_hold_case(_lasts))


# Keys that the X server gave a window of the program before the program did away with it as it
# closed (a box answered, the About window left, the help or the report window closed, the suburb
# list left), which the program reads only after, as the clerk typing on while it closes the window
# may bring about: the platform finds no window for them. They go on to the window that has the
# focus, as keys read for a window closed since do, and are stored. A hold cannot bring this about
# (the program reads all that was typed in it while the window is still there), nor can the
# clerk's keys at will: the case hands the program such keys itself, made as the server makes
# them, once the window has closed.
CLOSED_BEFORE_ITS_KEYS_ARE_READ = CLOSED_IN_A_HOLD + [
    ("the_report_window_closed", report_window_open,
     lambda d: (d.xdo("keydown", "alt"), d.xdo("key", "F4"), d.xdo("keyup", "alt")), ["3", "0", "0", "0"],
     3000),
]


def keys_read_after_their_window_closed_case(bring_up, close, typed, entry):
    def run(d):
        program = started(d)
        window = bring_up(d, program)
        close(d)
        d.wait_gone(window, "the window closed")
        d.wait_active(program.main, "the main window")
        d.keys_named_for(window, program.main, *(typed + ["Return"]))
        found = d.wait_handled("the program to take the keys", unless=lambda: other_windows(d, program))
        check(not found, "a box came up saying %r" % (found and message_text(d, found[0])))
        program.end()
        codes = [code for _, code in d.rows()]
        check(codes[-1:] == [entry], "after keys typed into the window that closed, PostCodes.mdb "
              "holds %r, expected %d last" % (codes, entry))
    return run


for _closed, _bring_up, _close, _typed, _entry in CLOSED_BEFORE_ITS_KEYS_ARE_READ:
    case("keys_read_after_%s_are_stored" % _closed)(
        keys_read_after_their_window_closed_case(_bring_up, _close, _typed, _entry))


# The main window is minimised in the same hold, after the keys: once the About window has closed,
# no window of the program has the focus to take the keys typed after the Escape. A box tells the
# postcode typed as not stored, and the clerk types it again.
@case("postcode_typed_while_held_past_the_about_window_left_with_no_window_to_take_it_is_told")
def held_past_the_about_window_with_no_window_to_take_it(d):
    program = started(d)
    about = about_window_open(d, program)
    with program.held():
        d.key("Escape", "2", "6", "0", "0", "Return")
        d.xdo("windowminimize", "--sync", program.main)
    d.wait_gone(about, "the About window")
    box = d.wait_window("Keys Not Taken", pid=program.pid)
    said = box_told(d, box)
    expected = "Not stored, typed just before this message came up: 2600"
    check(said == expected, "below its text the box tells %r, expected %r" % (said, expected))
    answer_box(d, box, "the message box")
    d.xdo("windowactivate", "--sync", program.main)
    d.wait_active(program.main, "the main window")
    stored_quietly(d, program, "2600", lambda p: d.key("Return"))
    program.end()
    codes = [code for _, code in d.rows()]
    check(codes == [2600], "after 2600 was told and typed again, PostCodes.mdb holds %r, expected"
          " [2600]" % codes)


# -- a postcode typed after a click on a picture button, or after Tab onto one ---------------
#
# Whatever the clerk clicked or tabbed to last, a postcode typed and Enter is stored, or told by a
# box: a click of any mouse button on the magnifier or the Enter button leaves the keys to the box
# the clerk was typing in; on a button reached by Tab, Space still presses it, a digit goes to the
# postcode box (over the postcode it held) and Enter does what the Enter button does.

def magnify(d, program):
    normal = d.geometry(program.main)
    program.click("Magnifier")
    new_size(d, program.main, normal, "main window")


def magnify_in_the_middle_of_a_postcode(d, program):
    d.type("30")
    magnify(d, program)


def magnify_and_shrink(d, program):
    normal = d.geometry(program.main)
    program.click("Magnifier")
    large = new_size(d, program.main, normal, "main window")
    d.click(*main_magnifier_point(program, large))
    new_size(d, program.main, large, "main window")


def slip_off_the_enter_button(d, program):
    """A press on the Enter button let go over the suburb box: no click, nothing stored."""
    d.press_and_slide_off(*(program.point("cmdEnter") + program.point("TownList")))
    d.wait_handled("the program to take the press let go off the Enter button")


def right_click_on_the_enter_button(d, program):
    d.press(*program.point("cmdEnter"), button=3)
    d.wait_handled("the program to take the right click on the Enter button")


def tab_onto(tabs, typed_before=""):
    """Types a postcode (if any) into the postcode box, which has the focus, then Tab: twice
    reaches the magnifier, three times the Enter button."""
    def act(d, program):
        if typed_before:
            d.type(typed_before)
        d.key(*["Tab"] * tabs)
        d.wait_handled("the program to take the Tab keys")
    return act


def space_on_the_magnifier(d, program):
    normal = d.geometry(program.main)
    d.key("Tab", "Tab", "space")
    new_size(d, program.main, normal, "main window")


KEYS_AFTER_A_BUTTON = [
    # case name, what the clerk does first, what is then typed (with Enter), the title of the box
    # that tells the postcode (None: 3000 is stored)
    ("postcode_after_a_click_on_the_magnifier", magnify, "3000", None),
    ("postcode_finished_after_a_click_on_the_magnifier", magnify_in_the_middle_of_a_postcode, "00", None),
    ("postcode_after_magnifying_and_shrinking", magnify_and_shrink, "3000", None),
    ("postcode_after_a_press_slipping_off_the_enter_button", slip_off_the_enter_button, "3000", None),
    ("postcode_after_a_right_click_on_the_enter_button", right_click_on_the_enter_button, "3000", None),
    ("postcode_after_tab_onto_the_magnifier_replaces_the_one_before", tab_onto(2, "2000"), "3000", None),
    ("postcode_after_tab_onto_the_enter_button", tab_onto(3), "3000", None),
    ("postcode_after_space_on_the_magnifier", space_on_the_magnifier, "3000", None),
    ("postcode_then_tab_onto_the_magnifier_and_enter", tab_onto(2, "3000"), "", None),
    ("postcode_without_a_town_after_tab_onto_the_enter_button", tab_onto(3), "9999",
     "Incorrect Postcode Entry"),
]


def keys_after_a_button_case(first, typed, told):
    def run(d):
        program = started(d)
        first(d, program)
        d.type(typed)
        d.key("Return")

        def boxes():
            return [w for w in d.windows(pid=program.pid) if w != program.main]
        found = d.wait_handled("the program to take the postcode and Enter", unless=boxes)
        if told:
            check(found, "no box came up for %s" % typed)
            box = d.wait_window(told, pid=program.pid)
            answer_box(d, box, "the message box")
            d.wait_active(program.main, "the main window")
            # The postcode told is kept selected: the next one replaces it, and is stored.
            entered(d, program, "4000")
            expected = [4000]
        else:
            check(not found, "a box came up for %s: %r"
                  % (typed or "the postcode typed before", found and message_text(d, found[0])))
            expected = [3000]
        program.end()
        codes = [code for _, code in d.rows()]
        check(codes == expected, "PostCodes.mdb holds %r, expected %r" % (codes, expected))
    return run


for _name, _first, _typed, _told in KEYS_AFTER_A_BUTTON:
    case(_name)(keys_after_a_button_case(_first, _typed, _told))


# -- a postcode of fewer than four digits, and Enter -----------------------------------------
#
# Enter with fewer than four digits tells the clerk, as the Enter button does, and keeps the digits
# selected: the next customer's postcode replaces them and is stored whole, where the box, keeping
# them, would have cut it to its first four digits (300, then 2000, made 3002).

def other_windows(d, program):
    return [w for w in d.windows(pid=program.pid) if w != program.main]


def told_by(d, program, found, title, says):
    """Checks that the box found for a postcode typed and Enter is the one with the title given,
    saying what is given, and answers it."""
    check(found, "no box came up")
    box = found[0]
    check(d.windows(title, pid=program.pid) == [box], "the box that came up is not titled %r" % title)
    said = message_text(d, box)
    check(said == says, "the box says %r, expected %r" % (said, says))
    answer_box(d, box, "the message box")
    d.wait_active(program.main, "the main window")


SHORT_POSTCODES = [
    # case name, the short postcode typed and Enter, the next customer's postcode
    ("short_postcode_told_then_the_next_stored", "300", "2000"),
    ("one_digit_told_then_the_next_stored", "2", "6000"),
]


def short_postcode_case(short, following):
    def run(d):
        program = started(d)
        d.type(short)
        d.key("Return")
        found = d.wait_handled("the program to take %s and Enter" % short,
                               unless=lambda: other_windows(d, program))
        told_by(d, program, found, "Incorrect Postcode Entry", "No such postcode in Australia!")
        entered(d, program, following)
        program.end()
        codes = [code for _, code in d.rows()]
        check(codes == [int(following)], "after %s was told and %s typed, PostCodes.mdb holds %r"
              % (short, following, codes))
    return run


for _name, _short, _following in SHORT_POSTCODES:
    case(_name)(short_postcode_case(_short, _following))


# -- the keys in the compact window ----------------------------------------------------------
#
# The compact window shows only the postcode row; the analysis panel lies below its bottom edge.
# Tab and Shift+Tab pass the panel by, "Roll Up" takes the focus back from it into the postcode
# box, and Alt alone, which hands the keys to the menu bar, gives a postcode typed then back to the
# postcode box: 3000 typed and Enter is stored, or told where the keys reach the suburb box.

def shift_tab(d, program):
    d.key("shift+Tab")
    d.wait_handled("the program to take Shift+Tab")


def a_date_picker_then_roll_up(d, program):
    grow_for_analysis(program)
    program.click("From_Date", dx=20)
    d.wait_handled("the program to take the click into the first date picker")
    height = d.geometry(program.main)[3]
    program.click_menu(1)
    wait_for(lambda: d.geometry(program.main)[3] < height, 'the window to shrink after "Roll Up"')


def alt_alone(d, program):
    d.key("alt")
    d.wait_handled("the program to take Alt")


def suburb_list_opened_by_its_arrow(d, program):
    program.click("TownList", dx=px(MAIN_CONTROLS["TownList"][2]) - 8)
    # The keys go to the list once it is up: the harness's own marker key would go there too, so
    # the list showing is the sign that the click has been taken.
    drop_down(d, "the suburb list")


KEYS_IN_THE_COMPACT_WINDOW = [
    # case name, what the clerk does first, the title of the box that tells 3000 and what it says
    # (None: 3000 is stored)
    ("postcode_after_tab_4_times_in_the_compact_window", tab_onto(4), None),
    ("postcode_after_tab_5_times_in_the_compact_window", tab_onto(5),
     ("Incomplete Town Entry", "Check the dropdown list for the town of 3000")),
    ("postcode_after_tab_6_times_in_the_compact_window", tab_onto(6), None),
    ("postcode_after_shift_tab_in_the_compact_window", shift_tab, None),
    ("postcode_after_a_date_picker_and_roll_up", a_date_picker_then_roll_up, None),
    ("postcode_after_alt_alone", alt_alone, None),
    # The open list leaves the keys to the box's text: Enter, with no item of the list
    # highlighted, is Enter in the box, which tells why 3000 is not stored.
    ("postcode_typed_into_the_suburb_list_opened_by_its_arrow", suburb_list_opened_by_its_arrow,
     ("Incomplete Town Entry", "Check the dropdown list for the town of 3000")),
]


def keys_in_the_compact_window_case(first, told):
    def run(d):
        program = started(d)
        # An entry, so that "Analyse This!" grows the window.
        entered(d, program, "0800")
        first(d, program)
        d.type("3000")
        d.key("Return")
        found = d.wait_handled("the program to take 3000 and Enter", unless=lambda: other_windows(d, program))
        if told:
            told_by(d, program, found, *told)
            expected = [800]
        else:
            check(not found, "a box came up for 3000: %r" % (found and message_text(d, found[0])))
            expected = [800, 3000]
        program.end()
        codes = [code for _, code in d.rows()]
        check(codes == expected, "PostCodes.mdb holds %r, expected %r" % (codes, expected))
    return run


for _name, _first, _told in KEYS_IN_THE_COMPACT_WINDOW:
    case(_name)(keys_in_the_compact_window_case(_first, _told))


# A suburb typed into the list opened by its arrow goes into the box's text, and the list
# highlights the item the suburb search finds; Enter picks it, and the next Enter stores it.
@case("suburb_typed_into_the_suburb_list_opened_by_its_arrow_is_picked_and_stored")
def suburb_typed_into_the_open_list(d):
    program = started(d)
    suburb_list_opened_by_its_arrow(d, program)
    d.type("kensington")
    d.key("Return")
    found = d.wait_handled("the program to take kensington and the Enter that picks",
                           unless=lambda: other_windows(d, program))
    check(not found, "a box came up for the pick: %r" % (found and message_text(d, found[0])))
    town, postcode = program.read_box("TownList"), program.read_box("Code_Text")
    check(postcode == "4670", "kensington picked from the open list, the postcode box reads %r, expected"
          " 4670 (the suburb box reads %r)" % (postcode, town))
    d.key("Return")
    found = d.wait_handled("the program to take the Enter that stores", unless=lambda: other_windows(d, program))
    check(not found, "a box came up for the Enter after the pick: %r" % (found and message_text(d, found[0])))
    program.end()
    codes = [code for _, code in d.rows()]
    check(codes == [4670], "PostCodes.mdb holds %r, expected [4670]" % codes)


# Shift+Tab then Space in the compact window presses the Enter button, the last control in view,
# with the postcode box empty; the analysis button below the edge starts no analysis.
@case("shift_tab_then_space_in_the_compact_window")
def shift_tab_then_space(d):
    program = started(d)
    entered(d, program, "0800")
    d.key("shift+Tab", "space")
    found = d.wait_handled("the program to take Shift+Tab and Space", unless=lambda: other_windows(d, program))
    check(not d.windows(REPORT_TITLE, pid=program.pid), "Space started an analysis out of sight")
    told_by(d, program, found, "Incorrect Postcode Entry", "No such postcode in Australia!")
    entered(d, program, "3000")
    program.end()
    codes = [code for _, code in d.rows()]
    check(codes == [800, 3000], "PostCodes.mdb holds %r, expected [800, 3000]" % codes)


# -- a report written that the browser does not open ------------------------------------------
#
# The printer button writes the report, and the desktop's opener (xdg-open) is missing, or fails:
# a box tells the clerk where the report was written, that it could not be opened, and the
# opener's own words. The report is there, whole.

def no_opener(d):
    """The program's PATH: a folder with no xdg-open in it."""
    folder = os.path.join(d.root, "no-opener")
    os.makedirs(folder)
    return {"PATH": folder}


def opener_first_on_path(d, name, lines):
    """The program's PATH with, first on it, a stand-in xdg-open that records what it is asked to
    open, as the recorder does, then runs the shell lines given."""
    folder = os.path.join(d.root, name)
    os.makedirs(folder)
    opener = os.path.join(folder, "xdg-open")
    with open(opener, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % d.opened_log + lines)
    os.chmod(opener, 0o755)
    return {"PATH": folder + os.pathsep + d.env["PATH"]}


OPENER_WORDS = ("Running Firefox as root in a regular user's session is not supported.\n"
                "xdg-open: no method available for opening the file")


def failing_opener(d):
    """An opener that fails in a browser's words and its own."""
    return opener_first_on_path(d, "failing-opener", "".join(
        "echo \"%s\" >&2\n" % line for line in OPENER_WORDS.split("\n")) + "exit 3\n")


OPENER_WORDS_ON_ITS_OUTPUT = "gio: No application is registered as handling this file"


def opener_failing_on_its_output(d):
    """An opener that fails with its words on its output, as gio's does."""
    return opener_first_on_path(d, "opener-failing-on-its-output",
                                "echo \"%s\"\nexit 4\n" % OPENER_WORDS_ON_ITS_OUTPUT)


# The browsers that xdg-open tries in turn where the desktop names none, on a desktop with a display.
BROWSERS_TRIED = ["x-www-browser", "firefox", "iceweasel", "seamonkey", "mozilla", "epiphany", "konqueror",
                  "chromium", "chromium-browser", "google-chrome", "www-browser", "links2", "elinks", "links",
                  "lynx", "w3m"]


def opener_finding_no_browser(d):
    """An opener on a machine where no browser is installed, in xdg-open's words there: the
    complaint of xdg-mime, asked for the program of a file of no type, then the shell's word for
    each browser tried, then its own."""
    return opener_first_on_path(d, "opener-finding-no-browser", "".join([
        "echo 'xdg-mime: mimetype argument missing' >&2\n",
        "echo \"Try 'xdg-mime --help' for more information.\" >&2\n",
        "".join("echo '/usr/bin/xdg-open: 882: %s: not found' >&2\n" % b for b in BROWSERS_TRIED),
        "echo \"xdg-open: no method available for opening '$1'\" >&2\n",
        "exit 3\n"]))


# What the box says of it, {url} standing for what the opener was given.
NO_BROWSER_WORDS = ("xdg-open found none of the programs it tried: %s.\n"
                    "xdg-open: no method available for opening '{url}'" % ", ".join(BROWSERS_TRIED))


def report_printed(d, env):
    """Stores an entry this morning, starts the program with the environment given, runs the
    analysis of the default period and presses the report window's printer button: the program,
    its report window, and the path of the report."""
    today = dt.date.today()
    seed_store(d, [(stamp(dt.datetime.combine(today, dt.time(9, 0))), 3000)])
    program = d.start(env=env)
    program.wait_main()
    grow_for_analysis(program)
    program.click("AnalyseSales")
    report = wait_report(d, program)
    x, y, w, _ = d.geometry(report)
    d.click(x + px(report_magnifier_left(w) * 15 - 616) + 20, y + 22)
    name = "Postcode-Report_(%s-%s).htm" % (default_first_day(today).strftime("%Y%m%d"),
                                            today.strftime("%Y%m%d"))
    return program, report, os.path.join(os.path.realpath(d.folder), name)


REPORTS_NOT_OPENED = [
    # case name, the program's PATH, the words the box gives on its second line, whether the
    # opener was asked to open the report
    ("report_not_opened_without_an_opener", no_opener,
     "No program that opens files on this desktop was found: xdg-open is not installed (it comes with"
     " the package xdg-utils).", False),
    ("report_not_opened_by_a_failing_opener", failing_opener, OPENER_WORDS, True),
    ("report_not_opened_by_an_opener_failing_on_its_output", opener_failing_on_its_output,
     OPENER_WORDS_ON_ITS_OUTPUT, True),
    ("report_not_opened_where_no_browser_is_installed", opener_finding_no_browser, NO_BROWSER_WORDS, True),
]


def report_not_opened_case(opener, words, asked):
    def run(d):
        program, report, path = report_printed(d, opener(d))
        box = d.wait_window("Report Not Opened", pid=program.pid)
        # The box lets a long path break anywhere, with invisible spaces.
        said = message_text(d, box).replace("\u200b", "")
        opened = d.opened()
        expected = ("The report was written to %s, but it could not be opened in the browser. Open"
                    " that file with the browser.\n%s" % (path, words.replace("{url}", "".join(opened[:1]))))
        check(said == expected, "the box says %r, expected %r" % (said, expected))
        answer_box(d, box, "the message box")
        with open(path, "rb") as f:
            check(f.read().endswith(b"</html>\r\n"), "the report %s is not whole" % path)
        if asked:
            check(len(opened) == 1 and urllib.parse.unquote(urllib.parse.urlparse(opened[0]).path) == path,
                  "the opener was asked to open %r, not the URL of %s" % (opened, path))
        close_report_and_end(program, report)
    return run


for _name, _opener, _words, _asked in REPORTS_NOT_OPENED:
    case(_name)(report_not_opened_case(_opener, _words, _asked))


# The opener of the report still at work when the program is closed (as xdg-open is while the
# browser it started runs, on some desktops): the program ends at once, with status 0 and not a
# word, and leaves the opener to go on; it is not stopped.
@case("report_opener_still_running_when_the_program_ends")
def report_opener_still_running(d):
    go_on = os.path.join(d.root, "go-on")
    went_on = os.path.join(d.root, "went-on")
    # It waits for the case to let it go on, or for the case's folder to go (a case that failed).
    program, report, _ = report_printed(d, opener_first_on_path(
        d, "slow-opener", 'while [ ! -e "%s" ] && [ -d "%s" ]; do sleep 0.05; done\n'
        'echo "the browser ended" >&2\ntouch "%s"\n' % (go_on, d.root, went_on)))
    wait_for(d.opened, "the opener to be asked to open the report")
    close_report_and_end(program, report)
    check(not os.path.exists(went_on), "the opener ended before it was let go on")
    with open(go_on, "w"):
        pass
    wait_for(lambda: os.path.exists(went_on), "the opener, let go on, to end as it does")


# After "Check the dropdown list for the town of ...", the suburb typed stays selected in its box:
# the next suburb typed replaces it, and Enter stores its postcode.
@case("suburb_told_is_replaced_by_the_next")
def suburb_told_is_replaced_by_the_next(d):
    program = started(d)
    program.click("TownList", dx=6)
    d.type("xyzzy")
    d.key("Return")
    close_message(d, program, "Incomplete Town Entry")
    entered(d, program, "kensington")
    program.end()
    codes = [code for _, code in d.rows()]
    check(codes == [4670], "PostCodes.mdb holds %r, expected [4670]" % codes)


# -- a disk that fills up during an entry ----------------------------------------------------
#
# PostCodes.mdb on a real small disk: the program folder on a tmpfs of its own, and pages of
# 8 KiB in the file, twice the tmpfs's blocks of 4 KiB, so that the disk can fill up in the middle
# of a page: the system writes the page's first block and then has no room for the second.

FULL_DISK_PAGE = 8192
# The engine's journal of a write: a header of 512 bytes, then each page of the file that the
# write changes, with 8 bytes more for its number and checksum. A page that the write adds at the
# end of the file is not in it. The program keeps the journal's file while it holds the survey (it
# empties its header after each write), so the first entry's journal takes its room on the disk
# for every entry after it.
JOURNAL_HEADER = 512
# Every entry changes two pages: the file's first page, whose header takes the entry's write mark
# (and counts the pages), and the page its row goes into, the last one; or, for the entry that
# needs a new page, the table's root, which points to the new page added at the end of the file.
PAGES_JOURNALED = 2
# The entries that the last page of the survey takes before one needs a new page.
ENTRIES_BEFORE_A_NEW_PAGE = 3


def add_survey_rows(path, count):
    """Adds rows of the program's form (a date and time as text, and a postcode of four digits)
    to a survey with sqlite3, in one write."""
    con = sqlite3.connect(path, isolation_level=None)
    try:
        con.execute("BEGIN")
        for i in range(count):
            con.execute("INSERT INTO Survey (Date, Code) VALUES (?, ?)",
                        (stamp(dt.datetime(2026, 12, 2, 8) + dt.timedelta(seconds=i)), 800 if i % 2 else 2000))
        con.execute("COMMIT")
    finally:
        con.close()


def entries_to_a_new_page(path):
    """How many entries a survey takes before one needs a new page, that one counted: rows of the
    program's form are added one at a time to a copy of it until the copy grows."""
    copy = path + ".scratch"
    shutil.copyfile(path, copy)
    con = sqlite3.connect(copy, isolation_level=None)
    try:
        # A scratch copy: its rows need not reach the disk, one at a time.
        con.execute("PRAGMA synchronous=OFF")
        pages = con.execute("PRAGMA page_count").fetchone()[0]
        added = 0
        while con.execute("PRAGMA page_count").fetchone()[0] == pages:
            con.execute("INSERT INTO Survey (Date, Code) VALUES (?, 2000)", (stamp(dt.datetime.now()),))
            added += 1
        return added
    finally:
        con.close()
        os.remove(copy)


def survey_near_a_new_page(path, fitting):
    """Makes a survey of some 3,000 entries with sqlite3, as another tool would, with pages of
    8 KiB, whose last page takes the number of entries given and no more: the entry after them
    needs a new page."""
    con = sqlite3.connect(path, isolation_level=None)
    try:
        con.executescript(
            "PRAGMA page_size=%d; PRAGMA application_id=1263752278;"
            "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
            "INSERT INTO Survey SELECT datetime('2026-12-01 08:00:00', '+' || i || ' seconds'), "
            "CASE WHEN i %% 2 THEN 800 ELSE 2000 END FROM n;" % FULL_DISK_PAGE)
    finally:
        con.close()
    leave_room_for(path, fitting)


def leave_room_for(path, fitting):
    """Adds rows of the program's form to a survey with sqlite3 until its last page takes the
    number of entries given and no more: the entry after them needs a new page."""
    room = entries_to_a_new_page(path) - 1
    if room < fitting:
        # The next page begun.
        add_survey_rows(path, room + 1)
        room = entries_to_a_new_page(path) - 1
    add_survey_rows(path, room - fitting)
    left = entries_to_a_new_page(path) - 1
    check(left == fitting, "the survey's last page takes %d entries more, expected %d" % (left, fitting))


def fill_all_but(path, room):
    """Fills the file system that holds path with a file at path, all but room bytes of it: the
    file is written until the disk is full, then cut short by room."""
    block = b"x" * 4096
    size = 0
    with open(path, "wb", buffering=0) as f:
        try:
            while True:
                size += f.write(block)
        except OSError as error:
            check(error.errno == errno.ENOSPC, "filling the disk failed otherwise than for want of"
                  " room: %s" % error)
        f.truncate(max(0, size - room))


def stored_or_told(d, program, postcode, codes, typed=True):
    """Stores a postcode with Enter, typed first unless the postcode box holds it already, the
    file holding the codes given. Returns the box that comes up for it, or None once the program
    has handled the key with no box up and the file holds the entry after the codes given."""
    if typed:
        d.type(postcode)
    d.key("Return")

    def boxes():
        return [w for w in d.windows(pid=program.pid) if w != program.main]
    found = d.wait_handled("the program to store %s" % postcode, unless=boxes)
    if found:
        return found[0]
    # Read from a copy off the full disk.
    copy = os.path.join(d.root, "PostCodes-read.mdb")
    shutil.copyfile(d.store, copy)
    if survey_codes(copy) == codes + [int(postcode)]:
        return None
    # Not in the file: the box that says so may be on its way yet.
    return wait_for(boxes, "a box to tell that %s was not stored" % postcode)[0]


@case("disk_fills_up_during_an_entry")
def disk_fills_up_during_an_entry(d):
    """The program on a small disk of its own (a tmpfs), with a survey of another tool's making
    in pages of 8 KiB whose last page takes three entries more. The disk is filled so that an
    entry's journal fits, and the journal of the entry that needs a new page with the first half of
    that page, not the second: the system writes half the page and then finds no room. The three
    entries are stored; the fourth is told as not saved because the disk is full, and nothing of
    another program. Once room is made, Enter stores the postcode kept in the box without a box,
    and the next entry too. Closed, the program leaves the file sound, whole pages long, with the
    survey's rows and every entry confirmed, in order, and no journal to play."""
    # Room for the binary and the survey, and some more that the filler takes.
    d.mount_program_folder(os.path.getsize(d.binary) + 1024 * 1024)
    made = os.path.join(d.root, "PostCodes-made.mdb")
    survey_near_a_new_page(made, ENTRIES_BEFORE_A_NEW_PAGE)
    shutil.copyfile(made, d.store)
    before = d.rows()
    pages = os.path.getsize(d.store) // FULL_DISK_PAGE
    program = started(d)

    disk = os.statvfs(d.folder)
    block = disk.f_frsize
    if FULL_DISK_PAGE < 2 * block:
        raise CaseSkipped("the tmpfs's blocks are of %d bytes here: a page of the file is not larger"
                          " than one, so the disk cannot fill up in the middle of a page" % block)

    def blocks(size):
        return -(-size // block)
    journal = d.store + "-journal"
    held = os.stat(journal).st_blocks * 512 // block if os.path.exists(journal) else 0
    # An entry's journal, less what a journal left by an earlier write holds already, and all but
    # the last block of the new page.
    room = (blocks(JOURNAL_HEADER + PAGES_JOURNALED * (FULL_DISK_PAGE + 8)) - held
            + blocks(FULL_DISK_PAGE) - 1) * block
    filler = os.path.join(d.folder, "filler")
    fill_all_but(filler, room)
    free = os.statvfs(d.folder).f_bavail * block
    check(free == room, "the disk has %d bytes free after the filler, expected %d" % (free, room))

    typed = ["2000", "3000", "4670", "0800", "6000"]
    following = "0841"
    codes = [code for _, code in before]
    box = None
    for postcode in typed:
        box = stored_or_told(d, program, postcode, codes)
        if box:
            break
        codes.append(int(postcode))
    confirmed = len(codes) - len(before)
    check(box is not None, "the disk never filled up: all %d entries were stored" % confirmed)
    check(confirmed == ENTRIES_BEFORE_A_NEW_PAGE,
          "after %d entries stored, entry %d was told as not saved; the disk was to fill up at entry"
          " %d, the first that needs a new page" % (confirmed, confirmed + 1, ENTRIES_BEFORE_A_NEW_PAGE + 1))
    kept = typed[confirmed]
    check(box in d.windows("Entry Not Saved", pid=program.pid),
          "the box that came up for %s is not titled Entry Not Saved" % kept)
    said = message_text(d, box)
    check(said.startswith("The postcode %s was not saved.\n" % kept), "the message box says %r" % said)
    full = "The disk that holds %s is full. Make room on it and try again." % d.store
    check(full in said, "the message box does not say that the disk is full: %r" % said)
    check("another program" not in said, "the message box speaks of another program: %r" % said)
    answer_box(d, box, "the message box")
    d.wait_active(program.main, "the main window")

    # Room made, Enter alone stores the postcode kept, selected in the postcode box.
    os.remove(filler)
    box = stored_or_told(d, program, kept, codes, typed=False)
    if box:
        raise CaseFailure("storing %s again brought up a box saying %r" % (kept, message_text(d, box)))
    check_boxes_empty(read_boxes(program))
    entered(d, program, following)
    status = program.end()
    check(status == 0, "the program ended with status %r" % status)

    found = d.integrity()
    check(found == "ok", "after the disk filled up PostCodes.mdb is damaged: %s"
          % " / ".join(found.splitlines()[:3]))
    rows = d.rows()
    check(rows[:len(before)] == before, "after the disk filled up the survey's own %d rows are not"
          " as they were" % len(before))
    added = [code for _, code in rows[len(before):]]
    expected = [int(t) for t in typed[:confirmed]] + [int(kept), int(following)]
    check(added == expected, "after the disk filled up the entries in PostCodes.mdb are %r, expected %r"
          % (added, expected))
    check(not hot_journal(d), "a journal to be played into it is left beside PostCodes.mdb")
    size = os.path.getsize(d.store)
    check(size % FULL_DISK_PAGE == 0, "PostCodes.mdb is %d bytes long, not a whole number of pages"
          " of %d" % (size, FULL_DISK_PAGE))
    check(size // FULL_DISK_PAGE == pages + 1, "PostCodes.mdb has %d pages, expected the survey's %d"
          " and the one the entry kept needed" % (size // FULL_DISK_PAGE, pages))


def another_tool_writes(d, codes, leave_log):
    """Another tool keeps PostCodes.mdb with a write-ahead log and adds rows of the postcodes
    given: it ends either closing the file (which writes the log into it and removes the log) or
    killed before it closes it, its rows left in the log."""
    rows = ", ".join("('2026-12-02 09:%02d:00', %d)" % (i, code) for i, code in enumerate(codes))
    script = "\n".join([
        "import os, sqlite3, sys",
        "con = sqlite3.connect(sys.argv[1], isolation_level=None)",
        "mode = con.execute('PRAGMA journal_mode=WAL').fetchone()[0]",
        "assert mode == 'wal', mode",
        "con.execute(\"INSERT INTO Survey (Date, Code) VALUES %s\")" % rows,
        "os._exit(0)" if leave_log else "con.close()",
    ])
    d.run([sys.executable, "-c", script, d.store])


@case("write_ahead_log_survey_backup_copied_over")
def write_ahead_log_survey(d):
    """A survey that another tool keeps with a write-ahead log: a backup of it taken with the
    program closed, then rows of the tool's left in its log. The program opens it without a box,
    takes its entries, and keeps no log beside it while it runs; a backup copied over it with cp
    while it runs takes the next entry, and nothing of the old file's log is played into it."""
    program = started(d)
    entered(d, program, "4000")
    program.end()
    another_tool_writes(d, [5000], leave_log=False)
    with open(d.store, "rb") as f:
        check(f.read(20)[18:20] == b"\x02\x02", "the other tool did not keep the file with a log")
    backup = os.path.join(d.root, "backup.mdb")
    d.run(["cp", d.store, backup])
    kept = survey_codes(backup)
    check(kept == [4000, 5000], "the backup holds %r" % kept)
    another_tool_writes(d, [6000, 7000], leave_log=True)
    wal = d.store + "-wal"
    check(os.path.exists(wal) and os.path.getsize(wal) > 32, "the other tool left no rows in its log")

    def no_log(when):
        left = [name for name in (wal, d.store + "-shm") if os.path.exists(name)]
        check(not left, "%s, %s is left beside the file" % (when, " and ".join(left)))
    program = d.start("again")
    program.wait_main()
    stored_quietly(d, program, "2000", lambda p: d.key("Return"))
    no_log("with the program running and an entry stored")
    copy_in_place(d, backup, d.store)
    stored_quietly(d, program, "3000", lambda p: d.key("Return"))
    no_log("after the backup was copied over and the next entry stored")
    program.end()
    check_survey(d, kept + [3000], "after the backup was copied over,")


# The program killed (SIGKILL, as a power cut ends it) during an entry's write, held at one of
# its syncs so that the kill lands mid-write, the journal beside the file ready to be played: at
# the journal's second sync (the entry not yet in the file), or at the file's (the entry written
# into it). Started again with nothing changed, the program recovers by itself: no box, every
# entry confirmed before the kill is in the file, the one cut short is not, and the file is sound
# and takes entries.
KILLED_DURING_A_WRITE = [
    # case name, the syncs held in turn, the kill coming at the last
    ("killed_during_journal_sync_recovers", [JOURNAL, JOURNAL]),
    ("killed_during_file_sync_recovers", [FILE]),
]


def killed_mid_write(d, confirmed, moment):
    """Starts the program with the sync gate, stores the entries given, and kills it during the
    write of one more, held at the moment given; the journal left must be one the engine plays."""
    gate = d.sync_gate()
    program = d.start("killed", env=gate.environment())
    program.wait_main()
    for typed in confirmed:
        entered(d, program, typed)
    if confirmed:
        codes = survey_codes(d.store)
        check(codes[-len(confirmed):] == [int(t) for t in confirmed],
              "before the write the file holds %r" % codes)
    d.type("0800")
    syncs = hold_write(d, gate, program, moment, lambda p: d.key("Return"))
    check_held(syncs, moment)
    program.kill()
    gate.release()
    check(hot_journal(d), "the program killed mid-write left no journal to be played (its first"
          " bytes: %s)" % (journal_head(d).hex() or "there is no journal"))


def started_without_box(d, label):
    """Starts the program and waits for its main window; fails with the text of a box that comes
    up in its place."""
    program = d.start(label)
    found = wait_for(lambda: d.windows(MAIN_TITLE, pid=program.pid) or d.windows("Kestrova", pid=program.pid)
                     or program.process.poll() is not None, "the program's main window or a box")
    check(found is not True, "the program ended (status %r) without a window" % program.process.returncode)
    if not d.windows(MAIN_TITLE, pid=program.pid):
        raise CaseFailure("the program started with a box saying %r" % message_text(d, found[0]))
    program.wait_main()
    return program


def killed_during_write_case(moment):
    def run(d):
        killed_mid_write(d, ["2000", "3000"], moment)
        program = started_without_box(d, "again")
        # The program itself finds the entries: "Analyse This!" grows the window only over them.
        grow_for_analysis(program)
        stored_quietly(d, program, "4670", lambda p: d.key("Return"))
        program.end()
        check_survey(d, [2000, 3000, 4670], "started again after the kill,")
    return run


for _name, _moment in KILLED_DURING_A_WRITE:
    case(_name)(killed_during_write_case(_moment))


@case("journal_removed_then_killed_during_analysis_recovers")
def journal_removed_killed_during_analysis(d):
    """PostCodes.mdb-journal removed while the program runs (after two entries, the engine keeping
    it open), as a clean-up of another program's may; then an analysis, the program killed
    (SIGKILL, as a power cut ends it) while the file's sync of the analysis's first write (its
    table of counters made) is held. The journal was made again at its name before that write:
    the kill leaves it there, ready to be played, and the program started again takes the write
    back by itself, with every entry."""
    gate = d.sync_gate()
    program = d.start("killed", env=gate.environment())
    program.wait_main()
    for typed in ["2000", "3000"]:
        entered(d, program, typed)
    journal = d.store + "-journal"
    check(os.path.exists(journal), "after two entries there is no journal beside PostCodes.mdb")
    os.remove(journal)
    grow_for_analysis(program)
    gate.hold(FILE)
    program.click("AnalyseSales")
    gate.wait_held(program, "the file's sync of the analysis's first write")
    program.kill()
    gate.release()
    check(hot_journal(d), "the program killed during the analysis's write left no journal to be played"
          " (its first bytes: %s)" % (journal_head(d).hex() or "there is no journal"))
    program = started_without_box(d, "again")
    grow_for_analysis(program)
    stored_quietly(d, program, "4670", lambda p: d.key("Return"))
    program.end()
    check_survey(d, [2000, 3000, 4670], "started again after the kill,")


@case("pipe_at_journals_name_refuses_entry")
def pipe_at_journals_name(d):
    """PostCodes.mdb-journal removed while the program runs and a pipe put in its place: the next
    entry is told as not saved, with what stands at the journal's name and what to do, and nothing
    is written to PostCodes.mdb; once the pipe is moved away, the entry goes in."""
    program = started(d)
    entered(d, program, "2000")
    journal = d.store + "-journal"
    os.remove(journal)
    os.mkfifo(journal)
    with open(d.store, "rb") as f:
        before = f.read()
    refused_store(d, program, "3000", lambda p: d.key("Return"),
                  "PostCodes.mdb-journal, and a pipe, a device or a socket stands there")
    with open(d.store, "rb") as f:
        check(f.read() == before, "PostCodes.mdb was written while a pipe stood at its journal's name")
    os.remove(journal)
    stored_quietly(d, program, "3000", lambda p: d.key("Return"))
    program.end()
    check_survey(d, [2000, 3000], "after the pipe was moved away,")


def put_back_with_cp(d, backup):
    copy_in_place(d, backup, d.store)


def put_back_with_mv(d, backup):
    os.rename(backup, d.store)


# The program killed during an entry's write (held at the file's sync), then a backup taken with
# the program closed before that session put back as the README says, the program still closed:
# copied over the file with cp, or moved into its place with mv. The journal of the write cut
# short is not played into the backup: the start refuses (see refused_beside_journal). Once the
# journal is moved out of the folder, the program starts on the backup and holds exactly its
# rows.
BACKUPS_PUT_BACK_BESIDE_A_JOURNAL = [
    # case name, how the backup is put back
    ("backup_copied_back_beside_killed_write_journal", put_back_with_cp),
    ("backup_moved_back_beside_killed_write_journal", put_back_with_mv),
]


def refused_beside_journal(d, kept):
    """Starts the program on a backup put back beside the journal of a write cut short in the file
    it replaced: the start refuses with a box naming the journal and what to do (keep the journal
    with its file), ends with status 1, and leaves the backup and the journal byte for byte as
    they were. Once the journal is moved out of the folder, the program starts on the backup
    without a box and the backup holds exactly the postcodes kept, sound."""
    journal = d.store + "-journal"
    check(hot_journal(d), "no journal to be played is left beside the backup put back")
    before = (digest(d.store), digest(journal))
    program = d.start("refused")
    program.expected_status = 1
    box = d.wait_window("Kestrova", pid=program.pid)
    said = message_text(d, box)
    check(said.startswith("Beside %s is %s, the unfinished change of a file that Kestrova was writing"
                          % (d.store, journal)), "the message box says %r" % said)
    check("Keep the journal, and keep it with the file it belongs to" in said
          and "move the journal alone out of the folder" in said,
          "the message box does not say to keep the journal, and move it alone: %r" % said)
    answer_final_box(d, program, box, "the message box")
    check(program.process.returncode == 1, "the refused start ended with status %r"
          % program.process.returncode)
    check(not d.windows(MAIN_TITLE, pid=program.pid), "the refused start showed its main window")
    after = (digest(d.store), digest(journal))
    changed = [name for name, old, new in zip((d.store, journal), before, after) if old != new]
    check(not changed, "the refused start changed %s" % " and ".join(changed))
    os.rename(journal, os.path.join(d.root, "PostCodes.mdb-journal"))
    program = started_without_box(d, "again")
    grow_for_analysis(program)
    program.end()
    check_survey(d, kept, "started on the backup with the journal moved away,")


def backup_beside_journal_case(put_back):
    def run(d):
        backup, kept = backup_of_a_session(d, ["4000", "6000"])
        killed_mid_write(d, ["2000", "3000"], [FILE])
        put_back(d, backup)
        refused_beside_journal(d, kept)
    return run


for _name, _put_back in BACKUPS_PUT_BACK_BESIDE_A_JOURNAL:
    case(_name)(backup_beside_journal_case(_put_back))


def survey_read_by_sqlite3(d, folder, names):
    """Copies the files named (the survey, and its journal where named) from the folder given into
    a folder of their own, and has sqlite3 check the survey there as it finds it, a journal beside
    it played first: sqlite3's answer ("ok" when sound), and the path of the survey read."""
    read = os.path.join(d.root, "read-%s" % "-".join(name.replace(".", "-") for name in names))
    os.makedirs(read)
    for name in names:
        shutil.copyfile(os.path.join(folder, name), os.path.join(read, name))
    survey = os.path.join(read, FILE)
    return d.run(["sqlite3", survey, "PRAGMA integrity_check;"], check_rc=False).strip(), survey


def backup_pair(d):
    """A backup pair: PostCodes.mdb caught part way through one of the program's writes, together
    with the journal of that write, as a copy of the folder taken after a power cut holds them.
    The program's survey is given room for two entries on its last page; the program stores them
    and is killed during the next one's write, which needs a new page, held at the file's sync.
    The survey is then cut back to its length before the write, as the power cut may leave it: the
    header that counts the pages the write added reached the disk, those pages did not. The pair
    is moved into a folder of the case's own, and its path and the postcodes that it holds with
    the journal played are returned."""
    program = started(d)
    program.end()
    leave_room_for(d.store, 2)
    killed_mid_write(d, ["4000", "6000"], [FILE])
    # The journal's header: the survey's length in pages before the write (bytes 16-19) and the
    # size of a page (bytes 24-27).
    with open(d.store + "-journal", "rb") as f:
        head = f.read(28)
    before = int.from_bytes(head[16:20], "big") * int.from_bytes(head[24:28], "big")
    check(os.path.getsize(d.store) > before, "the write cut short did not add a page to the survey"
          " (%d bytes, %d before the write)" % (os.path.getsize(d.store), before))
    os.truncate(d.store, before)
    pair = os.path.join(d.root, "pair")
    os.makedirs(pair)
    for name in (FILE, JOURNAL):
        os.rename(os.path.join(d.folder, name), os.path.join(pair, name))
    said, together = survey_read_by_sqlite3(d, pair, [FILE, JOURNAL])
    check(said == "ok", "sqlite3 finds the pair damaged with its journal played: %s" % said)
    kept = survey_codes(together)
    check(kept[-2:] == [4000, 6000], "with its journal played the pair holds %d entries ending %r,"
          " expected 4000 and 6000 last" % (len(kept), kept[-3:]))
    said, _ = survey_read_by_sqlite3(d, pair, [FILE])
    check(said != "ok", "sqlite3 finds the pair's survey sound without its journal")
    return pair, kept


def pair_copied_over(d, pair):
    """Copies the pair over the survey and the journal in place with cp, the survey first, as
    `cp PostCodes.mdb PostCodes.mdb-journal` into the program's folder does."""
    for name in (FILE, JOURNAL):
        copy_in_place(d, os.path.join(pair, name), os.path.join(d.folder, name))


def pair_moved_in(d, pair):
    """Moves the pair into the program's folder with mv, the survey first, over the survey and
    the journal there."""
    for name in (FILE, JOURNAL):
        d.run(["mv", os.path.join(pair, name), os.path.join(d.folder, name)])


# A backup pair (see backup_pair) put in the place of the survey and its journal while the program
# runs, after its first entry: copied over both in place, or moved in over them. The next entry
# finds the survey replaced, and the survey opened again is judged with the journal that stands
# beside it then, as a start judges it: the journal is the pair's own and is played into it, and
# the entry goes in after the pair's entries, with no box. Nothing is left damaged, and no journal
# to be played is left beside the survey once the program is closed.
BACKUP_PAIRS_PUT_IN_WHILE_RUNNING = [
    # case name, how the pair is put in
    ("backup_pair_copied_over_while_running", pair_copied_over),
    ("backup_pair_moved_in_while_running", pair_moved_in),
]


def backup_pair_put_in_case(put_in):
    def run(d):
        pair, kept = backup_pair(d)
        program = started(d)
        entered(d, program, "2000")
        check(os.path.exists(d.store + "-journal"), "after an entry there is no journal beside"
              " PostCodes.mdb")
        put_in(d, pair)
        stored_quietly(d, program, "3000", lambda p: d.key("Return"))
        program.end()
        found = d.integrity()
        check(found == "ok", "after the pair was put in, PostCodes.mdb is damaged: %s"
              % " / ".join(found.splitlines()[:3]))
        codes = [code for _, code in d.rows()]
        check(codes == kept + [3000], "after the pair was put in, PostCodes.mdb holds %d entries ending"
              " %r, expected the pair's %d ending %r and then 3000"
              % (len(codes), codes[-3:], len(kept), kept[-2:]))
        check(not hot_journal(d), "after the pair was put in, a journal to be played is left beside"
              " PostCodes.mdb")
    return run


for _name, _put_in in BACKUP_PAIRS_PUT_IN_WHILE_RUNNING:
    case(_name)(backup_pair_put_in_case(_put_in))


def user_version(path):
    """The user version in the header of a database file (bytes 60-63), where the program keeps
    the mark of its last write."""
    with open(path, "rb") as f:
        return int.from_bytes(f.read(64)[60:64], "big")


def backup_of_another_tools_survey(d, change):
    """A survey of 3,000 entries made by another tool with the program's mark of ownership, a
    backup of it taken with cp, and the tool's change of the survey after it (SQL): no write of
    the program's is in either file, so both have user version 0, as has every such file. The
    backup's path and postcodes are returned."""
    survey_of_entries(d)
    backup = os.path.join(d.root, "backup.mdb")
    d.run(["cp", d.store, backup])
    d.run(["sqlite3", d.store, change])
    for path in (d.store, backup):
        check(user_version(path) == 0, "%s has user version %d" % (path, user_version(path)))
    check(digest(d.store) != digest(backup), "the tool's change left the survey as the backup is")
    return backup, survey_codes(backup)


# The program killed during its first entry into a survey another tool made, held at the first
# sync of the file, and a backup taken before the tool's last change copied back over it with
# cp: the backup has the same user version (0) and file number as the survey had, and the journal
# is not played into it all the same. Once with a backup shorter than the survey (the tool added
# entries after it), once with one of the same length (the tool changed entries after it).
BACKUPS_OF_ANOTHER_TOOLS_SURVEY = [
    # case name, the tool's change of the survey after the backup
    ("backup_of_another_tools_survey_copied_back_beside_killed_write_journal",
     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1499) INSERT INTO "
     "Survey SELECT datetime('2026-12-02 08:00:00', '+' || i || ' seconds'), 3000 FROM n;"),
    ("same_length_backup_of_another_tools_survey_copied_back_beside_killed_write_journal",
     "UPDATE Survey SET Code = 4000 WHERE rowid % 3 = 0;"),
]


def another_tools_survey_backup_case(change):
    def run(d):
        backup, kept = backup_of_another_tools_survey(d, change)
        killed_mid_write(d, [], [FILE])
        put_back_with_cp(d, backup)
        refused_beside_journal(d, kept)
    return run


for _name, _change in BACKUPS_OF_ANOTHER_TOOLS_SURVEY:
    case(_name)(another_tools_survey_backup_case(_change))


@case("write_ahead_log_survey_backup_copied_back_beside_killed_switch_journal")
def write_ahead_log_survey_backup_beside_switch_journal(d):
    """A survey another tool made and keeps with a write-ahead log, with rows of the tool's left
    in its log, and a backup taken before with cp, in the same mode: the program started on the
    survey switches it to a journal, and is killed during the switch's own write, held at the
    journal's second sync. The backup copied back over it with cp gets nothing of the journal."""
    survey_of_entries(d)
    d.run(["sqlite3", d.store, "PRAGMA journal_mode=WAL;"])
    with open(d.store, "rb") as f:
        check(f.read(20)[18:20] == b"\x02\x02", "the other tool did not keep the file with a log")
    backup = os.path.join(d.root, "backup.mdb")
    d.run(["cp", d.store, backup])
    kept = survey_codes(backup)
    another_tool_writes(d, [6000, 7000], leave_log=True)
    gate = d.sync_gate()
    gate.hold(JOURNAL)
    program = d.start("killed", env=gate.environment())
    gate.wait_held(program, "the first sync of the switch's journal")
    gate.hold(JOURNAL)
    gate.release()
    gate.wait_held(program, "the second sync of the switch's journal")
    program.kill()
    gate.release()
    check(hot_journal(d), "the program killed during the switch left no journal to be played (its"
          " first bytes: %s)" % (journal_head(d).hex() or "there is no journal"))
    left = [name for name in (d.store + "-wal", d.store + "-shm") if os.path.exists(name)]
    check(not left, "the switch killed at its journal left %s beside the file" % " and ".join(left))
    put_back_with_cp(d, backup)
    refused_beside_journal(d, kept)


def survey_of_entries(d):
    """Makes a sound PostCodes.mdb of 3,000 entries with sqlite3, as another program would."""
    d.run(["sqlite3", d.store,
           "PRAGMA application_id=1263752278;"
           "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
           "INSERT INTO Survey SELECT datetime('2026-12-01 08:00:00', '+' || i || ' seconds'), "
           "CASE WHEN i % 2 THEN 800 ELSE 2000 END FROM n;"])


def overwrite_middle_page(path):
    """Overwrites 600 bytes of the page in the middle of a survey file of entries, in place:
    its first and last rows still read."""
    with open(path, "r+b") as f:
        size = f.seek(0, os.SEEK_END)
        f.seek((size // 2) // 4096 * 4096 + 200)
        f.write(bytes((i * 151 + 7) % 256 for i in range(600)))


def damage_survey(d):
    """Makes a PostCodes.mdb of 3,000 entries damaged inside (600 bytes of a page in its middle
    overwritten) whose first and last rows still read, and returns its digest."""
    survey_of_entries(d)
    overwrite_middle_page(d.store)
    check(d.integrity() != "ok", "the overwritten bytes did not damage the file")
    return digest(d.store)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def answer_final_box(d, program, box, what):
    """Closes a box after which the program ends with Return, as the clerk does once the box
    takes an answer (see wait_takes_answers), and waits for the program to end."""
    wait_takes_answers(d, box, what)
    d.wait_active(box, what)
    d.key("Return")
    try:
        program.process.wait(timeout=deadline(10))
    except Exception:
        raise CaseFailure("the program did not end after %s was closed" % what)


@case("damaged_survey_refused")
def damaged_survey(d):
    """A PostCodes.mdb damaged inside whose first and last rows still read: the program reads
    the file through while its window is up, tells the clerk that the file is damaged, names
    it, ends with status 1 and leaves the file byte for byte as it was."""
    before = damage_survey(d)
    program = d.start()
    program.expected_status = 1
    box = d.wait_window("Kestrova", pid=program.pid)
    said = message_text(d, box)
    check(said.startswith("%s is damaged." % d.store), "the message box says %r" % said)
    answer_final_box(d, program, box, "the message box")
    check(program.process.returncode == 1, "the program ended with status %r" % program.process.returncode)
    check(digest(d.store) == before, "the program changed the damaged PostCodes.mdb")


@case("log_index_in_the_way_refused")
def log_index_in_the_way(d):
    """A PostCodes.mdb that another tool keeps with a write-ahead log, and a folder where the
    engine keeps that log's index, PostCodes.mdb-shm: the program tells the clerk what stands in
    the way and what to do, ends with status 1, and leaves the file and its folder as they were,
    no new log made beside the file."""
    first = started(d)
    first.end()
    d.run(["sqlite3", d.store, "PRAGMA journal_mode=WAL;"])
    os.mkdir(d.store + "-shm")
    before = digest(d.store)
    listing = sorted(os.listdir(d.folder))
    program = d.start("again")
    program.expected_status = 1
    box = d.wait_window("Kestrova", pid=program.pid)
    said = message_text(d, box)
    check("%s-shm, and a folder stands there" % d.store in said and "move or rename it" in said,
          "the message box says %r" % said)
    answer_final_box(d, program, box, "the message box")
    check(program.process.returncode == 1, "the program ended with status %r" % program.process.returncode)
    check(digest(d.store) == before, "the program changed PostCodes.mdb")
    check(sorted(os.listdir(d.folder)) == listing,
          "the folder held %r before the start and %r after it" % (listing, sorted(os.listdir(d.folder))))


@case("write_ahead_log_survey_refused_on_a_full_disk")
def write_ahead_log_survey_on_a_full_disk(d):
    """A survey of the program's that another tool keeps with a write-ahead log, with a row of the
    tool's, on a disk of its own (a tmpfs) with no room left: the tool closed the file, which wrote
    its log into it and removed the log and the log's index. The engine makes the log anew as it
    reads the file, and the start finds no room for its first write into it: the program tells the
    clerk that the disk is full, ends with status 1, and leaves the file and its folder as they
    were, no log made beside it.
    Once room is made, the program starts without a box, and the survey holds the tool's row."""
    # Room for the binary and the survey, and some more that the filler takes.
    d.mount_program_folder(os.path.getsize(d.binary) + 1024 * 1024)
    first = started(d)
    first.end()
    another_tool_writes(d, [5000], leave_log=False)
    with open(d.store, "rb") as f:
        check(f.read(20)[18:20] == b"\x02\x02", "the other tool did not keep the file with a log")
    filler = os.path.join(d.folder, "filler")
    fill_all_but(filler, 0)
    before = digest(d.store)
    listing = sorted(os.listdir(d.folder))
    program = d.start("refused")
    program.expected_status = 1
    box = d.wait_window("Kestrova", pid=program.pid)
    said = message_text(d, box)
    full = "The disk that holds %s is full. Make room on it and try again." % d.store
    check(said.startswith(full), "the message box says %r" % said)
    answer_final_box(d, program, box, "the message box")
    check(program.process.returncode == 1, "the program ended with status %r" % program.process.returncode)
    check(digest(d.store) == before, "the program changed PostCodes.mdb")
    check(sorted(os.listdir(d.folder)) == listing,
          "the folder held %r before the start and %r after it" % (listing, sorted(os.listdir(d.folder))))
    os.remove(filler)
    program = started_without_box(d, "again")
    program.end()
    check_survey(d, [5000], "started again once room was made,")


def tool_leaves_log(d, sql):
    """Another tool keeps PostCodes.mdb with a write-ahead log and runs the SQL given in it, then
    is ended before it closes the file: what the SQL wrote stays in the log, beside its index."""
    script = "\n".join([
        "import os, sqlite3, sys",
        "con = sqlite3.connect(sys.argv[1], isolation_level=None)",
        "mode = con.execute('PRAGMA journal_mode=WAL').fetchone()[0]",
        "assert mode == 'wal', mode",
        "con.executescript(sys.argv[2])",
        "os._exit(0)",
    ])
    d.run([sys.executable, "-c", script, d.store, sql])
    check(os.path.getsize(d.store + "-wal") > 32, "the other tool left nothing in its log")


@case("write_ahead_log_survey_ending_part_way_through_a_page_taken_over")
def write_ahead_log_survey_part_way(d):
    """A survey of 8 KiB pages that another tool keeps with a write-ahead log, whose log holds 600
    rows of the tool's on pages past the file's end, and which a power cut left ending part way
    through the first of them (the log was being written into the file, which grew by half a page
    before the power went; the log is whole). The program takes it over without a box: the file
    holds every row of the tool's, the log's too, and takes the next entry."""
    d.run(["sqlite3", d.store,
           "PRAGMA page_size=8192; PRAGMA application_id=1263752278;"
           "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
           "INSERT INTO Survey SELECT datetime('2026-12-01 08:00:00', '+' || i || ' seconds'), "
           "CASE WHEN i % 2 THEN 800 ELSE 2000 END FROM n;"])
    pages = os.path.getsize(d.store) // 8192
    tool_leaves_log(d, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 599) "
                       "INSERT INTO Survey SELECT '2026-12-02 09:00:00', 5000 + i FROM n;")
    with open(d.store, "ab") as f:
        f.write(bytes(4096))
    check(os.path.getsize(d.store) == pages * 8192 + 4096, "PostCodes.mdb does not end part way through a page")
    expected = [800 if i % 2 else 2000 for i in range(3000)] + [5000 + i for i in range(600)]
    program = started_without_box(d, "again")
    entered(d, program, "4000")
    program.end()
    check_survey(d, expected + [4000], "taken over and given an entry,")
    left = [name for name in (d.store + "-wal", d.store + "-shm") if os.path.exists(name)]
    check(not left, "%s is left beside the file" % " and ".join(left))


@case("write_ahead_log_file_of_another_program_left_as_it_is")
def write_ahead_log_file_of_another_program(d):
    """A PostCodes.mdb of another program's (its own application id) that it keeps with a
    write-ahead log, with rows of its own in the log: the program tells the clerk that the file
    belongs to another program and that it has left it as it is, ends with status 1, and leaves the
    file, the log and the log's index byte for byte as they were, making nothing beside them."""
    d.run(["sqlite3", d.store,
           "PRAGMA application_id=12345; CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
           "INSERT INTO Survey VALUES ('2026-12-01 08:00:00', 3000);"])
    tool_leaves_log(d, "INSERT INTO Survey VALUES ('2026-12-02 09:00:00', 6000);")
    files = [d.store, d.store + "-wal", d.store + "-shm"]
    before = [digest(name) for name in files]
    listing = sorted(os.listdir(d.folder))
    program = d.start("refused")
    program.expected_status = 1
    box = d.wait_window("Kestrova", pid=program.pid)
    said = message_text(d, box)
    check("belongs to another program" in said and "Kestrova has left it as it is" in said,
          "the message box says %r" % said)
    answer_final_box(d, program, box, "the message box")
    check(program.process.returncode == 1, "the program ended with status %r" % program.process.returncode)
    for name, was in zip(files, before):
        check(digest(name) == was, "the program changed %s" % os.path.basename(name))
    check(sorted(os.listdir(d.folder)) == listing,
          "the folder held %r before the start and %r after it" % (listing, sorted(os.listdir(d.folder))))


def refused_start(d, label):
    """Starts the program, which must refuse the survey with a box and end with status 1 once the
    clerk answers it: the box's text."""
    program = d.start(label)
    program.expected_status = 1
    box = d.wait_window("Kestrova", pid=program.pid)
    said = message_text(d, box)
    answer_final_box(d, program, box, "the message box")
    check(program.process.returncode == 1, "the program ended with status %r" % program.process.returncode)
    return said


@case("write_ahead_log_file_of_another_program_moved_as_told")
def write_ahead_log_file_moved_as_told(d):
    """A PostCodes.mdb of another program's that it keeps with a write-ahead log: the refusal names
    the log and its index, which belong to the file and go with it. The clerk moves the file alone:
    the next start makes no survey beside the log and its index, names them, and leaves the folder
    as it was. The clerk moves them after the file: the next start makes a new survey, which takes
    an entry, and the other program's file, log and index are whole where they were moved to."""
    d.run(["sqlite3", d.store,
           "PRAGMA application_id=12345; CREATE TABLE Sales (Day TEXT, Amount INTEGER);"
           "INSERT INTO Sales VALUES ('2026-12-01', 5);"])
    tool_leaves_log(d, "INSERT INTO Sales VALUES ('2026-12-02', 7);")
    wal, shm = d.store + "-wal", d.store + "-shm"
    # The program names the files by the path its folder has once every link is followed.
    store = os.path.realpath(d.store)
    named = [store + "-wal", store + "-shm"]
    said = refused_start(d, "refused")
    check("belongs to another program" in said and all(name in said for name in named)
          and "move them together with the file" in said, "the message box says %r" % said)

    moved = os.path.join(d.folder, "sales.mdb")
    os.rename(d.store, moved)
    before = [digest(name) for name in (wal, shm)]
    listing = sorted(os.listdir(d.folder))
    said = refused_start(d, "moved alone")
    check("%s is not there" % store in said and all(name in said for name in named)
          and "Kestrova has made none" in said, "the message box says %r" % said)
    check([digest(name) for name in (wal, shm)] == before, "the program changed the log or its index")
    check(sorted(os.listdir(d.folder)) == listing,
          "the folder held %r before the start and %r after it" % (listing, sorted(os.listdir(d.folder))))

    os.rename(wal, moved + "-wal")
    os.rename(shm, moved + "-shm")
    program = started_without_box(d, "moved with its files")
    entered(d, program, "4000")
    program.end()
    check_survey(d, [4000], "made anew and given an entry,")
    total = d.run(["sqlite3", moved, "SELECT SUM(Amount) FROM Sales;"]).strip()
    check(total == "12", "the other program's file, moved with its log, reads %r" % total)


@case("damaged_survey_refused_while_typing")
def damaged_survey_typing(d):
    """The clerk starts typing an entry (2000 and Enter, at full speed) as soon as the program's
    window has come up over a damaged PostCodes.mdb, and the box that tells of the damage comes up
    in the middle of the typing: the program's reading of the file is held until the first keys
    are in, and the clerk types on, a key every 40 ms, until the box is there, and then a digit and
    Enter at once, the keys going on after them. The keys typed as it comes up do not close it: it
    is there to read until the clerk answers it, and the program then ends with status 1, the file
    as it was. The Enter comes right after its digit by the X server's clock, which stamps the keys
    the box goes by, however late the harness's typist or the harness itself runs."""
    before = damage_survey(d)
    gate = d.sync_gate()
    gate.hold_read(SyncGate.FILE)
    program = d.start(env=gate.environment())
    program.expected_status = 1
    program.wait_main()
    gate.wait_read_held(program, "to read the survey through")
    d.xdo("key", "--delay", "40", "2", "0", "0", "0")
    # Typed on, the postcode box, full, takes no more digits, and the box takes none.
    typing = d.keys_going_on("0", 500)
    try:
        gate.release_read()
        found = wait_for(lambda: d.windows("Kestrova", pid=program.pid) or program.process.poll() is not None,
                         "the box that tells of the damage")
        check(found is not True, "the program ended (status %r) before its box came up"
              % program.process.returncode)
        box = found[0]
        check(typing.poll() is None, "the clerk's typing ended before the box came up")
        d.keys_at_once("1", "Return")
        check(typing.poll() is None, "the clerk's typing ended before Enter was pressed")
    finally:
        typing.kill()
        typing.wait()
    try:
        d.wait_handled("the program to take the keys typed as its box came up")
    except CaseFailure:
        # A box closed by the keys has ended the program: no window is left to take them.
        check(program.process.poll() is None, "the keys typed as the box came up closed it: the"
              " program ended with status %r" % program.process.returncode)
        raise
    check(d.windows("Kestrova", pid=program.pid) == [box], "the keys typed as the box came up closed it")
    said = message_text(d, box)
    check(said.startswith("%s is damaged." % d.store), "the message box says %r" % said)
    answer_final_box(d, program, box, "the message box")
    check(digest(d.store) == before, "the program changed the damaged PostCodes.mdb")


@case("damaged_survey_refused_over_about")
def damaged_survey_over_about(d):
    """The clerk opens the About window while the program reads a damaged PostCodes.mdb through:
    the box that tells of the damage comes up over it, and once it is closed every window goes
    and the program ends with status 1, the file as it was. The file holds, besides its entries,
    a row of another table that breaks that table's rule, which the check finds; the check's
    reading of the file is held until the About window is up."""
    d.run(["sqlite3", d.store,
           "PRAGMA application_id=1263752278;"
           "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
           "INSERT INTO Survey VALUES ('2026-12-01 08:00:00', 2000);"
           "CREATE TABLE Tally (Size INTEGER CHECK (Size > 0));"
           "INSERT INTO Tally VALUES (20);"
           "PRAGMA ignore_check_constraints=ON;"
           "INSERT INTO Tally VALUES (0);"])
    check(d.integrity() != "ok", "the row that breaks the rule does not damage the file")
    before = digest(d.store)
    gate = d.sync_gate()
    gate.hold_read(SyncGate.FILE)
    program = d.start(env=gate.environment())
    program.expected_status = 1
    program.wait_main()
    gate.wait_read_held(program, "to read the survey through")
    program.click_menu(3)
    about = d.wait_window("About Kestrova", pid=program.pid)
    gate.release_read()
    box = d.wait_window("Kestrova", pid=program.pid, timeout=60)
    check(d.windows("About Kestrova", pid=program.pid) == [about],
          "the About window was gone when the box came up")
    said = message_text(d, box)
    check(said.startswith("%s is damaged." % d.store), "the message box says %r" % said)
    answer_final_box(d, program, box, "the message box")
    check(digest(d.store) == before, "the program changed the damaged PostCodes.mdb")


# -- PostCodes.mdb damaged while the program runs --------------------------------------------

def cut_short(path):
    """Cuts the file to half its length, as a copy that stopped part way leaves it."""
    with open(path, "r+b") as f:
        f.truncate(f.seek(0, os.SEEK_END) // 2)


# PostCodes.mdb damaged by another program while Kestrova runs, after an entry was stored: the
# next entry finds the file damaged, the clerk is told so with the file's name, and the program
# ends with status 1, leaving the file byte for byte as the damage left it.
SURVEYS_DAMAGED_WHILE_RUNNING = [
    # case name, what is done to the file
    ("survey_cut_short_while_running", cut_short),
    ("survey_page_overwritten_while_running", overwrite_middle_page),
]


def damaged_while_running_case(damage):
    def run(d):
        survey_of_entries(d)
        program = started(d)
        program.expected_status = 1
        stored_by_enter(d, program, "4000")
        damage(d.store)
        before = digest(d.store)
        # The program holds the file: the damage is seen in a copy.
        copy = os.path.join(d.root, "damaged-copy.mdb")
        shutil.copyfile(d.store, copy)
        found = d.run(["sqlite3", copy, "PRAGMA integrity_check;"], check_rc=False).strip()
        check(found != "ok", "the file is not damaged")
        d.type("2000")
        d.key("Return")
        try:
            box = d.wait_window("Kestrova", pid=program.pid, timeout=30)
        except CaseFailure:
            raise CaseFailure("no box told of the damaged file after the entry; PostCodes.mdb is %s"
                              % ("as it was after the damage" if digest(d.store) == before
                                 else "changed since the damage (%d bytes)" % os.path.getsize(d.store)))
        said = message_text(d, box)
        # The entry that met the damage is told as not saved, then why.
        check(said.startswith("The postcode 2000 was not saved.\n\n%s is damaged." % d.store),
              "the message box says %r" % said)
        answer_final_box(d, program, box, "the message box")
        check(program.process.returncode == 1, "the program ended with status %r" % program.process.returncode)
        check(digest(d.store) == before, "the program changed the damaged PostCodes.mdb")
    return run


for _name, _damage in SURVEYS_DAMAGED_WHILE_RUNNING:
    case(_name)(damaged_while_running_case(_damage))


# -- a large survey read through while the clerk closes the window or a backup is copied over it
#
# These cases start the program with the sync gate, which holds its reading of the file part way
# through until the case has acted: on a fast disk, or with the file in the system's cache or on
# a file system in memory, the program reads the file through sooner than any step of a case.

LARGE_SURVEY_ROWS = 2000000


def add_years_of_entries(path):
    """Adds 2,000,000 entries to the survey with sqlite3, as years of a busy shop would: a file
    of some 60 MB."""
    sql = ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
                       "INSERT INTO Survey SELECT '2026-12-01 08:00:00', 800 + i %% 9000 FROM n;"
                       % LARGE_SURVEY_ROWS)
    con = sqlite3.connect(path)
    try:
        con.executescript(sql)
    finally:
        con.close()


def bytes_read(program):
    """The bytes the program has read from files so far, as the system counts them; None once it
    has ended or is ending. The system shows these counts to the program's own user only while
    the program still has its memory: once it has let that go on its way out, the counts are
    refused to anyone but root (PermissionError), as they are once it is gone. Such a program
    reads nothing more, so the count read last is its count."""
    try:
        with open("/proc/%d/io" % program.pid) as f:
            for line in f:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    return None


def threads(program):
    """The number of threads the program runs."""
    return len(os.listdir("/proc/%d/task" % program.pid))


@case("closed_while_the_analysis_reads_the_survey")
def closed_during_analysis_check(d):
    """The clerk closes the main window while the analysis reads a large survey through, before
    it counts: the check is cut short at once, and the program ends without reading the file on
    to its end; it ends with status 0 and writes nothing to the file (no table of counters is left
    in it). The analysis's reading is held a sixteenth of the way into the file until the window
    has gone."""
    program = started(d)
    program.end()
    add_years_of_entries(d.store)
    before = digest(d.store)
    size = os.path.getsize(d.store)
    gate = d.sync_gate()
    program = d.start("again", env=gate.environment())
    program.wait_main()
    # "Analyse This!" waits for the check that the start begins: the window grows once it has
    # read the file through.
    grow_for_analysis(program)
    since = bytes_read(program)
    gate.hold_read(SyncGate.FILE, size // 16)
    program.click("AnalyseSales")
    gate.wait_read_held(program, "to read the survey through for the analysis")
    d.key("alt+F4")
    d.wait_gone(program.main, "the main window")
    at_close = last = bytes_read(program)
    check(at_close is not None, "the program had ended, or was ending, as its main window closed, with"
          " the analysis's reading still held")
    check(at_close - since < size * 3 // 4, "the analysis had read the file through before the close")
    gate.release_read()
    ends = time.monotonic() + deadline(30)
    while program.process.poll() is None:
        read = bytes_read(program)
        last = read if read is not None else last
        if time.monotonic() > ends:
            raise CaseFailure("the program did not end after its main window was closed")
        time.sleep(0.002)
    check(last - at_close < size // 2, "after the close the program read on %d bytes of the %d-byte survey"
          % (last - at_close, size))
    check(digest(d.store) == before, "the program changed PostCodes.mdb")


@case("backup_copied_over_while_the_survey_is_read_through")
def backup_copied_over_during_start_check(d):
    """A backup copied back over PostCodes.mdb with cp while the program reads a large survey
    through as its window comes up: what the program read is half the old file and half the
    backup, and tells nothing of either. The program does not refuse the file as damaged: it
    opens it again with every check of a start, reads the backup through in its turn, and the
    next entry goes into the backup. The start's reading is held a sixteenth of the way into the
    file while the backup is copied over it."""
    program = started(d)
    stored_by_enter(d, program, "4000")
    program.end()
    d.run(["sqlite3", d.store,
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
           "INSERT INTO Survey SELECT datetime('2026-11-01 08:00:00', '+' || i || ' minutes'), "
           "CASE WHEN i % 2 THEN 841 ELSE 6000 END FROM n;"])
    backup = os.path.join(d.root, "backup.mdb")
    d.run(["cp", d.store, backup])
    kept = survey_codes(backup)
    add_years_of_entries(d.store)
    size = os.path.getsize(d.store)
    gate = d.sync_gate()
    gate.hold_read(SyncGate.FILE, size // 16)
    program = d.start("again", env=gate.environment())
    program.wait_main()
    gate.wait_read_held(program, "to read the survey through")
    # The check reads the file on a thread of its own, which ends with it.
    checking = threads(program)
    copy_in_place(d, backup, d.store)
    gate.release_read()
    wait_for(lambda: threads(program) < checking, "the program's check of the file to end")
    stored_quietly(d, program, "0800", lambda p: p.desktop.key("Return"))
    program.end()
    check(d.integrity() == "ok", "the backup is damaged after the entry: %s" % d.integrity())
    codes = [code for _, code in d.rows()]
    check(codes == kept + [800], "the file holds %d entries ending %r, expected the backup's %d and then 800"
          % (len(codes), codes[-3:], len(kept)))


# -- windows larger than the screen ------------------------------------------------------------

# At a scale factor of 1.5 the 1280x1024 screen is 853x683 of the program's pixels: room for the
# main window magnified and grown, not for the report window at large type.
SCALED = {"QT_SCALE_FACTOR": "1.5"}


def inside(box, area):
    x, y, w, h = box
    ax, ay, aw, ah = area
    return ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah


def settled_on_screen(d, wid, what):
    """Waits until a window, framed by the window manager, lies inside the screen with its frame
    and holds still there (the program may fit it again once it knows its frame); returns its
    frame. Fails with where it was when it does not."""
    screen = d.screen()
    seen = []
    def settled():
        frame = d.frame(wid)
        seen.append(frame)
        return frame if frame and inside(frame, screen) and seen[-3:] == [frame] * 3 else None
    try:
        return wait_for(settled, "the %s to lie inside the screen" % what, timeout=5, interval=0.05)
    except CaseFailure:
        raise CaseFailure("the %s, framed, is at %r, not inside the screen %r" % (what, seen[-1], screen))


def title_bar_close_box(frame):
    """The screen point of the close box in the title bar that openbox draws: at its right end,
    half the title bar (20 pixels) down."""
    x, y, w, _ = frame
    return x + w - 11, y + 10


@case("scaled_windows_stay_on_screen")
def scaled_windows_on_screen(d):
    """At a scale factor of 1.5, the main window magnified and grown stays on the screen, and the
    report window that opens at its type, larger than the screen, opens inside it, title bar and
    buttons included: its print button writes the report, its magnifier shrinks it, its close box
    clicked with the mouse closes it, and the main window takes entries again."""
    today = dt.date.today()
    seed_store(d, [(stamp(dt.datetime.combine(today, dt.time(9, minute, 0))), code)
                   for minute, code in enumerate(ALL_REGIONS)])
    program = d.start(env=SCALED)
    program.wait_main()
    settled_on_screen(d, program.main, "main window")
    normal = d.geometry(program.main)
    program.click("Magnifier")
    new_size(d, program.main, normal, "main window")
    settled_on_screen(d, program.main, "magnified main window")
    grow_for_analysis(program)
    settled_on_screen(d, program.main, "magnified and grown main window")

    program.click("AnalyseSales", scale=14 / 8.25)
    report = wait_report(d, program)
    d.park_mouse()
    frame = settled_on_screen(d, report, "report window")
    x, y, w, h = d.geometry(report)
    scale = program.scale
    # The report window's two buttons at the right end of its top row, at large type.
    top = y + int(px(60 * 14 / 8.25) * scale)
    magnifier = x + int(report_magnifier_left(round(w / scale)) * scale)
    printer = magnifier - int(px(616) * scale)
    for left, what in ((magnifier, "magnifier"), (printer, "print button")):
        check(inside((left, top, int(px(615) * scale), int(px(555) * scale)), d.screen()),
              "the report window's %s at (%d, %d) is off the screen" % (what, left, top))

    d.click(printer + 20, top + 20)
    name = "Postcode-Report_(%s-%s).htm" % (default_first_day(today).strftime("%Y%m%d"),
                                             today.strftime("%Y%m%d"))
    wait_for(lambda: os.path.exists(os.path.join(d.folder, name)) and d.opened(),
             "the print button to write %s and ask to open it" % name)
    # The report opened at large type with its magnifier at "Magnify": the first click applies
    # large type again, the second shrinks the window. The second click is well apart from the
    # first, so that the two are no double click.
    d.click(magnifier + 12, top + 20)
    d.wait_handled("the report window to handle the click on its magnifier")
    d.click(magnifier + 52, top + 20)
    new_size(d, report, (x, y, w, h), "report window")
    frame = settled_on_screen(d, report, "shrunk report window")

    d.click(*title_bar_close_box(frame))
    d.wait_gone(report, "the report window")
    d.wait_active(program.main, "the main window")
    d.type("3000")
    d.key("Return")
    d.wait_handled("the main window to handle the postcode typed after the report closed")
    program.end()
    codes = [code for _, code in d.rows()]
    check(codes == ALL_REGIONS + [3000],
          "after the report window closed, the file holds %r, expected the seeded entries and 3000"
          % codes)


# The states openbox gives a maximised window.
MAXIMISED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}


def title_bar_point(d, wid):
    """A screen point of the title bar that openbox draws over a window, clear of its buttons: a
    third of the way along it, half way down it."""
    fx, fy, fw, _ = d.frame(wid)
    y = d.geometry(wid)[1]
    return fx + fw // 3, fy + (y - fy) // 2


def settled_state(d, wid, maximised, frame, what):
    """Waits until the window manager holds a window maximised, or not, with its frame at the
    place given, and until it still does once the program has handled what it was told meanwhile
    and the window manager has handled all that came after (d.window_manager_caught_up): a window
    manager that undoes the state, on its own or at the program's request, has done so by then.
    Fails with what it found last when they are not so by the deadline. A look that finds them so
    goes on to the next however late it is: on a busy machine the waits may take the whole
    deadline."""
    ends = time.monotonic() + deadline(5)
    held = False
    while True:
        state, last = MAXIMISED <= d.wm_state(wid), d.frame(wid)
        if (state, last) != (maximised, frame):
            held = False
        elif held:
            return
        else:
            held = True
            d.wait_handled("the program to handle what it was told after the " + what)
            d.window_manager_caught_up("the " + what)
            continue
        if time.monotonic() > ends:
            raise CaseFailure("the %s: the window is %s with its frame at %r, expected %s at %r"
                              % (what, "maximised" if state else "not maximised", last,
                                 "maximised" if maximised else "not maximised", frame))
        time.sleep(0.05)


@case("report_window_maximised_by_title_bar")
def report_maximised_by_title_bar(d):
    """A double click on the report window's title bar maximises it, every time: the window
    manager holds it maximised, filling the work area, and its magnifier does nothing then; a
    second double click brings it back where and as large as it was. Afterwards the magnifier
    magnifies and shrinks it back to the size it opened with."""
    program, report = report_of_today(d, FIVE_REGIONS)
    opened = settled_on_screen(d, report, "report window")
    check(not MAXIMISED & d.wm_state(report), "the report window opened maximised")
    inside = d.geometry(report)
    area = d.work_area()
    for cycle in range(1, 7):
        d.press(*title_bar_point(d, report), count=2)
        settled_state(d, report, True, area, "double click %d on the title bar to maximise the"
                      " report window" % cycle)
        x, y, w, _ = d.geometry(report)
        d.click(x + report_magnifier_left(w) + 20, y + 22)
        d.wait_handled("the report window to handle the click on its magnifier")
        settled_state(d, report, True, area, "click on the magnifier of the maximised report"
                      " window to change nothing (cycle %d)" % cycle)
        d.press(*title_bar_point(d, report), count=2)
        settled_state(d, report, False, opened, "double click %d on the title bar to bring the"
                      " report window back" % cycle)
        check(d.geometry(report) == inside, "brought back after double click %d, the report"
              " window's inside is at %r, not at %r where it was" % (cycle, d.geometry(report), inside))
    # The magnifier goes on from the size the window opened with.
    magnify_and_shrink_back(d, report, inside)
    close_report_and_end(program, report)


@case("help_pictures_whole_at_double_scale")
def help_pictures_whole(d):
    """At a scale factor of 2 the help window's pictures of the main window show the whole window,
    compact and grown: the lower right of each picture is the window's own, not the white of an
    empty picture."""
    program = d.start(env={"QT_SCALE_FACTOR": "2"})
    program.wait_main()
    program.click_menu(2)
    helper = d.wait_window("KVR Helper", pid=program.pid)
    d.wait_active(helper, "the help window")
    d.wait_handled("the help window to be drawn")
    x, y, _, _ = d.geometry(helper)
    d.park_mouse()
    # The two pictures, in twips of the help window's page: the compact and the grown window.
    for name, (left, top, width, height) in (("compact", (720, 1200, 6330, 1395)),
                                              ("grown", (660, 4320, 6330, 2940))):
        # A patch of 8 by 8 of the program's pixels a little in from the lower right corner.
        px_left = x + 2 * (px(left) + px(width) * 3 // 4)
        px_top = y + 2 * (px(top) + px(height) * 3 // 4)
        data = d.run_bytes(["import", "-window", "root", "-crop", "16x16+%d+%d" % (px_left, px_top),
                            "-depth", "8", "gray:-"])
        check(len(data) == 256, "could not read the pixels of the %s picture" % name)
        check(min(data) < 240, "the lower right of the help window's %s picture is empty (white):"
              " the picture shows part of the window only" % name)
    # The help window has no owner: the program runs on until it too is closed.
    program.close_window(helper, "the help window")
    program.end()

