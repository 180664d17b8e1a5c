#!/usr/bin/env bash
# The warehouse-scale benchmark: the program's runs against the set-based limit of the database,
# on generated installations. See bench/README.md.
#
#   bench/run.sh [BUILD_DIR]
#
# Environment: SIZES (default "10000 100000"), WORK (scratch folder, default
# ${TMPDIR:-/tmp}/reportplim-bench, emptied first), PROFILE=1 (callgrind of the first run at the
# smallest size), TCP=0 (skip the server runs), ISC_USER / ISC_PASSWORD (embedded runs).
# Prints a Markdown table per size and leaves the raw figures in WORK/results.txt.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build-bench}
build=$(cd "$build" && pwd)
sizes=${SIZES:-10000 100000}
work=${WORK:-${TMPDIR:-/tmp}/reportplim-bench}
profile=${PROFILE:-1}
tcp=${TCP:-1}
export ISC_USER=${ISC_USER:-SYSDBA}
export ISC_PASSWORD=${ISC_PASSWORD:-masterkey}

cmake --build "$build" --target ReportPlim reportplim-generate reportplim-bench-baseline -j2 >/dev/null
rm -rf "$work"
mkdir -p "$work/bin"
# The run uses copies, so that the build folder may change while it runs.
cp "$build/bin/ReportPlim" "$build/bin/reportplim-generate" "$build/bin/reportplim-bench-baseline" \
    "$work/bin/"
program=$work/bin/ReportPlim
generate=$work/bin/reportplim-generate
baseline=$work/bin/reportplim-bench-baseline
results=$work/results.txt
: >"$results"
server_dir=$work/server

cleanup() {
    [ "$tcp" = 1 ] && "$root/scripts/fbserver.sh" stop "$server_dir" >/dev/null 2>&1 || true
}
trap cleanup EXIT

# A copy of an installation whose paths (settings file, per-user parameters, TABX) name the
# copy's own files, each as PREFIX + path ("" embedded, "127.0.0.1/PORT:" through the server).
copy_installation() {
    local from=$1 to=$2 prefix=$3
    cp -a "$from" "$to"
    sed -i "s|^PercorsoDatabase=.*|PercorsoDatabase=${prefix}$to/user/user.fdb|" \
        "$to/ParametriReportPlim.ini"
    isql-fb -q "$to/user/user.fdb" >/dev/null <<EOF
UPDATE TABVELMO SET VALORE = '${prefix}' || REPLACE(VALORE, '$from/', '$to/') WHERE PARAMETRO IN ('Archivio', 'Archiviosol') AND VALORE STARTING WITH '$from/';
UPDATE UTENTI SET VELMO = REPLACE(VELMO, '=$from/', '=${prefix}$to/');
COMMIT;
EOF
    isql-fb -q "$to/data/brevan.fdb" >/dev/null <<EOF
UPDATE TABX SET TESTO = '${prefix}' || REPLACE(TESTO, '$from/', '$to/') WHERE NOME = 'ArchivioCRM';
UPDATE TABX SET TESTO = REPLACE(TESTO, '$from/', '$to/') WHERE NOME = 'ReportPlimAutoExpDir';
COMMIT;
EOF
    cp "$program" "$to/ReportPlim"
}

# Runs the program of an installation: wall seconds, peak RSS, counters into RESULT_* variables.
run_program() {
    local dir=$1 label=$2
    shift 2
    local stats=$work/$label.stats timing=$work/$label.time
    rm -f "$stats"
    (cd "$dir" && env "$@" REPORTPLIM_STATS="$stats" /usr/bin/time -f "%e %M %U %S" -o "$timing" \
        ./ReportPlim >"$work/$label.out") || {
        echo "bench: $label failed:" >&2
        cat "$work/$label.out" >&2
        exit 1
    }
    read -r RESULT_WALL RESULT_RSS user sys <"$timing"
    RESULT_CPU=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    RESULT_EXEC=$(sed -n 's/^executions=//p' "$stats")
    RESULT_PREP=$(sed -n 's/^prepares=//p' "$stats")
    RESULT_PARCELS=$(sed -n 's/^parcels=//p' "$stats")
    RESULT_VARIAZ=$(sed -n 's/^variations=//p' "$stats")
    echo "$label wall=$RESULT_WALL cpu=$RESULT_CPU rss_kb=$RESULT_RSS executions=$RESULT_EXEC prepares=$RESULT_PREP" \
        "parcels=$RESULT_PARCELS variations=$RESULT_VARIAZ" >>"$results"
}

