#!/usr/bin/env python3
"""Prints a one-line-style apt source list of "deb-src" entries for every "deb"
entry of the machine's own apt sources (the same URIs, suites and components),
so that source packages can be fetched without touching the system's apt
configuration."""
import glob
import sys


def one_line_entries(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line.startswith("deb "):
                yield "deb-src " + line[4:]


def deb822_entries(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for stanza in text.split("\n\n"):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line or line[:1].isspace():
                continue
            key, value = line.split(":", 1)
            fields[key.strip().lower()] = value.split()
        if "deb" not in fields.get("types", []):
            continue
        if fields.get("enabled", ["yes"])[0].lower() == "no":
            continue
        options = ""
        if "signed-by" in fields and len(fields["signed-by"]) == 1:
            options = "[signed-by=%s] " % fields["signed-by"][0]
        for uri in fields.get("uris", []):
            for suite in fields.get("suites", []):
                comps = " ".join(fields.get("components", []))
                yield ("deb-src %s%s %s %s" % (options, uri, suite, comps)).rstrip()


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "/etc/apt"
    entries = []
    for path in [root + "/sources.list"] + sorted(glob.glob(root + "/sources.list.d/*.list")):
        try:
            entries.extend(one_line_entries(path))
        except OSError:
            pass
    for path in sorted(glob.glob(root + "/sources.list.d/*.sources")):
        entries.extend(deb822_entries(path))
    seen = set()
    for e in entries:
        if e not in seen:
            seen.add(e)
            print(e)


main()
