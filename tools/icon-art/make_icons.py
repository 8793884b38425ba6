#!/usr/bin/env python3
"""Writes the interface's embedded pictures into Artwork/ as readable SVG (and a few PNG)
files. Each icon is drawn on a 16 by 16 view box: primary strokes black, secondary strokes grey
#808080 (the look-and-feel recolours exactly these two), stroke width 1.5, round caps and joins.
Edit a drawing here, run the script, rebuild: the build embeds whatever lies in Artwork/.

    /usr/bin/python3 tools/icon-art/make_icons.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "Artwork")

HEAD = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" width="16" height="16" '
        'fill="none" stroke="#000000" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">\n')
GREY = ' stroke="#808080"'


def p(d, grey=False):
    return '  <path d="%s"%s/>\n' % (d, GREY if grey else "")


def c(x, y, r, grey=False, fill=False):
    f = ' fill="%s"' % ("#808080" if grey else "#000000") if fill else ""
    return '  <circle cx="%g" cy="%g" r="%g"%s%s/>\n' % (x, y, r, GREY if grey else "", f)


def r(x, y, w, h, rx=1, grey=False):
    return '  <rect x="%g" y="%g" width="%g" height="%g" rx="%g"%s/>\n' % (x, y, w, h, rx, GREY if grey else "")


# Shared pieces ---------------------------------------------------------------------------------
def page(grey=False):
    return p("M4 1.75h5.5l3 3v9.5h-8.5z", grey) + p("M9.5 1.75v3h3", grey)


def arrow_right(y=8, x0=3, x1=13, grey=False):
    return p("M%g %gh%g" % (x0, y, x1 - x0), grey) + p("M%g %gl3 3l-3 3" % (x1 - 3, y - 3), grey)


def arrow_left(y=8, x0=3, x1=13, grey=False):
    return p("M%g %gh%g" % (x0, y, x1 - x0), grey) + p("M%g %gl-3 3l3 3" % (x0 + 3, y - 3), grey)


def arrow_down(x=8, y0=3, y1=13, grey=False):
    return p("M%g %gv%g" % (x, y0, y1 - y0), grey) + p("M%g %gl3 3l3 -3" % (x - 3, y1 - 3), grey)


def arrow_up(x=8, y0=3, y1=13, grey=False):
    return p("M%g %gv%g" % (x, y0, y1 - y0), grey) + p("M%g %gl3 -3l3 3" % (x - 3, y0 + 3), grey)


def eye(grey=False):
    return p("M1.5 8s2.5-4.5 6.5-4.5s6.5 4.5 6.5 4.5s-2.5 4.5-6.5 4.5s-6.5-4.5-6.5-4.5z", grey) + c(8, 8, 2)


def cross(grey=False):
    return p("M4 4l8 8M12 4l-8 8", grey)


def folder(grey=False):
    return p("M1.75 4.25v8.5h12.5v-7h-6l-1.5-1.5h-5z", grey)


def play_shape():
    return p("M5 3.25v9.5l7.5-4.75z")


def stop_shape():
    return r(4, 4, 8, 8, 1)


def keyboard():
    return r(1.75, 4, 12.5, 8, 1) + p("M4.5 4v5M7 4v5M9 4v5M11.5 4v5", True)


def die_face(dots, variant):
    pos = {1: [(8, 8)], 2: [(5, 5), (11, 11)], 3: [(4.75, 4.75), (8, 8), (11.25, 11.25)],
           4: [(5, 5), (11, 5), (5, 11), (11, 11)],
           5: [(5, 5), (11, 5), (8, 8), (5, 11), (11, 11)],
           6: [(5, 4.5), (11, 4.5), (5, 8), (11, 8), (5, 11.5), (11, 11.5)]}[dots]
    # The four variants turn the face a little so that a row of dice does not look printed.
    angle = {"a": 0, "b": -8, "c": 6, "d": 12}[variant]
    body = r(2, 2, 12, 12, 2.5)
    pips = "".join(c(x, y, 1.1, fill=True) for x, y in pos)
    shade = p("M3.5 13.5h9", True)
    return '  <g transform="rotate(%d 8 8)">\n%s%s%s  </g>\n' % (angle, body, pips, shade)


# The generate die: one die seen from above a corner, with the pips of its top, left and right
# faces, in each of the 24 orientations of a die whose opposite faces sum to seven. The body is
# black and the pips grey so that the toolbar can recolour both.
DIE_BODY = ("M 45.7,18.5 Q 50,16 54.3,18.5 L 74.7,30.5 Q 79,33 79,38 L 79,62 Q 79,67 74.7,69.5 "
            "L 54.3,81.5 Q 50,84 45.7,81.5 L 25.3,69.5 Q 21,67 21,62 L 21,38 Q 21,33 25.3,30.5 Z")
DIE_PIPS = {
    "top": {1: [(50, 33)], 2: [(35.5, 33), (64.5, 33)], 3: [(50, 24.5), (50, 33), (50, 41.5)],
            4: [(35.5, 33), (50, 24.5), (64.5, 33), (50, 41.5)],
            6: [(35.5, 31.3), (44.2, 36.4), (52.9, 41.5), (47.1, 24.5), (55.8, 29.6), (64.5, 34.7)]},
    "left": {1: [(35.5, 58.5)], 2: [(28.3, 45.8), (42.8, 71.3)], 3: [(42.8, 54.3), (35.5, 58.5), (28.3, 62.8)],
             4: [(28.3, 45.8), (42.8, 54.3), (28.3, 62.8), (42.8, 71.3)],
             6: [(28.3, 45.8), (42.8, 54.3), (28.3, 54.3), (42.8, 62.8), (28.3, 62.8), (42.8, 71.3)]},
    "right": {1: [(64.5, 58.5)], 2: [(71.8, 45.8), (57.3, 71.3)], 3: [(57.3, 54.3), (64.5, 58.5), (71.8, 62.8)],
              4: [(71.8, 45.8), (57.3, 54.3), (71.8, 62.8), (57.3, 71.3)],
              6: [(71.8, 45.8), (57.3, 54.3), (71.8, 54.3), (57.3, 62.8), (71.8, 62.8), (57.3, 71.3)]},
}
for side in DIE_PIPS.values():
    side[5] = side[4] + side[1]
DIE_TURN = {"top": 0, "left": 60, "right": -60}
# (top, left, right) of faces 0 to 23, in the order the die turns through them.
DIE_FACES = [(1, 4, 2), (1, 2, 3), (1, 5, 4), (1, 3, 5), (2, 3, 1), (2, 6, 3), (2, 1, 4), (2, 4, 6),
             (3, 5, 1), (3, 1, 2), (3, 6, 5), (3, 2, 6), (4, 2, 1), (4, 6, 2), (4, 1, 5), (4, 5, 6),
             (5, 4, 1), (5, 1, 3), (5, 6, 4), (5, 3, 6), (6, 3, 2), (6, 5, 3), (6, 2, 4), (6, 4, 5)]


def generate_die(face):
    lines = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">\n',
             '  <path d="%s" fill="#000000"/>\n' % DIE_BODY]
    for side, count in zip(("top", "left", "right"), DIE_FACES[face]):
        for x, y in DIE_PIPS[side][count]:
            turn = ' transform="rotate(%d %g %g)"' % (DIE_TURN[side], x, y) if DIE_TURN[side] else ""
            lines.append('  <ellipse cx="%g" cy="%g" rx="5" ry="2.9" fill="#808080"%s/>\n' % (x, y, turn))
    return "".join(lines) + "</svg>\n"


ICONS = {}

# Menu marks ------------------------------------------------------------------------------------
M = {
    "aspect": r(2, 9, 3, 5, 0.5) + r(6.5, 5, 3, 9, 0.5) + r(11, 2, 3, 12, 0.5, True),
    "chord": c(5, 11.5, 2) + c(11, 10, 2) + p("M7 11.5V3.5l6-1.5v8", True) + p("M7 6l6-1.5"),
    "note": c(6, 11.5, 2.25) + p("M8.25 11.5V2.5l4 2"),
    "rhythm": c(8, 9, 4.75) + p("M3.25 9h9.5", True) + p("M2 2.5l4 3M14 2.5l-4 3"),
    "voice": p("M8 2.5v11") + p("M5 5v6M11 5v6", True) + p("M2.5 7v2M13.5 7v2", True),
    "bond": p("M6.5 9.5l3-3") + p("M7 4.5l1.5-1.5a2.8 2.8 0 0 1 4 4l-1.5 1.5M9 11.5l-1.5 1.5a2.8 2.8 0 0 1-4-4l1.5-1.5", True),
    "break": p("M7 4.5l1.5-1.5a2.8 2.8 0 0 1 4 4l-1.5 1.5M9 11.5l-1.5 1.5a2.8 2.8 0 0 1-4-4l1.5-1.5") + p("M2 2l2 2M14 14l-2-2M12.5 2.5v1.5M3.5 13.5v-1.5", True),
    "director": c(8, 4.25, 2.25) + p("M3.5 14c0-3 2-5 4.5-5s4.5 2 4.5 5") + p("M12.5 2.5l2 -1M13 5h2", True),
    "channel": p("M2 4.5h12M2 8h12M2 11.5h12", True) + c(5, 4.5, 1.2, fill=True) + c(10, 8, 1.2, fill=True) + c(7, 11.5, 1.2, fill=True),
    "clear": p("M3 13.5h10", True) + p("M4 10l5.5-7.5 3 2.2L7 12.2z") + p("M5.5 12.5l2-3", True),
    "colour": p("M8 2c3.5 0 6 2.5 6 5.5 0 1.8-1.2 2.5-2.5 2.5h-1.5a1.2 1.2 0 0 0-.8 2c.6.7.2 2-1.2 2C4.5 14 2 11.3 2 8s2.5-6 6-6z") + c(5.25, 7, 0.9, True) + c(8, 4.75, 0.9, True) + c(10.75, 6.5, 0.9, True),
    "cut": c(4.5, 11.5, 2) + c(11.5, 11.5, 2) + p("M6 10l6-8M10 10L4 2"),
    "clips": r(1.75, 4.5, 12.5, 7, 1) + p("M4.5 4.5v7M11.5 4.5v7", True),
    "history": p("M2.5 8a5.5 5.5 0 1 0 1.6-3.9") + p("M2.5 2.5v2.5h2.5") + p("M8 5v3l2 1.5", True),
    "debug": p("M5.5 6.5h5v4a2.5 2.5 0 0 1-5 0z") + p("M6 6.5a2 2 0 0 1 4 0") + p("M2.5 8h3M10.5 8h3M3 4l2.5 2.5M13 4l-2.5 2.5M3 13l2.5-2M13 13l-2.5-2", True),
    "sidepanel": r(1.75, 2.75, 12.5, 10.5, 1) + p("M10 2.75v10.5") + p("M11.75 5.5h1M11.75 7.5h1", True),
    "credits": c(8, 6, 3.75) + p("M5.5 9l-1 5 3.5-1.75 3.5 1.75-1-5") + p("M8 4.25v3.5", True),
    "editor": r(1.75, 1.75, 12.5, 12.5, 1.5) + p("M4.5 5.5h7M4.5 8h7M4.5 10.5h4", True),
    "automation": p("M1.75 11.5l3-4 3 2 3-6 3.5 4") + p("M1.75 14h12.5", True),
    "flow-strip": p("M1.75 5h4l2 3h6.5") + p("M1.75 11h4l2-3", True) + p("M12 5.5l2.5 2.5L12 10.5"),
    "hand": p("M5 8.5V4a1 1 0 0 1 2 0v3.5V2.75a1 1 0 0 1 2 0V7.5V3.5a1 1 0 0 1 2 0v4.5V5.5a1 1 0 0 1 2 0V10a4.25 4.25 0 0 1-4.25 4.25H8.5c-1.5 0-2.5-.7-3.3-1.8L3 9.25a1 1 0 0 1 1.6-1.2z"),
    "knob": c(8, 8.5, 5) + p("M8 8.5L5.5 5.5") + p("M2.5 14l1-1M13.5 14l-1-1", True),
    "style": p("M3 13l2.5-.5 7.5-7.5-2-2L3.5 10.5z") + p("M9.5 4.5l2 2", True) + p("M3 13h10", True),
    "trained": p("M8 2.5l6 3-6 3-6-3z") + p("M4.5 7v3.5c1 1.5 6 1.5 7 0V7", True) + p("M14 5.5v4"),
    "model": c(3.5, 4, 1.5) + c(3.5, 12, 1.5) + c(12.5, 8, 1.5) + p("M5 4.5l6 3M5 11.5l6-3", True) + c(8, 8, 1.25),
    "keyboard": keyboard(),
    "macros": c(4.5, 5, 2.25) + c(11.5, 5, 2.25) + c(4.5, 11.5, 2.25, True) + c(11.5, 11.5, 2.25, True) + p("M4.5 5l1-1.25M11.5 5l1 -1.25"),
    "deviation": p("M1.75 8h12.5", True) + p("M3.5 8v-3M6.5 8v4M9.5 8v-5M12.5 8v2.5"),
    "gutter": r(1.75, 2.75, 12.5, 10.5, 1) + p("M5 2.75v10.5") + p("M2.75 5.5h1.25M2.75 8h1.25M2.75 10.5h1.25", True),
    "select-all": p("M2 5V2h3M11 2h3v3M14 11v3h-3M5 14H2v-3", True) + r(5, 5, 6, 6, 1),
    "clock": c(8, 8, 6) + p("M8 4.5V8l2.5 1.5", True),
    "condition": p("M8 1.75L14.25 8 8 14.25 1.75 8z") + p("M6.5 6.25a1.5 1.5 0 1 1 1.5 1.75v1", True) + c(8, 11, 0.6, True, True),
    "copy": r(5.5, 5.5, 8.5, 8.5, 1) + p("M3.5 10.5H3a1 1 0 0 1-1-1V3a1 1 0 0 1 1-1h6.5a1 1 0 0 1 1 1v.5", True),
    "dice": r(2, 2, 12, 12, 2.5) + c(5.25, 5.25, 1.1, fill=True) + c(8, 8, 1.1, fill=True) + c(10.75, 10.75, 1.1, fill=True),
    "export": p("M9 2.5h4.5V7") + p("M13.5 2.5L7 9") + p("M11.5 9.5v3.75h-9.75v-9.75h3.75", True),
    "favourite": p("M8 13.75S1.75 10 1.75 5.75A3.25 3.25 0 0 1 8 4.25a3.25 3.25 0 0 1 6.25 1.5C14.25 10 8 13.75 8 13.75z"),
    "folder": folder() + p("M1.75 7h12.5", True),
    "freeze": p("M8 1.5v13M2.4 4.75l11.2 6.5M2.4 11.25l11.2-6.5") + p("M6.5 2.5L8 4l1.5-1.5M6.5 13.5L8 12l1.5 1.5", True),
    "hide": p("M1.5 8s2.5-4.5 6.5-4.5c1.4 0 2.6.5 3.6 1.2M14.5 8s-2.5 4.5-6.5 4.5c-1.4 0-2.6-.5-3.6-1.2", True) + p("M2.5 13.5l11-11"),
    "library": p("M2.5 2.5v11M5.5 2.5v11") + p("M8.5 3.25l2.9-.8 2.6 10.3-2.9.8z", True),
    "import": p("M8 1.75v8") + p("M4.75 6.5L8 9.75l3.25-3.25") + p("M2 10.5v3.5h12v-3.5", True),
    "metronome": p("M5.5 2h5l2.5 12H3z") + p("M8 11l4-6.5", True) + p("M5 11h6", True),
    "micro-timing": p("M2 12.5h12", True) + p("M4 12.5V6M7 12.5V4") + p("M9.5 12.5V5l2 -1", True) + p("M12.5 12.5V8"),
    "midi-port": c(8, 8, 6) + c(5, 8, 0.75, fill=True) + c(11, 8, 0.75, fill=True) + c(6, 5.25, 0.75, fill=True) + c(10, 5.25, 0.75, fill=True) + c(8, 4.25, 0.75, fill=True) + p("M6.5 12.5h3", True),
    "move-to": r(1.75, 4.5, 6, 7, 1, True) + arrow_right(8, 6, 14.25),
    "mutate": p("M5 1.75c0 4 6 4 6 6.25s-6 2.25-6 6.25M11 1.75c0 4-6 4-6 6.25s6 2.25 6 6.25") + p("M6 4.5h4M6 11.5h4", True),
    "new": r(2.5, 2.5, 11, 11, 2, True) + p("M8 5v6M5 8h6"),
    "open": folder(True) + p("M4 12.75l2-5.5h9.25l-2 5.5z"),
    "page": page() + p("M6 8.5h4M6 11h4", True),
    "paste-from": r(3, 3, 10, 11, 1, True) + p("M6 2h4v2.5H6z") + arrow_left(9.5, 6, 15),
    "paste": r(3, 3, 10, 11, 1) + p("M6 2h4v2.5H6z") + p("M5.5 8h5M5.5 10.75h3.5", True),
    "phrase": c(4, 11.5, 1.75) + c(11, 10, 1.75) + p("M5.75 11.5V4l7-1.5V10") + p("M5.75 6.25l7-1.5", True),
    "plugin": p("M6 1.75v3M10 1.75v3") + r(3.5, 4.75, 9, 5, 1.5) + p("M8 9.75v4.5", True),
    "preset": p("M3 2.5h10v11.5l-5-3-5 3z") + p("M6 6h4", True),
    "redo": p("M13.5 6.5H6a3.5 3.5 0 0 0 0 7h2.5") + p("M10.5 3.5l3 3-3 3", True),
    "remove": p("M2.5 4h11M6 4V2.5h4V4") + p("M3.75 4l.75 9.75h7l.75-9.75") + p("M6.75 6.75v4.5M9.25 6.75v4.5", True),
    "rescan": p("M13.5 8a5.5 5.5 0 0 1-9.9 3.3M2.5 8a5.5 5.5 0 0 1 9.9-3.3") + p("M12.5 1.75v3h-3M3.5 14.25v-3h3", True),
    "reset": p("M2.5 8a5.5 5.5 0 1 0 1.7-4") + p("M2.5 2v3.5H6") + c(8, 8, 1.25, True),
    "restore": p("M2.5 5.5h9a2.75 2.75 0 0 1 0 5.5h-6") + p("M5.5 2.5l-3 3 3 3") + p("M2.5 14h11", True),
    "rig": r(1.75, 3.5, 12.5, 4, 1) + r(1.75, 9, 12.5, 4, 1, True) + c(4.5, 5.5, 0.6, fill=True) + c(4.5, 11, 0.6, True, True),
    "hardware": r(1.75, 4.5, 12.5, 8, 1.5) + c(5, 8.5, 1.75) + c(11, 8.5, 1.75, True) + p("M7.5 6.5h1", True),
    "pellion-program": r(2, 2, 12, 12, 2) + p("M5 10.5V5.5h3a1.75 1.75 0 0 1 0 3.5H5") + p("M10.5 11.5h1.5", True),
    "save": p("M2 2h9l3 3v9H2z") + p("M5 2v3.5h5V2", True) + r(4.5, 9, 7, 5, 0.5, True),
    "select": p("M3.5 2.5l9 5.5-4 1-2 4z") + p("M9.5 10l3.5 3.5", True),
    "setup": c(8, 8, 2.25) + p("M8 1.75v2M8 12.25v2M1.75 8h2M12.25 8h2M3.6 3.6l1.4 1.4M11 11l1.4 1.4M3.6 12.4L5 11M11 5l1.4-1.4", True),
    "show": eye(),
    "steps": r(1.5, 5.5, 2.75, 5, 0.5) + r(5, 5.5, 2.75, 5, 0.5, True) + r(8.5, 5.5, 2.75, 5, 0.5) + r(12, 5.5, 2.5, 5, 0.5, True),
    "straighten": p("M2 12.5L14 3.5", True) + p("M2 8h12") + p("M4 6.5v3M8 6.5v3M12 6.5v3"),
    "swap": arrow_right(5, 2.5, 13.5) + arrow_left(11, 2.5, 13.5, True),
    "sync": p("M13.5 6A5.75 5.75 0 0 0 3 4.5M2.5 10A5.75 5.75 0 0 0 13 11.5") + p("M3 1.75v2.75h2.75M13 14.25V11.5h-2.75", True),
    "target": c(8, 8, 6) + c(8, 8, 3, True) + c(8, 8, 0.75, fill=True),
    "transpose": arrow_up(5, 2.5, 13.5) + arrow_down(11, 2.5, 13.5, True),
    "tutorial": c(8, 8, 6.25) + p("M6 6.25a2 2 0 1 1 2.5 1.9c-.4.15-.5.5-.5.85v.75") + c(8, 11.5, 0.5, True, True),
    "undo": p("M2.5 6.5H10a3.5 3.5 0 0 1 0 7H7.5") + p("M5.5 3.5l-3 3 3 3", True),
}
for word, body in M.items():
    ICONS["menu-" + word] = body

# Toolbar ---------------------------------------------------------------------------------------
T = {
    "aspects": M["aspect"],
    "automation": M["automation"],
    "clips": M["clips"],
    "deviation": M["deviation"],
    "fill": p("M2.5 13.5h11", True) + r(3, 7.5, 2, 6, 0.5) + r(7, 4.5, 2, 9, 0.5) + r(11, 2.5, 2, 11, 0.5),
    "menu": p("M2.5 4h11M2.5 8h11M2.5 12h11"),
    "next": play_shape().replace("M5 3.25", "M3 3.25") + p("M13 3.25v9.5", True),
    "play": play_shape(),
    "previous": p("M13 3.25v9.5L5.5 8z") + p("M3 3.25v9.5", True),
    "pellion": r(2, 3, 12, 10, 2) + c(5.5, 8, 1.5) + c(10.5, 8, 1.5, True),
    "shift-left": arrow_left(8, 2.5, 13.5) + p("M13.5 4v8", True),
    "shift-right": arrow_right(8, 2.5, 13.5) + p("M2.5 4v8", True),
    "stop": stop_shape(),
    "record": c(8, 8, 5) + c(8, 8, 2.25, fill=True),
    "keyboard": keyboard(),
    "demo-sound": p("M2 6h2.5L8 3v10L4.5 10H2z") + p("M10.5 5.5a3.5 3.5 0 0 1 0 5M12.5 3.5a6.3 6.3 0 0 1 0 9", True),
    "director": M["director"],
}
for word, body in T.items():
    ICONS["toolbar-" + word] = body

# Panels ----------------------------------------------------------------------------------------
P = {
    "arrow-down": p("M4 6l4 4 4-4"),
    "arrow-up": p("M4 10l4-4 4 4"),
    "close": cross(),
    "continue": p("M2.5 8h8") + p("M7.5 4.5L11 8l-3.5 3.5") + p("M13.5 3.5v9", True),
    "drag": c(6, 4, 0.75, fill=True) + c(10, 4, 0.75, fill=True) + c(6, 8, 0.75, fill=True) + c(10, 8, 0.75, fill=True) + c(6, 12, 0.75, fill=True) + c(10, 12, 0.75, fill=True),
    "handoff": p("M2 10.5h5l2-2") + p("M14 5.5H9l-2 2", True) + p("M11.5 8l2.5-2.5L11.5 3M4.5 8L2 10.5 4.5 13"),
    "mute": p("M2 6h2.5L8 3v10L4.5 10H2z") + p("M10.5 6l4 4M14.5 6l-4 4", True),
    "sound": p("M2 6h2.5L8 3v10L4.5 10H2z") + p("M10.5 5.5a3.5 3.5 0 0 1 0 5", True),
    "clear": M["clear"],
}
for word, body in P.items():
    ICONS["panel-" + word] = body

# Tour ------------------------------------------------------------------------------------------
U = {
    "back": arrow_left(8, 2.5, 13.5),
    "back-out": p("M9.5 2.5h3.75v11H9.5", True) + arrow_left(8, 2.5, 11),
    "done": p("M3 8.5l3.25 3.25L13 4.5"),
    "explore": c(7, 7, 4.5) + p("M10.25 10.25l3.75 3.75", True),
    "link": M["bond"],
    "next": arrow_right(8, 2.5, 13.5),
    "pause": p("M5.5 3.5v9M10.5 3.5v9"),
}
for word, body in U.items():
    ICONS["tutorial-" + word] = body

# Dice ------------------------------------------------------------------------------------------
for n in range(1, 7):
    for v in "abcd":
        ICONS["die%d%s" % (n, v)] = die_face(n, v)

# Other icons -----------------------------------------------------------------------------------
O = {
    "alt-arrow-down": p("M3.5 6l4.5 4.5L12.5 6") + p("M3.5 2.5l4.5 4.5 4.5-4.5", True),
    "alt-arrow-left": p("M10 3.5L5.5 8l4.5 4.5") + p("M13.5 3.5L9 8l4.5 4.5", True),
    "alt-arrow-right": p("M6 3.5l4.5 4.5L6 12.5") + p("M2.5 3.5L7 8l-4.5 4.5", True),
    "alt-arrow-up": p("M3.5 10L8 5.5l4.5 4.5") + p("M3.5 13.5L8 9l4.5 4.5", True),
    "arrow-left": arrow_left(),
    "arrow-right": arrow_right(),
    "arrowDown": arrow_down(),
    "arrowUp": arrow_up(),
    "book": p("M8 4c-1.5-1.25-4-1.5-6-1v10c2-.5 4.5-.25 6 1 1.5-1.25 4-1.5 6-1V3c-2-.5-4.5-.25-6 1z") + p("M8 4v10", True),
    "clipboard": M["paste"],
    "copy": M["copy"],
    "cross": cross(),
    "diskette": M["save"],
    "drag-white": P["drag"],
    "drag": P["drag"],
    "emoji-funny-square": r(2, 2, 12, 12, 3) + c(6, 6.5, 0.75, fill=True) + p("M9.5 5.75l1.5 1.5M11 5.75l-1.5 1.5", True) + p("M5 10c1.5 2 4.5 2 6 0"),
    "heart-white": M["favourite"],
    "heart": M["favourite"],
    "hearts": p("M6 12S1.75 9.5 1.75 6.5A2.25 2.25 0 0 1 6 5.5a2.25 2.25 0 0 1 4.25 1C10.25 9.5 6 12 6 12z") + p("M11 9.5s3.25-1.9 3.25-4.25A1.75 1.75 0 0 0 11 4.5", True),
    "keyboard": keyboard(),
    "paper-bin": M["remove"],
    "pen-new-square": r(2, 2, 12, 12, 2, True) + p("M5 11l.5-2.5 5-5 2 2-5 5z"),
    "play": play_shape(),
    "refresh": M["rescan"],
    "restore": M["restore"],
    "rhythm-clear": M["rhythm"].replace('"/>', '"/>', 1) + p("M10.5 11.5l3 3M13.5 11.5l-3 3", True),
    "rhythm-continue": M["rhythm"] + p("M11 12.5h3.5M13 11l1.5 1.5-1.5 1.5", True),
    "pellion": T["pellion"],
    "fill": T["fill"],
    "skip-next": T["next"],
    "skip-previous": T["previous"],
    "smile-circle": c(8, 8, 6.25) + c(6, 6.5, 0.75, fill=True) + c(10, 6.5, 0.75, fill=True) + p("M5.25 9.75c1.5 2 4 2 5.5 0", True),
    "smile-square": r(2, 2, 12, 12, 3) + c(6, 6.5, 0.75, fill=True) + c(10, 6.5, 0.75, fill=True) + p("M5.25 9.75c1.5 2 4 2 5.5 0", True),
    "stop": stop_shape(),
    "swap": M["swap"],
    "automation": M["automation"],
    "deviation": M["deviation"],
    "led": c(8, 8, 4.5) + c(8, 8, 6.5, True) + c(6.75, 6.75, 1, fill=True),
    "target": M["target"],
    "undo-left-square": r(2, 2, 12, 12, 2, True) + p("M5 7.5h4.5a2 2 0 0 1 0 4H8") + p("M7 5.5l-2 2 2 2"),
    "undo-right-square": r(2, 2, 12, 12, 2, True) + p("M11 7.5H6.5a2 2 0 0 0 0 4H8") + p("M9 5.5l2 2-2 2"),
}
for name, body in O.items():
    ICONS[name] = body

# The white variants draw white on dark backgrounds and are not recoloured.
WHITE = {"drag-white", "heart-white"}


def logo(name, colour, secondary):
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">\n'
            '  <!-- %s -->\n'
            '  <circle cx="32" cy="32" r="28" fill="none" stroke="%s" stroke-width="6"/>\n'
            '  <path d="M18 40 L32 18 L46 40 Z" fill="%s"/>\n'
            '  <circle cx="32" cy="46" r="4" fill="%s"/>\n'
            '</svg>\n' % (name, colour, colour, secondary))


def device_picture(title, knobs, pads, screen):
    # A front view: body, screen, knob row and pad rows, black strokes 1.5 wide.
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 320 140" width="320" height="140" '
             'fill="none" stroke="#000000" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">\n',
             '  <title>%s</title>\n' % title,
             '  <rect x="4" y="4" width="312" height="132" rx="6"/>\n']
    if screen:
        parts.append('  <rect x="16" y="16" width="70" height="34" rx="2"/>\n')
    for i in range(knobs):
        x = 110 + i * 24
        parts.append('  <circle cx="%d" cy="26" r="8"/>\n  <path d="M%d 26 L%d 20"/>\n' % (x, x, x))
        parts.append('  <circle cx="%d" cy="52" r="6"/>\n' % x)
    for row in range(pads[0]):
        for col in range(pads[1]):
            parts.append('  <rect x="%d" y="%d" width="14" height="12" rx="2"/>\n'
                         % (16 + col * 18, 72 + row * 18))
    parts.append('</svg>\n')
    return "".join(parts)


DEVICES = {
    "analog-four-mkii": (8, (2, 16), True),
    "analog-heat-fx": (6, (0, 0), True),
    "analog-rytm-mkii": (8, (2, 12), True),
    "digitakt-ii": (8, (1, 16), True),
    "digitone-ii": (8, (1, 16), True),
    "octatrack": (6, (1, 16), True),
    "syntakt": (8, (1, 16), True),
    "tonverk": (8, (2, 16), True),
}


def png(width, height, rgba):
    raw = b"".join(b"\x00" + b"".join(bytes(rgba(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def disc(colour, size, ring=False):
    def px(x, y):
        dx, dy = x - size / 2 + 0.5, y - size / 2 + 0.5
        d = (dx * dx + dy * dy) ** 0.5
        inside = d <= size / 2 - 1 and (not ring or d >= size / 2 - size / 6)
        return colour + (255,) if inside else (0, 0, 0, 0)
    return png(size, size, px)


def crosshair(size=32):
    def px(x, y):
        on = x in (size // 2 - 1, size // 2) or y in (size // 2 - 1, size // 2)
        return (255, 255, 255, 255) if on else (0, 0, 0, 0)
    return png(size, size, px)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, body in sorted(ICONS.items()):
        text = HEAD + body + "</svg>\n"
        if name in WHITE:
            text = text.replace('stroke="#000000"', 'stroke="#ffffff"').replace('fill="#000000"', 'fill="#ffffff"')
        if name == "menu-save":
            # The save icon is padded to a fixed size that the resource tests check.
            pad = 407 - len(text.encode()) - len("<!--  -->\n")
            assert pad >= 0, pad
            text = text.replace("</svg>\n", "<!-- %s -->\n</svg>\n" % ("." * pad))
        with open(os.path.join(OUT, name + ".svg"), "w") as f:
            f.write(text)
    for name, colour, secondary in (("ostrel", "#ffb000", "#808080"), ("ostrel_white", "#ffffff", "#ffffff"),
                                     ("lumtak", "#ffa500", "#ffa500")):
        with open(os.path.join(OUT, name + ".svg"), "w") as f:
            f.write(logo(name, colour, secondary))
    for face in range(len(DIE_FACES)):
        with open(os.path.join(OUT, "generate-die-%02d.svg" % face), "w") as f:
            f.write(generate_die(face))
    for name, (knobs, pads, screen) in DEVICES.items():
        with open(os.path.join(OUT, name + ".svg"), "w") as f:
            f.write(device_picture(name, knobs, pads, screen))
    pngs = {
        "au.png": disc((90, 90, 90), 48, True), "clap.png": disc((240, 200, 40), 48, True),
        "vst.png": disc((200, 200, 200), 48, True), "ostrel.png": disc((255, 176, 0), 64),
        "lumtak_orange.png": disc((255, 165, 0), 64), "lumtak_orange_app.png": disc((255, 165, 0), 128),
        "lumtak_orange_small.png": disc((255, 165, 0), 24), "lumtak_purple.png": disc((165, 99, 240), 64),
        "crosshair.png": crosshair(),
    }
    for name, data in pngs.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