run_baseline() {  # dir label [connection password]
    local dir=$1 label=$2 connection=${3:-} password=${4:-$ISC_PASSWORD}
    local timing=$work/$label.time
    ISC_PASSWORD=$password /usr/bin/time -f "%e %M %U %S" -o "$timing" "$baseline" run "$dir" \
        "$work/$label.rows" $connection >"$work/$label.out" 2>"$work/$label.err" || {
        echo "bench: $label failed:" >&2
        cat "$work/$label.err" >&2
        exit 1
    }
    read -r RESULT_WALL RESULT_RSS user sys <"$timing"
    RESULT_CPU=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    RESULT_ROWS=$(cat "$work/$label.out")
    echo "$label wall=$RESULT_WALL cpu=$RESULT_CPU rss_kb=$RESULT_RSS rows=$RESULT_ROWS $(cat "$work/$label.err")" \
        >>"$results"
}

row() {  # label wall baseline-wall rss executions parcels cpu baseline-cpu
    local ratio per exec_per cpu_ratio
    ratio=$(awk -v a="$2" -v b="$3" 'BEGIN { printf (b > 0 ? "%.2fx" : "-"), a / b }')
    cpu_ratio=$(awk -v a="$7" -v b="$8" 'BEGIN { printf (b > 0 ? "%.2fx" : "-"), a / b }')
    per=$(awk -v a="$2" -v n="$6" 'BEGIN { printf "%.1f", 1e6 * a / n }')
    exec_per=$(awk -v e="$5" -v n="$6" 'BEGIN { printf (e == "" ? "-" : "%.2f"), e / n }')
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s MB |\n' "$1" "$2" "$3" "$ratio" "$7" \
        "$cpu_ratio" "$per" "$exec_per" "$(awk -v k="$4" 'BEGIN { printf "%.1f", k / 1024 }')"
}

if [ "$tcp" = 1 ]; then
    "$root/scripts/fbserver.sh" start "$server_dir" >/dev/null
    port=$(cat "$server_dir/port")
    server_password=$(cat "$server_dir/password")
fi

for n in $sizes; do
    gen=$work/n$n/generated
    mkdir -p "$work/n$n"
    "$generate" --dir "$gen" --parcels "$n" --seed 1 >/dev/null
    copy_installation "$gen" "$work/n$n/embedded" ""
    cp -a "$gen" "$work/n$n/baseline"
    "$baseline" setup "$work/n$n/baseline"
    if [ "$tcp" = 1 ]; then
        copy_installation "$gen" "$work/n$n/tcp" "127.0.0.1/$port:"
        cp -a "$work/n$n/baseline" "$work/n$n/baseline-tcp"
    fi
    sync

    echo
    echo "### N = $n"
    echo
    echo "| run | wall s | baseline wall s | wall ratio | CPU s | CPU ratio | wall µs/parcel | executions/parcel | peak RSS |"
    echo "|---|---|---|---|---|---|---|---|---|"

    run_baseline "$work/n$n/baseline" "n$n-baseline"
    base_wall=$RESULT_WALL base_rss=$RESULT_RSS base_rows=$RESULT_ROWS base_cpu=$RESULT_CPU

    run_program "$work/n$n/embedded" "n$n-first"
    first_wall=$RESULT_WALL
    row "first run, embedded ($RESULT_VARIAZ variations, CSV)" "$RESULT_WALL" "$base_wall" \
        "$RESULT_RSS" "$RESULT_EXEC" "$RESULT_PARCELS" "$RESULT_CPU" "$base_cpu"
    run_program "$work/n$n/embedded" "n$n-unchanged"
    row "unchanged run, embedded ($RESULT_VARIAZ variations)" "$RESULT_WALL" "$base_wall" \
        "$RESULT_RSS" "$RESULT_EXEC" "$RESULT_PARCELS" "$RESULT_CPU" "$base_cpu"
    "$generate" --dir "$work/n$n/embedded" --change $((n / 100)) --seed 2 >/dev/null
    run_program "$work/n$n/embedded" "n$n-changed"
    row "1% changed, embedded ($RESULT_VARIAZ variations, CSV)" "$RESULT_WALL" "$base_wall" \
        "$RESULT_RSS" "$RESULT_EXEC" "$RESULT_PARCELS" "$RESULT_CPU" "$base_cpu"
    row "baseline INSERT ... SELECT + read-back, embedded" "$base_wall" "$base_wall" "$base_rss" "" \
        "$base_rows" "$base_cpu" "$base_cpu"

    if [ "$tcp" = 1 ]; then
        run_baseline "$work/n$n/baseline-tcp" "n$n-baseline-tcp" \
            "127.0.0.1/$port:$work/n$n/baseline-tcp/data/brevan.fdb" "$server_password"
        tcp_base=$RESULT_WALL tcp_base_rss=$RESULT_RSS tcp_base_cpu=$RESULT_CPU
        run_program "$work/n$n/tcp" "n$n-first-tcp" ISC_PASSWORD="$server_password"
        row "first run, TCP loopback (client process)" "$RESULT_WALL" "$tcp_base" "$RESULT_RSS" \
            "$RESULT_EXEC" "$RESULT_PARCELS" "$RESULT_CPU" "$tcp_base_cpu"
        row "baseline, TCP loopback (client process)" "$tcp_base" "$tcp_base" "$tcp_base_rss" "" \
            "$base_rows" "$tcp_base_cpu" "$tcp_base_cpu"
    fi
    echo
    echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
    echo "Prepares per run: $(grep "^n$n-first " "$results" | sed 's/.*prepares=\([0-9]*\).*/\1/')"
