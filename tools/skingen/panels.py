"""The catalogue of every bitmap the control application's front panels load, with the picture of
each: flat, distinct colours per bitmap and per frame with simple marks, so that a pixel check can
tell frames and states apart. Pure green (0x00FF00) appears only in the front skins, where the
window is meant to be transparent; every other picture avoids it, since the colour key applies to
the whole window, its children included."""

import math
from dataclasses import dataclass
from typing import Callable

from raster import GLYPH_HEIGHT, Canvas, mix, rgb, shade, text_width

TRANSPARENT = rgb(0x00FF00)


@dataclass
class Bitmap:
    id: int
    name: str
    frame: tuple  # (width, height) of one frame
    frames: int
    use: str
    draw: Callable[[], Canvas]

    @property
    def size(self):
        return (self.frame[0] * self.frames, self.frame[1])


# --- pictures -------------------------------------------------------------------------------------

def strip(frame, colours, mark):
    """A horizontal strip: one flat colour per frame, a darker 1-pixel border, and mark(canvas,
    left, index, colour) drawn on each frame."""
    w, h = frame
    canvas = Canvas(w * len(colours), h, colours[0])
    for i, colour in enumerate(colours):
        left = i * w
        canvas.rect(left, 0, left + w, h, colour)
        canvas.outline(left, 0, left + w, h, shade(colour, 0.55))
        if mark:
            mark(canvas, left, i, colour)
    return canvas


def lamp_mark(canvas, left, index, colour):
    """Off: a hollow ring at the left; on: a filled disc there."""
    h = canvas.height
    r = min(5, (h - 4) / 2)
    cx, cy = left + 2 + r, (h - 1) / 2
    if index == 0:
        canvas.ring(cx, cy, r, r - 1.5, shade(colour, 1.6))
    else:
        canvas.disc(cx, cy, r, shade(colour, 1.7))


def face(frame, colour, glyph):
    """A picture combo's face: flat colour, border, the item's glyph(canvas, colour) and a small down
    arrow at the right, beside the glyph."""
    w, h = frame
    canvas = strip(frame, [colour], None)
    tip = shade(colour, 1.6)
    canvas.polygon([(w - 8, h / 2 - 2), (w - 3, h / 2 - 2), (w - 5.5, h / 2 + 2)], tip)
    glyph(canvas, shade(colour, 1.75))
    return canvas


def text_face(frame, colour):
    """A face that shows a text over its whole width (combos and number displays share these): flat
    colour, border and a lighter inner top edge; no arrow, which the text would run into."""
    w, h = frame
    canvas = strip(frame, [colour], None)
    canvas.rect(1, 1, w - 1, 2, shade(colour, 1.25))
    return canvas


def word_colours(colour):
    """Ink for a word on a frame: dark on a light frame, light on a dark one."""
    r, g, b, _ = colour
    light = 0.299 * r + 0.587 * g + 0.114 * b > 140
    return shade(colour, 0.25) if light else shade(colour, 1.85)


