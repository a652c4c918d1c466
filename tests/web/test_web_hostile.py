"""qmkWeb against what a hostile tester tried, as a running service on either engine: names that
differ only beyond ASCII letter case, names that a spreadsheet would run as formulas (sent by
an agent as any allowed client can), connections held open with headers that never end, a
proxy's clients, and a service that reads the database without being able to write it or run
PAM. `test_web_hostile.py BIN [sqlite|postgresql]`."""

import csv
import http.client
import io
import os
import re
import socket
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(__file__))
import webattacks as wa  # noqa: E402
import webharness as wh  # noqa: E402

BIN, ENGINE = wh.arguments(sys.argv)

# Two users whose names differ in letter case beyond ASCII (full-width letters): the database
# tells them apart on SQLite (on PostgreSQL as its locale folds them).
YAMADA = ("\uff59\uff41\uff4d\uff41\uff44\uff41", "yamada secret")
OTHER_YAMADA = "\uff39\uff21\uff2d\uff21\uff24\uff21"
FORMULAS = ["=cmd|' /C calc'!A0", "+SUM(1,2)", "-2+3+cmd", "@SUM(A1:A2)",
            '=HYPERLINK("http://x","y")']


def setUpModule():
    global inst
    inst = wh.Installation(BIN, records=3000, engine=ENGINE,
                           accounts=(wh.USER, wh.ADMIN, YAMADA))
    inst.start()
    # Sent while qmkWeb runs: its pages follow the collection server's writes although it sees
    # the database folder read-only.
    inst.send_records([wh.record(YAMADA[0], pages=3, sheets=2),
                       wh.record(OTHER_YAMADA, pages=500, sheets=400)]
                      + [wh.record(f, printer=f, computer=f, pages=7, sheets=5) for f in FORMULAS])


def tearDownModule():
    inst.stop()


def signed_in(account, source="127.0.0.1"):
    c = wh.Client(inst.port, source)
    response, _ = c.sign_in(*account)
    assert response.status == 303, response.status
    return c


def this_month():
    return time.strftime("%Y-%m")


class Names(unittest.TestCase):
    def test_a_name_decides_access_by_the_databases_rule(self):
        c = signed_in(YAMADA, "127.0.40.1")
        response, page = c.get("/me")
        self.assertEqual(response.status, 200)
        rows = [r for r in csv.reader(io.StringIO(inst.run("qmkreport", "user", "--this-month")))
                if r[0] == YAMADA[0]]
        self.assertEqual(wh.figures(page)["this-month"], (int(rows[0][1]), int(rows[0][3])))
        for name, status in ((YAMADA[0], 200), (OTHER_YAMADA, 403)):
            response, page = c.get("/user?name=" + urllib.parse.quote(name))
            self.assertEqual(response.status, status, name)
            if status == 403:
                self.assertNotIn("data-pages", page)
        # A section head's entry names only that head.
        heads = "%s=10; %s=11" % (OTHER_YAMADA, wh.USER[0])
        inst.set("WebSectionHeads", "--string", heads)
        try:
            user = signed_in(wh.USER, "127.0.40.2")
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and 'data-section="11"' not in user.get("/sections")[1]:
                time.sleep(0.3)
            self.assertEqual(c.get("/sections")[0].status, 403)
        finally:
            inst.set("WebSectionHeads", "--string",
                     "nobody=1; %s=%d" % (wh.USER[0], wh.HEADED_SECTION))


def csv_field(text):
    return '"%s"' % text.replace('"', '""') if any(c in text for c in ',"\r\n') else text


class Csv(unittest.TestCase):
    def assert_no_formulas(self, text, where, names_before_count=1):
        rows = list(csv.reader(io.StringIO(text.lstrip("\ufeff"))))
        for cell in (cell for row in rows for cell in row):
            self.assertFalse(cell[:1] in ("=", "+", "@", "\t", "\r")
                             or (cell[:1] == "-" and not re.fullmatch(r"-[0-9]+(\.[0-9]+)?", cell)),
                             (where, cell))
        # Each name as text, its count as a number right after it.
        for f in FORMULAS:
            self.assertIn(",".join([csv_field("'" + f)] * names_before_count) + ",7,", text,
                          (where, f))

    def test_names_that_would_be_formulas_reach_a_spreadsheet_as_text(self):
        admin = signed_in(wh.ADMIN, "127.0.41.1")
        month = this_month()
        for view in ("user", "printer", "computer", "jobs"):
            names = 3 if view == "jobs" else 1
            response, body = admin.get("/admin/csv?view=%s&from=%s&to=%s" % (view, month, month))
            self.assertEqual(response.status, 200, view)
            self.assert_no_formulas(body, "download " + view, names)
            out = inst.run("qmkreport", view, "--this-month", "--totals")
            self.assert_no_formulas(out, "qmkreport " + view, names)


