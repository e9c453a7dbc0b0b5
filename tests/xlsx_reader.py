#!/usr/bin/env python3
"""Prints a workbook's sheets as JSON, read with the standard library alone:
[{"name": ..., "cells": {"A1": ["n", "1.5"], "B2": ["s", "text"], ...}}, ...].
The type is the cell's own t attribute ("n" when it has none); shared and inline strings
are both read as their text."""
import json
import sys
import zipfile
import xml.etree.ElementTree as ET

M = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"


def text_of(node):
    return "".join(t.text or "" for t in node.iter(M + "t"))


def main(path):
    z = zipfile.ZipFile(path)
    workbook = ET.fromstring(z.read("xl/workbook.xml"))
    rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in rels}
    shared = []
    if "xl/sharedStrings.xml" in z.namelist():
        for si in ET.fromstring(z.read("xl/sharedStrings.xml")).iter(M + "si"):
            shared.append(text_of(si))
    sheets = []
    for s in workbook.find(M + "sheets"):
        target = targets[s.get(R + "id")].lstrip("/")
        if not target.startswith("xl/"):
            target = "xl/" + target
        cells = {}
        for c in ET.fromstring(z.read(target)).iter(M + "c"):
            kind = c.get("t", "n")
            v = c.find(M + "v")
            if kind == "s":
                value = shared[int(v.text)]
            elif kind == "inlineStr":
                value = text_of(c)
            else:
                value = v.text if v is not None else None
            cells[c.get("r")] = [kind, value]
        sheets.append({"name": s.get("name"), "cells": cells})
    json.dump(sheets, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
