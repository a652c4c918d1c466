#!/bin/sh
# A PostgreSQL server for the benchmarks that outlives one run (the tests' and benchmarks' own
# servers are removed when they end): initdb into a folder of its own, a Unix socket in that
# folder only, superuser "qmk" with trust authentication, run as "nobody" when started by root.
# Configured as the PostgreSQL benchmarks of docs/BENCHMARKS.md were: shared_buffers 512 MB, max_connections
# 300, fsync and full_page_writes on (commits wait for the disk; reads do not feel it).
#
#   bench/pg_bench_server.sh start [DIR]   initdb on first use, then start (DIR: /work/samples/pg)
#   bench/pg_bench_server.sh stop [DIR]    stop it (the data stays)
#   bench/pg_bench_server.sh status [DIR]
#   bench/pg_bench_server.sh target DB [DIR]   the DatabasePath value of database DB on it
#
# The benchmarks use it when QMK_BENCH_PG_SOCKET names its folder; bench_migrate then leaves its
# databases "migrated" and "copied" on it (drop them before a second run takes the disk twice).
#
# Re-running bench_engines on the 10-million-record sample (measured 2027-01-01, docs/BENCHMARKS.md):
#
#   bench/pg_bench_server.sh start
#   # once, when /work/samples lacks them: the sample, and its copy in PostgreSQL (database s10m)
#   #   cp build/bin/qmkDatabase.mdb /work/samples/s10m.mdb
#   #   build/bin/qmksample /work/samples/s10m.mdb --records 10000000 --users 10000 \
#   #       --printers 50 --computers 3000 --months 36                       # about 6 minutes
#   #   psql -h /work/samples/pg -U qmk -d postgres -c 'CREATE DATABASE s10m'
#   #   build/bin/qmkmigrate /work/samples/s10m.mdb "$(bench/pg_bench_server.sh target s10m)"
#   #   cp /work/samples/s10m.mdb /work/samples/s10m-engines.mdb  # the roll-up writes: a copy
#   QMK_BENCH_DATABASE=/work/samples/s10m-engines.mdb \
#   QMK_BENCH_POSTGRESQL="$(bench/pg_bench_server.sh target s10m)" \
#       build/bin/bench_engines | tee /work/samples/engines.log         # about 6 seconds
#   # The periods end with the month before the current one and the sample's records with the
#   # day it was made, so a later day reads other months (fewer records in "1 month" from February
#   # 2027 on): make the sample afresh to compare like with like.
#   # --benchmark_filter='BM_View/./5/|BM_Fiscal/./0': one printer's sections and a section's
#   # fiscal table alone. The migrate figures:
#   #   QMK_BENCH_DATABASE=/work/samples/s10m.mdb QMK_BENCH_PG_SOCKET=/work/samples/pg \
#   #       build/bin/bench_migrate                                           # about 3 minutes
#   bench/pg_bench_server.sh stop
set -eu

cmd=${1:-}
if [ "$cmd" = target ]; then
    db=${2:?database name}
    dir=${3:-/work/samples/pg}
    echo "host=$dir user=qmk dbname=$db"
    exit 0
fi
dir=${2:-/work/samples/pg}
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -t/ -k5 -n | tail -n 1)

# Runs a server program as the folder's owner.
as_owner() {
    if [ "$(id -u)" = 0 ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
    else
        "$@"
    fi
}

case "$cmd" in
start)
    if [ ! -d "$dir/data" ]; then
        mkdir -p "$dir"
        [ "$(id -u)" = 0 ] && chown nobody:nogroup "$dir"
        as_owner "$bin/initdb" -D "$dir/data" -U qmk --auth=trust -E UTF8 --locale=C -N >/dev/null
        cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$dir'
fsync = on
full_page_writes = on
max_connections = 300
shared_buffers = 512MB
EOF
    fi
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start >/dev/null
    echo "PostgreSQL running, socket folder $dir"
    ;;
stop)
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
status)
    as_owner "$bin/pg_ctl" -D "$dir/data" status
    ;;
*)
    echo "usage: $0 start|stop|status [DIR] | target DB [DIR]" >&2
    exit 2
    ;;
esac
