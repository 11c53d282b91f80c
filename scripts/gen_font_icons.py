#!/usr/bin/python3
"""Draws the 720 icon pictures the program embeds (src/platform/font_icons/<key>.png).

Run once by hand when the key list or the pictures change; the build only embeds the PNG
files. Needs Python 3 with PIL (Debian python3-pil) and the Fork Awesome icon font
(Debian fonts-fork-awesome, SIL OFL), neither of which the build needs.

Every picture is 32 x 32, black on opaque white, with the mark kept off the border: the
tinting of the drawing code takes the top-left pixel as the background and recolours every
pixel more than 5 away from it. Keys are filled in this order:
  1. a key whose name, with "_" read as "-", is a glyph name of the font takes that glyph;
  2. GLYPH_TABLE maps further keys (misspelt and variant names) to a fitting glyph;
  3. the grid toolbar keys get line pictograms drawn here (PICTOGRAMS);
  4. any key left gets one neutral placeholder mark.
The script prints how many keys fell into each group, writes mapping.tsv (key, group,
glyph, code point) and copies the font's licence text beside the pictures.

Usage: scripts/gen_font_icons.py [repository root]
"""
import os
import re
import shutil
import sys

from PIL import Image, ImageDraw, ImageFont

FONT_DIR = "/usr/share/fonts-fork-awesome"
FONT_FILE = "/usr/share/fonts/truetype/fork-awesome/forkawesome-webfont.ttf"
CSS_FILES = [FONT_DIR + "/css/fork-awesome.css", FONT_DIR + "/css/v5-compat.css"]
LICENCE_FILE = "/usr/share/doc/fonts-fork-awesome/copyright"
SIDE = 32
MARGIN = 3  # blank pixels kept on every side

