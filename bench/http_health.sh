#!/usr/bin/env bash
# Load on GET /api/health beside nginx serving a static file of the same size, both on loopback in
# the same run: at 64 and at 256 connections, five pairs of wrk runs, alternating which server goes
# first. Reports each run's rate and p50/p99 latency, the per-run ratios and the medians. A run
# that met a failed or non-2xx response counts as failed. Builds nothing: point QW_SERVER_BIN at a
# built server (default build/src/main/quillweave).
#
#   bench/http_health.sh            QW_BENCH_SECONDS=5 QW_BENCH_THREADS=4 QW_BENCH_PAIRS=5
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
server_bin=${QW_SERVER_BIN:-$root/build/src/main/quillweave}
seconds=${QW_BENCH_SECONDS:-5}
threads=${QW_BENCH_THREADS:-4}
pairs=${QW_BENCH_PAIRS:-5}

for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)" >&2; exit 1; }
done
[ -x "$server_bin" ] || { echo "no server binary at $server_bin: build it first" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {
  for _ in $(seq 100); do
    curl -fsS -o /dev/null "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing answers at $1" >&2
  return 1
}

# The server, on its own configuration and a fresh database.
qw_port=$(free_port)
python3 "$root/bench/server_under_load.py" "$work" "$qw_port" >/dev/null
(cd "$work" && QW_CONFIG="$work/server.toml" NO_COLOR=1 exec "$server_bin" >"$work/server.log" 2>&1) &
server_pid=$!
wait_for "http://127.0.0.1:$qw_port/api/health"

# nginx, serving the same bytes as a file.
nginx_port=$(free_port)
mkdir -p "$work/nginx/html/api" "$work/nginx/logs"
curl -fsS "http://127.0.0.1:$qw_port/api/health" >"$work/nginx/html/api/health"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<NGINX
$user_line
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  default_type application/json;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/html;
  }
}
NGINX
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
wait_for "http://127.0.0.1:$nginx_port/api/health"

# One wrk run: prints "requests/s p50_ms p99_ms"; fails on errors or non-2xx answers.
measure() {
  local url=$1 connections=$2
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency "$url" >"$work/wrk.out"
  if grep -Eq 'Non-2xx|Socket errors' "$work/wrk.out"; then
    cat "$work/wrk.out" >&2
    echo "failed responses at $url" >&2
    exit 1
  fi
  awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /^ +50%/ { p50 = ms($2) }
    /^ +99%/ { p99 = ms($2) }
    /^Requests\/sec:/ { rate = $2 }
    END { printf "%s %.3f %.3f\n", rate, p50, p99 }' "$work/wrk.out"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

qw_url="http://127.0.0.1:$qw_port/api/health"
nginx_url="http://127.0.0.1:$nginx_port/api/health"
echo "GET /api/health ($(wc -c <"$work/nginx/html/api/health") byte body) beside nginx serving the same bytes as a file"
for connections in 64 256; do
  echo "== $connections connections, $pairs pairs of ${seconds}s runs"
  : >"$work/runs"
  for run in $(seq "$pairs"); do
    if [ $((run % 2)) -eq 1 ]; then
      ours=$(measure "$qw_url" "$connections"); theirs=$(measure "$nginx_url" "$connections"); first=quillweave
    else
      theirs=$(measure "$nginx_url" "$connections"); ours=$(measure "$qw_url" "$connections"); first=nginx
    fi
    echo "$ours $theirs" >>"$work/runs"
    read -r qr q50 q99 <<<"$ours"
    read -r nr n50 n99 <<<"$theirs"
    awk -v run="$run" -v qr="$qr" -v q50="$q50" -v q99="$q99" -v nr="$nr" -v n50="$n50" -v n99="$n99" -v first="$first" \
      'BEGIN { printf "  run %d: quillweave %9.0f req/s p50 %6.2f ms p99 %6.2f ms | nginx %9.0f req/s p50 %6.2f ms p99 %6.2f ms | ratio %.2f (%s first)\n", run, qr, q50, q99, nr, n50, n99, qr / nr, first }'
  done
  qr=$(awk '{ print $1 }' "$work/runs" | median); nr=$(awk '{ print $4 }' "$work/runs" | median)
  q50=$(awk '{ print $2 }' "$work/runs" | median); n50=$(awk '{ print $5 }' "$work/runs" | median)
  q99=$(awk '{ print $3 }' "$work/runs" | median); n99=$(awk '{ print $6 }' "$work/runs" | median)
  ratio=$(awk '{ print $1 / $4 }' "$work/runs" | median)
  awk -v qr="$qr" -v nr="$nr" -v q50="$q50" -v n50="$n50" -v q99="$q99" -v n99="$n99" -v ratio="$ratio" \
    'BEGIN { printf "  median: quillweave %.0f req/s (p50 %.2f ms, p99 %.2f ms), nginx %.0f req/s (p50 %.2f ms, p99 %.2f ms); median of ratios %.2f (goal: at least 0.70)\n", qr, q50, q99, nr, n50, n99, ratio }'
done
