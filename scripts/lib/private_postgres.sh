# A private PostgreSQL cluster in a folder of its own, on a free loopback port,
# for the comment service's tests, benchmark and scripts/services. Sourced.
# PostgreSQL refuses to run as root: as root, the cluster belongs to the
# "postgres" user the server package creates, and its commands run as that user.

private_pg_bin() {
  local bin
  bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
  [ -x "$bin/initdb" ] || { echo "postgres: no PostgreSQL server installed (scripts/setup installs it)" >&2; return 1; }
  echo "$bin"
}

private_pg_as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

private_pg_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# private_pg_start DIR [SERVER OPTION...]: creates the cluster in DIR/data when
# absent, starts it, and writes its URI (database "postgres") to DIR/uri.
private_pg_start() {
  local dir="$1"; shift
  local bin port attempt
  bin="$(private_pg_bin)" || return 1
  mkdir -p "$dir"
  if [ "$(id -u)" = 0 ]; then
    chown postgres: "$dir"
    runuser -u postgres -- test -w "$dir" || {
      echo "postgres: the postgres user cannot reach $dir (a folder above it is closed to others)" >&2
      return 1
    }
  fi
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    private_pg_as_owner "$bin/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; return 1; }
  fi
  # The free port may be taken by someone else before the server binds it: try another.
  for attempt in 1 2 3; do
    port="$(private_pg_free_port)"
    # No Unix socket: nothing of it is left in a shared folder, and every
    # client comes over loopback TCP like a service on another machine would.
    if private_pg_as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories='' -c max_connections=300 $*" \
      start >/dev/null; then
      echo "postgresql://postgres@127.0.0.1:$port/postgres" > "$dir/uri"
      return 0
    fi
  done
  tail -n 20 "$dir/server.log" >&2
  return 1
}

private_pg_stop() {
  local dir="$1" bin
  [ -f "$dir/data/postmaster.pid" ] || return 0
  bin="$(private_pg_bin)" || return 1
  private_pg_as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -f "$dir/uri"
}
