#!/usr/bin/env python3
"""Imports a nasty export into LibreOffice Calc exactly as the README's guide says, and checks every
cell against the program's values.

Usage: spreadsheet_import.py [--readme-only] BUILD_DIR

Generates a sample installation (reportplim-generate) in a temporary folder, gives some cells the
texts that spreadsheets get wrong (a leading double quote, a lone one, leading zeros, a text that
looks like a decimal number or a date, a formula, a tab, CP1252 letters and the euro sign), runs
the program, and converts its CSV headless with the two filters of the README:

- every column as Text: every cell must be the text of the file, unchanged;
- numbers and dates (Italian locale, day-first dates, the text columns still Text): number cells
  must hold the number the file writes with its decimal comma, date cells the day-first date,
  text cells the text unchanged.

The program's values are the file's cells split at every ";" and every CR LF, decoded from the
code page: the tests show that they are the values the program wrote (tests/app/CsvReadersTest.cpp).
Both filters must appear verbatim in README.md, so that the guide and this check cannot drift apart.

The columns come from the program itself: "ReportPlim --csv-columns" prints one line per CSV
column, in the file's order, "<kind><TAB><heading>", kind being "testo" (must import as text),
"numero" or "data". --readme-only stops after checking the README against them (the filters and
the guide's lists of date and number columns), without LibreOffice: the test suite runs that.
"""
import datetime
import glob
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NS = {
    'table': 'urn:oasis:names:tc:opendocument:xmlns:table:1.0',
    'office': 'urn:oasis:names:tc:opendocument:xmlns:office:1.0',
    'text': 'urn:oasis:names:tc:opendocument:xmlns:text:1.0',
}
CODE_PAGE = 'cp1252'  # the installation's default [REGIONAL] CodePage
FILTER = 'Text - txt - csv (StarCalc)'
TEXT, DATE, NUMBER = 2, 4, 1  # LibreOffice column types: Text, Date (DMY), Standard
ITALIAN = 1040

# Nasty texts, in UTF-8, for the first article, the last article and every practice.
FIRST_ARTICLE = {
    'DESCRIPTION': '"Cassa" da 12',
    'ARTICLE': '"aperta',
    'X': '"',
    'COLOUR': "l'azzurro è più bello, 5 €",
    'SIZERUNC': '5 €\tIVA',
    'SIZERUND': '=1+1',
    'PRODCODE': '1,164',
}
LAST_ARTICLE = {'DESCRIPTION': '0043', 'PRODCODE': '05/03/2024'}
PRACTICES = {'POSTAL_CODE': '00123'}


KINDS = {'testo': TEXT, 'data': DATE, 'numero': NUMBER}


def column_kinds(build_dir):
    """Each CSV column's heading and LibreOffice type, in order, as the program gives them."""
    listing = subprocess.run([os.path.join(build_dir, 'bin', 'ReportPlim'), '--csv-columns'],
                             check=True, capture_output=True).stdout.decode('utf-8')
    kinds = []
    for line in listing.splitlines():
        kind, heading = line.split('\t')
        kinds.append((heading, KINDS[kind]))
    if not kinds:
        sys.exit('spreadsheet: the program listed no CSV column')
    return kinds


def filters(kinds):
    every_text = '/'.join(f'{i}/{TEXT}' for i in range(1, len(kinds) + 1))
    typed = '/'.join(f'{i}/{kind}' for i, (_, kind) in enumerate(kinds, 1))
    return (f'{FILTER}:59,,1,1,{every_text}', f'{FILTER}:59,,1,1,{typed},{ITALIAN}')


def readme_failures(kinds, readme):
    """What README.md says about the import that the program's columns contradict."""
    failures = []
    as_text, typed = filters(kinds)
    for name, infilter in (('every column as Text', as_text), ('numbers and dates', typed)):
        if infilter not in readme:
            failures.append(f'README.md does not give the filter "{name}":\n{infilter}')
    # The guide names the date and the number columns in its prose too.
    for kind, words in ((DATE, 'the date columns'), (NUMBER, 'the number columns')):
        listed = re.search(re.escape(words) + r' \(([^)]*)\)', readme.replace('\n', ' '))
        named = re.findall(r'`([^`]*)`', listed.group(1)) if listed else []
        wanted = [heading for heading, k in kinds if k == kind]
        if named != wanted:
            failures.append(f'README.md names {words} {named}, the program has {wanted}')
    return failures


