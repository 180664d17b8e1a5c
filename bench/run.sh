#!/usr/bin/env bash
# The warehouse-scale benchmark: the program's runs against the set-based limit of the database,
# on generated installations. See bench/README.md.
#
#   bench/run.sh [BUILD_DIR]
#
# Environment: SIZES (default "10000 100000"), WORK (scratch folder, default
# ${TMPDIR:-/tmp}/reportplim-bench, emptied first), PROFILE=1 (callgrind of the first run at the
# smallest size), TCP=0 (skip the server runs), ISC_USER / ISC_PASSWORD (embedded runs);
# runs through the delaying forwarder (need TCP): FORWARD=0 (skip them), DELAYS (ms per round
# trip, default "1 5", fractions allowed; a 0 ms run always comes first, DELAYS= leaves only it),
# FORWARD_SIZES (default: all of SIZES), FORWARD_BUDGET (seconds, default 600: a delayed row whose
# two runs are estimated to take longer is skipped; 0 = no limit).
# Network profiles through the forwarder as a link (need TCP): PROFILES (default "loopback lan
# wan": loopback = no delay and no rate limit, lan = 0.5 ms and 1 Gbit/s, wan = 20 ms and
# 20 Mbit/s; empty skips them), PROFILE_SIZES (default: all of SIZES), COMPRESSION (wire
# compression of the program and the baseline, default "1"; "1 0 0 1" measures both, interleaved).
# BUILD=0 takes the build folder's binaries as they are, without building them first.
# BEFORE=PATH: another build of the program (e.g. the last commit's) run on the same installations
# beside this one (first, unchanged and 1% changed run embedded, through TCP and through each
# profile), its rows marked "before:", so that a change is measured side by side in one run.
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
forward=${FORWARD:-1}
[ "$tcp" = 1 ] || forward=0
delays=${DELAYS-1 5}
forward_sizes=${FORWARD_SIZES:-$sizes}
forward_budget=${FORWARD_BUDGET:-600}
profiles=${PROFILES-loopback lan wan}
profile_sizes=${PROFILE_SIZES:-$sizes}
compression=${COMPRESSION:-1}
[ "$tcp" = 1 ] || profiles=
export ISC_USER=${ISC_USER:-SYSDBA}
export ISC_PASSWORD=${ISC_PASSWORD:-masterkey}

if [ "${BUILD:-1}" = 1 ]; then
    cmake --build "$build" --target ReportPlim reportplim-generate reportplim-bench-baseline \
        reportplim-bench-forwarder -j2 >/dev/null
fi
rm -rf "$work"
mkdir -p "$work/bin"
# The run uses copies, so that the build folder may change while it runs.
cp "$build/bin/ReportPlim" "$build/bin/reportplim-generate" "$build/bin/reportplim-bench-baseline" \
    "$build/bin/reportplim-bench-forwarder" "$work/bin/"
program=$work/bin/ReportPlim
before=
if [ -n "${BEFORE:-}" ]; then
    cp "$BEFORE" "$work/bin/ReportPlim-before"
    before=$work/bin/ReportPlim-before
fi
generate=$work/bin/reportplim-generate
baseline=$work/bin/reportplim-bench-baseline
forwarder=$work/bin/reportplim-bench-forwarder
forwarder_pid=
results=$work/results.txt
: >"$results"
server_dir=$work/server

