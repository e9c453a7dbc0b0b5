#!/bin/sh
# The results library's size and speed against baselines measured in the same run, on the
# same machine and disk:
#   a  import of 65,535 results x 1,000 samples into a new SQLite library, against Python's
#      sqlite3 inserting the same rows into the same tables and indexes in one transaction
#   b  the same import into PostgreSQL, against psql \copy of the same rows into the same
#      schema (a throwaway server on a Unix socket, as the tests start one)
#   c  10,000 files of one result each, against the same results in one file
#   d  the library file of row a against the archive it was imported from, and the unused
#      share of the results table's pages
#   e  `library list` of 1,000,000 results (table and --json), against the sqlite3 shell
#      listing the same rows; time and peak memory (resident, which counts the library file
#      SQLite maps, and anonymous, the process's own)
#   x  `library export` of the 65,535 results of row a to an archive file: time and peak
#      memory (no baseline)
# Each row prints the program's figure, the baseline's and their ratio.
#
#   bench/library-baselines.sh [ROWS...]        (default: a b c d e x)
# Environment: BUILD (default ./build), WORK (default /tmp/qel-library-baselines; the
# generated archives and the million-result library are kept there and reused: remove
# them after a change to the library's schema or file layout),
# QEL_CLI (default $BUILD/cli/qel-cli), PG_PORT (default 54339).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
BUILD=${BUILD:-$src/build}
WORK=${WORK:-/tmp/qel-library-baselines}
QEL_CLI=${QEL_CLI:-$BUILD/cli/qel-cli}
BENCH=$BUILD/bench/qel-bench-library
PG_PORT=${PG_PORT:-54339}
ROWS=${*:-a b c d e x}
py="python3 $here/library_baseline.py"

for tool in "$QEL_CLI" "$BENCH" python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
mkdir -p "$WORK"
chmod 755 "$WORK"

# measure NAME CMD...: runs CMD with its output thrown away; sets $secs, $mb (peak resident
# memory in MB) and $anon_mb (peak anonymous memory in MB).
measure() {
    name=$1
    shift
    if ! $py run /dev/null "$WORK/$name.err" "$@" >"$WORK/$name.time"; then
        echo "$name failed:" >&2
        cat "$WORK/$name.err" >&2
        exit 1
    fi
    read -r secs kb anon_kb <"$WORK/$name.time"
    mb=$(awk "BEGIN { printf \"%.0f\", $kb / 1024 }")
    anon_mb=$(awk "BEGIN { printf \"%.0f\", $anon_kb / 1024 }")
}
# row ID WHAT OURS BASELINE [UNIT]: one line of the table.
row() {
    awk -v id="$1" -v what="$2" -v a="$3" -v b="$4" -v unit="${5:-s}" 'BEGIN {
        printf "%-2s %-62s %10.2f %-2s %10.2f %-2s %7.2fx\n", id, what, a, unit, b, unit, (b > 0 ? a / b : 0)
    }'
}
fresh() {
    rm -f "$1" "$1-wal" "$1-shm"
}
wants() {
    case " $ROWS " in *" $1 "*) return 0 ;; esac
    return 1
}

whole=$WORK/whole.qel1x
[ -s "$whole" ] || "$BENCH" --write-archive "$whole"
printf '%-2s %-62s %13s %13s %8s\n' "" "" "program" "baseline" "ratio"

lib_a=$WORK/a.sqlite
if wants a || wants d || wants x; then
    fresh "$lib_a"
    measure import_a "$QEL_CLI" library import --library "$lib_a" "$whole"
    ours=$secs
    ours_mb=$mb
    ours_anon=$anon_mb
fi
if wants a; then
    base=$($py insert "$lib_a" "$WORK/a-baseline.sqlite")
    row a "import 65,535 x 1,000 into SQLite / Python sqlite3 inserts" "$ours" "$base"
    echo "   (qel-cli peak memory $ours_mb MB resident, $ours_anon MB its own)"
    fresh "$WORK/a-baseline.sqlite"
fi

