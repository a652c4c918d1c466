"""The administrators' job-list download taken by a client that reads a little every few seconds,
while records arrive at the collection server one commit each: the service reads the list a page
at a time, each page in a read transaction of its own, so nothing of the download holds the
database between pages. On SQLite the write-ahead log stays small (the checkpoints go on); on
PostgreSQL no transaction stays open; on both the records are stored about as fast as without the
download.

`test_web_slow_download.py BIN [sqlite|postgresql]`"""

import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import webharness as wh  # noqa: E402

BIN, ENGINE = wh.arguments(sys.argv)

RECORDS = 3000
WAL_LIMIT = 16 << 20
# The time to store the records with the download under way, over the time without it (the mean
# of a run before and a run after, which takes out a drift of the machine's speed), at most. On
# two cores kept busy by two other programs, twelve runs of the same 3,000 commits took 0.57 to
# 1.43 times their median and two runs in a row 0.66 to 1.75 times each other's time: one round
# may pass the bound by chance, three in a row hardly ever; a round is measured again, up to three
# times. (A download that holds its snapshot made them 1.45 times as slow, the log grown to
# 190 MB: the log's size is what tells it here.)
SLOWER_AT_MOST = 1.5
ROUNDS = 3


def agent_frame(n):
    """A framed print record as an agent sends it, its time stamp n milliseconds after
    2026-06-01 10:00 (distinct, so that none is taken for one already stored)."""
    t = time.gmtime(time.mktime((2026, 6, 1, 10, 0, 0, 0, 0, -1)) + n // 1000)
    stamp = time.strftime("%Y%m%d%H%M%S", t) + "%04d" % (n % 1000)
    record = (stamp.rjust(18) + "%4d%4d%4d" % (2, 2, 1) + "PRN-SLOW".ljust(64) +
              ("user%05d" % (n % 50)).ljust(32) + "PC-SLOW".ljust(32))
    return b"\x02" + record.encode("ascii") + b"\x03"


def store_records(inst, first):
    """Sends RECORDS records on one agent connection (the server commits each on its own) and
    waits for the server's acknowledgement of all of them; the seconds that took."""
    frames = b"".join(agent_frame(first + i) for i in range(RECORDS))
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", inst.agent_port), timeout=120) as s:
        s.sendall(frames)
        s.shutdown(socket.SHUT_WR)
        ack = b""
        while True:
            chunk = s.recv(100)
            if not chunk:
                break
            ack += chunk
    assert ack == b"ACK %d\n" % RECORDS, ack
    return time.monotonic() - started


class SlowReader(threading.Thread):
    """A download whose client takes 100 bytes every two seconds, on a small receive buffer."""

    def __init__(self, inst, cookie, path):
        super().__init__(daemon=True)
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.sock.settimeout(60)
        self.sock.connect(("127.0.0.1", inst.port))
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: x\r\nCookie: %s\r\n\r\n"
                           % (path, cookie)).encode())
        self.received = self.sock.recv(100)
        self.ended = False
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.wait(2.0):
            data = self.sock.recv(100)
            if not data:
                self.ended = True
                return
            self.received += data

    def stop(self):
        self.stopping.set()
        self.join()
        self.sock.close()


class Watch(threading.Thread):
    """Looks at the database while records are stored: on SQLite the largest the write-ahead log
    grew to (bytes); on PostgreSQL the most sessions seen in a transaction begun before the watch
    (one held across the records)."""

    def __init__(self, inst):
        super().__init__(daemon=True)
        self.inst = inst
        self.largest = 0
        self.stopping = threading.Event()
        if inst.engine == "postgresql":
            self.since = self.sql("SELECT now()")

    def sql(self, statement):
        return wh.psql(self.inst.pg_dir, self.inst.pg_db, statement)[0][0]

    def look(self):
        if self.inst.engine == "postgresql":
            return int(self.sql("SELECT count(*) FROM pg_stat_activity"
                                " WHERE datname = current_database() AND pid <> pg_backend_pid()"
                                " AND xact_start < '%s'" % self.since))
        try:
            return os.path.getsize(self.inst.db + "-wal")
        except FileNotFoundError:
            return 0

    def run(self):
        while True:
            self.largest = max(self.largest, self.look())
            if self.stopping.wait(0.1):
                return

    def stop(self):
        self.stopping.set()
        self.join()
        self.largest = max(self.largest, self.look())
        return self.largest


def setUpModule():
    global inst
    # Enough records that their list (about 9 MB of CSV) outgrows what the service's socket can
    # hold for a client that does not read (4 MB at most), so that the download waits on it.
    inst = wh.Installation(BIN, records=150000, engine=ENGINE)
    inst.start()


def tearDownModule():
    inst.stop()


class SlowDownload(unittest.TestCase):
    def test_a_slow_download_holds_nothing_while_records_arrive(self):
        admin = wh.Client(inst.port)
        self.assertEqual(admin.sign_in(*wh.ADMIN)[0].status, 303)
        cookie = "; ".join("%s=%s" % kv for kv in admin.cookies.items())
        # Every record of the sample: more pages than the client takes in the test's time.
        path = "/admin/csv?view=jobs&from=2001-01&to=%d-12" % (time.localtime().tm_year + 1)
        first = 0
        ratios = []
        for _ in range(ROUNDS):
            before = store_records(inst, first)
            first += RECORDS
            reader = SlowReader(inst, cookie, path)
            self.assertTrue(reader.received.startswith(b"HTTP/1.1 200"), reader.received)
            reader.start()
            watch = Watch(inst)
            watch.start()
            try:
                during = store_records(inst, first)
            finally:
                largest = watch.stop()
                reader.stop()
            first += RECORDS
            self.assertFalse(reader.ended, "the download ended: the test needs a longer list")
            if ENGINE == "postgresql":
                self.assertEqual(largest, 0, "a transaction stayed open while records arrived")
            else:
                self.assertLess(largest, WAL_LIMIT, "the write-ahead log grew to %d bytes" % largest)
            after = store_records(inst, first)
            first += RECORDS
            ratios.append(during / ((before + after) / 2))
            if ratios[-1] <= SLOWER_AT_MOST:
                break
        self.assertLessEqual(min(ratios), SLOWER_AT_MOST, "with the download / without: %s"
                             % ", ".join("%.2f" % r for r in ratios))


if __name__ == "__main__":
    unittest.main()
