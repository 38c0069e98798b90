#!/usr/bin/env python3
"""A large answer from the real server binary over HTTP: GET /api/workspaces over workspaces with
1 MiB names (1,083 of them make an answer of about 1.1 GB). Each list alternates with its anchor,
the same server sending a static file of the same size. Reports medians and per-run ratios, the
server's peak resident memory during one list and during two at once (against the answer's size),
and its resident memory when idle before and after. Every answer is checked byte for byte against
the list the created workspaces make (hashed, never held).

    bench/workspace_list_http.py    QW_SERVER_BIN (default build/src/main/quillweave),
                                    QW_BENCH_RUNS (3), QW_BENCH_WORKSPACES (1083)
"""

import hashlib
import json
import os
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from server_under_load import Server, alternate, in_parallel  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
NAME_BYTES = 1 << 20
PIECE = 1 << 20


def name_of(index):
    return f"{index:06d}" + "abcdefghijklmnopqrstuvwxyz"[index % 26] * (NAME_BYTES - 6)


def create(server, count):
    """The workspaces' JSON texts (without their names, which name_of() rebuilds), newest first."""
    records = []
    for index in range(count):
        status, body = server.call("POST", "/api/workspaces", {"name": name_of(index)})
        assert status == 201, body[:200]
        record = json.loads(body)
        assert record["name"] == name_of(index)
        records.append((record["updated_at"], record["id"], index, record["created_at"]))
    # Newest first, equal times by id.
    records.sort(key=lambda r: r[1])
    records.sort(key=lambda r: r[0], reverse=True)
    return records


def expected_digest(records):
    digest = hashlib.sha1()
    digest.update(b"[")
    for position, (updated_at, workspace_id, index, created_at) in enumerate(records):
        if position:
            digest.update(b",")
        digest.update(json.dumps({"id": workspace_id, "name": name_of(index), "created_at": created_at,
                                  "updated_at": updated_at}, ensure_ascii=False, separators=(",", ":")).encode())
    digest.update(b"]")
    return digest.hexdigest(), sum(len(name_of(r[2])) for r in records)


def fetch(server, path):
    """(seconds, byte count, sha1) of one GET, read piece by piece on a connection of its own."""
    connection = server.open()
    try:
        start = time.perf_counter()
        connection.request("GET", path)
        reply = connection.getresponse()
        digest = hashlib.sha1()
        size = 0
        while True:
            piece = reply.read(PIECE)
            if not piece:
                break
            digest.update(piece)
            size += len(piece)
        elapsed = time.perf_counter() - start
        if reply.status != 200:
            raise SystemExit(f"GET {path} answered {reply.status}")
        return elapsed, size, digest.hexdigest()
    finally:
        connection.close()


def settle(server, seconds=1.0):
    time.sleep(seconds)
    return server.rss()


def main():
    binary = os.environ.get("QW_SERVER_BIN", str(ROOT / "build/src/main/quillweave"))
    runs = int(os.environ.get("QW_BENCH_RUNS", "3"))
    count = int(os.environ.get("QW_BENCH_WORKSPACES", "1083"))
    server = Server(binary, max_request_bytes=2 * NAME_BYTES)
    try:
        records = create(server, count)
        digest, _ = expected_digest(records)
        idle = settle(server)
        print(f"{count} workspaces with 1 MiB names; idle RSS {idle:.1f} MiB")

        answer_bytes = []

        def listing():
            elapsed, size, got = fetch(server, "/api/workspaces")
            if got != digest:
                raise SystemExit("the list answered other bytes than the workspaces make")
            answer_bytes.append(size)
            return elapsed

        # The anchor: a static file of the answer's size, from the same server.
        size = fetch(server, "/api/workspaces")[1]
        with open(server.work / "front" / "same-size.json", "wb") as out:
            block = b"x" * PIECE
            left = size
            while left > 0:
                out.write(block[:min(left, PIECE)])
                left -= min(left, PIECE)

        def static_file():
            elapsed, got_size, _ = fetch(server, "/same-size.json")
            if got_size != size:
                raise SystemExit(f"the static file came with {got_size} bytes, not {size}")
            return elapsed

        answer_mib = size / (1 << 20)
        print(f"GET /api/workspaces: {answer_mib:.1f} MiB answer (anchor: a static file of that size)")
        alternate(runs, listing, static_file)

        settle(server)
        server.reset_peak()
        listing()
        one_peak = server.peak()
        after_one = settle(server)
        print(f"one list:  peak RSS {one_peak:.1f} MiB = {one_peak / answer_mib:.2f}x the answer "
              f"(goal: at most 1.5x); idle after {after_one:.1f} MiB ({after_one - idle:+.1f} MiB; goal: within 100)")

        server.reset_peak()
        in_parallel([listing, listing])
        two_peak = server.peak()
        after_two = settle(server)
        print(f"two lists at once: peak RSS {two_peak:.1f} MiB = {two_peak / answer_mib:.2f}x one answer; "
              f"idle after {after_two:.1f} MiB ({after_two - idle:+.1f} MiB)")
    finally:
        server.stop()


if __name__ == "__main__":
    main()