done

# Through the server at the smallest size: the client's socket calls (strace) and the server's
# view of the program's statements (MON$STATEMENTS with MON$RECORD_STATS, polled during the run).
if [ "$tcp" = 1 ]; then
    n=$(echo $sizes | awk '{print $1}')
    copy_installation "$work/n$n/generated" "$work/n$n/tcp-trace" "127.0.0.1/$port:"
    monitor() {
        while :; do
            ISC_PASSWORD=$server_password isql-fb -q "127.0.0.1/$port:$work/n$n/tcp-trace/data/brevan.fdb" \
                >"$work/mon.tmp" 2>/dev/null <<'EOF2' && [ -s "$work/mon.tmp" ] && mv "$work/mon.tmp" "$work/mon.txt"
SET LIST OFF; SET WIDTH SQL 60;
SELECT CAST(SUBSTRING(REPLACE(REPLACE(S.MON$SQL_TEXT, ASCII_CHAR(10), ' '), '  ', ' ')
       FROM 1 FOR 60) AS VARCHAR(60)) AS SQL,
       R.MON$RECORD_IDX_READS AS IDX_READS, R.MON$RECORD_INSERTS AS INSERTS
FROM MON$STATEMENTS S
JOIN MON$ATTACHMENTS A ON A.MON$ATTACHMENT_ID = S.MON$ATTACHMENT_ID
JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = S.MON$STAT_ID
WHERE A.MON$REMOTE_PROCESS CONTAINING 'ReportPlim'
ORDER BY 1;
EOF2
            sleep 0.5
        done
    }
    monitor &
    monitor_pid=$!
    (cd "$work/n$n/tcp-trace" && ISC_PASSWORD=$server_password REPORTPLIM_STATS="$work/trace.stats" \
        strace -f -c -e trace=sendto,recvfrom,sendmsg,recvmsg -o "$work/strace.txt" ./ReportPlim \
        >/dev/null)
    kill "$monitor_pid" 2>/dev/null || true
    wait "$monitor_pid" 2>/dev/null || true
    parcels=$(sed -n 's/^parcels=//p' "$work/trace.stats")
    executions=$(sed -n 's/^executions=//p' "$work/trace.stats")
    echo
    echo "### Through the server, N = $n: socket calls of the client (strace -c)"
    echo
    echo "Statement executions: $executions ($(awk -v e="$executions" -v n="$parcels" 'BEGIN { printf "%.2f", e / n }') per parcel)."
    echo
    echo '```'
    awk -v n="$parcels" '/sendto|recvfrom|sendmsg|recvmsg/ { printf "%-10s %8d calls  %.2f per parcel\n", $NF, $4, $4 / n }' \
        "$work/strace.txt"
    echo '```'
    echo
    echo "Brevan statements of the program as the server saw them near the end of the run (MON\$):"
    echo
    echo '```'
    cat "$work/mon.txt" 2>/dev/null || echo "(no snapshot)"
    echo '```'
fi

if [ "$profile" = 1 ]; then
    n=$(echo $sizes | awk '{print $1}')
    copy_installation "$work/n$n/generated" "$work/n$n/profile" ""
    (cd "$work/n$n/profile" && valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
        ./ReportPlim >/dev/null 2>"$work/callgrind.log")
    echo
    echo "### CPU by shared object, first run at N = $n (callgrind, instructions)"
    echo
    python3 "$here/by-object.py" "$work/callgrind.out"
fi
