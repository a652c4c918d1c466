"""The web view's speed on a large database: the time a user's own page, the administrators'
views and a section page take at the server (its Server-Timing), and the requests per second of
users' own pages under load from wrk, each against a bare baseline of the same run (the style
sheet: HTTP, session look-up and headers, no database); qmkreport's section view and table beside
the pages' (it rolls the users up in the database first), and the job list's download of a fiscal
year against qmkreport jobs writing the same, with the service's peak memory.

Then the service under attack (webattacks.py): /me under wrk alone and under a flood of sign-ins
from 16 addresses, and a signed-in user's worst answer time under the slow-header attack of 17
addresses holding 62 connections each, as ratios to the same figures alone in the same run.

Usage: python3 bench/web_bench.py BIN_DIR DATABASE [--seconds N] [--attack-seconds N]
       [--only-attacks] [--only-pages] [--engine postgresql]
--only-pages times the pages at the server and nothing after them (to set two builds beside each
other in turn).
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
import webattacks as wa  # noqa: E402
import webharness as wh  # noqa: E402

# The attackers' addresses and the signed-in user's, all loopback (127.0.0.x): the flood of
# sign-ins comes from 16, the slow headers from 17 holding 62 connections each.
FLOOD_SOURCES = {"wrong": ["127.0.2.%d" % (1 + i) for i in range(16)],
                 "right": ["127.0.5.%d" % (1 + i) for i in range(16)]}
FLOOD_ACCOUNTS = [("flood%02d" % i, "flood password %d" % i) for i in range(16)]
SLOW_SOURCES = ["127.0.3.%d" % (1 + i) for i in range(17)]
USER_SOURCE = "127.0.4.1"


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


def times_text(times):
    answered = sorted(t for t, status in times if t is not None and status == 200)
    missing = len(times) - len(answered)
    if not answered:
        return "no answer in %d requests" % len(times), None
    return ("median %.1f ms, worst %.1f ms of %d requests%s"
            % (statistics.median(answered) * 1000, answered[-1] * 1000, len(times),
               ", %d without an answer within 10 s" % missing if missing else "")), answered


def attacks(inst, user, seconds, attack_seconds):
    """/me under wrk alone and under two floods of sign-ins from 16 addresses (wrong passwords
    at the administrator's account; the right passwords of 16 accounts, so that every attempt
    reaches PAM), and a signed-in user's answer times alone and under the slow-header attack,
    each against the same figure alone in the same run."""
    me = wh.Client(inst.port, USER_SOURCE)
    me.sign_in(*user)
    cookie = "qmk_session=" + me.cookies["qmk_session"]
    alone = wrk(inst.url("/me"), cookie, seconds)
    floods = {}
    for name, sources, accounts in (
            ("wrong passwords at one account", FLOOD_SOURCES["wrong"],
             [(wh.ADMIN[0], "wrong %d" % i) for i in range(16)]),
            ("right passwords of 16 accounts", FLOOD_SOURCES["right"], FLOOD_ACCOUNTS)):
        with wa.SignInFlood(inst.port, sources, accounts) as flood:
            time.sleep(1)  # the flood under way
            rate = wrk(inst.url("/me"), cookie, seconds)
        floods[name] = rate, flood
    print("wrk -t2 -c16 -d%ds /me: alone %.0f requests/s" % (seconds, alone))
    for name, (rate, flood) in floods.items():
        print("  under a flood of sign-ins, %s, from 16 addresses: %.0f requests/s (%.2f of"
              " alone); %d sign-ins answered (%s)"
              % (name, rate, rate / alone, flood.answered(),
                 ", ".join("%dxx: %d" % (k, n) if k else "none: %d" % n
                           for k, n in sorted(flood.counts.items()))))
    quiet_text, quiet = times_text(wa.answer_times(inst.port, cookie, "/me", USER_SOURCE,
                                                   attack_seconds))
    with wa.SlowHeaders(inst.port, SLOW_SOURCES, 62, interval=10) as slow:
        time.sleep(2)  # the connections made
        attacked_text, attacked = times_text(wa.answer_times(inst.port, cookie, "/me",
                                                             USER_SOURCE, attack_seconds))
    print("a signed-in user's /me on a new connection, one after another for %d s:" % attack_seconds)
    print("  alone: " + quiet_text)
    print("  under 17 addresses x 62 connections sending a header line every 10 s (at most %d"
          " open at once, %d closed by the service): %s" % (slow.held, slow.closed, attacked_text))
    if quiet and attacked:
        print("  worst under the attack / median alone: %.1f"
              % (attacked[-1] / statistics.median(quiet)))


def main():
    args = sys.argv[1:]
    seconds = 10
    if "--seconds" in args:
        i = args.index("--seconds")
        seconds = int(args[i + 1])
        del args[i:i + 2]
    attack_seconds = 30
    if "--attack-seconds" in args:
        i = args.index("--attack-seconds")
        attack_seconds = int(args[i + 1])
        del args[i:i + 2]
    only_attacks = "--only-attacks" in args
    if only_attacks:
        args.remove("--only-attacks")
    only_pages = "--only-pages" in args
    if only_pages:
        args.remove("--only-pages")
    engine = "sqlite"
    if "--engine" in args:
        i = args.index("--engine")
        engine = args[i + 1]
        del args[i:i + 2]
    bin_dir, database = args
    user = ("user00042", "bench user")
    started = time.monotonic()
    inst = wh.Installation(bin_dir, database=database,
                           accounts=(user, wh.ADMIN, *FLOOD_ACCOUNTS), engine=engine,
                           count_pam_calls=False)
    # The flood's accounts with a hash as costly as a system's (about 30 ms to check).
    inst.write_accounts((user, wh.ADMIN, *FLOOD_ACCOUNTS),
                        {name: wh.crypt_sha512(password, 60000) for name, password in FLOOD_ACCOUNTS})
    print("copied the database in %.0f s" % (time.monotonic() - started))
    try:
        inst.start()
        if only_attacks:
            attacks(inst, user, seconds, attack_seconds)
            return
        me = wh.Client(inst.port)
        me.sign_in(*user)
        admin = wh.Client(inst.port)
        admin.sign_in(*wh.ADMIN)
        today = time.localtime()
        fy = today.tm_year if today.tm_mon >= 4 else today.tm_year - 1
        _, page = admin.get("/admin/fiscal")
        printer = re.search(r'<option value="(\d+)">', page).group(1)
        _, page = admin.get("/admin/fiscal-section")
        section, section_name = re.search(r'<option value="(\d+)">([^<]+)<', page).groups()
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
            ("admin: sections at level 2, this fiscal year", admin,
             "/admin?view=section&level=2&from=%d-04&to=%d-03" % (fy, fy + 1)),
            ("admin: a printer's sections at level 2, this fiscal year", admin,
             "/admin?view=printer-section&level=2&printer=%s&from=%d-04&to=%d-03"
             % (printer, fy, fy + 1)),
            ("admin: a top section's fiscal table", admin,
             "/admin/fiscal-section?section=%s&year=%d&start=4" % (section, fy)),
            ("admin: users sorted by pages, this fiscal year", admin,
             "/admin?view=user&from=%d-04&to=%d-03&sort=pages&order=desc" % (fy, fy + 1)),
            ("admin: pages by paper size, this fiscal year", admin,
             "/admin?view=paper&from=%d-04&to=%d-03" % (fy, fy + 1)),
            ("admin: users without a section, this fiscal year", admin,
             "/admin?view=unsectioned&from=%d-04&to=%d-03" % (fy, fy + 1)),
        ]
        print("%-58s %10s %10s" % ("page (at the server)", "median ms", "max ms"))
        for name, client, path in cases:
            if client.get(path)[0].status != 200:
                print("%-58s %10s" % (name, "not served"))  # a page a build before lacks
                continue
            server_ms(client, path, 3)  # warm the page cache
            median, worst = server_ms(client, path, 30)
            print("%-58s %10.2f %10.2f" % (name, median, worst))
        if only_pages:
            return
        # The console's way for the same figures: qmkreport rolls the users up first (a whole
        # process each, under the console lock).
        for name, command in (
                ("qmkreport section --level 2, this fiscal year",
                 ["section", "--level", "2", "--this-fiscal-year"]),
                ("qmkreport fiscal-section, a top section",
                 ["fiscal-section", "--section", section_name, "--year", str(fy)])):
            times = []
            for _ in range(5):
                began = time.monotonic()
                inst.run("qmkreport", *command)
                times.append((time.monotonic() - began) * 1000)
            print("%-58s %10.2f %10.2f (whole run)" % (name, statistics.median(times), max(times)))
        # The job list's download of a fiscal year against qmkreport jobs writing the same, and
        # the service's peak memory before and after.
        months = ["--from", "%d-04" % fy, "--to", "%d-03" % (fy + 1)]
        rss = lambda: int(re.search(r"VmHWM:\s+(\d+)", open("/proc/%d/status" % inst.web.pid)
                                    .read()).group(1)) // 1024
        before = rss()
        download, report = [], []
        for _ in range(3):
            began = time.monotonic()
            _, body = admin.get("/admin/csv?view=jobs&from=%d-04&to=%d-03" % (fy, fy + 1))
            download.append(time.monotonic() - began)
            began = time.monotonic()
            out = inst.run("qmkreport", "jobs", "--totals", *months)
            report.append(time.monotonic() - began)
        print("job list of the fiscal year, %d rows, %.0f MB: download %.2f s median (max %.2f),"
              " qmkreport jobs %.2f s (%.2f of it); qmkWeb peak memory %d MB before, %d MB after"
              % (out.count("\n") - 2, len(body.encode()) / 1e6, statistics.median(download),
                 max(download), statistics.median(report),
                 statistics.median(report) / statistics.median(download), before, rss()))
        cookie = "qmk_session=" + me.cookies["qmk_session"]
        base = wrk(inst.url("/style.css"), cookie, seconds)
        own = wrk(inst.url("/me"), cookie, seconds)
        print("wrk -t2 -c16 -d%ds: /style.css %.0f req/s, /me %.0f req/s (%.2f of the baseline)"
              % (seconds, base, own, own / base))
        attacks(inst, user, seconds, attack_seconds)
    finally:
        inst.stop()


if __name__ == "__main__":
    main()