class Connections(unittest.TestCase):
    def test_headers_that_never_end_keep_no_one_out(self):
        # 17 addresses, 62 connections each, a header line every 3 seconds (sooner than any idle
        # timer fires): the service ends each once the whole request is late, and a signed-in
        # user from another address is answered throughout.
        user = signed_in(wh.USER, "127.0.42.1")
        cookie = "qmk_session=" + user.cookies["qmk_session"]
        times = []
        with wa.SlowHeaders(inst.port, ["127.0.43.%d" % (i + 1) for i in range(17)], 62,
                            interval=3) as slow:
            deadline = time.monotonic() + 60
            # Until the service has ended as many as every address may hold at once.
            while time.monotonic() < deadline and slow.cut < 17 * 16:
                times.append(wa.answer_time(inst.port, cookie, "/me", "127.0.42.1", 5))
        print("slow headers: %d ended by the service after it took them, %d closed in all; /me"
              " answered %d times in at most %.3f s"
              % (slow.cut, slow.closed, len(times), max(t or 99 for t, _ in times)),
              file=sys.stderr)
        self.assertGreaterEqual(slow.cut, 17 * 16)
        self.assertEqual({status for _, status in times}, {200})


class Proxied(unittest.TestCase):
    """An installation behind a proxy on 127.0.0.1 (WebTrustedProxies)."""

    @classmethod
    def setUpClass(cls):
        cls.inst = wh.Installation(BIN, records=1000, engine=ENGINE)
        cls.inst.set("WebTrustedProxies", "--string", "127.0.0.1, 10.0.0.0/8")
        cls.inst.start()

    @classmethod
    def tearDownClass(cls):
        cls.inst.stop()

    def attempts(self, source, forwarded, n, account):
        out = []
        for i in range(n):
            c = http.client.HTTPConnection("127.0.0.1", self.inst.port, timeout=30,
                                           source_address=(source, 0))
            out.append(wa.post_sign_in(c, "%s%d" % (account, i), "wrong",
                                       {"X-Forwarded-For": forwarded}))
            c.close()
        return out

    def test_the_proxys_clients_are_counted_each_and_anyone_elses_header_is_not_read(self):
        cases = [
            # (connection from, X-Forwarded-For, answers)
            ("127.0.0.1", "192.0.2.1", [401] * 10 + [429]),
            ("127.0.0.1", "192.0.2.2", [401]),  # another client behind the proxy
            # The client's own entry stands left of what the proxies add: not trusted.
            ("127.0.0.1", "192.0.2.2, 10.1.1.1", [401] * 9 + [429]),
            ("127.0.0.1", "192.0.2.1, 192.0.2.3", [401]),
            ("127.0.50.1", "192.0.2.4", [401] * 10 + [429]),
            ("127.0.50.1", "192.0.2.5", [429]),  # not a proxy: counted as itself
        ]
        for i, (source, forwarded, want) in enumerate(cases):
            self.assertEqual(self.attempts(source, forwarded, len(want), "case%d-" % i), want,
                             (source, forwarded))

    def test_the_proxy_may_hold_more_connections_than_any_client(self):
        held = []
        try:
            for _ in range(80):
                s = socket.create_connection(("127.0.0.1", self.inst.port), timeout=10,
                                             source_address=("127.0.0.1", 0))
                s.sendall(b"GET /login HTTP/1.1\r\nHost: x\r\n\r\n")
                held.append(s)
            for s in held:
                self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 200"))
        finally:
            for s in held:
                s.close()

    def test_pages_are_read_without_a_writer_or_pam_in_the_process(self):
        c = wh.Client(self.inst.port, "127.0.0.1")
        self.assertEqual(c.sign_in(*wh.USER)[0].status, 303)
        # The collection server gone, nobody has the database open: qmkWeb still reads it
        # (its folder read-only to it).
        retriever = self.inst.processes[0]
        retriever.terminate()
        retriever.wait(30)
        response, page = c.get("/me")
        self.assertEqual(response.status, 200)
        self.assertIn("data-pages", page)
        with open("/proc/%d/maps" % self.inst.web.pid) as f:
            self.assertNotIn("libpam", f.read())


if __name__ == "__main__":
    unittest.main(verbosity=2)
