#!/bin/sh
# Runs remote_vs_postgres against a PostgreSQL 15 server of its own (Debian's), on 127.0.0.1
# and a free port, in a temporary folder that is removed afterwards. Arguments go to the
# program (for example --rows 100000 --fetches 10000).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=${REMOTE_VS_POSTGRES:-$here/../build/bin/remote_vs_postgres}
pgbin=/usr/lib/postgresql/15/bin
work=$(mktemp -d)
# PostgreSQL refuses to run as root: there it runs as the system's postgres user.
as_owner=""
if [ "$(id -u)" = 0 ]; then
  as_owner="runuser -u postgres --"
  chown postgres "$work"
fi
trap '$as_owner "$pgbin/pg_ctl" -D "$work/pg" -m immediate stop >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
$as_owner "$pgbin/initdb" -D "$work/pg" -A trust -U bench --no-sync >/dev/null
$as_owner "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w \
  -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$work -c fsync=off" start >/dev/null
"$program" --dir "$work/ours" --pg "host=127.0.0.1 port=$port user=bench dbname=postgres" "$@"