def sql_literal(text):
    return "'" + text.replace("'", "''") + "'"


def run_isql(database, statements, work):
    script = os.path.join(work, 'nasty.sql')
    with open(script, 'w', encoding=CODE_PAGE, newline='\n') as f:
        f.write(';\n'.join(statements) + ';\nCOMMIT;\n')
    subprocess.run(['isql-fb', '-q', '-bail', '-i', script, database], check=True,
                   stdout=subprocess.DEVNULL)


def make_export(build_dir, work):
    installation = os.path.join(work, 'installation')
    subprocess.run([os.path.join(build_dir, 'bin', 'reportplim-generate'), '--dir', installation,
                    '--parcels', '80', '--seed', '24', '--ddl', os.path.join(ROOT, 'db')],
                   check=True, stdout=subprocess.DEVNULL)
    brevan = os.path.join(installation, 'data', 'brevan.fdb')

    def update(table, values, where=''):
        sets = ', '.join(f'{column} = {sql_literal(value)}' for column, value in values.items())
        return f'UPDATE {table} SET {sets}{where}'

    run_isql(brevan, [
        update('MIRVOCOD', FIRST_ARTICLE, ' WHERE BAR10 = (SELECT MIN(BAR10) FROM MIRVOCOD)'),
        update('MIRVOCOD', LAST_ARTICLE, ' WHERE BAR10 = (SELECT MAX(BAR10) FROM MIRVOCOD)'),
    ], work)
    run_isql(os.path.join(installation, 'data', 'crm.fdb'), [update('PAXTO', PRACTICES)], work)
    program = os.path.join(installation, 'ReportPlim')
    subprocess.run(['cp', os.path.join(build_dir, 'bin', 'ReportPlim'), program], check=True)
    run = subprocess.run([program], cwd=installation, capture_output=True)
    if run.returncode != 0:
        sys.exit('spreadsheet: the program failed: ' + run.stdout.decode(CODE_PAGE, 'replace'))
    files = glob.glob(os.path.join(installation, 'export', '*.csv'))
    if len(files) != 1:
        sys.exit(f'spreadsheet: expected one CSV file, found {files}')
    return files[0]


def file_cells(path):
    """The program's values: split at CR LF and ";" exactly as the receiving system does."""
    text = open(path, 'rb').read().decode(CODE_PAGE)
    assert text.endswith('\r\n')
    return [line.split(';') for line in text[:-2].split('\r\n')]


