#!/usr/bin/python3
"""Builds the module's two glyph fonts from the vector outlines drawn below.

VRGlyphsEx.vrfont  menu glyphs; glyph n is the character 'a' + n.
DIDaredid.idudir   mouse cursors, one character per cursor.

Both are CFF-flavoured OpenType files (the extension is the module's own
naming; FreeType reads them by content). Units per em 1000, ascent 800,
descent 200. Menu glyphs are centred on (500, 300), the middle of the line
box, in an advance of 1000. Cursor glyphs put their hot spot at x = 0 on the
top of the line box (y = 800): the cursor builder places the line's top-left
corner on the hot spot.

Run: data/fonts/make_glyph_fonts.py [output folder]   (default: this folder)
"""
import math
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen

UPM, ASCENT, DESCENT = 1000, 800, 200
K = 0.5522847498  # cubic control distance of a quarter circle


class Glyph:
    """Outlines of one glyph as closed contours; overlapping parts add (non-zero fill)."""

    def __init__(self, advance):
        self.advance = advance
        self.contours = []  # lists of ("L", (x, y)) / ("C", c1, c2, p); first entry ("M", p)

    def poly(self, pts):
        pts = [(round(x), round(y)) for x, y in pts]
        # Counter-clockwise for filled areas.
        area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]))
        if area < 0:
            pts.reverse()
        self.contours.append([("M", pts[0])] + [("L", p) for p in pts[1:]])
        return self

    def hole(self, pts):
        pts = [(round(x), round(y)) for x, y in pts]
        area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]))
        if area > 0:
            pts.reverse()
        self.contours.append([("M", pts[0])] + [("L", p) for p in pts[1:]])
        return self

    def circle(self, cx, cy, r, hole=False):
        k = K * r
        if not hole:  # counter-clockwise
            c = [("M", (cx + r, cy)),
                 ("C", (cx + r, cy + k), (cx + k, cy + r), (cx, cy + r)),
                 ("C", (cx - k, cy + r), (cx - r, cy + k), (cx - r, cy)),
                 ("C", (cx - r, cy - k), (cx - k, cy - r), (cx, cy - r)),
                 ("C", (cx + k, cy - r), (cx + r, cy - k), (cx + r, cy))]
        else:
            c = [("M", (cx + r, cy)),
                 ("C", (cx + r, cy - k), (cx + k, cy - r), (cx, cy - r)),
                 ("C", (cx - k, cy - r), (cx - r, cy - k), (cx - r, cy)),
                 ("C", (cx - r, cy + k), (cx - k, cy + r), (cx, cy + r)),
                 ("C", (cx + k, cy + r), (cx + r, cy + k), (cx + r, cy))]
        self.contours.append([(e[0],) + tuple((round(x), round(y)) for x, y in e[1:]) for e in c])
        return self

    def ring(self, cx, cy, r_out, r_in):
        return self.circle(cx, cy, r_out).circle(cx, cy, r_in, hole=True)

    def rect(self, x0, y0, x1, y1):
        return self.poly([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])

    def frame(self, x0, y0, x1, y1, t):
        self.rect(x0, y0, x1, y1)
        return self.hole([(x0 + t, y0 + t), (x1 - t, y0 + t), (x1 - t, y1 - t), (x0 + t, y1 - t)])

    def stroke(self, p0, p1, width):
        """A straight bar of the given width from p0 to p1, with square ends."""
        (x0, y0), (x1, y1) = p0, p1
        length = math.hypot(x1 - x0, y1 - y0)
        nx, ny = -(y1 - y0) / length * width / 2, (x1 - x0) / length * width / 2
        return self.poly([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)])

    def polyline(self, pts, width):
        for a, b in zip(pts, pts[1:]):
            self.stroke(a, b, width)
        for p in pts[1:-1]:  # round the joints
            self.circle(p[0], p[1], width / 2)
        return self

    def arrow(self, tail, tip, shaft, head_w, head_l):
        """A shaft from tail to tip ending in a triangular head at tip."""
        (x0, y0), (x1, y1) = tail, tip
        length = math.hypot(x1 - x0, y1 - y0)
        ux, uy = (x1 - x0) / length, (y1 - y0) / length
        bx, by = x1 - ux * head_l, y1 - uy * head_l
        self.stroke(tail, (bx + ux * 10, by + uy * 10), shaft)
        return self.poly([(x1, y1), (bx - uy * head_w / 2, by + ux * head_w / 2), (bx + uy * head_w / 2, by - ux * head_w / 2)])

    def double_arrow(self, a, b, shaft, head_w, head_l):
        mid = ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)
        return self.arrow(mid, a, shaft, head_w, head_l).arrow(mid, b, shaft, head_w, head_l)

    def charstring(self, private, glyph_set):
        pen = T2CharStringPen(self.advance, glyph_set)
        for c in self.contours:
            pen.moveTo(c[0][1])
            for e in c[1:]:
                if e[0] == "L":
                    pen.lineTo(e[1])
                else:
                    pen.curveTo(e[1], e[2], e[3])
            pen.closePath()
        return pen.getCharString(private=private)


