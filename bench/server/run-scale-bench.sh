#!/usr/bin/env bash
# How the listing scales, in one run (SECTIONS, default "tail pg instances"):
#   tail       page 1 and a name search (当归) at 8 connections on stores of
#              SMALL and LARGE posts (default 10,000 and 1,000,000), on SQLite
#              and on PostgreSQL: p99 and p99.9 over SECONDS_TAIL seconds
#              (long enough for many refreshes of the kept totals), and the
#              large store's p99 against the small one's.
#   pg         at MID posts (100,000), 8 connections: the listing on SQLite
#              and on PostgreSQL, then inserts (tevrin-server-load, 8
#              writers) on each; the ratios; pg_stat_statements' top
#              statements of the PostgreSQL listing run.
#   instances  1, 2 and 4 instances on one PostgreSQL behind nginx, each
#              pinned to CORES_EACH cores (default 2), listing and a mix
#              with 5% inserts at 64 connections; each against one.
# With SERVERS="label=binary ..." (default this build's tevrin-server) each
# figure is taken of every server in turn, each on a fresh copy of the same
# store, so builds compare within one run.
# PostgreSQL runs durable (fsync, synchronous_commit on) as deployed;
# SQLite as the server runs it (WAL, synchronous = FULL).
#   cmake --build build --target tevrin-server tevrin-server-load && bash bench/server/run-scale-bench.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"
SECTIONS="${SECTIONS:-tail pg instances}"
SMALL="${SMALL:-10000}"
LARGE="${LARGE:-1000000}"
MID="${MID:-100000}"
SECONDS_TAIL="${SECONDS_TAIL:-15}"
SECONDS_EACH="${SECONDS_EACH:-8}"
INSERTS="${INSERTS:-4000}"
CORES_EACH="${CORES_EACH:-2}"
LOAD="$BUILD/bench/server/tevrin-server-load"
SERVERS="${SERVERS:-tevrin=$TEVRIN}"
FIRST="${SERVERS%% *}"; FIRST="${FIRST#*=}"
has() { case " $SECTIONS " in *" $1 "*) return 0 ;; esac; return 1; }
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
start_pg
pg_sql postgres "CREATE EXTENSION IF NOT EXISTS pg_stat_statements" >/dev/null

# Inserts through HTTP: inserts/s and p99 of tevrin-server-load.
inserts() {
  "$LOAD" --port "$PORT" --mode insert --requests "$INSERTS" --connections 8 |
    sed -n 's/.* \([0-9]*\) req\/s, p50 \([0-9.]*\) ms, p99 \([0-9.]*\) ms.*/\1 \2 \3/p' | head -1
}

if has tail; then
  echo
  echo "== tail: 8 connections, ${SECONDS_TAIL}s each"
  echo "store       posts     server   query  figures"
  declare -A tail99 tail999
  for store in sqlite postgresql; do
    for n in $SMALL $LARGE; do
      t0=$(date +%s)
      if [ $store = sqlite ]; then
        rm -f "$TMP"/tail.db*; TEVRIN="$FIRST" sqlite_store "$n" "$TMP/tail.db"
      else
        TEVRIN="$FIRST" pg_store "$n" "tail$n"
      fi
      echo "   (built the $store store of $n posts in $(( $(date +%s) - t0 )) s)"
      for s in $SERVERS; do
        if [ $store = sqlite ]; then
          rm -f "$TMP"/run.db*; cp "$TMP/tail.db" "$TMP/run.db"; db="sqlite:$TMP/run.db"
        else
          pg_sql postgres "DROP DATABASE IF EXISTS run" >/dev/null
          pg_sql postgres "CREATE DATABASE run TEMPLATE tail$n" >/dev/null; db="${PG_BASE}run"
        fi
        TEVRIN="${s#*=}" start_tevrin "$TMP/tail.log" "$db"
        for q in page1 name; do
          args=(); [ $q = name ] && args=(QUERY_NAME=当归)
          wrk_run 8 2 "${args[@]}" >/dev/null  # warm
          printf '%-11s %-9s %-8s %-6s ' "$store" "$n" "${s%%=*}" "$q"
          wrk_run 8 "$SECONDS_TAIL" "${args[@]}"
          tail99[$store,$n,${s%%=*},$q]=$P99; tail999[$store,$n,${s%%=*},$q]=$P999
        done
        stop_pid "$SERVER"
      done
      [ $store = sqlite ] && rm -f "$TMP"/tail.db* "$TMP"/run.db*
      [ $store = postgresql ] && pg_sql postgres "DROP DATABASE run" >/dev/null && pg_sql postgres "DROP DATABASE tail$n" >/dev/null
    done
  done
  echo "p99 at $LARGE against $SMALL (goal at most 2), and p99.9 at $LARGE (goal on SQLite under 1 ms):"
  for s in $SERVERS; do
    for store in sqlite postgresql; do
      for q in page1 name; do
        printf '  %-8s %-11s %-6s %6s   p99.9 %s ms\n' "${s%%=*}" "$store" "$q" \
          "$(ratio "${tail99[$store,$LARGE,${s%%=*},$q]}" "${tail99[$store,$SMALL,${s%%=*},$q]}")" "${tail999[$store,$LARGE,${s%%=*},$q]}"
      done
    done
  done
fi