# Keys the font has under another name: misspellings of the key list and variants.
GLYPH_TABLE = {
    "a_rrow_squa_re_down": "caret-square-o-down",
    "aret_square_dowr": "caret-square-o-down",
    "arrow_do_mn": "arrow-down",
    "arrow_alt_from_lefi": "arrow-circle-o-right",
    "amerlcan_sign_language_interpretlng": "american-sign-language-interpreting",
    "englne_warnlng": "exclamation-triangle",
    "low_vislon": "low-vision",
    "umversal_access": "universal-access",
    "umcorn": "magic",
    "sign_ln": "sign-in",
    "syn_c": "sync",
    "fi_sh": "anchor",
    "ra_m": "ra",
    "puote_left": "quote-left",
    "puote_right": "quote-right",
    "hevron_square_up": "chevron-circle-up",
    "com_ment_exclamation": "commenting",
    "external_link_aquare": "external-link-square",
    "external_link_aquare_alt": "external-link-square-alt",
    "spider_black_wi_dow": "bug",
    "paw_ait": "paw",
    "lcons": "th-large",
    "hoise": "bullhorn",
    "plg": "plug",
    "og": "circle-o",
    "alarm_clock": "clock-o",
    "alarm_exclamation": "bell-ringing",
    "alarm_plus": "bell-o",
    "alarm_snooze": "bell-slash-o",
    "align_bottom": "long-arrow-down",
    "align_top": "long-arrow-up",
    "align_v_center": "arrows-v",
    "align_slash": "ban",
    "analytics": "area-chart",
    "arrow_alt_down": "long-arrow-alt-down",
    "arrow_alt_left": "long-arrow-alt-left",
    "arrow_alt_right": "long-arrow-alt-right",
    "arrow_alt_up": "long-arrow-alt-up",
    "arrow_alt_from_bottom": "arrow-circle-o-up",
    "arrow_alt_from_left": "arrow-circle-o-right",
    "arrow_alt_from_right": "arrow-circle-o-left",
    "arrow_alt_from_top": "arrow-circle-o-down",
    "arrow_from_bottom": "arrow-circle-up",
    "arrow_from_left": "arrow-circle-right",
    "arrow_from_right": "arrow-circle-left",
    "arrow_from_top": "arrow-circle-down",
    "arrow_alt_to_bottom": "level-down",
    "arrow_alt_to_left": "step-backward",
    "arrow_alt_to_right": "step-forward",
    "arrow_alt_to_top": "level-up",
    "arrow_to_bottom": "download",
    "arrow_to_left": "fast-backward",
    "arrow_to_right": "fast-forward",
    "arrow_to_top": "upload",
    "arrow_alt_square": "caret-square-o-right",
    "arrow_alt_square_down": "caret-square-o-down",
    "arrow_alt_square_left": "caret-square-o-left",
    "arrow_alt_square_right": "caret-square-o-right",
    "arrow_alt_square_up": "caret-square-o-up",
    "arrow_square_down": "caret-square-down",
    "arrow_square_left": "caret-square-left",
    "arrow_square_right": "caret-square-right",
    "arrow_square_up": "caret-square-up",
    "award": "trophy",
    "medal": "certificate",
    "baby": "child",
    "badge": "certificate",
    "badge_check": "check-circle",
    "basketball_ball": "futbol-o",
    "bell_exclamation": "bell-ringing",
    "bell_on": "bell-ringing-o",
    "bell_plus": "bell-o",
    "bell_school_slash": "bell-slash",
    "bells": "bell-ringing",
    "blog": "rss-square",
    "book_reader": "book",
    "briefcase_medical": "medkit",
    "bring_forward": "clone",
    "bring_front": "clone",
    "send_back": "clone",
    "send_backward": "clone",
    "calendar_edit": "calendar-check-o",
    "calendar_exclamation": "calendar-times-o",
    "camera_movie": "video-camera",
    "caret_circle_down": "chevron-circle-down",
    "caret_circle_left": "chevron-circle-left",
    "caret_circle_right": "chevron-circle-right",
    "caret_circle_up": "chevron-circle-up",
    "chevron_double_down": "angle-double-down",
    "chevron_double_left": "angle-double-left",
    "chevron_double_right": "angle-double-right",
    "chevron_double_up": "angle-double-up",
    "chevron_square_down": "caret-square-o-down",
    "chevron_square_left": "caret-square-o-left",
    "chevron_square_right": "caret-square-o-right",
    "chevron_square_up": "caret-square-o-up",
    "chart_network": "sitemap",
    "check_double": "check",
    "check_square_no": "square-o",
    "check_square_noall": "minus-square-o",
    "city": "building",
    "cloud_sun": "sun-o",
    "comment_alt_exclamation": "commenting-o",
    "comment_music": "music",
    "compress_alt": "compress",
    "compress_arrows_alt": "compress",
    "expand_alt": "expand",
    "expand_arrows": "arrows-alt",
    "desktop_alt": "desktop",
    "document_bookkeeping": "book",
    "document_carry_over": "share-square-o",
    "document_table": "table",
    "document_voucher": "file-text-o",
    "dog": "paw",
    "dog_leashed": "paw",
    "dolly_flatbed": "truck",
    "donate": "money",
    "drafting_compass": "compass",
    "ellipsis_h_alt": "ellipsis-h",
    "exclamation_square": "exclamation-triangle",
    "file_download": "download",
    "file_upload": "upload",
    "file_edit": "pencil-square-o",
    "file_exclamation": "file-o",
    "file_export": "share-square-o",
    "file_import": "sign-in",
    "file_search": "search",
    "fingerprint": "biometric",
    "fire_smoke": "fire",
    "font_case": "font",
    "text": "font",
    "text_size": "text-height",
    "function": "code",
    "game_board": "th",
    "gamepad_alt": "gamepad",
    "glasses": "eye",
    "globe_snow": "snowflake-o",
    "grin_alt": "smile-o",
    "grip_horizontal": "ellipsis-h",
    "grip_vertical": "ellipsis-v",
    "grip_lines": "bars",
    "grip_lines_vertical": "pause",
    "hand_holding_heart": "heart",
    "highlighter": "paint-brush",
    "marker": "pencil",
    "pen": "pencil",
    "pen_alt": "pencil-alt",
    "pen_fancy": "pencil-square-o",
    "pen_nib": "pencil",
    "horizontal_rule": "minus",
    "house_day": "home",
    "house_night": "home",
    "icons": "th-large",
    "icons_alt": "th",
    "inbox_in": "inbox",
    "inbox_out": "inbox",
    "info_square": "info-circle",
    "question_square": "question-circle",
    "lightbulb_exclamation": "lightbulb-o",
    "line_columns": "columns",
    "map_marker_exclamation": "map-marker",
    "microphone_alt": "microphone",
    "minus_hexagon": "minus-circle",
    "minus_octagon": "minus-circle",
    "plus_hexagon": "plus-circle",
    "plus_octagon": "plus-circle",
    "times_hexagon": "times-circle",
    "times_octagon": "times-circle",
    "times_square": "times-rectangle",
    "money_check_edit": "money",
    "sack_dollar": "money",
    "paint_bucket": "tint",
    "paragraph_rtl": "paragraph",
    "paw_alt": "paw",
    "paw_claws": "paw",
    "pills": "medkit",
    "plane_departure": "plane",
    "radiation": "exclamation-triangle",
    "radiation_alt": "exclamation-triangle",
    "redo": "repeat",
    "redo_alt": "rotate-right",
    "undo_alt": "rotate-left",
    "repeat_alt": "repeat",
    "repeat_l": "retweet",
    "repeat_l_alt": "retweet",
    "retweet_alt": "retweet",
    "reply_alt": "reply",
    "share_all": "share-alt",
    "remove_format": "eraser",
    "screwdriver": "wrench",
    "tools": "wrench",
    "seedling": "leaf",
    "leaf_maple": "leaf",
    "sensor": "rss",
    "sensor_alert": "bell",
    "sensor_fire": "fire",
    "signal_1": "signal",
    "signal_2": "signal",
    "signal_3": "signal",
    "signal_4": "signal",
    "signal_alt": "signal",
    "signal_alt_1": "signal",
    "signal_alt_2": "signal",
    "signal_alt_3": "signal",
    "wifi_1": "wifi",
    "wifi_2": "wifi",
    "sliders_h_square": "sliders",
    "sliders_v": "sliders",
    "sliders_v_square": "sliders",
    "snooze": "bell-slash-o",
    "sort_alpha_down_alt": "sort-alpha-desc",
    "sort_alpha_up_alt": "sort-alpha-asc",
    "sort_alt": "sort",
    "sort_amount_down_alt": "sort-amount-desc",
    "sort_amount_up_alt": "sort-amount-asc",
    "sort_numeric_down_alt": "sort-numeric-desc",
    "sort_numeric_up_alt": "sort-numeric-asc",
    "sort_shapes_down": "sort-desc",
    "sort_shapes_down_alt": "sort-desc",
    "sort_shapes_up": "sort-asc",
    "sort_shapes_up_all": "sort-asc",
    "sort_size_down": "sort-amount-desc",
    "sort_size_down_alt": "sort-amount-desc",
    "sort_size_up": "sort-amount-asc",
    "sort_size_up_alt": "sort-amount-asc",
    "star_exclamation": "star-half-o",
    "store_alt": "shopping-basket",
    "swimmer": "life-ring",
    "sync_alt": "refresh",
    "tasks_alt": "tasks",
    "th_th": "th",
    "toggle_undo": "undo",
    "trash_restore": "trash-o",
    "triangle": "warning",
    "trophy_alt": "trophy",
    "typewriter": "keyboard-o",
    "umbrella_beach": "umbrella",
    "user_alt": "user",
    "user_class": "users",
    "user_friends": "users",
    "user_minus": "user-times",
    "user_set": "user-md",
    "volume": "volume-up",
    "volume_slash": "volume-off",
    "vote_yea": "check-square-o",
    "watch": "clock-o",
    "watch_calculator": "calculator",
    "water": "tint",
    "wifi_slash": "ban",
    "overline": "minus",
    "page_break": "scissors",
    "kerning": "text-width",
    "lasso": "circle-o-notch",
    "null": "ban",
    "h1": "header",
    "h2": "header",
    "h3": "header",
    "h4": "header",
    "notfont_font_size_add": "search-plus",
    "notfont_font_size_sub": "search-minus",
    "notfont_align_bottom": "long-arrow-down",
    "notfont_align_top": "long-arrow-up",
    "notfont_align_v_center": "arrows-v",
    "notfont_fixed_col": "columns",
    "notfont_fixed_row": "bars",
    "feather": "pencil",
    "feather_alt": "pencil",
    "rabbit": "bunny",
    "rabbit_fast": "bunny",
    "yuyan": "language",
    "atom_alt": "cog",
    "boot": "male",
    "box_full": "archive",
    "cat_space": "paw",
    "cheeseburger": "cutlery",
    "salad": "cutlery",
    "chess": "th",
    "crow": "twitter",
    "dove": "twitter",
    "duck": "twitter",
    "kiwi_bird": "twitter",
    "digging": "wrench",
    "flux_capacitor": "bolt",
    "jack_o_lantern": "smile-o",
    "skull_cow": "frown-o",
    "poo": "meh-o",
}