# Menu glyphs, centred on (500, 300).
def menu_glyphs():
    g = {}
    g["a"] = Glyph(1000).poly([(410, 100), (410, 500), (630, 300)])                 # 0 submenu arrow
    g["b"] = Glyph(1000).polyline([(265, 320), (430, 150), (745, 510)], 105)          # 1 check mark
    g["c"] = Glyph(1000).frame(290, 90, 710, 510, 60)                                 # 2 empty box
    d = Glyph(1000)                                                                   # 3 drag handle
    for x in (430, 570):
        for y in (150, 300, 450):
            d.circle(x, y, 48)
    g["d"] = d
    g["j"] = Glyph(1000).ring(500, 300, 215, 155)                                     # 9 radio ring
    g["l"] = Glyph(1000).circle(500, 300, 105)                                        # 11 radio dot
    m = Glyph(1000).frame(250, 90, 750, 510, 50)                                      # 12 image placeholder
    m.poly([(310, 150), (450, 370), (560, 200), (600, 150)])
    m.poly([(500, 150), (610, 290), (690, 150)])
    m.circle(615, 410, 45)
    g["m"] = m
    return g


H = 800  # cursor hot spot height: the top of the line box


def pointer(g, dx=0, dy=0, scale=1.0):
    """The classic slanted arrow with its tip at the hot spot."""
    pts = [(0, 0), (0, -1000), (230, -790), (370, -1110), (500, -1055), (365, -745), (660, -745)]
    return g.poly([(dx + x * scale * 0.62, H + dy + y * scale * 0.62) for x, y in pts])


