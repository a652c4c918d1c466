#!/bin/sh
# A PostgreSQL server for the benchmarks that outlives one run (the tests' and benchmarks' own
# servers are removed when they end): initdb into a folder of its own, a Unix socket in that
# folder only, superuser "qmk" with trust authentication, run as "nobody" when started by root.
# Configured as the README's PostgreSQL benchmarks were: shared_buffers 512 MB, max_connections
# 300, fsync and full_page_writes on (commits wait for the disk; reads do not feel it).
#
#   bench/pg_bench_server.sh start [DIR]   initdb on first use, then start (DIR: /work/samples/pg)
#   bench/pg_bench_server.sh stop [DIR]    stop it (the data stays)
#   bench/pg_bench_server.sh status [DIR]
#   bench/pg_bench_server.sh target DB [DIR]   the DatabasePath value of database DB on it
#
# The benchmarks use it when QMK_BENCH_PG_SOCKET names its folder (bench_migrate then keeps its
# migrated database, "migrated", on it). Re-running bench_engines on the 10-million-record sample:
#
#   bench/pg_bench_server.sh start
#   # once: the sample and its copy in PostgreSQL (database s10m)
#   #   cp build/bin/qmkDatabase.mdb /work/samples/s10m.mdb
#   #   build/bin/qmksample /work/samples/s10m.mdb --records 10000000 --users 10000 \
#   #       --printers 50 --computers 3000 --months 36
#   #   build/bin/qmkmigrate /work/samples/s10m.mdb "$(bench/pg_bench_server.sh target s10m)"
#   #   (first: psql -h /work/samples/pg -U qmk -d postgres -c 'CREATE DATABASE s10m')
#   cp /work/samples/s10m.mdb /work/samples/s10m-engines.mdb  # the roll-up writes: use a copy
#   QMK_BENCH_DATABASE=/work/samples/s10m-engines.mdb \
#   QMK_BENCH_POSTGRESQL="$(bench/pg_bench_server.sh target s10m)" \
#       nohup build/bin/bench_engines > /work/samples/engines.log 2>&1 &
#   # (--benchmark_filter='BM_View/./5/|BM_Fiscal/./0' for one printer's sections and a
#   #  section's fiscal table alone)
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