def glyph_code_points():
    """Glyph name -> code point from the font's CSS files (first definition wins)."""
    names = {}
    for path in CSS_FILES:
        css = open(path, encoding="utf-8").read()
        for rule in re.finditer(r'([^{}]+)\{\s*content:\s*"\\([0-9a-fA-F]+)";\s*\}', css):
            for name in re.findall(r"\.fa-([a-z0-9-]+):before", rule.group(1)):
                names.setdefault(name, int(rule.group(2), 16))
    return names


def icon_keys(root):
    """The keys in list order, read from the one constant text of the program."""
    source = open(os.path.join(root, "src/page/model/font_ico.cpp"), encoding="utf-8").read()
    body = source.split("kFontIcoNameList =", 1)[1].split(";", 1)[0]
    text = "".join(re.findall(r'"([^"]*)"', body))
    keys = []
    for name in text.split(","):
        key = name.replace("-", "_").strip().lower()
        if key and key not in keys:
            keys.append(key)
    return keys


def blank():
    return Image.new("RGB", (SIDE, SIDE), "white")


def render_glyph(font_path, code_point):
    """The glyph scaled to fill the square within the margins, centred."""
    room = SIDE - 2 * MARGIN
    size = room
    while True:
        font = ImageFont.truetype(font_path, size)
        left, top, right, bottom = font.getbbox(chr(code_point))
        w, h = right - left, bottom - top
        if (w <= room and h <= room) or size <= 8:
            break
        size -= 1
    image = blank()
    x = (SIDE - w) // 2 - left
    y = (SIDE - h) // 2 - top
    ImageDraw.Draw(image).text((x, y), chr(code_point), font=font, fill="black")
    return image