def cursor_glyphs():
    g = {}
    s, hw, hl = 70, 250, 200  # shaft width, head width and length of sizing arrows
    g["Z"] = pointer(Glyph(500))                                                      # arrow
    g["u"] = Glyph(500).circle(0, H, 70).ring(0, H, 260, 200)                         # touch / pen default
    g["A"] = Glyph(600).stroke((-420, H), (420, H), 60).stroke((0, H - 420), (0, H + 420), 60)  # cross
    g["G"] = Glyph(600).double_arrow((-520, H), (520, H), s, hw, hl)                  # size west-east
    g["H"] = Glyph(600).double_arrow((0, H + 520), (0, H - 520), s, hw, hl)           # size north-south
    g["N"] = Glyph(600).double_arrow((370, H + 370), (-370, H - 370), s, hw, hl)      # size NE-SW
    g["O"] = Glyph(600).double_arrow((-370, H + 370), (370, H - 370), s, hw, hl)      # size NW-SE
    m = Glyph(600)                                                                    # size all
    m.double_arrow((-540, H), (540, H), s, hw, hl).double_arrow((0, H + 540), (0, H - 540), s, hw, hl)
    g["M"] = m
    g["I"] = Glyph(600).rect(-90, H - 450, -40, H + 450).rect(40, H - 450, 90, H + 450) \
        .arrow((-60, H), (-500, H), s, hw, hl).arrow((60, H), (500, H), s, hw, hl)    # split west-east
    g["J"] = Glyph(600).rect(-450, H - 90, 450, H - 40).rect(-450, H + 40, 450, H + 90) \
        .arrow((0, H - 60), (0, H - 500), s, hw, hl).arrow((0, H + 60), (0, H + 500), s, hw, hl)  # split north-south
    g["P"] = Glyph(600).arrow((0, H - 1000), (0, H), 90, 420, 340)                    # up arrow
    hand = Glyph(700)                                                                 # hand point
    hand.rect(-60, H - 520, 60, H - 20).circle(0, H - 20, 60)                         # index finger
    for i, top in enumerate((H - 380, H - 400, H - 440)):
        x = 60 + i * 120
        hand.rect(x, H - 700, x + 120, top).circle(x + 60, top, 60)
    hand.rect(-60, H - 1000, 420, H - 600)
    hand.poly([(-60, H - 760), (-260, H - 560), (-200, H - 500), (-60, H - 600)])     # thumb
    g["U"] = hand
    help_ = pointer(Glyph(900))                                                       # help: arrow and question mark
    help_.ring(600, H - 350, 150, 95).rect(420, H - 420, 600, H - 340)
    help_.rect(560, H - 560, 645, H - 420).circle(603, H - 680, 55)
    g["R"] = help_
    g["l"] = Glyph(600).ring(0, H, 420, 330).stroke((-270, H - 270), (270, H + 270), 90)  # no
    g["q"] = pointer(Glyph(900)).ring(560, H - 760, 240, 180) \
        .stroke((400, H - 920), (720, H - 600), 60)                                   # no drop
    g["n"] = pointer(Glyph(900)).frame(420, H - 1060, 800, H - 760, 50)               # drag
    g["s"] = pointer(Glyph(900)).frame(420, H - 1060, 800, H - 760, 50) \
        .frame(500, H - 980, 880, H - 680, 50)                                        # multi drag
    # The value controls' increment zones: the arrow with a small direction mark.
    g["C"] = pointer(Glyph(900)).poly([(450, H - 800), (700, H - 650), (700, H - 950)])   # decrease, horizontal
    g["D"] = pointer(Glyph(900)).poly([(760, H - 800), (510, H - 650), (510, H - 950)])   # increase, horizontal
    g["E"] = pointer(Glyph(900)).poly([(600, H - 620), (450, H - 870), (750, H - 870)])   # increase, vertical
    g["F"] = pointer(Glyph(900)).poly([(600, H - 920), (450, H - 670), (750, H - 670)])   # decrease, vertical
    g["V"] = pointer(Glyph(900)).rect(440, H - 830, 760, H - 760).rect(565, H - 955, 635, H - 635)  # plus
    g["W"] = pointer(Glyph(900)).rect(440, H - 830, 760, H - 760)                     # minus
    g["Q"] = pointer(Glyph(900)).ring(600, H - 800, 160, 100)                         # circle mark
    g["m"] = Glyph(600).ring(0, H, 300, 245).stroke((-470, H), (470, H), 45) \
        .stroke((0, H - 470), (0, H + 470), 45)                                       # precision cross
    g["t"] = pointer(Glyph(500), scale=0.7)                                           # small arrow
    g["v"] = Glyph(400).circle(0, H, 110)                                             # dot
    return g


def build(path, family, glyphs):
    order = [".notdef", "space"] + sorted(glyphs, key=lambda c: (c.swapcase(), c))
    names = {c: ("uni%04X" % ord(c)) for c in glyphs}
    glyph_order = [".notdef", "space"] + [names[c] for c in order[2:]]
    fb = FontBuilder(UPM, isTTF=False)
    fb.setupGlyphOrder(glyph_order)
    cmap = {ord(" "): "space"}
    cmap.update({ord(c): names[c] for c in glyphs})
    fb.setupCharacterMap(cmap)
    notdef = Glyph(600).frame(50, 0, 550, 700, 50)
    space = Glyph(500)
    all_glyphs = {".notdef": notdef, "space": space}
    all_glyphs.update({names[c]: glyphs[c] for c in glyphs})
    charstrings = {n: all_glyphs[n].charstring(None, None) for n in glyph_order}
    fb.setupCFF(family.replace(" ", ""), {"FullName": family}, charstrings, {})
    metrics = {n: (all_glyphs[n].advance, 0) for n in glyph_order}
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, sTypoLineGap=0,
                usWinAscent=ASCENT, usWinDescent=DESCENT, sCapHeight=600, sxHeight=400,
                fsSelection=0x40, achVendID="TMBR")
    fb.setupPost()
    fb.font["head"].created = fb.font["head"].modified = 0  # reproducible output
    fb.save(path)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    build(os.path.join(out, "VRGlyphsEx.vrfont"), "Tamber Menu Glyphs", menu_glyphs())
    build(os.path.join(out, "DIDaredid.idudir"), "Tamber Cursors", cursor_glyphs())


if __name__ == "__main__":
    main()