cleanup() {
    [ -n "$forwarder_pid" ] && kill -TERM "$forwarder_pid" 2>/dev/null || true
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
    RESULT_PW=$(sed -n 's/^page_writes=//p' "$stats")
    echo "$label wall=$RESULT_WALL cpu=$RESULT_CPU rss_kb=$RESULT_RSS executions=$RESULT_EXEC prepares=$RESULT_PREP" \
        "parcels=$RESULT_PARCELS variations=$RESULT_VARIAZ page_writes=${RESULT_PW:--}" >>"$results"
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

# A forwarder to the private server adding DELAY ms per round trip, ending by itself after
# LIFETIME seconds at the latest; its port into FORWARDER_PORT.
start_forwarder() {  # label delay lifetime [listen port] [rate Mbit/s]
    local label=$1 delay=$2 lifetime=$3 listen=${4:-} rate=${5:-0}
    rm -f "$work/$label.port" "$work/$label.counts"
    "$forwarder" --server-port "$port" --delay-ms "$delay" --max-seconds "$lifetime" \
        --rate-mbit "$rate" ${listen:+--listen-port "$listen"} \
        --counts "$work/$label.counts" --port-file "$work/$label.port" 2>"$work/$label.forwarder" &
    forwarder_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/$label.port" ] && break
        sleep 0.05
    done
    if [ ! -s "$work/$label.port" ]; then
        echo "bench: the forwarder of $label did not start:" >&2
        cat "$work/$label.forwarder" >&2
        exit 1
    fi
    FORWARDER_PORT=$(cat "$work/$label.port")
}

# Stops the forwarder; round trips and the mean lateness of its holds into FORWARDED_*.
stop_forwarder() {  # label
    local label=$1
    kill -TERM "$forwarder_pid" 2>/dev/null || true
    if ! wait "$forwarder_pid"; then
        echo "bench: the forwarder of $label failed:" >&2
        cat "$work/$label.forwarder" >&2
        exit 1
    fi
    forwarder_pid=
    FORWARDED_ROUND_TRIPS=$(sed -n 's/^round_trips=//p' "$work/$label.counts")
    FORWARDED_LATE=$(sed -n 's/^late_mean_us=//p' "$work/$label.counts")
    FORWARDED_TO_SERVER=$(sed -n 's/^bytes_to_server=//p' "$work/$label.counts")
    FORWARDED_TO_CLIENT=$(sed -n 's/^bytes_to_client=//p' "$work/$label.counts")
    echo "$label forwarder $(tr '\n' ' ' <"$work/$label.counts")" >>"$results"
}

forward_row() {  # network first-wall base-wall first-rt executions parcels base-rt over-0ms
    #              rt×delay first-rss base-rss
    local ratio rt_per exec_per
    ratio=$(awk -v a="$2" -v b="$3" 'BEGIN { printf (b > 0 ? "%.2fx" : "-"), a / b }')
    rt_per=$(awk -v r="$4" -v n="$6" 'BEGIN { printf (r == "" ? "-" : "%.2f"), r / n }')
    exec_per=$(awk -v e="$5" -v n="$6" 'BEGIN { printf (e == "" ? "-" : "%.2f"), e / n }')
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s MB | %s MB |\n' "$1" "$2" "$3" \
        "$ratio" "${4:--}" "$rt_per" "$exec_per" "${7:--}" "${8:--}" "${9:--}" \
        "$(awk -v k="${10}" 'BEGIN { printf "%.1f", k / 1024 }')" \
        "$(awk -v k="${11}" 'BEGIN { printf "%.1f", k / 1024 }')"
}

# The program's first run and the baseline through the forwarder at 0 ms and at each of DELAYS,
# each run on a fresh copy with a forwarder of its own, beside plain TCP loopback.
forwarded_table() {  # n
    local n=$1 delay label estimate lifetime over product
    local zero_wall=0 zero_rt=0 zero_base_wall=0 zero_base_rt=0 late_notes="" unchanged_notes=""
    local first_wall first_rss first_exec first_parcels first_rt
    echo
    echo "Through the forwarder to the same server, the delay added per round trip (half each way):"
    echo
    echo "| network | first run wall s | baseline wall s | wall ratio | first run round trips |" \
        "round trips/parcel | executions/parcel | baseline round trips | first run wall over 0 ms s |" \
        "round trips × delay s | first run peak RSS | baseline peak RSS |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    forward_row "TCP loopback, no forwarder" "$tcp_first_wall" "$tcp_base" "" "$tcp_first_exec" \
        "$tcp_first_parcels" "" "" "" "$tcp_first_rss" "$tcp_base_rss"
    for delay in 0 $delays; do
        label=n$n-fwd$delay
        if [ "$delay" = 0 ]; then
            estimate=$(awk -v a="$tcp_first_wall" -v b="$tcp_base" 'BEGIN { printf "%.0f", a + b }')
        else
            estimate=$(awk -v w="$zero_wall" -v r="$zero_rt" -v bw="$zero_base_wall" \
                -v br="$zero_base_rt" -v d="$delay" 'BEGIN { printf "%.0f", w + bw + (r + br) * d / 1000 }')
            if [ "$forward_budget" != 0 ] && [ "$estimate" -gt "$forward_budget" ]; then
                echo "| +$delay ms | skipped: about $estimate s estimated, over FORWARD_BUDGET=$forward_budget |" \
                    "| | | | | | | | | |"
                continue
            fi
        fi
        lifetime=$((600 + 3 * estimate))

        start_forwarder "$label" "$delay" "$lifetime"
        copy_installation "$work/n$n/generated" "$work/n$n/fwd" "127.0.0.1/$FORWARDER_PORT:"
        run_program "$work/n$n/fwd" "$label" ISC_PASSWORD="$server_password"
        stop_forwarder "$label"
        first_wall=$RESULT_WALL first_rss=$RESULT_RSS first_exec=$RESULT_EXEC
        first_parcels=$RESULT_PARCELS first_rt=$FORWARDED_ROUND_TRIPS
        [ "$delay" = 0 ] || late_notes="$late_notes, $FORWARDED_LATE µs at +$delay ms"
        # The same installation again, through a forwarder on the same port: nothing changed,
        # the scheduled run's usual case.
        start_forwarder "$label-unchanged" "$delay" "$lifetime" "$FORWARDER_PORT"
        run_program "$work/n$n/fwd" "$label-unchanged" ISC_PASSWORD="$server_password"
        stop_forwarder "$label-unchanged"
        unchanged_notes="$unchanged_notes, +$delay ms $RESULT_WALL s ($(awk -v a="$RESULT_WALL" \
            -v b="$first_wall" 'BEGIN { printf "%.2fx", a / b }') of the first run, $FORWARDED_ROUND_TRIPS round trips)"
        rm -rf "$work/n$n/fwd"

        start_forwarder "$label-baseline" "$delay" "$lifetime"
        cp -a "$work/n$n/baseline" "$work/n$n/fwd-baseline"
        run_baseline "$work/n$n/fwd-baseline" "$label-baseline" \
            "127.0.0.1/$FORWARDER_PORT:$work/n$n/fwd-baseline/data/brevan.fdb" "$server_password"
        stop_forwarder "$label-baseline"
        rm -rf "$work/n$n/fwd-baseline"

        if [ "$delay" = 0 ]; then
            zero_wall=$first_wall zero_rt=$first_rt zero_base_wall=$RESULT_WALL
            zero_base_rt=$FORWARDED_ROUND_TRIPS
            over=$(awk -v a="$first_wall" -v b="$tcp_first_wall" 'BEGIN { printf "%+.2f (over TCP)", a - b }')
        else
            over=$(awk -v a="$first_wall" -v b="$zero_wall" 'BEGIN { printf "%+.2f", a - b }')
        fi
        product=$(awk -v r="$first_rt" -v d="$delay" 'BEGIN { printf "%.2f", r * d / 1000 }')
        forward_row "+$delay ms" "$first_wall" "$RESULT_WALL" "$first_rt" "$first_exec" \
            "$first_parcels" "$FORWARDED_ROUND_TRIPS" "$over" "$product" "$first_rss" "$RESULT_RSS"
    done
    echo
    echo "Forwarder's own cost at 0 ms, first run: $(awk -v a="$zero_wall" -v b="$tcp_first_wall" \
        -v r="$zero_rt" 'BEGIN { printf "%.0f µs", (r > 0 ? 1e6 * (a - b) / r : 0) }') per round trip" \
        "over plain TCP loopback.${late_notes:+ Mean lateness of its holds per chunk (first run):${late_notes#,}.}"
    echo "Unchanged run after the first, through the forwarder:${unchanged_notes#,}."
    echo "Load average after the forwarder runs: $(cut -d' ' -f1-3 /proc/loadavg)."
}

# CPU seconds (user + system) the private server has used so far.
server_cpu() {
    local pid
    pid=$(cat "$server_dir/pid")
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$pid/stat"
}

# The program's settings file with wire compression switched off (1: left as it is, on).
set_compression() {  # installation-dir 0|1
    [ "$2" = 1 ] || sed -i 's/^\[CONFIG\]\r\?$/&\nCompressioneRete=0/' "$1/ParametriReportPlim.ini"
}

profile_row() {  # label wall base-wall rt parcels to-server to-client client-cpu server-cpu
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$1" "$2" \
        "$(awk -v a="$2" -v b="$3" 'BEGIN { printf (b > 0 ? "%.2fx" : "-"), a / b }')" "$4" \
        "$(awk -v r="$4" -v n="$5" 'BEGIN { printf "%.4f", r / n }')" \
        "$(awk -v b="$6" -v n="$5" 'BEGIN { printf "%.0f", b / n }')" \
        "$(awk -v b="$7" -v n="$5" 'BEGIN { printf "%.0f", b / n }')" "$8" "$9"
}

# One program's runs on a profile, each through a forwarder of its own that behaves as the
# profile's link, on a fresh copy: the first run, an unchanged run, then --change N/100 and a run
# with 1% changed. Rows marked with the prefix ("before: " for the other build).
profile_runs() {  # n name wire prefix dir label delay lifetime rate base-wall [program]
    local n=$1 name=$2 wire=$3 prefix=$4 dir=$5 label=$6 delay=$7 lifetime=$8 rate=$9
    local base_wall=${10} other=${11:-} cpu0 used first_wall unchanged_wall run
    for run in first unchanged changed; do
        start_forwarder "$label-$run" "$delay" "$lifetime" "${FORWARDER_PORT_KEPT:-}" "$rate"
        if [ "$run" = first ]; then
            copy_installation "$work/n$n/generated" "$dir" "127.0.0.1/$FORWARDER_PORT:"
            [ -z "$other" ] || cp "$other" "$dir/ReportPlim"
            set_compression "$dir" "$wire"
            FORWARDER_PORT_KEPT=$FORWARDER_PORT
        fi
        cpu0=$(server_cpu)
        run_program "$dir" "$label-$run" ISC_PASSWORD="$server_password"
        used=$(awk -v a="$(server_cpu)" -v b="$cpu0" 'BEGIN { printf "%.2f", a - b }')
        stop_forwarder "$label-$run"
        case $run in
        first)
            first_wall=$RESULT_WALL
            profile_row "$prefix$name, $wire, first run" "$RESULT_WALL" "$base_wall" \
                "$FORWARDED_ROUND_TRIPS" "$RESULT_PARCELS" "$FORWARDED_TO_SERVER" \
                "$FORWARDED_TO_CLIENT" "$RESULT_CPU" "$used" ;;
        unchanged)
            unchanged_wall=$RESULT_WALL
            profile_row "$prefix$name, $wire, unchanged run ($(awk -v a="$RESULT_WALL" \
                -v b="$first_wall" 'BEGIN { printf "%.2fx", a / b }') of the first)" \
                "$RESULT_WALL" "$base_wall" "$FORWARDED_ROUND_TRIPS" "$RESULT_PARCELS" \
                "$FORWARDED_TO_SERVER" "$FORWARDED_TO_CLIENT" "$RESULT_CPU" "$used"
            # The server has closed the database once its last attachment went.
            "$generate" --dir "$dir" --change $((n / 100)) --seed 2 >/dev/null ;;
        changed)
            profile_row "$prefix$name, $wire, 1% changed run ($(awk -v a="$RESULT_WALL" \
                -v b="$unchanged_wall" 'BEGIN { printf "%.2fx", a / b }') of the unchanged)" \
                "$RESULT_WALL" "$base_wall" "$FORWARDED_ROUND_TRIPS" "$RESULT_PARCELS" \
                "$FORWARDED_TO_SERVER" "$FORWARDED_TO_CLIENT" "$RESULT_CPU" "$used" ;;
        esac
    done
    FORWARDER_PORT_KEPT=
    rm -rf "$dir"
}

