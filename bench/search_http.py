#!/usr/bin/env python3
"""Workspace search against the real server binary over HTTP, as a user meets it: workspaces of
1,000 and 10,000 documents of about 10 KB, filled through the API. Each timed search alternates
with its anchor, one pass of SQLite itself over the same rows of the same file (a read-only
connection finding the needle with instr(lower(...))). Reports medians, per-run ratios, the time
per document at both sizes, and the server's resident memory after loading and after 100 searches.
Every answer is checked: status 200, the expected hits, and the same bytes as the first answer.

    bench/search_http.py    QW_SERVER_BIN (default build/src/main/quillweave), QW_BENCH_RUNS (5),
                            QW_BENCH_DOCUMENTS ("1000,10000"), QW_BENCH_SEARCHES (100)
"""

import json
import os
import pathlib
import random
import sqlite3
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from server_under_load import Server, alternate, in_parallel  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
WORDS = ["research", "Anchor", "excerpt", "workspace", "canvas", "context", "proposal", "relation", "claim",
         "évidence", "版本", "文档", "quote", "Summary", "draft"]
DOCUMENT_BYTES = 10 * 1024
LIMIT = 20


def document(rng, index):
    """About DOCUMENT_BYTES of prose in ten blocks; every tenth document mentions the needle."""
    blocks = []
    for block_idx in range(10):
        words = []
        size = 0
        while size < DOCUMENT_BYTES // 10:
            word = rng.choice(WORDS)
            words.append(word)
            size += len(word.encode()) + 1
        if index % 10 == 0 and block_idx == 5:
            words.append("Needle")
        blocks.append({"id": f"b{block_idx}", "text": " ".join(words) + " "})
    return {"title": f"Document {index}", "content": {"blocks": blocks}}


def fill(server, count):
    status, body = server.call("POST", "/api/workspaces", {"name": f"bench {count}"})
    assert status == 201, body
    workspace = json.loads(body)["id"]
    rng = random.Random(42)
    for index in range(count):
        status, body = server.call("POST", f"/api/workspaces/{workspace}/documents", document(rng, index))
        assert status == 201, body[:200]
    return workspace


def check_answer(body, count):
    hits = json.loads(body)
    expected = min(LIMIT, (count + 9) // 10)
    if len(hits) != expected:
        raise SystemExit(f"search answered {len(hits)} hits, expected {expected}")
    for hit in hits:
        number = int(hit["title"].split()[1])
        if number % 10 != 0 or "needle" not in hit["excerpt"].lower() and len(hit["excerpt"]) < 240:
            raise SystemExit(f"unexpected hit {hit['title']}")


class Search:
    def __init__(self, server, workspace, count):
        self.server, self.workspace, self.count = server, workspace, count
        self.first = None

    def target(self):
        return f"/api/workspaces/{self.workspace}/search?q=NEEDLE"

    def verify(self, status, body):
        if status != 200:
            raise SystemExit(f"search failed with {status}: {body[:200]}")
        if self.first is None:
            check_answer(body, self.count)
            self.first = body
        elif body != self.first:
            raise SystemExit("a search answered other bytes than the first")

    def __call__(self):
        start = time.perf_counter()
        status, body = self.server.call("GET", self.target())
        elapsed = time.perf_counter() - start
        self.verify(status, body)
        return elapsed


class SqliteScan:
    """The anchor: SQLite's own pass over the workspace's current texts, in another process."""

    def __init__(self, server, workspace, count):
        path = server.work / "data" / "bench.db"
        self.connection = sqlite3.connect(f"file:{path}?mode=ro", uri=True, check_same_thread=False)
        self.workspace, self.count = workspace, count

    def __call__(self):
        start = time.perf_counter()
        (found,) = self.connection.execute(
            "SELECT count(*) FROM documents d JOIN document_versions v ON v.document_id=d.id AND "
            "v.version=d.current_version WHERE d.workspace_id=? AND "
            "(instr(lower(d.title),'needle') OR instr(lower(v.content),'needle'))", (self.workspace,)).fetchone()
        elapsed = time.perf_counter() - start
        if found != (self.count + 9) // 10:
            raise SystemExit(f"the anchor found {found} documents")
        return elapsed


def searches_in_parallel(server, search, total, clients=4):
    """`total` searches from `clients` connections at once, each answer checked."""

    def client(share):
        connection = server.open()
        try:
            for _ in range(share):
                connection.request("GET", search.target())
                reply = connection.getresponse()
                search.verify(reply.status, reply.read())
        finally:
            connection.close()

    shares = [total // clients + (1 if index < total % clients else 0) for index in range(clients)]
    in_parallel([lambda share=share: client(share) for share in shares])


def main():
    binary = os.environ.get("QW_SERVER_BIN", str(ROOT / "build/src/main/quillweave"))
    runs = int(os.environ.get("QW_BENCH_RUNS", "5"))
    sizes = [int(n) for n in os.environ.get("QW_BENCH_DOCUMENTS", "1000,10000").split(",")]
    total_searches = int(os.environ.get("QW_BENCH_SEARCHES", "100"))
    server = Server(binary)
    try:
        started = time.perf_counter()
        workspaces = {count: fill(server, count) for count in sizes}
        print(f"filled {sum(sizes)} documents over HTTP in {time.perf_counter() - started:.1f} s")
        loaded_rss = server.rss()
        print(f"RSS after loading: {loaded_rss:.1f} MiB")
        medians = {}
        for count in sizes:
            print(f"search over {count} documents (anchor: SQLite's own scan of the same rows)")
            search = Search(server, workspaces[count], count)
            ours, _ = alternate(runs, search, SqliteScan(server, workspaces[count], count))
            medians[count] = ours
            print(f"  per document: {ours / count * 1e6:.1f} us")
        if len(sizes) > 1:
            small, large = sizes[0], sizes[-1]
            print(f"growth: {large / small:.0f}x the documents take {medians[large] / medians[small]:.1f}x the time")
        largest = sizes[-1]
        search = Search(server, workspaces[largest], largest)
        done = runs
        searches_in_parallel(server, search, max(0, total_searches - done))
        after_rss = server.rss()
        print(f"RSS after {max(total_searches, done)} searches over {largest} documents: {after_rss:.1f} MiB "
              f"({after_rss - loaded_rss:+.1f} MiB; goal: at most +60)")
    finally:
        server.stop()


if __name__ == "__main__":
    main()
