#!/usr/bin/env python3
"""Writes the interface's icons to resources/Icons: 16 x 16, one 1.5 stroke with round ends, black on
transparent. Only their alpha is used (the program tints them), so the colour here is irrelevant.
Run it again after changing a drawing."""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "Icons")


def circle(cx, cy, r):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}"/>'


def rect(x, y, w, h, r=1.5):
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" ry="{r}"/>'


def path(d):
    return f'<path d="{d}"/>'


def dot(cx, cy, r=0.9):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="#000" stroke="none"/>'


def filled(d):
    return f'<path d="{d}" fill="#000" stroke="none" fill-rule="evenodd"/>'


def disc(cx, cy, r):
    return f"M {cx - r} {cy} A {r} {r} 0 1 0 {cx + r} {cy} A {r} {r} 0 1 0 {cx - r} {cy} Z"


def polygon(points):
    return "M " + " L ".join(f"{x:.3f} {y:.3f}" for x, y in points) + " Z"


def cross(cx, cy, arm, half):
    plus = [(-half, -arm), (half, -arm), (half, -half), (arm, -half), (arm, half), (half, half),
            (half, arm), (-half, arm), (-half, half), (-arm, half), (-arm, -half), (-half, -half)]
    c, s = math.cos(math.pi / 4), math.sin(math.pi / 4)
    return polygon([(cx + x * c - y * s, cy + x * s + y * c) for x, y in plus])


def gear():
    points = []
    teeth = 8
    for i in range(teeth * 4):
        angle = (i / (teeth * 4)) * 2 * math.pi - math.pi / 2
        radius = 6.5 if (i % 4) in (1, 2) else 4.9
        points.append((8 + radius * math.cos(angle), 8 + radius * math.sin(angle)))
    return path(polygon(points)) + circle(8, 8, 2)


def sun():
    rays = []
    for i in range(8):
        a = i * math.pi / 4
        rays.append(f"M {8 + 5 * math.cos(a):.3f} {8 + 5 * math.sin(a):.3f} "
                    f"L {8 + 6.6 * math.cos(a):.3f} {8 + 6.6 * math.sin(a):.3f}")
    return circle(8, 8, 2.6) + path(" ".join(rays))


