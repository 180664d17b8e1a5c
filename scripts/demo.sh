#!/usr/bin/env bash
# Installs what is needed, builds, creates a sample installation under demo/ (wiped first) and runs
# the program three times on it:
#   1. first run: every selected parcel is new, the CSV is written;
#   2. second run: nothing changed, nothing is exported;
#   3. after one parcel was changed: a new CSV with one variation.
# Exits non-zero when a run does not end as expected.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

parcels=${DEMO_PARCELS:-300}
seed=${DEMO_SEED:-2024}
export BUILD_DIR=${BUILD_DIR:-build}
bin=$BUILD_DIR/bin

scripts/setup.sh
BUILD_TARGETS="ReportPlim reportplim-generate" scripts/build.sh

# The embedded engine does not check the password, but the program needs one to be set.
export ISC_USER=${ISC_USER:-SYSDBA}
export ISC_PASSWORD=${ISC_PASSWORD:-demo}

demo=$repo/demo
rm -rf "$demo"
mkdir -p "$demo"
export_dir=$demo/export
summary=$export_dir/ULTIMO_ESITO_ELABORAZIONE_PLIM.TXT

fail() { echo "demo: $*" >&2; exit 1; }
title() { printf '\n=== %s\n' "$*"; }
# The program writes CP1252 with CR LF; shown here as UTF-8 lines.
readable() { iconv -f CP1252 -t UTF-8 "$@" | tr -d '\r'; }
newest_csv() { ls -t "$export_dir"/*.csv 2>/dev/null | head -n 1 || true; }
csv_state() { (cd "$export_dir" && ls -l --time-style=+%H:%M:%S.%N -- *.csv 2>/dev/null && md5sum -- *.csv 2>/dev/null) || true; }

run_program() {
    echo "\$ ./ReportPlim"
    set +e
    output=$(cd "$demo" && ./ReportPlim)
    code=$?
    set -e
    [ -z "$output" ] || printf '%s\n' "$output" | tr -d '\r'
    echo "exit code: $code"
    [ "$code" -eq 0 ] || fail "the program ended with exit code $code (expected 0)"
}

show_summary() {
    echo "--- $(basename "$summary"):"
    readable "$summary" | sed 's/^/    /'
}

summary_value() { readable "$summary" | sed -n "s/^$1: //p"; }

show_csv() {
    local csv=$1
    echo "--- CSV: ${csv#"$repo"/} ($(($(wc -l <"$csv") - 1)) parcels)"
    echo "--- its first lines (cut at 160 characters):"
    head -n 4 "$csv" | readable | cut -c1-160 | sed 's/^/    /'
    echo "--- its first parcel, column by column (empty columns left out):"
    head -n 2 "$csv" | readable | awk -F';' '
        NR == 1 { for (i = 1; i <= NF; i++) heading[i] = $i; next }
        { for (i = 1; i <= NF; i++) if ($i != "") printf "    %-22s %s\n", heading[i], $i }'
}

title "A sample installation of $parcels parcels in demo/"
"$bin/reportplim-generate" --dir "$demo" --parcels "$parcels" --seed "$seed"
# The program reads ParametriReportPlim.ini from its own folder.
cp "$bin/ReportPlim" "$demo/"
echo "--- demo/ParametriReportPlim.ini:"
sed 's/^/    /' "$demo/ParametriReportPlim.ini"

title "1. First run: every selected parcel is new"
run_program
csv=$(newest_csv)
[ -n "$csv" ] || fail "the first run wrote no CSV"
first_csv=$csv
show_csv "$csv"
show_summary
[ "$(summary_value 'AVVENUTO EXPORT')" = Si ] || fail "the first run did not export"

title "2. Second run: nothing changed since the first"
before=$(csv_state)
run_program
after=$(csv_state)
show_summary
[ "$before" = "$after" ] || fail "the second run changed the CSV files"
echo "--- CSV files in export/: unchanged, no new file"
[ "$(summary_value 'TOTALE VARIAZIONI')" = 0 ] || fail "the second run found variations"
[ "$(summary_value 'AVVENUTO EXPORT')" = No ] || fail "the second run exported"

title "3. One parcel changed, then a third run"
changed=$("$bin/reportplim-generate" --dir "$demo" --change 1 --seed "$seed")
echo "$changed"
barcode=$(sed -n 's/^Parcel \([^:]*\):.*/\1/p' <<<"$changed")
run_program
csv=$(newest_csv)
echo "--- newest CSV: ${csv#"$repo"/} ($(($(wc -l <"$csv") - 1)) parcels)"
# The name has minute resolution: a run in the same minute as the first replaces its file.
[ "$csv" != "$first_csv" ] || echo "    (same minute as the first run: its file was replaced)"
echo "--- the changed parcel in it:"
readable "$csv" | awk -F';' -v barcode="$barcode" '
    NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i; next }
    $column["Codice a barre"] == barcode {
        printf "    Codice a barre %s, Appartaggio \"%s\"\n", barcode, $column["Appartaggio"] }'
show_summary
[ "$(summary_value 'TOTALE VARIAZIONI')" = 1 ] || fail "the third run did not find exactly one variation"
[ "$(summary_value 'AVVENUTO EXPORT')" = Si ] || fail "the third run did not export"

title "Done: demo/ holds the installation, the program and its exports"