def lamp_word(word):
    """lamp_mark, and a word right of the lamp, centred in the rest of the frame."""
    def mark(canvas, left, index, colour):
        lamp_mark(canvas, left, index, colour)
        frame_width = canvas.width // 2
        start = left + 14 + (frame_width - 14 - 2 - text_width(word)) // 2
        canvas.text(start, (canvas.height - GLYPH_HEIGHT) // 2, word, word_colours(colour))
    return mark


def page_button(frame, off, on, word=None):
    """A page button: frame 0 dark, frame 1 (the page shown) light with an accent line at its foot,
    clear of the caption that the button centres on it; a page without a caption carries a word."""
    w, h = frame

    def mark(canvas, left, index, colour):
        canvas.rect(left + 1, 1, left + w - 1, 2, shade(colour, 1.3))
        if index == 1:
            canvas.rect(left + 3, h - 3, left + w - 3, h - 2, shade(colour, 0.45))
        if word:
            canvas.text(left + (w - text_width(word)) // 2, (h - GLYPH_HEIGHT) // 2, word, word_colours(colour))
    return strip(frame, [off, on], mark)


def glyph_line(canvas, ink):
    canvas.rect(8, canvas.height // 2 - 1, canvas.width - 12, canvas.height // 2 + 1, ink)


def glyph_mic(canvas, ink):
    cx = (canvas.width - 6) / 2
    canvas.disc(cx, 6, 3.5, ink)
    canvas.rect(int(cx), 9, int(cx) + 1, 14, ink)


def glyph_inst(canvas, ink):
    canvas.rect(8, 6, canvas.width - 16, 10, ink)
    canvas.rect(canvas.width - 16, 7, canvas.width - 12, 9, ink)


def glyph_mic_pad(canvas, ink):
    glyph_mic(canvas, ink)
    canvas.rect(6, 12, canvas.width - 12, 14, ink)


def glyph_flat(canvas, ink):
    canvas.line(6, 8, canvas.width - 12, 8, ink, 2)


def glyph_highpass(canvas, ink):
    canvas.line(6, 13, 13, 6, ink, 2)
    canvas.line(13, 6, canvas.width - 12, 6, ink, 2)


def glyph_riaa(canvas, ink):
    canvas.line(6, 3, canvas.width - 12, 13, ink, 2)


def lists(frame, normal, chosen):
    """Two frames: an item's background and the chosen item's background."""
    return strip(frame, [normal, chosen], None)


def push(frame, colour, glyph):
    canvas = strip(frame, [colour], None)
    glyph(canvas, shade(colour, 1.8))
    return canvas


def glyph_cross(canvas, ink):
    w, h = canvas.width, canvas.height
    canvas.line(w / 2 - 3, 2, w / 2 + 3, h - 3, ink)
    canvas.line(w / 2 + 3, 2, w / 2 - 3, h - 3, ink)


def glyph_dash(canvas, ink):
    canvas.rect(canvas.width // 2 - 4, canvas.height - 4, canvas.width // 2 + 4, canvas.height - 2, ink)


def glyph_folder(canvas, ink):
    canvas.rect(7, 10, 17, 14, ink)
    canvas.rect(7, 13, 29, 28, ink)


def glyph_disk(canvas, ink):
    canvas.rect(8, 8, 28, 28, ink)
    canvas.rect(12, 8, 24, 15, shade(ink, 0.5))


def glyph_question(canvas, ink):
    canvas.ring(18, 13, 7, 4.5, ink)
    canvas.rect(11, 13, 18, 20, canvas.get(1, 1))
    canvas.rect(17, 18, 20, 23, ink)
    canvas.disc(18.5, 27, 2, ink)


def glyph_check(canvas, ink):
    canvas.line(9, 18, 15, 25, ink, 3)
    canvas.line(15, 25, 27, 10, ink, 3)


def logo(size, colour, bars):
    w, h = size
    canvas = Canvas(w, h, colour)
    canvas.outline(0, 0, w, h, shade(colour, 1.4), 2)
    ink = shade(colour, 1.7)
    canvas.disc(h / 2, h / 2, h / 2 - 6, ink)
    for i in range(bars):
        left = h + 8 + i * 14
        canvas.rect(left, h // 3, left + 8, h - h // 3, ink)
    return canvas


def front_skin(size, body, variant):
    """The hardware's front: a body with rounded corners; outside them the transparent key colour.
    The settings panel's place is inset darker; the variant shows as small squares at the top."""
    w, h = size
    canvas = Canvas(w, h, TRANSPARENT)
    radius = 26
    canvas.rect(radius, 0, w - radius, h, body)
    canvas.rect(0, radius, w, h - radius, body)
    for cx, cy in ((radius, radius), (w - radius - 1, radius), (radius, h - radius - 1),
                   (w - radius - 1, h - radius - 1)):
        canvas.disc(cx, cy, radius, body)
    edge = shade(body, 1.35)
    canvas.rect(radius, 4, w - radius, 6, edge)
    canvas.rect(30, 143, w - 30, 145, edge)
    canvas.rect(30, 642, w - 30, 646, edge)
    for cx, cy in ((14, 60), (w - 15, 60), (14, h - 61), (w - 15, h - 61)):
        canvas.disc(cx, cy, 5, shade(body, 0.6))
    for i in range(variant):
        canvas.rect(300 + 16 * i, 30, 310 + 16 * i, 40, edge)
    return canvas


# Behind the pages' top row, where the channel names stand in dark grey (0x606060).
NAME_BAND = 16


def background(size, body):
    """A page background: a light band behind the row of channel names, the body, lighter cells
    where the strips stand and a rule above the bottom row of controls. The first column holds only
    the band, the body and the rule, so that the pages' stretching of it over the rest of their width
    continues the picture."""
    w, h = size
    canvas = Canvas(w, h, body)
    canvas.rect(0, 0, w, NAME_BAND, mix(body, rgb(0xFFFFFF), 0.88))
    canvas.rect(0, NAME_BAND, w, NAME_BAND + 1, shade(body, 0.6))
    cell = shade(body, 1.12)
    for x in range(8, w - 40, 46):
        canvas.rect(x, 108, x + 40, 312, cell)
    canvas.rect(0, 318, w, 320, shade(body, 1.3))
    return canvas


def band(size, body):
    """The settings panel's top band: the body with a rule above the page buttons; its first column
    is stretched over a wider panel."""
    w, h = size
    canvas = Canvas(w, h, body)
    canvas.rect(0, 101, w, 103, shade(body, 1.4))
    return canvas


# Rows of the fader track over which the input and output pages keep their "+4" and "-10" labels
# (page rows 178 to 194 and 228 to 244, the track starting at row 110): no tick marks there.
TRACK_LABEL_ROWS = (range(66, 86), range(116, 136))


def track():
    w, h = 20, 199
    canvas = Canvas(w, h, rgb(0x2A2A30))
    canvas.rect(9, 8, 11, h - 8, rgb(0x0C0C10))
    for y in range(16, h - 8, 16):
        if any(y in rows for rows in TRACK_LABEL_ROWS):
            continue
        canvas.rect(3, y, 7, y + 1, rgb(0x8A8A90))
        canvas.rect(13, y, 17, y + 1, rgb(0x8A8A90))
    return canvas


def thumb(colour):
    w, h = 14, 33
    canvas = Canvas(w, h, colour)
    canvas.outline(0, 0, w, h, shade(colour, 0.5))
    canvas.rect(1, 16, w - 1, 17, shade(colour, 1.8))
    return canvas


def meter():
    """Left frame unlit, right frame lit; the rows run from green at the bottom through amber to red
    at the top, each lit row bright and each unlit row a dark version of it, with a darker line
    every third row."""
    w, h = 17, 159
    canvas = Canvas(2 * w, h, rgb(0))
    green, amber, red = rgb(0x30C050), rgb(0xE0B020), rgb(0xE03020)
    for y in range(h):
        t = (h - 1 - y) / (h - 1)
        lit = mix(green, amber, t / 0.75) if t < 0.75 else mix(amber, red, (t - 0.75) / 0.25)
        unlit = shade(lit, 0.22)
        if y % 3 == 0:
            lit, unlit = shade(lit, 0.8), shade(unlit, 0.8)
        canvas.rect(1, y, w - 1, y + 1, unlit)
        canvas.rect(w + 1, y, 2 * w - 1, y + 1, lit)
    return canvas


def knob_frames(size, count, sweep_degrees, first, total):
    """Frames first .. first + count - 1 of a film of total frames: a background colour unique to
    each frame, a grey knob and a pointer at the frame's angle of the sweep."""
    canvas = Canvas(size * count, size, rgb(0))
    for i in range(count):
        k = first + i
        t = k / (total - 1)
        left = i * size
        bg = (40 + (k * 37) % 200, 30 + (k * 5) % 60, 200 - (k * 150) // total, 0xFF)
        canvas.rect(left, 0, left + size, size, bg)
        c = (size - 1) / 2
        r = size * 0.38
        canvas.disc(left + c, c, r, rgb(0x505058))
        angle = math.radians(-sweep_degrees / 2 + sweep_degrees * t)
        canvas.line(left + c, c, left + c + math.sin(angle) * r * 0.9, c - math.cos(angle) * r * 0.9,
                    rgb(0xF0F0F0), max(1.5, size / 20))
    return canvas


def header():
    """The mixer page's header, in the light band of the names: frame 0 under the output's name (drawn
    in the names' dark grey), frame 1 for the headphones, which have no name: it carries a word."""
    def mark(canvas, left, index, colour):
        if index == 1:
            canvas.text(left + (60 - text_width("PHONES")) // 2, (16 - GLYPH_HEIGHT) // 2, "PHONES", rgb(0x404048))
    return strip((60, 16), [rgb(0xE0E4EA), rgb(0xC4D4E0)], mark)


def led3():
    """Frame 0 (state 1) red, frame 1 (state 2) grey, frame 2 (state 0) dark green."""
    return strip((17, 19), [rgb(0xD02828), rgb(0x6A6A6A), rgb(0x1E7A3C)],
                 lambda c, left, i, colour: c.disc(left + 8, 9, 4, shade(colour, 1.6)))


# --- the catalogue --------------------------------------------------------------------------------

def toggle(id, name, frame, off, on, use, word=None):
    mark = lamp_word(word) if word else lamp_mark
    return Bitmap(id, name, frame, 2, use, lambda: strip(frame, [rgb(off), rgb(on)], mark))


def page(id, name, off, on, use, word=None):
    return Bitmap(id, name, (60, 17), 2, use, lambda: page_button((60, 17), rgb(off), rgb(on), word))


def single(id, name, frame, use, draw):
    return Bitmap(id, name, frame, 1, use, draw)


def skins():
    items = []
    for id, name, w, body, variant, use in (
            (213, "IDB_SKIN_M12", 541, 0x3C4450, 0, "front skin, model codes 1 and 2, no ADAT"),
            (214, "IDB_SKIN_M12_ADAT4", 618, 0x40485A, 1, "front skin, model codes 1 and 2, 4 ADAT channels"),
            (215, "IDB_SKIN_M12_ADAT8", 802, 0x444C64, 2, "front skin, model codes 1 and 2, 8 ADAT channels"),
            (232, "IDB_SKIN_M567", 704, 0x503C3C, 0, "front skin, model codes 5, 6, 7, no ADAT"),
            (235, "IDB_SKIN_M567_ADAT4", 888, 0x5A4040, 1, "front skin, model codes 5, 6, 7, 4 ADAT channels"),
            (245, "IDB_SKIN_M567_ADAT8", 1072, 0x644444, 2, "front skin, model codes 5, 6, 7, 8 ADAT channels")):
        items.append(single(id, name, (w, 694), use,
                            lambda w=w, body=body, variant=variant: front_skin((w, 694), rgb(body), variant)))
    return items


def pages():
    items = []
    table = (("INPUTS", "input page", ((133, 194), (134, 286), (135, 378)), ((230, 470), (238, 562), (252, 654)),
              0x24343C),
             ("OUTPUTS", "output page", ((137, 442), (138, 534), (139, 626)), ((229, 626), (241, 718), (249, 810)),
              0x34302A),
             ("MIXER", "mixer page", ((140, 364), (141, 548), (142, 732)), ((231, 640), (243, 824), (247, 1008)),
              0x2E2A3A))
    for word, use, m12, m567, body in table:
        for family, (tag, entries, models) in enumerate((("M12", m12, "model codes 1 and 2"),
                                                         ("M567", m567, "model codes 5, 6, 7"))):
            for variant, ((id, w), (suffix, adat)) in enumerate(zip(entries, (("", "no ADAT"),
                                                                              ("_ADAT4", "4 ADAT channels"),
                                                                              ("_ADAT8", "8 ADAT channels")))):
                colour = rgb(body + 0x0C0C0C * family + 0x050505 * variant)
                items.append(single(id, f"IDB_{word}_{tag}{suffix}", (w, 376), f"{use}, {models}, {adat}",
                                    lambda w=w, colour=colour: background((w, 376), colour)))
    return items


def controls():
    return [
        single(130, "IDB_CLOSE", (29, 10), "close button of the front panel (Push)",
               lambda: push((29, 10), rgb(0x8C2020), glyph_cross)),
        single(228, "IDB_MINIMISE", (29, 10), "minimise button of the front panel (Push)",
               lambda: push((29, 10), rgb(0x20508C), glyph_dash)),
        single(254, "IDB_LOGO_MORVANE", (205, 50), "logo of model code 6 (disabled Push button)",
               lambda: logo((205, 50), rgb(0x1C2C48), 3)),
        single(259, "IDB_LOGO_OMBREL", (241, 72), "logo of model code 7 (disabled Push button)",
               lambda: logo((241, 72), rgb(0x48281C), 4)),
        single(132, "IDB_PANEL_BAND", (442, 121), "settings panel's top band (its first column extends it)",
               lambda: band((442, 121), rgb(0x202830))),
        single(145, "IDB_FACE_ROW", (50, 16), "settings-row combo face, ASIO buffer display",
               lambda: text_face((50, 16), rgb(0x34506C))),
        Bitmap(147, "IDB_LIST_ROW", (50, 16), 2, "list of the settings-row combos (item, chosen item)",
               lambda: lists((50, 16), rgb(0xC8D0D8), rgb(0x88B0E0))),
        single(148, "IDB_FACE_ROW_WIDE", (80, 16), "wide settings-row combo face",
               lambda: text_face((80, 16), rgb(0x3C5C4C))),
        Bitmap(149, "IDB_LIST_ROW_WIDE", (80, 16), 2, "list of the wide settings-row combos",
               lambda: lists((80, 16), rgb(0xD0D8C8), rgb(0x98D0A8))),
        toggle(150, "IDB_IDENTIFY", (70, 16), 0x4A3A10, 0xE8B020, "identify button (Toggle)", "IDENTIFY"),
        toggle(1017, "IDB_KESTRUM", (70, 16), 0x103A4A, 0x20B0E8, "Kestrum button (Toggle)", "KESTRUM"),
        page(136, "IDB_PAGE", 0x38383E, 0xC8C8D0, "page button (Latch)"),
        page(201, "IDB_PAGE_HEADPHONES", 0x3E3038, 0xD0B8C8, "headphone page button (Latch)", "PHONES"),
        single(211, "IDB_OPEN", (36, 36), "open a configuration file (Push)",
               lambda: push((36, 36), rgb(0x5A4A2A), glyph_folder)),
        single(210, "IDB_SAVE", (36, 36), "save a configuration file (Push)",
               lambda: push((36, 36), rgb(0x2A4A5A), glyph_disk)),
        single(208, "IDB_HELP", (36, 36), "HTML help (Push)",
               lambda: push((36, 36), rgb(0x4A2A5A), glyph_question)),
        single(1018, "IDB_CHECKER", (36, 36), "start the checker program (Push)",
               lambda: push((36, 36), rgb(0x2A5A3A), glyph_check)),
        toggle(151, "IDB_CLIPSHIELD", (40, 16), 0x403010, 0xF0A030, "Clipshield button (Toggle)"),
        toggle(152, "IDB_PHANTOM", (40, 16), 0x401010, 0xF04040, "phantom power button (Toggle)"),
        toggle(160, "IDB_PHASE", (40, 16), 0x102840, 0x3080F0, "phase reverse button (Toggle)"),
        single(153, "IDB_TYPE_LINE", (40, 16), "input type face: line", lambda: face((40, 16), rgb(0x2E4A6A), glyph_line)),
        single(155, "IDB_TYPE_MIC", (40, 16), "input type face: microphone",
               lambda: face((40, 16), rgb(0x6A2E4A), glyph_mic)),
        single(156, "IDB_TYPE_INST", (40, 16), "input type face: instrument",
               lambda: face((40, 16), rgb(0x4A6A2E), glyph_inst)),
        single(227, "IDB_TYPE_MIC_PAD", (40, 16), "input type face: microphone with pad",
               lambda: face((40, 16), rgb(0x6A4A2E), glyph_mic_pad)),
        Bitmap(154, "IDB_LIST_SMALL", (40, 16), 2, "list of the 40-pixel combos",
               lambda: lists((40, 16), rgb(0xD8D0C8), rgb(0xE0B888))),
        single(157, "IDB_FILTER_FLAT", (40, 16), "filter face: flat", lambda: face((40, 16), rgb(0x3A3A6A), glyph_flat)),
        single(158, "IDB_FILTER_80HZ", (40, 16), "filter face: 80 Hz", lambda: face((40, 16), rgb(0x3A6A6A), glyph_highpass)),
        single(159, "IDB_FILTER_RIAA", (40, 16), "filter face: RIAA", lambda: face((40, 16), rgb(0x6A3A6A), glyph_riaa)),
        single(161, "IDB_TRACK", (20, 199), "fader track", track),
        single(162, "IDB_THUMB_MIC", (14, 33), "microphone gain fader thumb", lambda: thumb(rgb(0xC0C8D8))),
        single(164, "IDB_THUMB_MIX", (14, 33), "mixer fader thumb", lambda: thumb(rgb(0xD8C8A0))),
        single(165, "IDB_THUMB_INST", (14, 33), "instrument gain fader thumb", lambda: thumb(rgb(0xA0D8B8))),
        toggle(166, "IDB_LINE_LEVEL", (20, 16), 0x303030, 0xE0E0E0, "line level and ADAT assignment buttons"),
        toggle(167, "IDB_OVERLOAD", (17, 19), 0x401818, 0xFF3030, "overload lamp (Toggle)"),
        Bitmap(169, "IDB_METER", (17, 159), 2, "level meter (unlit, lit)", meter),
        toggle(171, "IDB_CLIPSHIELD_LAMP", (17, 19), 0x403018, 0xFFB030, "Clipshield acting lamp (Toggle)"),
        single(172, "IDB_FACE_SMALL", (40, 16), "number displays, digital type and mixer source combos",
               lambda: text_face((40, 16), rgb(0x2C2C34))),
        toggle(174, "IDB_MID_SIDE", (86, 16), 0x183040, 0x40A0D0, "mid plus side button (Toggle)"),
        toggle(176, "IDB_UNLOCK", (40, 16), 0x402010, 0xF07020, "unlock lamp (Toggle)"),
        toggle(178, "IDB_ASYNC", (40, 16), 0x403A10, 0xF0D020, "asynchronous lamp (Toggle)"),
        toggle(180, "IDB_ASSIGN", (40, 16), 0x20303A, 0x60C0E0, "master volume assignment (Toggle)"),
        Bitmap(1016, "IDB_KESTRUM_LED", (17, 19), 3, "Kestrum LED: state 1, state 2, state 0", led3),
        single(182, "IDB_FACE_OUTPUT", (40, 16), "output page combos and master number",
               lambda: text_face((40, 16), rgb(0x34302C))),
        Bitmap(184, "IDB_MASTER_1", (104, 104), 6, "master volume knob, frames 0-5",
               lambda: knob_frames(104, 6, 315, 0, 29)),
        Bitmap(185, "IDB_MASTER_2", (104, 104), 8, "master volume knob, frames 6-13",
               lambda: knob_frames(104, 8, 315, 6, 29)),
        Bitmap(186, "IDB_MASTER_3", (104, 104), 8, "master volume knob, frames 14-21",
               lambda: knob_frames(104, 8, 315, 14, 29)),
        Bitmap(187, "IDB_MASTER_4", (104, 104), 7, "master volume knob, frames 22-28",
               lambda: knob_frames(104, 7, 315, 22, 29)),
        toggle(189, "IDB_MUTE", (40, 16), 0x3A1010, 0xE02828, "mute buttons (Toggle)"),
        toggle(191, "IDB_LOCK", (40, 16), 0x2A2A10, 0xC8C828, "master lock (Toggle)"),
        toggle(203, "IDB_MONITOR", (40, 16), 0x102A2A, 0x28C8C8, "headphone monitor (Toggle)"),
        Bitmap(193, "IDB_POT", (40, 40), 41, "pan and balance knob", lambda: knob_frames(40, 41, 260, 0, 41)),
        toggle(195, "IDB_SOLO", (40, 16), 0x2A2A3A, 0xE0E040, "solo buttons (Toggle)"),
        toggle(197, "IDB_LINK", (86, 16), 0x202A20, 0x80D080, "pair link (Toggle)"),
        Bitmap(199, "IDB_HEADER", (60, 16), 2, "mixer page header (checked: headphones)", header),
        single(205, "IDB_FACE_DEFEAT", (40, 16), "mixer source combo face when the source is not the mixer",
               lambda: text_face((40, 16), rgb(0x5A2C2C))),
    ]


def catalogue():
    return sorted(skins() + pages() + controls(), key=lambda b: b.id)
