#!/usr/bin/python3
"""Load figures of pellwyn-service over loopback HTTP.

Starts the service (a temporary data folder; SQLite unless --database names PostgreSQL) with the
same set loaded under three codes, signs one account up, then measures:
  1. analyze (15-card pack, 44-card pool, 24 seen packs) with 64 keep-alive clients (wrk);
  2. the same while 1,000 idle connections and 50 clients trickling a request a byte at a time
     are open;
  3. login round trips (Argon2id verification);
  4. the service's resident memory after the load.
Prints each figure beside its floor. Traffic goes to 127.0.0.1 only and every phase is bounded in
time. Needs wrk (Debian package "wrk").
"""
import argparse
import http.client
import json
import os
import queue
import random
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SET = os.path.join(HERE, "..", "tests", "fixtures", "advice", "pwx_set.json")
SET_CODES = ("PWA", "PWB", "PWC")

WRK_SCRIPT = r"""
wrk.method = "POST"
wrk.body = io.open(os.getenv("PELLWYN_BENCH_BODY")):read("*a")
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("PELLWYN_BENCH_TOKEN")
function done(summary, latency, requests)
  io.write(string.format("FIGURES %d %d %d %.3f %.3f %.3f %d\n", summary.requests,
    summary.duration, summary.errors.status + summary.errors.connect + summary.errors.read +
    summary.errors.write + summary.errors.timeout, latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, latency.max / 1000, summary.errors.status))
end
"""


def start_service(binary, data, set_file, database):
    args = [binary, "--listen", "127.0.0.1:0", "--data", data, "--quiet", "--offline",
            "--attempts-per-email", "100000", "--attempts-per-address", "100000"]
    for code in SET_CODES:
        args += ["--set-file", "%s=%s" % (code, set_file)]
    if database:
        args += ["--database", database]
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(l) for l in process.stdout], daemon=True).start()
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            line = lines.get(timeout=1)
        except queue.Empty:
            if process.poll() is not None:
                sys.exit("pellwyn-service exited: " + process.stderr.read())
            continue
        if line.startswith("listening on "):
            return process, int(line.rsplit(":", 1)[1])
    process.kill()
    sys.exit("pellwyn-service did not start within 60 s")