ICONS = {
    "sidebar-simple": rect(1.75, 2.75, 12.5, 10.5) + path("M 6 2.75 V 13.25"),
    "magnifying-glass": circle(7, 7, 4.75) + path("M 10.4 10.4 L 14 14"),
    "x-circle-fill": filled(disc(8, 8, 7) + " " + cross(8, 8, 3.4, 0.75)),
    "note-pencil": path("M 13.25 8.75 V 12.75 A 1 1 0 0 1 12.25 13.75 H 3.25 A 1 1 0 0 1 2.25 12.75 V 3.75 "
                        "A 1 1 0 0 1 3.25 2.75 H 7.25")
    + path("M 12 1.9 L 14.1 4 L 8.4 9.7 L 5.9 10.1 L 6.3 7.6 Z"),
    "tray": rect(1.75, 2.75, 12.5, 10.5) + path("M 1.75 9.25 H 5 L 6.25 10.75 H 9.75 L 11 9.25 H 14.25"),
    "archive": rect(1.5, 2.5, 13, 3, 1) + path("M 2.75 5.5 V 12.5 A 1 1 0 0 0 3.75 13.5 H 12.25 "
                                               "A 1 1 0 0 0 13.25 12.5 V 5.5") + path("M 6.5 8.5 H 9.5"),
    "envelope-simple": rect(1.75, 3.25, 12.5, 9.5) + path("M 2.25 4 L 8 8.5 L 13.75 4"),
    "envelope-simple-open": path("M 1.75 6.5 V 12.75 A 1 1 0 0 0 2.75 13.75 H 13.25 A 1 1 0 0 0 14.25 12.75 "
                                 "V 6.5 L 8 2.25 Z") + path("M 2.25 7 L 8 10.75 L 13.75 7"),
    "paper-plane-tilt": path("M 14.25 1.75 L 1.75 6.4 L 7 9 L 9.6 14.25 Z") + path("M 7 9 L 14.25 1.75"),
    "caret-left": path("M 10 3 L 5 8 L 10 13"),
    "caret-up": path("M 3 10.5 L 8 5.5 L 13 10.5"),
    "caret-down": path("M 3 5.5 L 8 10.5 L 13 5.5"),
    "caret-up-down": path("M 5 6 L 8 3 L 11 6") + path("M 5 10 L 8 13 L 11 10"),
    "sign-out": path("M 6.5 2.25 H 3.25 A 1 1 0 0 0 2.25 3.25 V 12.75 A 1 1 0 0 0 3.25 13.75 H 6.5")
    + path("M 6.5 8 H 14") + path("M 11 5 L 14 8 L 11 11"),
    "arrow-bend-up-left": path("M 5 9.5 L 2 6.5 L 5 3.5") + path("M 2 6.5 H 9 A 5 5 0 0 1 14 11.5 V 13"),
    "arrow-bend-up-right": path("M 11 9.5 L 14 6.5 L 11 3.5") + path("M 14 6.5 H 7 A 5 5 0 0 0 2 11.5 V 13"),
    "paper-plane-right": path("M 2 2.25 L 14.5 8 L 2 13.75 L 4.4 8 Z") + path("M 4.4 8 H 8.75"),
    "user-circle-fill": filled(disc(8, 8, 7) + " " + disc(8, 6.4, 2.6)
                               + " M 3.7 12.7 C 4.7 11 6.2 10.1 8 10.1 C 9.8 10.1 11.3 11 12.3 12.7 "
                                 "C 11.2 13.8 9.7 14.5 8 14.5 C 6.3 14.5 4.8 13.8 3.7 12.7 Z"),
    "rectangle": rect(1.75, 3.25, 12.5, 9.5),
    "columns": rect(1.75, 2.75, 5, 10.5) + rect(9.25, 2.75, 5, 10.5),
    "bell": path("M 3.9 11.25 V 7 A 4.1 4.1 0 0 1 12.1 7 V 11.25 L 13.5 12.5 H 2.5 Z") + path("M 6.5 14.5 H 9.5"),
    "gear": gear(),
    "check": path("M 2.5 8.5 L 6 12 L 13.5 4.5"),
    "layout": rect(1.75, 2.75, 12.5, 10.5) + path("M 1.75 6.25 H 14.25") + path("M 6 6.25 V 13.25"),
    "sun": sun(),
    "photo": rect(1.75, 2.75, 12.5, 10.5) + path("M 1.75 11 L 5.5 7.25 L 9 10.75 L 10.75 9 L 14.25 12.5")
    + circle(10.6, 6, 1.1),
    "warning-circle": circle(8, 8, 6.25) + path("M 8 4.75 V 8.5") + dot(8, 11),
    "key": circle(5.25, 10.75, 3) + path("M 7.4 8.6 L 13.75 2.25") + path("M 11.25 4.75 L 13.25 6.75")
    + path("M 9.5 6.5 L 10.75 7.75"),
    "paperclip": path("M 10.5 5 L 5.75 9.75 A 1.3 1.3 0 0 0 7.6 11.6 L 12.6 6.6 A 2.65 2.65 0 0 0 8.85 2.85 "
                      "L 3.9 7.8 A 4 4 0 0 0 9.55 13.45 L 13.5 9.5"),
    "keyboard": rect(1.25, 3.75, 13.5, 8.5) + "".join(dot(x, y, 0.75) for y in (6.25, 8.25)
                                                      for x in (4, 6.67, 9.33, 12))
    + path("M 5.5 10.25 H 10.5"),
    "arrow-clockwise": path("M 13.25 8 A 5.25 5.25 0 1 1 11.7 4.3") + path("M 12 1.5 V 4.6 H 8.9"),
    "x": path("M 3.5 3.5 L 12.5 12.5 M 12.5 3.5 L 3.5 12.5"),
    # Drawn in place of the desktop's own trash symbol.
    "trash": path("M 2.5 4.25 H 13.5")
    + path("M 6 4.25 V 2.75 A 0.75 0.75 0 0 1 6.75 2 H 9.25 A 0.75 0.75 0 0 1 10 2.75 V 4.25")
    + path("M 3.75 4.25 L 4.5 13.25 A 1 1 0 0 0 5.5 14.25 H 10.5 A 1 1 0 0 0 11.5 13.25 L 12.25 4.25")
    + path("M 6.75 7 V 11.5") + path("M 9.25 7 V 11.5"),
}

HEADER = ('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">'
          '<g fill="none" stroke="#000" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">')

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, body in ICONS.items():
        with open(os.path.join(OUT, name + ".svg"), "w") as f:
            f.write(HEADER + body + "</g></svg>\n")
    print(len(ICONS), "icons")