# Each network profile: the program's first run, its unchanged run, its 1% changed run and the
# baseline, each through a forwarder of its own that behaves as the profile's link, on fresh
# copies.
profile_table() {  # n
    local n=$1 name delay rate wire label cpu0 lifetime
    echo
    echo "Network profiles (the forwarder as a link: delay per round trip, rate each way), wire compression 1 = on:"
    echo
    echo "| profile, compression, run | wall s | over baseline | round trips | round trips/parcel |" \
        "bytes to server/parcel | bytes to client/parcel | client CPU s | server CPU s |"
    echo "|---|---|---|---|---|---|---|---|---|"
    for name in $profiles; do
        case $name in
        loopback) delay=0 rate=0 ;;
        lan) delay=0.5 rate=1000 ;;
        wan) delay=20 rate=20 ;;
        *) echo "bench: unknown profile $name" >&2; exit 1 ;;
        esac
        for wire in $compression; do
            label=n$n-$name-c$wire
            # Bounded by what a run of 5 round trips per parcel would take, plus ten minutes.
            lifetime=$(awk -v n="$n" -v d="$delay" 'BEGIN { printf "%.0f", 600 + n * 5 * d / 1000 + n / 100 }')

            cp -a "$work/n$n/baseline" "$work/n$n/prof-baseline"
            start_forwarder "$label-baseline" "$delay" "$lifetime" "" "$rate"
            cpu0=$(server_cpu)
            BASELINE_WIRE_COMPRESSION=$wire run_baseline "$work/n$n/prof-baseline" "$label-baseline" \
                "127.0.0.1/$FORWARDER_PORT:$work/n$n/prof-baseline/data/brevan.fdb" "$server_password"
            local base_server_cpu base_wall=$RESULT_WALL base_cpu=$RESULT_CPU base_rows=$RESULT_ROWS
            base_server_cpu=$(awk -v a="$(server_cpu)" -v b="$cpu0" 'BEGIN { printf "%.2f", a - b }')
            stop_forwarder "$label-baseline"
            local base_rt=$FORWARDED_ROUND_TRIPS base_to_server=$FORWARDED_TO_SERVER
            local base_to_client=$FORWARDED_TO_CLIENT
            rm -rf "$work/n$n/prof-baseline"

            profile_runs "$n" "$name" "$wire" "" "$work/n$n/prof" "$label" "$delay" "$lifetime" \
                "$rate" "$base_wall"
            if [ -n "$before" ]; then
                profile_runs "$n" "$name" "$wire" "before: " "$work/n$n/prof-before" \
                    "$label-before" "$delay" "$lifetime" "$rate" "$base_wall" "$before"
            fi

            profile_row "$name, $wire, baseline" "$base_wall" "$base_wall" "$base_rt" \
                "$base_rows" "$base_to_server" "$base_to_client" "$base_cpu" "$base_server_cpu"
        done
    done
    echo
    echo "Load average after the profile runs: $(cut -d' ' -f1-3 /proc/loadavg)."
}

