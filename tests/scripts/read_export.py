#!/usr/bin/env python3
"""Reads a CSV export the way the README tells a Python user to, and writes back what it read.

Usage: read_export.py FILE ENCODING [csv|pandas]

csv (the default) reads it with the csv module as documented; pandas runs the README's pandas
recipe itself (the code block under "With pandas"), its code page replaced by ENCODING, and writes
the table's headings and then its rows. Every line read becomes its cells joined by U+001F,
followed by U+001E, in UTF-8 on standard output, so that the caller can compare them with the
program's own values.
"""
import csv
import os
import re
import sys

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'README.md')


def csv_rows(path, encoding):
    # Exactly as documented: the code page, no newline translation, ";" and no quote character.
    with open(path, encoding=encoding, newline='') as f:
        yield from csv.reader(f, delimiter=';', quoting=csv.QUOTE_NONE)


def pandas_rows(path, encoding):
    readme = open(README, encoding='utf-8').read()
    found = re.search(r'^#+ With pandas$.*?^```python\n(.*?)^```$', readme, re.M | re.S)
    if not found:
        sys.exit('README.md has no pandas recipe')
    recipe = found.group(1)
    if "encoding='cp1252'" not in recipe:
        sys.exit("the README's pandas recipe does not name encoding='cp1252'")
    scope = {'path': path}
    exec(recipe.replace("encoding='cp1252'", f'encoding={encoding!r}'), scope)
    table = scope['table']
    yield list(table.columns)
    for row in table.itertuples(index=False):
        yield list(row)


def main():
    path, encoding = sys.argv[1], sys.argv[2]
    reader = sys.argv[3] if len(sys.argv) > 3 else 'csv'
    out = sys.stdout.buffer
    for row in (pandas_rows if reader == 'pandas' else csv_rows)(path, encoding):
        # A cell that is not a text (a number, a missing value) shows as Python writes it.
        out.write(('\x1f'.join(cell if isinstance(cell, str) else repr(cell) for cell in row)
                   + '\x1e').encode('utf-8'))


if __name__ == '__main__':
    main()
