"""The web view's speed on a large database: the time a user's own page, the administrators'
views and a section page take at the server (its Server-Timing), and the requests per second of
users' own pages under load from wrk, each against a bare baseline of the same run (the style
sheet: HTTP, session look-up and headers, no database).

Usage: python3 bench/web_bench.py BIN_DIR DATABASE [--seconds N] [--engine postgresql]
The database is copied to a temporary folder first; the original is never opened for writing.
With --engine postgresql the copy goes on into a new database of a private PostgreSQL server
(qmkmigrate) and the service reads that."""

import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "web"))
import webharness as wh  # noqa: E402


def server_ms(client, path, n):
    times = []
    for _ in range(n):
        response, _ = client.get(path)
        assert response.status == 200, (path, response.status)
        times.append(float(re.search(r"dur=([0-9.]+)", response.getheader("Server-Timing")).group(1)))
    return statistics.median(times), max(times)


def wrk(url, cookie, seconds, connections=16):
    out = subprocess.run(["wrk", "-t2", "-c%d" % connections, "-d%ds" % seconds, "-H",
                          "Cookie: " + cookie, url], capture_output=True, check=True,
                         text=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([0-9.]+)", out).group(1))
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    assert not errors, out
    return rate


def main():
    args = sys.argv[1:]
    seconds = 10
    if "--seconds" in args:
        i = args.index("--seconds")
        seconds = int(args[i + 1])
        del args[i:i + 2]
    engine = "sqlite"
    if "--engine" in args:
        i = args.index("--engine")
        engine = args[i + 1]
        del args[i:i + 2]
    bin_dir, database = args
    user = ("user00042", "bench user")
    started = time.monotonic()
    inst = wh.Installation(bin_dir, database=database, accounts=(user, wh.ADMIN), engine=engine)
    print("copied the database in %.0f s" % (time.monotonic() - started))
    try:
        inst.start()
        me = wh.Client(inst.port)
        me.sign_in(*user)
        admin = wh.Client(inst.port)
        admin.sign_in(*wh.ADMIN)
        today = time.localtime()
        fy = today.tm_year if today.tm_mon >= 4 else today.tm_year - 1
        _, page = admin.get("/admin/fiscal")
        printer = re.search(r'<option value="(\d+)">', page).group(1)
        cases = [
            ("baseline: /style.css", me, "/style.css"),
            ("user's own page", me, "/me"),
            ("admin: users, this fiscal year", admin,
             "/admin?view=user&from=%d-04&to=%d-03" % (fy, fy + 1)),
            ("admin: printers, this fiscal year", admin,
             "/admin?view=printer&from=%d-04&to=%d-03" % (fy, fy + 1)),
            ("admin: computers, this fiscal year", admin,
             "/admin?view=computer&from=%d-04&to=%d-03" % (fy, fy + 1)),
            ("admin: job list (first 500)", admin, "/admin?view=jobs&from=%d-04&to=%d-03" % (fy, fy + 1)),
            ("admin: printer fiscal table", admin,
             "/admin/fiscal?printer=%s&year=%d&start=4" % (printer, fy)),
            ("admin: every section and member", admin, "/sections"),
        ]
        print("%-40s %12s %12s" % ("page (at the server)", "median ms", "max ms"))
        for name, client, path in cases:
            server_ms(client, path, 3)  # warm the page cache
            median, worst = server_ms(client, path, 30)
            print("%-40s %12.2f %12.2f" % (name, median, worst))
        cookie = "qmk_session=" + me.cookies["qmk_session"]
        base = wrk(inst.url("/style.css"), cookie, seconds)
        own = wrk(inst.url("/me"), cookie, seconds)
        print("wrk -t2 -c16 -d%ds: /style.css %.0f req/s, /me %.0f req/s (%.2f of the baseline)"
              % (seconds, base, own, own / base))
    finally:
        inst.stop()


if __name__ == "__main__":
    main()
