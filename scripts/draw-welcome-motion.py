#!/usr/bin/env python3
"""Writes resources/Icons/welcome-motion.json: letters that scatter, one thrown up to the top of the
screen, then all dropping into an envelope that closes and hops. The stage is 960 x 540 units
centred on the origin, y downwards; frames are 1/60 s. Run it again after changing the choreography."""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "Icons", "welcome-motion.json")
K = 0.5523  # control-point distance for a quarter circle


def n(v):
    return f"{v:.6g}"


def pts(*values):
    return " ".join(n(v) for v in values)


def rounded_rect(x, y, w, h, r):
    k = r * K
    d = [pts(x + r, y), "m",
         pts(x + w - r, y), "l",
         pts(x + w - r + k, y, x + w, y + r - k, x + w, y + r), "c",
         pts(x + w, y + h - r), "l",
         pts(x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h), "c",
         pts(x + r, y + h), "l",
         pts(x + r - k, y + h, x, y + h - r + k, x, y + h - r), "c",
         pts(x, y + r), "l",
         pts(x, y + r - k, x + r - k, y, x + r, y), "c",
         "h"]
    return " ".join(d)


def polyline(points, close=False):
    d = []
    for i, (x, y) in enumerate(points):
        d += [pts(x, y), "m" if i == 0 else "l"]
    if close:
        d.append("h")
    return " ".join(d)


def fold(path, fill="none", end=None, radius=None, stroke="none", width=0):
    shape = {"path": path, "fill": fill}
    if fill != "none":
        shape["end"] = end
        shape["radius"] = radius
    shape["stroke"] = stroke
    shape["width"] = width
    return shape


def key(frame, x, y, angle=0, sx=1, sy=1, opacity=1, ease="linear"):
    return {"frame": frame, "x": x, "y": y, "angle": angle, "sx": sx, "sy": sy, "opacity": opacity, "ease": ease}


INK = "#174F43"
EDGE = 5
HALF_W, HALF_H = 190, 120
HINGE = -HALF_H


def letter(stamp=False):
    shapes = [
        fold(rounded_rect(-100, -70, 200, 140, 12), "#FFFFFF", "#E3EEEA", 120, "#8FB0A6", 4),
        fold(polyline([(-68, -28), (52, -28)]), stroke="#8DB3A8", width=9),
        fold(polyline([(-68, 2), (68, 2)]), stroke="#8DB3A8", width=9),
        fold(polyline([(-68, 32), (18, 32)]), stroke="#8DB3A8", width=9),
    ]
    if stamp:
        shapes.append(fold(rounded_rect(46, -56, 34, 40, 5), "#F2B154", "#E0823A", 40, "#C96F2C", 3))
    return shapes


def envelope_keys(offset=0.0, extra=None):
    """The envelope stays put, then hops once the flap is shut."""
    base = [(0, 130, "linear"), (162, 130, "linear"), (170, 114, "out"), (180, 130, "in")]
    keys = []
    for frame, y, ease in base:
        values = {"sy": 1, "opacity": 1}
        if extra:
            values.update(extra(frame))
        keys.append(key(frame, 0, y + offset, sy=values["sy"], opacity=values["opacity"], ease=ease))
    return keys


def flap_keys(open_flap):
    keys = []
    # (frame, sy, opacity, ease)
    if open_flap:
        plan = [(0, 1, 1, "linear"), (136, 1, 1, "linear"), (148, 0.02, 1, "in"), (149, 0.02, 0, "linear"),
                (180, 0.02, 0, "linear")]
    else:
        plan = [(0, 0.02, 0, "linear"), (148, 0.02, 0, "linear"), (149, 0.05, 1, "linear"),
                (162, 1, 1, "out"), (170, 1, 1, "linear"), (180, 1, 1, "linear")]
    hop = {0: 130, 148: 130, 149: 130, 136: 130, 162: 130, 170: 114, 180: 130}
    for frame, sy, opacity, ease in plan:
        y = hop.get(frame, 130) + HINGE
        keys.append(key(frame, 0, y, sy=sy, opacity=opacity, ease="out" if frame == 170 else ease))
    return keys


tracks = [
    {"id": "back", "keys": envelope_keys(),
     "shapes": [fold(rounded_rect(-HALF_W, -HALF_H, 2 * HALF_W, 2 * HALF_H, 18), "#1C5E50", "#14463B", 220,
                     INK, EDGE)]},
    {"id": "flap-open", "keys": flap_keys(True),
     "shapes": [fold(polyline([(-HALF_W, 0), (-14, -124), (14, -124), (HALF_W, 0)], True), "#2B806C",
                     "#1F6959", 200, INK, EDGE)]},
    {"id": "left", "keys": [
        key(0, -300, -50, -14, 0.8, 0.8),
        key(30, -365, -150, -26, 0.8, 0.8, ease="out"),
        key(95, -24, 40, -5, 0.8, 0.8, ease="smooth"),
        key(118, 0, 118, 0, 0.8, 0.8, ease="in"),
        key(160, 0, 118, 0, 0.8, 0.8),
        key(164, 0, 118, 0, 0.8, 0.8, opacity=0)],
     "shapes": letter()},
    {"id": "right", "keys": [
        key(0, 300, -30, 12, 0.8, 0.8),
        key(36, 372, -160, 27, 0.8, 0.8, ease="out"),
        key(104, 22, 44, 5, 0.8, 0.8, ease="smooth"),
        key(126, 0, 122, 0, 0.8, 0.8, ease="in"),
        key(160, 0, 122, 0, 0.8, 0.8),
        key(164, 0, 122, 0, 0.8, 0.8, opacity=0)],
     "shapes": letter()},
    {"id": "front", "keys": [
        key(0, 0, 14),
        key(22, 0, -14, -3, ease="out"),
        key(66, 34, -290, 10, ease="out"),
        key(92, -12, -305, -7, ease="smooth"),
        key(134, 0, 116, 0, 0.92, 0.92, ease="in"),
        key(160, 0, 116, 0, 0.92, 0.92),
        key(164, 0, 116, 0, 0.92, 0.92, opacity=0)],
     "shapes": letter(stamp=True)},
    {"id": "pocket", "keys": envelope_keys(),
     "shapes": [fold(polyline([(-HALF_W, -HALF_H + 8), (0, 10), (HALF_W, -HALF_H + 8)]) + " "
                     + " ".join([pts(HALF_W, HALF_H - 18), "l",
                                 pts(HALF_W, HALF_H - 18 + 18 * K, HALF_W - 18 + 18 * K, HALF_H, HALF_W - 18, HALF_H),
                                 "c", pts(-HALF_W + 18, HALF_H), "l",
                                 pts(-HALF_W + 18 - 18 * K, HALF_H, -HALF_W, HALF_H - 18 + 18 * K, -HALF_W,
                                     HALF_H - 18), "c", "h"]),
                     "#3DA58C", "#23735F", 230, INK, EDGE)]},
    {"id": "flap-closed", "keys": flap_keys(False),
     "shapes": [fold(polyline([(-HALF_W, 0), (-14, 128), (14, 128), (HALF_W, 0)], True), "#49B59B", "#2A8570",
                     200, INK, EDGE)]},
]

if __name__ == "__main__":
    with open(OUT, "w") as f:
        json.dump(tracks, f, indent=1)
        f.write("\n")
    print("wrote", OUT)