# ---- pictograms of the grid toolbar: a 3 x 3 cell grid from 5 to 26 ----
LO, MID, HI = 5, 15, 26


def dotted(draw, x0, y0, x1, y1):
    if x0 == x1:
        for y in range(y0, y1 + 1, 3):
            draw.point((x0, y), fill="black")
    else:
        for x in range(x0, x1 + 1, 3):
            draw.point((x, y0), fill="black")


def grid_icon(solid):
    """The cell grid with the named lines solid and the others dotted."""
    lines = {
        "top": (LO, LO, HI, LO), "bottom": (LO, HI, HI, HI), "left": (LO, LO, LO, HI), "right": (HI, LO, HI, HI),
        "h": (LO, MID, HI, MID), "v": (MID, LO, MID, HI),
    }
    image = blank()
    draw = ImageDraw.Draw(image)
    for name, (x0, y0, x1, y1) in lines.items():
        if name in solid:
            draw.line((x0, y0, x1, y1), fill="black", width=2)
        else:
            dotted(draw, x0, y0, x1, y1)
    return image


OUTER = ("top", "bottom", "left", "right")
INNER = ("h", "v")


def text_marks(draw, x0, y0, widths, step=4):
    for i, w in enumerate(widths):
        draw.rectangle((x0, y0 + i * step, x0 + w, y0 + i * step + 1), fill="black")