if wants b; then
    pgdir=$WORK/pg
    sh "$src/tests/pg_fixture.sh" start "$pgdir" "$PG_PORT" >/dev/null
    trap 'sh "$src/tests/pg_fixture.sh" stop "$pgdir" "$PG_PORT"' EXIT
    psql="psql -X -q -v ON_ERROR_STOP=1 -h $pgdir -p $PG_PORT -U qel"
    $psql -d postgres -c "CREATE DATABASE bench_a" -c "CREATE DATABASE bench_b"
    host=$(printf '%s' "$pgdir" | sed 's,/,%2F,g')
    measure import_b "$QEL_CLI" library import --library "postgresql://qel@$host:$PG_PORT/bench_a" "$whole"
    ours=$secs
    # The same schema and rows: the tables' rows written out by \copy, then timed back in.
    pg_dump -h "$pgdir" -p "$PG_PORT" -U qel -s bench_a >"$WORK/b-schema.sql"
    $psql -d bench_b -f "$WORK/b-schema.sql" >/dev/null
    : >"$WORK/b-copy.sql"
    for t in library_info results result_counts; do
        $psql -d bench_a -c "\\copy $t TO '$WORK/b-$t.copy'"
        printf '%s\n' "\\copy $t FROM '$WORK/b-$t.copy'" >>"$WORK/b-copy.sql"
    done
    measure copy_b $psql -d bench_b -1 -f "$WORK/b-copy.sql"
    row b "import 65,535 x 1,000 into PostgreSQL / psql \\copy" "$ours" "$secs"
    rm -f "$WORK"/b-*.copy
    sh "$src/tests/pg_fixture.sh" stop "$pgdir" "$PG_PORT"
    trap - EXIT
fi

if wants c; then
    files=$WORK/files
    [ -d "$files" ] || "$BENCH" --write-files "$files" --results 10000
    one=$WORK/ten-thousand.qel1x
    [ -s "$one" ] || "$BENCH" --write-archive "$one" --results 10000
    fresh "$WORK/c-files.sqlite"
    fresh "$WORK/c-one.sqlite"
    measure import_c_files "$QEL_CLI" library import --library "$WORK/c-files.sqlite" "$files"
    ours=$secs
    measure import_c_one "$QEL_CLI" library import --library "$WORK/c-one.sqlite" "$one"
    row c "10,000 files of one result / the same results in one file" "$ours" "$secs"
    fresh "$WORK/c-files.sqlite"
    fresh "$WORK/c-one.sqlite"
fi

if wants d; then
    lib_mb=$(du -k --apparent-size "$lib_a"* | awk '{ s += $1 } END { printf "%.1f", s / 1024 }')
    arch_mb=$(du -k --apparent-size "$whole" | awk '{ printf "%.1f", $1 / 1024 }')
    row d "library file of row a / the archive imported (MB)" "$lib_mb" "$arch_mb" MB
    echo "   ($($py space "$lib_a"))"
fi

if wants x; then
    rm -f "$WORK/export.qel1x"
    measure export_x "$QEL_CLI" library export --library "$lib_a" --out "$WORK/export.qel1x"
    printf '%-2s %-62s %10.2f s  peak %s MB resident, %s MB its own; %s of %s bytes\n' x \
        "export of the 65,535 x 1,000 to an archive" "$secs" "$mb" "$anon_mb" \
        "$(wc -c <"$WORK/export.qel1x")" "$(wc -c <"$whole")"
    rm -f "$WORK/export.qel1x"
fi

if wants e; then
    million=$WORK/million.sqlite
    [ -s "$million" ] || "$BENCH" --fill "$million" >/dev/null
    list="SELECT day, minute, num, object, material, m, a, h, patm, t, instrument, comment \
FROM results ORDER BY day DESC, minute DESC, num DESC, id DESC"
    if command -v sqlite3 >/dev/null; then
        measure list_base sqlite3 "$million" "$list"
        base_what="sqlite3 shell"
    else
        measure list_base $py list "$million"
        base_what="Python sqlite3"
    fi
    base=$secs
    base_mb=$mb
    base_anon=$anon_mb
    measure list_e "$QEL_CLI" library list --library "$million"
    row e "list of 1,000,000 results / $base_what" "$secs" "$base"
    row e "  peak resident memory, the mapped library included (MB)" "$mb" "$base_mb" MB
    row e "  peak memory of its own, anonymous (MB)" "$anon_mb" "$base_anon" MB
    measure list_json "$QEL_CLI" library list --json --library "$million"
    row e "list --json of 1,000,000 results / $base_what" "$secs" "$base"
    row e "  peak resident memory, the mapped library included (MB)" "$mb" "$base_mb" MB
    row e "  peak memory of its own, anonymous (MB)" "$anon_mb" "$base_anon" MB
fi
rm -f "$lib_a" "$lib_a-wal" "$lib_a-shm"
