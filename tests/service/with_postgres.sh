#!/usr/bin/env bash
# with_postgres.sh DIR COMMAND...: runs COMMAND beside a private PostgreSQL
# cluster made afresh in DIR, with SUNVALE_TEST_POSTGRES set to its URI, and
# stops and removes the cluster however COMMAND ends.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
. "$ROOT/scripts/lib/private_postgres.sh"
DIR="$1"; shift
private_pg_stop "$DIR" 2>/dev/null || true
rm -rf "$DIR"
trap 'private_pg_stop "$DIR"; rm -rf "$DIR"' EXIT
trap 'exit 130' INT TERM
# Durability is not under test here (the services are killed, not the
# database): without fsync the cluster costs the shared machine less.
private_pg_start "$DIR" -c fsync=off -c synchronous_commit=off -c full_page_writes=off
SUNVALE_TEST_POSTGRES="$(cat "$DIR/uri")" "$@"
