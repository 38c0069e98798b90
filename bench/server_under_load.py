"""The server binary on loopback, on a configuration and database of its own, for the benchmarks that
drive it over HTTP: start, keep-alive calls, its resident and peak memory."""

import http.client
import json
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

CONFIG = """host = "127.0.0.1"
port = {port}
database = "{work}/data/bench.db"
frontend_directory = "{work}/front"
allowed_origins = []
max_request_bytes = {max_request_bytes}

[provider]
protocol = "chat_completions"
base_url = "http://127.0.0.1:9/v1"
default_model = "bench-model"
allowed_models = ["bench-model"]
request_timeout_seconds = 30
max_output_tokens = 1024
models_cache_seconds = 60

[prompts]
discussion = "{work}/prompts/discussion.md"
rewrite = "{work}/prompts/rewrite.md"
relation = "{work}/prompts/relation.md"
"""


def prepare(work, port, max_request_bytes=1 << 20):
    """Writes `work`/server.toml with the prompt files and static folder it names; gives its path."""
    work = pathlib.Path(work)
    (work / "front").mkdir(parents=True, exist_ok=True)
    (work / "prompts").mkdir(exist_ok=True)
    for mode in ("discussion", "rewrite", "relation"):
        (work / "prompts" / f"{mode}.md").write_text(mode + "\n")
    config = work / "server.toml"
    config.write_text(CONFIG.format(port=port, work=work, max_request_bytes=max_request_bytes))
    return config


def in_parallel(works):
    """Runs each callable on a thread of its own and waits for all; the first failure ends the run."""
    failures = []

    def guarded(work):
        try:
            work()
        except BaseException as failure:  # reported below, on the main thread
            failures.append(failure)

    threads = [threading.Thread(target=guarded, args=(work,)) for work in works]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise SystemExit(f"a request failed: {failures[0]}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """One server process; `work` holds its configuration, database and static folder."""

    def __init__(self, binary, max_request_bytes=1 << 20):
        if not os.access(binary, os.X_OK):
            raise SystemExit(f"no server binary at {binary}: build it first")
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="qw-bench-"))
        self.port = free_port()
        config = prepare(self.work, self.port, max_request_bytes)
        env = dict(os.environ, QW_CONFIG=str(config), NO_COLOR="1")
        self.log = open(self.work / "server.log", "wb")
        self.process = subprocess.Popen([binary], cwd=self.work, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.connection = None
        for _ in range(200):
            try:
                if self.call("GET", "/api/health")[0] == 200:
                    return
            except OSError:
                self.connection = None
            time.sleep(0.05)
        self.stop()
        raise SystemExit("the server does not answer")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def open(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)

    def call(self, method, path, body=None):
        """(status, body bytes) over the server's one keep-alive connection of this object."""
        if self.connection is None:
            self.connection = self.open()
        headers = {"Content-Type": "application/json"} if body is not None else {}
        data = json.dumps(body, ensure_ascii=False).encode() if isinstance(body, (dict, list)) else body
        self.connection.request(method, path, body=data, headers=headers)
        reply = self.connection.getresponse()
        return reply.status, reply.read()

    def status_field(self, name):
        """A field of /proc/PID/status in MiB (VmRSS, VmHWM)."""
        for line in pathlib.Path(f"/proc/{self.process.pid}/status").read_text().splitlines():
            if line.startswith(name + ":"):
                return int(line.split()[1]) / 1024
        raise KeyError(name)

    def rss(self):
        return self.status_field("VmRSS")

    def peak(self):
        return self.status_field("VmHWM")

    def reset_peak(self):
        """Sets the peak back to the current resident size (Linux: "5" into clear_refs)."""
        pathlib.Path(f"/proc/{self.process.pid}/clear_refs").write_text("5")


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def alternate(runs, ours, anchor):
    """Runs ours() and anchor() `runs` times each, alternating which goes first; each gives its
    seconds (and raises when its result is wrong). Prints every pair and the medians."""
    pairs = []
    for run in range(runs):
        if run % 2 == 0:
            a = ours()
            b = anchor()
        else:
            b = anchor()
            a = ours()
        pairs.append((a, b))
        print(f"  run {run + 1}: ours {a * 1000:9.1f} ms   anchor {b * 1000:9.1f} ms   ratio {a / b:6.2f}"
              f"   ({'ours' if run % 2 == 0 else 'anchor'} first)")
    ours_median = median([a for a, _ in pairs])
    anchor_median = median([b for _, b in pairs])
    ratios = [a / b for a, b in pairs]
    print(f"  median: ours {ours_median * 1000:.1f} ms, anchor {anchor_median * 1000:.1f} ms, "
          f"ratio of medians {ours_median / anchor_median:.2f}, median of ratios {median(ratios):.2f}")
    return ours_median, anchor_median


if __name__ == "__main__":
    # For the shell benchmarks: server_under_load.py WORK PORT writes WORK/server.toml.
    print(prepare(sys.argv[1], int(sys.argv[2])))