if has pg; then
  echo
  echo "== PostgreSQL against SQLite: $MID posts, 8 connections, ${SECONDS_EACH}s each"
  TEVRIN="$FIRST" sqlite_store "$MID" "$TMP/mid.db"
  TEVRIN="$FIRST" pg_store "$MID" mid
  declare -A list ins
  for s in $SERVERS; do
    l="${s%%=*}"
    for store in sqlite postgresql; do
      if [ $store = sqlite ]; then
        rm -f "$TMP"/run.db*; cp "$TMP/mid.db" "$TMP/run.db"; db="sqlite:$TMP/run.db"
      else
        pg_sql postgres "DROP DATABASE IF EXISTS run" >/dev/null
        pg_sql postgres "CREATE DATABASE run TEMPLATE mid" >/dev/null; db="${PG_BASE}run"
      fi
      TEVRIN="${s#*=}" start_tevrin "$TMP/mid.log" "$db"
      wrk_run 8 2 >/dev/null
      [ $store = postgresql ] && pg_sql run "SELECT pg_stat_statements_reset()" >/dev/null
      for q in page1 name; do
        args=(); [ $q = name ] && args=(QUERY_NAME=当归)
        printf '%-8s %-11s listing %-6s ' "$l" "$store" "$q"
        wrk_run 8 "$SECONDS_EACH" "${args[@]}"
        list[$l,$store,$q]=$RPS
        if [ $store = postgresql ] && [ $q = page1 ]; then
          echo "   pg_stat_statements over that run ($RPS req/s x ${SECONDS_EACH}s), by calls: calls, mean time, statement"
          pg_sql run "SELECT calls, round(mean_exec_time::numeric * 1000, 1) || ' us',
                        left(regexp_replace(query, '\s+', ' ', 'g'), 120)
                      FROM pg_stat_statements WHERE dbid = (SELECT oid FROM pg_database WHERE datname = 'run')
                      ORDER BY calls DESC LIMIT 8" | sed 's/^/     /'
          pg_sql run "SELECT pg_stat_statements_reset()" >/dev/null
        fi
      done
      read -r irps ip50 ip99 < <(inserts)
      printf '%-8s %-11s inserts        %9s /s    p50 %7s  p99 %7s ms\n' "$l" "$store" "$irps" "$ip50" "$ip99"
      ins[$l,$store]=$irps
      stop_pid "$SERVER"
    done
    echo "$l: PostgreSQL against SQLite (goal at least 0.5): listing page 1 $(ratio "${list[$l,postgresql,page1]}" "${list[$l,sqlite,page1]}")," \
      "name $(ratio "${list[$l,postgresql,name]}" "${list[$l,sqlite,name]}"), inserts $(ratio "${ins[$l,postgresql]}" "${ins[$l,sqlite]}")"
  done
  pg_sql postgres "DROP DATABASE IF EXISTS run" >/dev/null
  rm -f "$TMP"/mid.db* "$TMP"/run.db*
fi

if has instances; then
  echo
  echo "== instances on one PostgreSQL ($MID posts) behind nginx, $CORES_EACH cores each, 64 connections"
  pg_sql postgres "SELECT 1 FROM pg_database WHERE datname = 'mid'" | grep -q 1 || TEVRIN="$FIRST" pg_store "$MID" mid
  declare -A inst
  for s in $SERVERS; do
    l="${s%%=*}"
    for k in 1 2 4; do
      pg_sql postgres "DROP DATABASE IF EXISTS run" >/dev/null
      pg_sql postgres "CREATE DATABASE run TEMPLATE mid" >/dev/null
      ports=(); pids=()
      for i in $(seq 0 $((k - 1))); do
        first=$(( i * CORES_EACH ))
        TEVRIN="${s#*=}" TASKSET="taskset -c $first-$(( first + CORES_EACH - 1 ))" \
          start_tevrin "$TMP/inst$i.log" "${PG_BASE}run" --threads "$CORES_EACH" --workers "$CORES_EACH" \
          --trusted-proxy 127.0.0.1/32
        ports+=("$PORT"); pids+=("$SERVER")
      done
      upstream="upstream tevrin { keepalive 64;"
      for p in "${ports[@]}"; do upstream+=" server 127.0.0.1:$p;"; done
      upstream+=" }"
      start_nginx "$upstream server { listen 127.0.0.1:@PORT@; keepalive_requests 1000000; location / {
        proxy_pass http://tevrin; proxy_http_version 1.1; proxy_set_header Connection \"\"; } }" 4
      nginx_pid=$SERVER
      for mix in listing mixed; do
        args=(); [ $mix = mixed ] && args=(INSERT_EVERY=20)
        wrk_run 64 2 "${args[@]}" >/dev/null
        printf '%-8s %-2s instances  %-8s ' "$l" "$k" "$mix"
        wrk_run 64 "$SECONDS_EACH" "${args[@]}"
        inst[$l,$k,$mix]=$RPS
      done
      stop_pid "$nginx_pid"
      for p in "${pids[@]}"; do stop_pid "$p"; done
    done
    for k in 2 4; do
      echo "$l: $k instances against 1: listing $(ratio "${inst[$l,$k,listing]}" "${inst[$l,1,listing]}")," \
        "mixed $(ratio "${inst[$l,$k,mixed]}" "${inst[$l,1,mixed]}") (goal for 4: at least 3)"
    done
  done
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
