#!/usr/bin/env python3
"""Resident memory of the server while 64 uploads of 31 MiB each are held open unfinished, beside
the same server idle, with max_request_bytes at 32 MiB (a body budget of 128 MiB). A health
request must be answered 200 throughout. Builds nothing: QW_SERVER_BIN names the server (default
build/src/main/quillweave); QW_ANCHOR_BIN may name a second binary (an older build) to run
alternately beside it. QW_BENCH_RUNS runs each (default 3).

    bench/body_budget_rss.py
"""
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UPLOADS = 64
UPLOAD_BYTES = 31 * 1024 * 1024
HOLD_SECONDS = 6.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmRSS")


def health_ok(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/health", timeout=5) as reply:
            return reply.status == 200
    except OSError:
        return False


def start_server(binary, work):
    port = free_port()
    os.makedirs(os.path.join(work, "front"), exist_ok=True)
    for mode in ("discussion", "rewrite", "relation"):
        with open(os.path.join(work, f"{mode}.md"), "w") as prompt:
            prompt.write(mode)
    with open(os.path.join(work, "server.toml"), "w") as config:
        config.write(f'''host = "127.0.0.1"
port = {port}
database = "{work}/data/bench.db"
frontend_directory = "{work}/front"
allowed_origins = []
max_request_bytes = 33554432

[provider]
protocol = "chat_completions"
base_url = "http://127.0.0.1:9/v1"
default_model = "m"
allowed_models = ["m"]
request_timeout_seconds = 30
max_output_tokens = 1024
models_cache_seconds = 60

[prompts]
discussion = "{work}/discussion.md"
rewrite = "{work}/rewrite.md"
relation = "{work}/relation.md"
''')
    env = dict(os.environ, QW_CONFIG=os.path.join(work, "server.toml"), NO_COLOR="1")
    server = subprocess.Popen([binary], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if health_ok(port):
            return server, port
        time.sleep(0.1)
    server.kill()
    raise RuntimeError(f"{binary} did not start")


def upload(port, body, sockets):
    s = socket.create_connection(("127.0.0.1", port))
    sockets.append(s)
    head = (f"POST /api/workspaces HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
            f"Content-Length: {UPLOAD_BYTES}\r\n\r\n").encode()
    try:
        s.sendall(head)
        s.sendall(body[:-1])  # all but the last byte: the body never completes
    except OSError:
        pass


def one_run(binary):
    with tempfile.TemporaryDirectory() as work:
        server, port = start_server(binary, work)
        try:
            idle = rss_mib(server.pid)
            body = memoryview(b" " * UPLOAD_BYTES)
            sockets = []
            threads = [threading.Thread(target=upload, args=(port, body, sockets), daemon=True) for _ in range(UPLOADS)]
            for thread in threads:
                thread.start()
            peak = idle
            health_failures = 0
            end = time.monotonic() + HOLD_SECONDS
            while time.monotonic() < end:
                peak = max(peak, rss_mib(server.pid))
                if not health_ok(port):
                    health_failures += 1
                time.sleep(0.2)
            for s in list(sockets):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()
            return idle, peak, health_failures
        finally:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(70)
            except subprocess.TimeoutExpired:
                server.kill()


def main():
    server_bin = os.environ.get("QW_SERVER_BIN", os.path.join(ROOT, "build/src/main/quillweave"))
    anchor_bin = os.environ.get("QW_ANCHOR_BIN")
    runs = int(os.environ.get("QW_BENCH_RUNS", "3"))
    binaries = [("server", server_bin)] + ([("anchor", anchor_bin)] if anchor_bin else [])
    results = {name: [] for name, _ in binaries}
    for run_idx in range(runs):
        order = binaries if run_idx % 2 == 0 else list(reversed(binaries))
        for name, binary in order:
            idle, peak, failures = one_run(binary)
            results[name].append((idle, peak, failures))
            print(f"run {run_idx + 1} {name}: idle {idle:.0f} MiB, with {UPLOADS} held uploads {peak:.0f} MiB "
                  f"(+{peak - idle:.0f} MiB), failed health requests {failures}", flush=True)
    for name, rows in results.items():
        growth = statistics.median(peak - idle for idle, peak, _ in rows)
        print(f"{name}: median growth {growth:.0f} MiB (budget 128 MiB), failed health requests "
              f"{sum(f for _, _, f in rows)}")
    if anchor_bin:
        ratios = [(s[1] - s[0]) / max(a[1] - a[0], 1) for s, a in zip(results["server"], results["anchor"])]
        print("per-run growth ratios server/anchor: " + ", ".join(f"{r:.3f}" for r in ratios))
    if any(failures for _, _, failures in results["server"]):
        sys.exit(1)


if __name__ == "__main__":
    main()
