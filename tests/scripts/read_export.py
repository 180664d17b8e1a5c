#!/usr/bin/env python3
"""Reads a CSV export the way the README tells a Python user to, and writes back what it read.

Usage: read_export.py FILE ENCODING

Every line read becomes its cells joined by U+001F, followed by U+001E, in UTF-8 on standard
output, so that the caller can compare them with the program's own values.
"""
import csv
import sys


def main():
    path, encoding = sys.argv[1], sys.argv[2]
    out = sys.stdout.buffer
    # Exactly as documented: the code page, no newline translation, ";" and no quote character.
    with open(path, encoding=encoding, newline='') as f:
        for row in csv.reader(f, delimiter=';', quoting=csv.QUOTE_NONE):
            out.write(('\x1f'.join(row) + '\x1e').encode('utf-8'))


if __name__ == '__main__':
    main()