def convert(csv_path, infilter, out_dir, profile):
    subprocess.run(['soffice', f'-env:UserInstallation=file://{profile}', '--headless',
                    '--convert-to', 'fods', f'--infilter={infilter}', '--outdir', out_dir, csv_path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fods = os.path.join(out_dir, os.path.splitext(os.path.basename(csv_path))[0] + '.fods')
    return read_sheet(fods)


def attribute(element, prefix, name):
    return element.get(f'{{{NS[prefix]}}}{name}')


def paragraph_text(element):
    """A paragraph's text with its spaces, tabs and line breaks, which ODF writes as elements."""
    parts = [element.text or '']
    for child in element:
        name = child.tag.split('}')[1]
        if name == 's':
            parts.append(' ' * int(attribute(child, 'text', 'c') or 1))
        elif name == 'tab':
            parts.append('\t')
        elif name == 'line-break':
            parts.append('\n')
        else:
            parts.append(paragraph_text(child))
        parts.append(child.tail or '')
    return ''.join(parts)


def read_sheet(fods):
    """Each cell as (value type, value, text); empty cells as (None, None, '')."""
    table = ET.parse(fods).getroot().find('.//table:table', NS)
    rows = []
    for row in table.iter(f'{{{NS["table"]}}}table-row'):
        cells = []
        for cell in row:
            if cell.tag not in (f'{{{NS["table"]}}}table-cell', f'{{{NS["table"]}}}covered-table-cell'):
                continue
            kind = attribute(cell, 'office', 'value-type')
            value = attribute(cell, 'office', 'value') or attribute(cell, 'office', 'date-value')
            text = '\n'.join(paragraph_text(p) for p in cell.findall('text:p', NS))
            repeat = int(attribute(cell, 'table', 'number-columns-repeated') or 1)
            cells.extend([(kind, value, text)] * repeat)
        while cells and cells[-1] == (None, None, ''):
            cells.pop()
        repeat = int(attribute(row, 'table', 'number-rows-repeated') or 1)
        rows.extend([cells] * repeat)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def expected_typed(kind, text):
    """What the numbers-and-dates import must hold for a cell of the file."""
    if text == '':
        return (None, None, '')
    if kind == TEXT:
        return ('string', None, text)
    if kind == NUMBER:
        return ('float', float(text.replace(',', '.')), None)
    moment = datetime.datetime.strptime(text, '%d/%m/%Y %H:%M' if ' ' in text else '%d/%m/%Y')
    return ('date', moment, None)


def typed_cell(cell):
    kind, value, text = cell
    if kind is None:
        return (None, None, '')
    if kind == 'string':
        return ('string', None, text)
    if kind == 'float':
        return ('float', float(value), None)
    if kind == 'date':
        return ('date', datetime.datetime.fromisoformat(value), None)
    return (kind, value, text)


def main():
    arguments = sys.argv[1:]
    readme_only = arguments[:1] == ['--readme-only']
    if readme_only:
        arguments = arguments[1:]
    build_dir = os.path.abspath(arguments[0] if arguments else os.path.join(ROOT, 'build'))
    kinds = column_kinds(build_dir)
    as_text, typed = filters(kinds)
    readme = open(os.path.join(ROOT, 'README.md'), encoding='utf-8').read()
    wrong = readme_failures(kinds, readme)
    if wrong:
        sys.exit('spreadsheet: ' + '\n'.join(wrong))
    if readme_only:
        print(f'spreadsheet: README.md agrees with the program\'s {len(kinds)} columns')
        return

    failures = []
    with tempfile.TemporaryDirectory() as work:
        csv_path = make_export(build_dir, work)
        expected = file_cells(csv_path)
        profile = os.path.join(work, 'profile')

        # 1. Every column as Text: an exact copy of every cell.
        sheet = convert(csv_path, as_text, os.path.join(work, 'text'), profile)
        if len(sheet) != len(expected):
            failures.append(f'Text: {len(sheet)} rows for {len(expected)} lines')
        for r, (cells, row) in enumerate(zip(expected, sheet), 1):
            row = row + [(None, None, '')] * (len(cells) - len(row))
            for c, (want, got) in enumerate(zip(cells, row), 1):
                if got[2] != want or (want != '' and got[0] != 'string'):
                    failures.append(f'Text: row {r} column {c} ({kinds[c - 1][0]}): {got} for {want!r}')

        # 2. Numbers and dates, the text columns as Text.
        sheet = convert(csv_path, typed, os.path.join(work, 'typed'), profile)
        if len(sheet) != len(expected):
            failures.append(f'typed: {len(sheet)} rows for {len(expected)} lines')
        for r, (cells, row) in enumerate(zip(expected, sheet), 1):
            row = row + [(None, None, '')] * (len(cells) - len(row))
            for c, (want, got) in enumerate(zip(cells, row), 1):
                kind = TEXT if r == 1 else kinds[c - 1][1]
                if typed_cell(got) != expected_typed(kind, want):
                    failures.append(f'typed: row {r} column {c} ({kinds[c - 1][0]}): {got} for {want!r}')

        cells = sum(len(row) for row in expected)
        nasty = [v for v in list(FIRST_ARTICLE.values()) + list(LAST_ARTICLE.values())
                 + list(PRACTICES.values())]
        missing = [v for v in nasty if not any(v in row for row in expected)]
        if missing:
            failures.append(f'the export lacks the nasty cells {missing}')
    for failure in failures[:40]:
        print('FAIL', failure)
    if failures:
        sys.exit(f'spreadsheet: {len(failures)} cells read wrong')
    print(f'spreadsheet: {len(expected)} lines, {cells} cells read exactly, as Text and as '
          'numbers and dates')


if __name__ == '__main__':
    main()
