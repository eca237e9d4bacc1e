#!/usr/bin/env bash
# Runs the reference server's contract suite on PostgreSQL: starts a
# throwaway cluster in a temporary folder (TCP on a free loopback port,
# password authentication), points the suite at it through
# TEVRIN_TEST_DATABASE, and removes the cluster afterwards. Uses the build
# in $TEVRIN_BUILD_DIR (default build/); PostgreSQL comes from setup.sh.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${TEVRIN_BUILD_DIR:-$ROOT/build}" && pwd)"

PGBIN=""
for d in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
  if [ -x "$d/initdb" ]; then PGBIN="$d"; break; fi
done
if [ -z "$PGBIN" ]; then
  echo "pg-test: PostgreSQL's initdb is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

TMP="$(mktemp -d "${TMPDIR:-/tmp}/tevrin-pg-XXXXXX")"
# The PostgreSQL tools may run as another user, who may not enter our folder.
cd "$TMP"
# initdb refuses to run as root: the cluster then belongs to the postgres user.
AS=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres "$TMP"
  AS=(runuser -u postgres --)
fi

cleanup() {
  if [ -f "$TMP/data/postmaster.pid" ]; then
    "${AS[@]}" "$PGBIN/pg_ctl" -D "$TMP/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$TMP"
}
trap cleanup EXIT

PASSWORD="$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$PASSWORD" >"$TMP/pwfile"
chmod 600 "$TMP/pwfile"
[ ${#AS[@]} -eq 0 ] || chown postgres "$TMP/pwfile"

"${AS[@]}" "$PGBIN/initdb" -D "$TMP/data" -U tevrin --pwfile="$TMP/pwfile" \
  --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$TMP/initdb.log" 2>&1 || {
  cat "$TMP/initdb.log" >&2; exit 1; }
rm -f "$TMP/pwfile"

# A free loopback port; another program may take it before the cluster
# binds it, so a failed start tries another one.
free_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 12000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
  done
  return 1
}
PORT=""
for _ in 1 2 3 4 5; do
  p="$(free_port)" || { echo "pg-test: no free port" >&2; exit 1; }
  if "${AS[@]}" "$PGBIN/pg_ctl" -D "$TMP/data" -l "$TMP/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $p -k $TMP -c max_connections=400 -c fsync=off -c synchronous_commit=off" \
    start >/dev/null; then
    PORT="$p"; break
  fi
done
[ -n "$PORT" ] || { cat "$TMP/server.log" >&2; exit 1; }

echo "pg-test: throwaway PostgreSQL on 127.0.0.1:$PORT; running the store suites on it"
export TEVRIN_TEST_DATABASE="postgresql://tevrin:$PASSWORD@127.0.0.1:$PORT/postgres"
export QT_QPA_PLATFORM=offscreen
JOBS="$(nproc 2>/dev/null || echo 2)"
[ "$JOBS" -le 8 ] || JOBS=8
# The suites that talk to the store (the server suites, and the journey
# through the client against tevrin-server); the form parser's own tests
# need none.
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 300 \
  -R '^(AccountContract|AccountRegistration|AccountGuessing|AccountLog|AccountRehash|MarketContract|MarketSearch|MarketSettings|Robustness|ServerConnections|ServerShutdown|ServerThreads|StoreSchema|StoreDurability|Seeding|SharedStore|SeveralServers|ClientContract|HttpFraming|ConnectionLimits|ServerOperation|Metrics|StoreBackup|Moderation|Retention|Readiness|WritesByOwner|WritesOpen|ClientLimits|TrendContract|TrendSeeding|Idempotency|Journey)\.' "$@"
