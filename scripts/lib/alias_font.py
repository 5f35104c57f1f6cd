"""Writes a copy of a TrueType font under other family names.

Wine has no font called 微软雅黑 or 黑体, and its GDI+ looks families up by
their own names only (the substitution table does not reach it), so the setup
gives WenQuanYi Micro Hei those names.
usage: alias_font.py SOURCE[.ttc] OUT.ttf ENGLISH_NAME CHINESE_NAME
"""
import sys

from fontTools.ttLib import TTCollection, TTFont

source, out, english, chinese = sys.argv[1:5]
font = TTCollection(source).fonts[0] if source.endswith(".ttc") else TTFont(source)
names = font["name"]
for record in list(names.names):
    if record.nameID in (1, 3, 4, 6, 16, 17, 18):
        names.removeNames(nameID=record.nameID)
for name_id, value in ((1, english), (2, "Regular"), (3, english), (4, english),
                       (6, english.replace(" ", ""))):
    names.setName(value, name_id, 3, 1, 0x409)
    names.setName(value, name_id, 1, 0, 0)
# Wine matches a family by its English name or by its name in the system's
# language only: the Chinese name stands for the Chinese system and for the
# Unicode-only one the UTF-8 code page (65001) runs under (hi_IN).
for language in (0x804, 0x439):
    names.setName(chinese, 1, 3, 1, language)
    names.setName(chinese, 4, 3, 1, language)
font.save(out)
