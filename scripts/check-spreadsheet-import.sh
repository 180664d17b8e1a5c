#!/usr/bin/env bash
# Checks the README's LibreOffice Calc import on a nasty export: converts it headless exactly as
# the guide says (every column as Text; then numbers and dates in the Italian locale) and compares
# every cell with the program's values (scripts/spreadsheet_import.py says how). The columns and
# their kinds come from the program itself (ReportPlim --csv-columns); the test suite checks the
# README's filters against them on every run (spreadsheet_import.py --readme-only).
#
#   scripts/check-spreadsheet-import.sh [--install]
#
# --install first installs LibreOffice Calc without its desktop (libreoffice-calc-nogui, about
# 270 MB) through scripts/setup.sh; without it the script only uses an installed one. It takes one
# to two minutes, most of it LibreOffice starting, so it is not part of the test suite. BUILD_DIR
# names the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --install ]; then
  WITH_SPREADSHEET=1 scripts/setup.sh
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--install]" >&2
  exit 2
fi
command -v soffice >/dev/null ||
  { echo "spreadsheet: soffice not found; run with --install to install libreoffice-calc-nogui" >&2; exit 1; }

export BUILD_DIR=${BUILD_DIR:-build}
BUILD_TARGETS="ReportPlim reportplim-generate" scripts/build.sh >/dev/null
# The embedded engine does not check the password, but the program needs one to be set.
export ISC_USER=${ISC_USER:-SYSDBA}
export ISC_PASSWORD=${ISC_PASSWORD:-check}
python3 scripts/spreadsheet_import.py "$BUILD_DIR"
