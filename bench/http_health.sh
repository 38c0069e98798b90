#!/usr/bin/env bash
# Load on GET /api/health beside nginx serving a static file of the same size, both on loopback in
# the same run: wrk with 64 connections against each, one after the other. Builds nothing: point
# QW_SERVER_BIN at a built server (default build/src/main/quillweave).
#
#   bench/http_health.sh            QW_BENCH_SECONDS=10 QW_BENCH_THREADS=4 by default
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
server_bin=${QW_SERVER_BIN:-$root/build/src/main/quillweave}
seconds=${QW_BENCH_SECONDS:-10}
threads=${QW_BENCH_THREADS:-4}
connections=64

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
mkdir -p "$work/prompts" "$work/front"
for mode in discussion rewrite relation; do echo "$mode" >"$work/prompts/$mode.md"; done
cat >"$work/server.toml" <<TOML
host = "127.0.0.1"
port = $qw_port
database = "$work/data/bench.db"
frontend_directory = "$work/front"
allowed_origins = []
max_request_bytes = 1048576

[provider]
protocol = "chat_completions"
base_url = "http://127.0.0.1:9/v1"
default_model = "bench-model"
allowed_models = ["bench-model"]
request_timeout_seconds = 30
max_output_tokens = 1024
models_cache_seconds = 60

[prompts]
discussion = "$work/prompts/discussion.md"
rewrite = "$work/prompts/rewrite.md"
relation = "$work/prompts/relation.md"
TOML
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

rate() {
  wrk -t"$threads" -c"$connections" -d"${seconds}s" "$1" | tee "$work/wrk.out" >&2
  awk '/^Requests\/sec:/ { print $2 }' "$work/wrk.out"
}

echo "== quillweave GET /api/health ($(wc -c <"$work/nginx/html/api/health") byte body)" >&2
qw_rate=$(rate "http://127.0.0.1:$qw_port/api/health")
echo "== nginx, a static file of the same size" >&2
nginx_rate=$(rate "http://127.0.0.1:$nginx_port/api/health")

echo "quillweave: $qw_rate requests/s"
echo "nginx:      $nginx_rate requests/s"
awk -v a="$qw_rate" -v b="$nginx_rate" 'BEGIN { printf "ratio:      %.2f (goal: at least 0.70)\n", a / b }'
