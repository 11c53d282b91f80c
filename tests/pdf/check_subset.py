#!/usr/bin/python3
"""Checks a font subset against its source face with fontTools.

usage: check_subset.py SOURCE FACE SUBSET MAPPING [--partial-cmap] [--cmap-only]
MAPPING has one "codepoint newglyph" pair (decimal) per line. For every pair the subset
glyph must have the source glyph's outline (composites flattened), advance and side
bearing. The subset cmap must map each BMP code point to its new glyph and hold no code
point above U+FFFF; with --partial-cmap it may leave code points out. --cmap-only skips
the outlines. Prints what differs
and exits 1, or prints OK.
"""
import sys

from fontTools.ttLib import TTFont


def outline(font, name):
    glyf = font["glyf"]
    coords, ends, flags = glyf[name].getCoordinates(glyf)
    return list(coords), list(ends), [f & 1 for f in flags]


def main():
    source_path, face, subset_path, mapping_path = sys.argv[1:5]
    partial = "--partial-cmap" in sys.argv[5:]
    outlines = "--cmap-only" not in sys.argv[5:]
    face = int(face)
    source = TTFont(source_path, fontNumber=face) if source_path.endswith(".ttc") else TTFont(source_path)
    subset = TTFont(subset_path)
    for tag in subset.keys():
        if tag != "GlyphOrder":
            subset[tag]  # every table must decompile
    source_cmap = source.getBestCmap()
    subset_order = subset.getGlyphOrder()
    subset_cmap = subset.getBestCmap() or {}
    errors = []
    mapping = []
    with open(mapping_path) as f:
        for line in f:
            if line.strip():
                cp, gid = (int(v) for v in line.split())
                mapping.append((cp, gid))
    checked = set()
    for cp, gid in mapping:
        if gid >= len(subset_order):
            errors.append("U+%04X: glyph %d beyond the subset" % (cp, gid))
            continue
        source_name = source_cmap.get(cp, source.getGlyphOrder()[0])
        subset_name = subset_order[gid]
        if outlines and gid not in checked:
            checked.add(gid)
            if outline(source, source_name) != outline(subset, subset_name):
                errors.append("U+%04X: outline differs (%s / %d)" % (cp, source_name, gid))
            if source["hmtx"][source_name] != subset["hmtx"][subset_name]:
                errors.append("U+%04X: metrics differ" % cp)
        if cp > 0xFFFF:
            if cp in subset_cmap:
                errors.append("U+%04X: in the subset cmap" % cp)
        elif cp in subset_cmap:
            if subset_cmap[cp] != subset_name:
                errors.append("U+%04X: cmap gives %s, not %s" % (cp, subset_cmap[cp], subset_name))
        elif not partial and cp in source_cmap:  # fontTools leaves out mappings to glyph 0
            errors.append("U+%04X: missing from the subset cmap" % cp)
    if outline(source, source.getGlyphOrder()[0]) != outline(subset, subset_order[0]):
        errors.append("glyph 0 differs")
    known = {cp for cp, _ in mapping}
    for cp in subset_cmap:
        if cp not in known:
            errors.append("U+%04X: in the subset cmap but never used" % cp)
    if errors:
        print("\n".join(errors[:50]))
        return 1
    print("OK %d" % len(mapping))
    return 0


if __name__ == "__main__":
    sys.exit(main())
