#!/usr/bin/env python3
"""Zips a folder as a user unpacks it on Windows: every path under one top
folder, names in UTF-8 with the UTF-8 flag set
(Python sets it for every non-ASCII name), so that Windows shows the Chinese
names right. Written to a temporary name and renamed, so a failed run never
leaves a half zip."""
import os
import sys
import zipfile


def main():
    folder, target = sys.argv[1], sys.argv[2]
    top = "SunvalePlayer"
    temp = target + ".part"
    with zipfile.ZipFile(temp, "w", zipfile.ZIP_DEFLATED) as z:
        for dirpath, dirnames, filenames in os.walk(folder):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, folder).replace(os.sep, "/")
                z.write(path, top + "/" + rel)
    os.replace(temp, target)


main()