# The first, unchanged and 1% changed runs through the server on plain TCP loopback.
tcp_runs() {  # n prefix dir
    local n=$1 prefix=$2 dir=$3 tag=${2:+before-} unchanged_wall
    run_program "$dir" "n$n-${tag}first-tcp" ISC_PASSWORD="$server_password"
    if [ -z "$prefix" ]; then  # the forwarded table's reference
        tcp_first_wall=$RESULT_WALL tcp_first_rss=$RESULT_RSS tcp_first_exec=$RESULT_EXEC
        tcp_first_parcels=$RESULT_PARCELS
    fi
    row "${prefix}first run, TCP loopback (client process)" "$RESULT_WALL" "$tcp_base" "$RESULT_RSS" \
        "$RESULT_EXEC" "$RESULT_PARCELS" "$RESULT_CPU" "$tcp_base_cpu"
    run_program "$dir" "n$n-${tag}unchanged-tcp" ISC_PASSWORD="$server_password"
    unchanged_wall=$RESULT_WALL
    row "${prefix}unchanged run, TCP loopback (client process)" "$RESULT_WALL" "$tcp_base" \
        "$RESULT_RSS" "$RESULT_EXEC" "$RESULT_PARCELS" "$RESULT_CPU" "$tcp_base_cpu"
    "$generate" --dir "$dir" --change $((n / 100)) --seed 2 >/dev/null
    run_program "$dir" "n$n-${tag}changed-tcp" ISC_PASSWORD="$server_password"
    row "${prefix}1% changed, TCP loopback ($(awk -v a="$RESULT_WALL" -v b="$unchanged_wall" \
        'BEGIN { printf "%.2fx", a / b }') of the unchanged)" "$RESULT_WALL" "$tcp_base" \
        "$RESULT_RSS" "$RESULT_EXEC" "$RESULT_PARCELS" "$RESULT_CPU" "$tcp_base_cpu"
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
    page_writes="first run ${RESULT_PW:--}"
    row "first run, embedded ($RESULT_VARIAZ variations, CSV)" "$RESULT_WALL" "$base_wall" \
        "$RESULT_RSS" "$RESULT_EXEC" "$RESULT_PARCELS" "$RESULT_CPU" "$base_cpu"
    run_program "$work/n$n/embedded" "n$n-unchanged"
    page_writes="$page_writes, unchanged run ${RESULT_PW:--}"
    row "unchanged run, embedded ($RESULT_VARIAZ variations)" "$RESULT_WALL" "$base_wall" \
        "$RESULT_RSS" "$RESULT_EXEC" "$RESULT_PARCELS" "$RESULT_CPU" "$base_cpu"
    "$generate" --dir "$work/n$n/embedded" --change $((n / 100)) --seed 2 >/dev/null
    run_program "$work/n$n/embedded" "n$n-changed"
    page_writes="$page_writes, 1% changed ${RESULT_PW:--}"
    row "1% changed, embedded ($RESULT_VARIAZ variations, CSV)" "$RESULT_WALL" "$base_wall" \
        "$RESULT_RSS" "$RESULT_EXEC" "$RESULT_PARCELS" "$RESULT_CPU" "$base_cpu"
    row "baseline INSERT ... SELECT + read-back, embedded" "$base_wall" "$base_wall" "$base_rss" "" \
        "$base_rows" "$base_cpu" "$base_cpu"
    if [ -n "$before" ]; then
        copy_installation "$gen" "$work/n$n/before" ""
        cp "$before" "$work/n$n/before/ReportPlim"
        run_program "$work/n$n/before" "n$n-before-first"
        row "before: first run, embedded ($RESULT_VARIAZ variations, CSV)" "$RESULT_WALL" \
            "$base_wall" "$RESULT_RSS" "$RESULT_EXEC" "$RESULT_PARCELS" "$RESULT_CPU" "$base_cpu"
        run_program "$work/n$n/before" "n$n-before-unchanged"
        row "before: unchanged run, embedded ($RESULT_VARIAZ variations)" "$RESULT_WALL" \
            "$base_wall" "$RESULT_RSS" "$RESULT_EXEC" "$RESULT_PARCELS" "$RESULT_CPU" "$base_cpu"
        "$generate" --dir "$work/n$n/before" --change $((n / 100)) --seed 2 >/dev/null
        run_program "$work/n$n/before" "n$n-before-changed"
        row "before: 1% changed, embedded ($RESULT_VARIAZ variations, CSV)" "$RESULT_WALL" \
            "$base_wall" "$RESULT_RSS" "$RESULT_EXEC" "$RESULT_PARCELS" "$RESULT_CPU" "$base_cpu"
    fi

    if [ "$tcp" = 1 ]; then
        run_baseline "$work/n$n/baseline-tcp" "n$n-baseline-tcp" \
            "127.0.0.1/$port:$work/n$n/baseline-tcp/data/brevan.fdb" "$server_password"
        tcp_base=$RESULT_WALL tcp_base_rss=$RESULT_RSS tcp_base_cpu=$RESULT_CPU
        tcp_runs "$n" "" "$work/n$n/tcp"
        row "baseline, TCP loopback (client process)" "$tcp_base" "$tcp_base" "$tcp_base_rss" "" \
            "$base_rows" "$tcp_base_cpu" "$tcp_base_cpu"
        if [ -n "$before" ]; then
            copy_installation "$gen" "$work/n$n/before-tcp" "127.0.0.1/$port:"
            cp "$before" "$work/n$n/before-tcp/ReportPlim"
            tcp_runs "$n" "before: " "$work/n$n/before-tcp"
        fi
    fi
    echo
    echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
    echo "Prepares per run: $(grep "^n$n-first " "$results" | sed 's/.*prepares=\([0-9]*\).*/\1/')"
    echo "Page writes of the Brevan database, embedded: $page_writes."
    if [ "$forward" = 1 ] && [[ " $forward_sizes " == *" $n "* ]]; then
        forwarded_table "$n"
    fi
    if [ -n "$profiles" ] && [[ " $profile_sizes " == *" $n "* ]]; then
        profile_table "$n"
    fi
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
