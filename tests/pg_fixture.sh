#!/bin/sh
# A PostgreSQL server for the library's tests: `start DIR PORT [CACHE]` makes a cluster in DIR
# and serves it on a Unix socket in DIR only (no TCP); `stop DIR PORT` stops it and removes DIR.
# With CACHE, the new cluster is kept there and later starts copy it instead of running initdb
# again (most of a start's time), as long as the server and this script are the same.
# PostgreSQL refuses to run as root, so under root the server runs as `nobody`. The cluster is
# thrown away after the tests: nothing of it is synced to disk, and it stops without saving.
set -e
cmd=$1 dir=$2 port=$3 cache=${4:-}
script=$(cksum <"$0")
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bin" ] && PATH="$bin:$PATH"
owner() {
    if [ "$(id -u)" = 0 ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
    else
        "$@"
    fi
}
cd /
case $cmd in
start)
    if [ -d "$dir/data" ]; then
        owner pg_ctl -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    [ "$(id -u)" = 0 ] && chown nobody:nogroup "$dir"
    stamp="$(command -v postgres) $(postgres --version) $script"
    if [ -n "$cache" ] && [ -d "$cache/data" ] && [ "$(cat "$cache/stamp" 2>/dev/null)" = "$stamp" ]; then
        cp -a "$cache/data" "$dir/data"
    else
        owner initdb --no-sync -D "$dir/data" -U qel --auth=trust -E UTF8 --locale=C.UTF-8 \
            >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log"; exit 1; }
        # Members of qel_pw must give a password, so that the password prompt can be tested.
        owner sed -i '1i local all +qel_pw scram-sha-256' "$dir/data/pg_hba.conf"
        if [ -n "$cache" ]; then
            rm -rf "$cache"
            mkdir -p "$cache"
            cp -a "$dir/data" "$cache/data"
            echo "$stamp" >"$cache/stamp"
        fi
    fi
    owner pg_ctl -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-k $dir -p $port -c listen_addresses='' -c max_connections=50 -c fsync=off \
        -c synchronous_commit=off -c full_page_writes=off" start >/dev/null ||
        { cat "$dir/server.log"; exit 1; }
    owner psql -X -q -h "$dir" -p "$port" -U qel -d postgres -c 'CREATE ROLE qel_pw NOLOGIN' >/dev/null
    echo "PostgreSQL serves postgresql://qel@$dir:$port/postgres"
    ;;
stop)
    if [ -d "$dir/data" ]; then
        owner pg_ctl -D "$dir/data" -m immediate -w stop >/dev/null || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start|stop DIR PORT" >&2
    exit 2
    ;;
esac