def align_icon(horizontal, vertical):
    """A box with three lines of text placed as the alignment says."""
    image = blank()
    draw = ImageDraw.Draw(image)
    draw.rectangle((LO, LO, HI, HI), outline="black")
    widths = (12, 8, 12)
    block_h = 2 * 4 + 2
    x = {"left": LO + 3, "center": None, "right": None}[horizontal]
    y = {"top": LO + 3, "center": (SIDE - block_h) // 2, "bottom": HI - 2 - block_h}[vertical]
    for i, w in enumerate(widths):
        if horizontal == "left":
            x0 = LO + 3
        elif horizontal == "right":
            x0 = HI - 3 - w
        else:
            x0 = (SIDE - w) // 2
        draw.rectangle((x0, y + i * 4, x0 + w, y + i * 4 + 1), fill="black")
    return image


def arrows_icon(inward):
    image = blank()
    draw = ImageDraw.Draw(image)
    draw.rectangle((4, 8, 27, 23), outline="black")
    if not inward:
        draw.line((15, 8, 15, 23), fill="black")
    for side in (-1, 1):
        if inward:
            tip, tail = 15 - 2 * side, 15 - 9 * side
        else:
            tip, tail = 15 + 10 * side, 15 + 3 * side
        draw.line((tail, 15, tip, 15), fill="black", width=2)
        back = tip + (3 if tip < tail else -3)
        draw.line((back, 12, tip, 15, back, 18), fill="black", width=2)
    return image


def wrap_icon():
    image = blank()
    draw = ImageDraw.Draw(image)
    draw.rectangle((5, 7, 26, 8), fill="black")
    draw.line((5, 15, 22, 15), fill="black", width=2)
    draw.arc((16, 15, 26, 23), 270, 90, fill="black", width=2)
    draw.line((21, 23, 12, 23), fill="black", width=2)
    draw.line((15, 20, 12, 23, 15, 26), fill="black", width=2)
    return image


def format_icon():
    image = blank()
    draw = ImageDraw.Draw(image)
    draw.rectangle((6, 5, 25, 12), outline="black", width=2)
    draw.line((25, 9, 28, 9, 28, 16, 16, 16, 16, 19), fill="black", width=2)
    draw.rectangle((14, 19, 18, 27), fill="black")
    return image


def style_icon(alt):
    image = blank()
    draw = ImageDraw.Draw(image)
    draw.line((5, 8, 26, 8), fill="black", width=2)
    for x in range(5, 27, 6):
        draw.line((x, 15, x + 3, 15), fill="black", width=2)
    if alt:
        for x in range(5, 27, 3):
            draw.point((x, 22), fill="black")
    else:
        draw.line((5, 21, 26, 21), fill="black", width=4)
    return image


PICTOGRAMS = {
    "excel_border_01": lambda: grid_icon(OUTER + INNER),
    "excel_border_02": lambda: grid_icon(OUTER),
    "excel_border_03": lambda: grid_icon(INNER),
    "excel_border_04": lambda: grid_icon(("top",)),
    "excel_border_05": lambda: grid_icon(("bottom",)),
    "excel_border_06": lambda: grid_icon(("left",)),
    "excel_border_07": lambda: grid_icon(("right",)),
    "excel_border_08": lambda: grid_icon(()),
    "excel_format": format_icon,
    "excel_merge": lambda: arrows_icon(True),
    "excel_un_merge": lambda: arrows_icon(False),
    "excel_wordwarp": wrap_icon,
    "border_all": lambda: grid_icon(OUTER + INNER),
    "border_outer": lambda: grid_icon(OUTER),
    "border_inner": lambda: grid_icon(INNER),
    "border_none": lambda: grid_icon(()),
    "border_top": lambda: grid_icon(("top",)),
    "border_bottom": lambda: grid_icon(("bottom",)),
    "border_left": lambda: grid_icon(("left",)),
    "border_right": lambda: grid_icon(("right",)),
    "border_center_h": lambda: grid_icon(("h",)),
    "border_center_v": lambda: grid_icon(("v",)),
    "border_style": lambda: style_icon(False),
    "border_style_alt": lambda: style_icon(True),
    "textalign_topleft": lambda: align_icon("left", "top"),
    "textalign_top": lambda: align_icon("center", "top"),
    "textalign_topright": lambda: align_icon("right", "top"),
    "textalign_left": lambda: align_icon("left", "center"),
    "textalign_center": lambda: align_icon("center", "center"),
    "textalign_right": lambda: align_icon("right", "center"),
    "textalign_bottomleft": lambda: align_icon("left", "bottom"),
    "textalign_bottom": lambda: align_icon("center", "bottom"),
    "textalign_bottomright": lambda: align_icon("right", "bottom"),
}


def placeholder():
    """A dashed square with a dot: recognisably 'an icon', naming nothing."""
    image = blank()
    draw = ImageDraw.Draw(image)
    for a in range(8, 24, 4):
        for x0, y0, x1, y1 in ((a, 8, a + 2, 8), (a, 23, a + 2, 23), (8, a, 8, a + 2), (23, a, 23, a + 2)):
            draw.line((x0, y0, x1, y1), fill="black", width=2)
    draw.ellipse((13, 13, 18, 18), fill="black")
    return image


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    out_dir = os.path.join(root, "src/platform/font_icons")
    os.makedirs(out_dir, exist_ok=True)
    for old in os.listdir(out_dir):
        if old.endswith(".png"):
            os.remove(os.path.join(out_dir, old))
    glyphs = glyph_code_points()
    keys = icon_keys(root)
    counts = {"font": 0, "table": 0, "pictogram": 0, "placeholder": 0}
    rows = []
    for key in keys:
        name = key.replace("_", "-")
        if name in glyphs:
            group, glyph = "font", name
        elif key in GLYPH_TABLE:
            group, glyph = "table", GLYPH_TABLE[key]
            if glyph not in glyphs:
                sys.exit("table glyph %s of %s is not in the font" % (glyph, key))
        elif key in PICTOGRAMS:
            group, glyph = "pictogram", ""
        else:
            group, glyph = "placeholder", ""
        if glyph:
            image = render_glyph(FONT_FILE, glyphs[glyph])
        elif group == "pictogram":
            image = PICTOGRAMS[key]()
        else:
            image = placeholder()
        image.save(os.path.join(out_dir, key + ".png"), optimize=True)
        counts[group] += 1
        rows.append("%s\t%s\t%s\t%s" % (key, group, glyph, "%04X" % glyphs[glyph] if glyph else ""))
    unknown = sorted(set(GLYPH_TABLE) - set(keys))
    if unknown:
        sys.exit("table keys not in the list: " + ", ".join(unknown))
    with open(os.path.join(out_dir, "mapping.tsv"), "w", encoding="utf-8") as f:
        f.write("key\tgroup\tglyph\tcode point\n" + "\n".join(rows) + "\n")
    shutil.copyfile(LICENCE_FILE, os.path.join(out_dir, "LICENSE.fork-awesome.txt"))
    print("keys: %d" % len(keys))
    for group, n in counts.items():
        print("%-12s %d" % (group, n))


if __name__ == "__main__":
    main()
