#!/usr/bin/env bash
# Load on GET /api/health beside nginx serving a static file of the same size, both on loopback in
# the same run: at 64 and at 256 connections, five pairs of wrk runs, alternating which server goes
# first; then the same bytes as a static file of ours beside nginx's at 64 connections. Reports
# each run's rate, p50/p99 latency and CPU time per request (the server process's user and system
# time over the run, nginx's master and workers summed, divided by the requests answered), the
# per-run ratios and the medians. A run that met a failed or non-2xx response counts as failed.
# Builds nothing: point QW_SERVER_BIN at a built server (default build/src/main/quillweave).
#
#   bench/http_health.sh            QW_BENCH_SECONDS=5 QW_BENCH_THREADS=4 QW_BENCH_PAIRS=5
#                                   QW_BENCH_ONLY=static (only the static-file section)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
server_bin=${QW_SERVER_BIN:-$root/build/src/main/quillweave}
seconds=${QW_BENCH_SECONDS:-5}
threads=${QW_BENCH_THREADS:-4}
pairs=${QW_BENCH_PAIRS:-5}
only=${QW_BENCH_ONLY:-}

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
curl -fsS "http://127.0.0.1:$qw_port/api/health" >"$work/front/health.json"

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

# CPU time (user + system, in clock ticks) of a process and its children (nginx's workers).
cpu_ticks() {
  local total=0 pid
  for pid in "$1" $(cat "/proc/$1/task/$1/children" 2>/dev/null); do
    # Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    total=$((total + $(sed 's/.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }')))
  done
  echo "$total"
}
ticks_per_second=$(getconf CLK_TCK)

# One wrk run against the server with process id $3: prints "requests/s p50_ms p99_ms cpu_us",
# cpu_us being the server's CPU time per answered request; fails on errors or non-2xx answers.
measure() {
  local url=$1 connections=$2 pid=$3 before after
  before=$(cpu_ticks "$pid")
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency "$url" >"$work/wrk.out"
  after=$(cpu_ticks "$pid")
  if grep -Eq 'Non-2xx|Socket errors' "$work/wrk.out"; then
    cat "$work/wrk.out" >&2
    echo "failed responses at $url" >&2
    exit 1
  fi
  awk -v ticks=$((after - before)) -v hz="$ticks_per_second" '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /^ +50%/ { p50 = ms($2) }
    /^ +99%/ { p99 = ms($2) }
    /^Requests\/sec:/ { rate = $2 }
    / requests in / { answered = $1 }
    END { printf "%s %.3f %.3f %.2f\n", rate, p50, p99, ticks / hz * 1e6 / answered }' "$work/wrk.out"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Alternating pairs of runs: compare NAME OUR_URL NGINX_URL CONNECTIONS GOAL, GOAL naming what the
# medians are held to.
compare() {
  local name=$1 qw_url=$2 nginx_url=$3 connections=$4 goal=$5 ours theirs first
  echo "== $name, $connections connections, $pairs pairs of ${seconds}s runs (load $(cut -d' ' -f1-3 /proc/loadavg))"
  : >"$work/runs"
  for run in $(seq "$pairs"); do
    if [ $((run % 2)) -eq 1 ]; then
      ours=$(measure "$qw_url" "$connections" "$server_pid"); theirs=$(measure "$nginx_url" "$connections" "$nginx_pid"); first=quillweave
    else
      theirs=$(measure "$nginx_url" "$connections" "$nginx_pid"); ours=$(measure "$qw_url" "$connections" "$server_pid"); first=nginx
    fi
    echo "$ours $theirs" >>"$work/runs"
    read -r qr q50 q99 qc <<<"$ours"
    read -r nr n50 n99 nc <<<"$theirs"
    awk -v run="$run" -v qr="$qr" -v q50="$q50" -v q99="$q99" -v qc="$qc" -v nr="$nr" -v n50="$n50" -v n99="$n99" -v nc="$nc" -v first="$first" \
      'BEGIN { printf "  run %d: quillweave %7.0f req/s p50 %5.2f ms p99 %5.2f ms %5.1f us/req | nginx %7.0f req/s p50 %5.2f ms p99 %5.2f ms %5.1f us/req | rate ratio %.2f, CPU ratio %.2f (%s first)\n", run, qr, q50, q99, qc, nr, n50, n99, nc, qr / nr, qc / nc, first }'
  done
  local column
  for column in 1 2 3 4 5 6 7 8; do awk -v c="$column" '{ print $c }' "$work/runs" | median >"$work/median.$column"; done
  local rate_ratio cpu_ratio
  rate_ratio=$(awk '{ print $1 / $5 }' "$work/runs" | median)
  cpu_ratio=$(awk '{ print $4 / $8 }' "$work/runs" | median)
  awk -v qr="$(cat "$work/median.1")" -v q50="$(cat "$work/median.2")" -v q99="$(cat "$work/median.3")" -v qc="$(cat "$work/median.4")" \
    -v nr="$(cat "$work/median.5")" -v n50="$(cat "$work/median.6")" -v n99="$(cat "$work/median.7")" -v nc="$(cat "$work/median.8")" \
    -v rate_ratio="$rate_ratio" -v cpu_ratio="$cpu_ratio" -v goal="$goal" \
    'BEGIN { printf "  median: quillweave %.0f req/s (p50 %.2f ms, p99 %.2f ms, %.1f us/req), nginx %.0f req/s (p50 %.2f ms, p99 %.2f ms, %.1f us/req)\n  median of ratios: rate %.2f, CPU per request %.2f (goal: %s)\n", qr, q50, q99, qc, nr, n50, n99, nc, rate_ratio, cpu_ratio, goal }'
}

nginx_url="http://127.0.0.1:$nginx_port/api/health"
echo "GET /api/health ($(wc -c <"$work/nginx/html/api/health") byte body) beside nginx serving the same bytes as a file"
if [ "$only" != static ]; then
  compare "GET /api/health" "http://127.0.0.1:$qw_port/api/health" "$nginx_url" 64 "rate at least 0.80, p99 no more than nginx's"
  compare "GET /api/health" "http://127.0.0.1:$qw_port/api/health" "$nginx_url" 256 "rate at least 0.70, p99 no more than nginx's"
fi
compare "GET of the same bytes as a static file" "http://127.0.0.1:$qw_port/health.json" "$nginx_url" 64 "CPU per request at most 1.20"