def post(conn, path, body, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    conn.request("POST", path, body=json.dumps(body), headers=headers)
    r = conn.getresponse()
    return r.status, json.loads(r.read() or b"{}")


def analyze_body(set_file, code):
    with open(set_file) as f:
        data = json.load(f)
    names = [c["name"] for c in (data["cards"] if isinstance(data, dict) else data)]
    rng = random.Random(7)
    seen = [{"pack": 1 + i // 8, "pick": 1 + i % 8, "names": rng.sample(names, 15 - i % 8)}
            for i in range(24)]
    return {"draftId": "bench-draft", "packNumber": 3, "pickNumber": 1, "format": "PremierDraft",
            "setCode": code, "pack": rng.sample(names, 15), "pool": rng.sample(names, 44),
            "seen": seen, "picks": 1}


def run_wrk(port, token, body_file, seconds, connections, threads):
    script = os.path.join(os.path.dirname(body_file), "analyze.lua")
    with open(script, "w") as f:
        f.write(WRK_SCRIPT)
    env = dict(os.environ, PELLWYN_BENCH_BODY=body_file, PELLWYN_BENCH_TOKEN=token)
    out = subprocess.run(
        ["wrk", "-t%d" % threads, "-c%d" % connections, "-d%ds" % seconds, "--timeout", "10s",
         "-s", script, "http://127.0.0.1:%d/api/draft/analyze" % port],
        capture_output=True, text=True, env=env, timeout=seconds + 60)
    for line in out.stdout.splitlines():
        if line.startswith("FIGURES "):
            requests, duration_us, errors, p50, p99, worst, bad_status = line.split()[1:]
            return {"rps": int(requests) / (int(duration_us) / 1e6), "p50": float(p50),
                    "p99": float(p99), "max": float(worst), "errors": int(errors),
                    "requests": int(requests), "bad_status": int(bad_status)}
    sys.exit("wrk gave no figures:\n" + out.stdout + out.stderr)


class Crowd:
    """Idle connections that never send a byte, and clients trickling a request a byte every
    0.8 s (reconnecting when the server closes them, as a slow-loris would)."""

    def __init__(self, port, idle, trickle):
        self.port, self.stop = port, threading.Event()
        self.idle = []
        for _ in range(idle):
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            self.idle.append(s)
        self.reconnects = 0
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self._trickle, daemon=True) for _ in range(trickle)]
        for t in self.threads:
            t.start()

    def _trickle(self):
        request = (b"POST /api/draft/analyze HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                   b"Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n" + b"[" * 1000)
        while not self.stop.is_set():
            try:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
                for i in range(len(request)):
                    if self.stop.wait(0.8):
                        break
                    s.sendall(request[i:i + 1])
            except OSError:
                pass
            finally:
                try:
                    s.close()
                except Exception:
                    pass
            with self.lock:
                self.reconnects += 1

    def idle_still_open(self):
        open_count = 0
        for s in self.idle:
            s.setblocking(False)
            try:
                open_count += s.recv(1) != b""
            except BlockingIOError:
                open_count += 1
            except OSError:
                pass
        return open_count

    def close(self):
        self.stop.set()
        for t in self.threads:
            t.join(timeout=5)
        for s in self.idle:
            s.close()


def rss_kib(pid):
    figures = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                figures[key] = int(value.split()[0])
    return figures


def verdict(ok):
    return "ok" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--service", required=True, help="the pellwyn-service binary")
    parser.add_argument("--set-file", default=DEFAULT_SET)
    parser.add_argument("--database", default="", help="postgresql://... (default: SQLite)")
    parser.add_argument("--seconds", type=int, default=15, help="length of each load phase")
    parser.add_argument("--connections", type=int, default=64)
    parser.add_argument("--idle", type=int, default=1000)
    parser.add_argument("--trickle", type=int, default=50)
    args, _ = parser.parse_known_args()  # scripts/bench passes Google Benchmark's flags to all
    if not shutil.which("wrk"):
        print("server_load: skipped, wrk is not installed (Debian package \"wrk\")")
        return 0
    need = args.idle + args.trickle + args.connections + 256
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < need:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(need, hard), hard))

    work = tempfile.mkdtemp(prefix="pellwyn-load-")
    service, port = start_service(args.service, os.path.join(work, "data"), args.set_file,
                                  args.database)
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        status, answer = post(conn, "/api/auth/register",
                              {"email": "load@example.org", "password": "correct horse"})
        if status != 200:
            sys.exit("register: %d %s" % (status, answer))
        token = answer["token"]
        body_file = os.path.join(work, "body.json")
        for code in SET_CODES:  # every set answers (and is held in memory)
            body = analyze_body(args.set_file, code)
            status, answer = post(conn, "/api/draft/analyze", body, token)
            if status != 200:
                sys.exit("analyze %s: %d %s" % (code, status, answer))
        with open(body_file, "w") as f:
            json.dump(body, f)

        print("pellwyn-service load on 127.0.0.1:%d (%s), %d cores, load average %.1f before, "
              "%d s per phase" % (port, "PostgreSQL" if args.database else "SQLite",
                                  os.cpu_count(), os.getloadavg()[0], args.seconds))
        plain = run_wrk(port, token, body_file, args.seconds, args.connections, 2)
        print("analyze, %d keep-alive clients: %.0f requests/s (floor 2000: %s), p50 %.2f ms, "
              "p99 %.2f ms (floor 25: %s), max %.1f ms, errors %d" % (
                  args.connections, plain["rps"], verdict(plain["rps"] >= 2000), plain["p50"],
                  plain["p99"], verdict(plain["p99"] <= 25), plain["max"], plain["errors"]))

        crowd = Crowd(port, args.idle, args.trickle)
        try:
            time.sleep(1)  # the crowd's first bytes are in
            crowded = run_wrk(port, token, body_file, args.seconds, args.connections, 2)
            still_open = crowd.idle_still_open()
        finally:
            crowd.close()
        print("the same beside %d idle and %d trickling connections: %.0f requests/s, p50 %.2f ms, "
              "p99 %.2f ms (floor 50: %s), max %.1f ms, errors %d; %d idle still open after, "
              "%d trickler reconnects" % (
                  args.idle, args.trickle, crowded["rps"], crowded["p50"], crowded["p99"],
                  verdict(crowded["p99"] <= 50), crowded["max"], crowded["errors"], still_open,
                  crowd.reconnects))

        conn.close()  # idle through the load phases: the server has closed it
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        times = []
        for _ in range(20):
            started = time.perf_counter()
            status, _ = post(conn, "/api/auth/login",
                             {"email": "load@example.org", "password": "correct horse"})
            times.append((time.perf_counter() - started) * 1000)
            if status != 200:
                sys.exit("login: %d" % status)
        times.sort()
        print("login round trip over 20: median %.1f ms, p95 %.1f ms, max %.1f ms (floor 150: %s)" % (
            statistics.median(times), times[18], times[-1], verdict(times[18] <= 150)))

        memory = rss_kib(service.pid)
        print("resident memory with %d sets after the load: %.1f MB (peak %.1f MB) (floor 120: %s)" % (
            len(SET_CODES), memory["VmRSS"] / 1024, memory["VmHWM"] / 1024,
            verdict(memory["VmRSS"] / 1024 <= 120)))
    finally:
        service.send_signal(signal.SIGTERM)
        try:
            code = service.wait(timeout=20)
            print("SIGTERM: exited %d" % code)
        except subprocess.TimeoutExpired:
            service.kill()
            print("SIGTERM: still running after 20 s, killed")
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
