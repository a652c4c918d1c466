"""Hostile clients for the web view's tests and its benchmark: a flood of sign-ins from many
addresses, connections that send their headers slowly and never finish them, and a signed-in
user's answer times meanwhile. Every client uses real sockets from loopback addresses
(127.0.0.x), so the service counts each address as a client of its own."""

import http.client
import multiprocessing
import resource
import selectors
import socket
import threading
import time
import urllib.parse

# The sign-in form's token: any text does when the cookie carries the same.
FORM_TOKEN = "flood-token-0123456789abcdef"


def raise_file_limit(wanted):
    """Raises this process's open-file limit to at least wanted (as far as the hard limit
    allows), for clients that hold many connections."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))


def post_sign_in(conn, user, password, headers=None):
    """One sign-in on an open connection; the answer's status."""
    body = urllib.parse.urlencode({"token": FORM_TOKEN, "user": user, "password": password})
    h = {"Cookie": "qmk_signin=" + FORM_TOKEN,
         "Content-Type": "application/x-www-form-urlencoded"}
    h.update(headers or {})
    conn.request("POST", "/login", body=body, headers=h)
    response = conn.getresponse()
    response.read()
    return response.status


def _flood(port, source, user, password, stop, counts):
    conn = None
    while not stop.is_set():
        try:
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30,
                                                  source_address=(source, 0))
            status = post_sign_in(conn, user, password)
        except (OSError, http.client.HTTPException):
            conn = None
            status = 0
        with counts.get_lock():
            counts[min(status // 100, 5)] += 1


class SignInFlood:
    """Processes that post sign-ins as fast as the service answers, each from an address of its
    own: accounts[i] = (user, password) from sources[i]. counts after the flood: the answers by
    class (0: none, 2, 3, 4, 5)."""

    def __init__(self, port, sources, accounts):
        self.port = port
        self.work = list(zip(sources, accounts))
        self.stop = multiprocessing.Event()
        self.shared = multiprocessing.Array("l", 6)
        self.processes = []
        self.counts = {}

    def __enter__(self):
        for source, (user, password) in self.work:
            p = multiprocessing.Process(target=_flood, daemon=True, args=(
                self.port, source, user, password, self.stop, self.shared))
            p.start()
            self.processes.append(p)
        return self

    def __exit__(self, *exc):
        self.stop.set()
        for p in self.processes:
            p.join(60)
        self.counts = {k: self.shared[k] for k in (0, 2, 3, 4, 5) if self.shared[k]}
        return False

    def answered(self):
        return sum(self.shared[k] for k in range(6))


class SlowHeaders:
    """Connections that send the start of a request and then one header line every `interval`
    seconds, never ending the header: per_source of them from each source address, each made
    again a second after the service closes it. held: the most connections open at once; cut:
    those the service ended after taking them (open longer than one interval); closed: all it
    closed, refused ones included."""

    def __init__(self, port, sources, per_source, interval=10.0):
        self.port = port
        self.sources = list(sources)
        self.per_source = per_source
        self.interval = interval
        self.stopping = threading.Event()
        self.held = 0
        self.closed = 0
        self.cut = 0
        self.reopen = []  # (when, source)
        raise_file_limit(len(self.sources) * per_source + 256)

    def _open(self, selector, source):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.bind((source, 0))
            s.connect_ex(("127.0.0.1", self.port))
        except OSError:
            s.close()
            return False
        # Writable once connected: the request's first line goes then.
        selector.register(s, selectors.EVENT_WRITE, [source, None, time.monotonic()])
        return True

    def _run(self):
        selector = selectors.DefaultSelector()
        for source in self.sources:
            for _ in range(self.per_source):
                self._open(selector, source)
        while not self.stopping.is_set():
            now = time.monotonic()
            for when, source in [r for r in self.reopen if r[0] <= now]:
                self.reopen.remove((when, source))
                self._open(selector, source)
            for key, events in selector.select(0.2):
                s, (source, due, opened) = key.fileobj, key.data
                try:
                    if events & selectors.EVENT_WRITE and due is None:
                        s.send(b"GET /login HTTP/1.1\r\nHost: x\r\n")
                        key.data[1] = now + self.interval
                        selector.modify(s, selectors.EVENT_READ, key.data)
                        continue
                    if s.recv(4096):
                        continue  # an answer (refused): the close follows
                except OSError:
                    pass
                selector.unregister(s)
                s.close()
                self.closed += 1
                if time.monotonic() - opened > self.interval:
                    self.cut += 1
                self.reopen.append((time.monotonic() + 1, source))
            held = 0
            for key in list(selector.get_map().values()):
                s, (source, due, opened) = key.fileobj, key.data
                if due is None:
                    continue
                held += 1
                if now >= due:
                    key.data[1] = now + self.interval
                    try:
                        s.send(b"X-Slow: a\r\n")
                    except OSError:
                        pass  # the read that follows sees the close
            self.held = max(self.held, held)
        for key in list(selector.get_map().values()):
            key.fileobj.close()
        selector.close()

    def __enter__(self):
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.thread.join(60)
        return False


def answer_time(port, cookie, path, source, timeout):
    """The seconds one request on a new connection takes to its whole answer, and the answer's
    status; (None, None) when none came within timeout."""
    began = time.monotonic()
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout,
                                          source_address=(source, 0))
        conn.request("GET", path, headers={"Cookie": cookie, "Connection": "close"})
        response = conn.getresponse()
        response.read()
        conn.close()
        return time.monotonic() - began, response.status
    except (OSError, http.client.HTTPException):
        return None, None


def answer_times(port, cookie, path, source, seconds, pause=0.1, timeout=10):
    """answer_time of one request after another for about `seconds`, pause between them."""
    out = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        out.append(answer_time(port, cookie, path, source, timeout))
        time.sleep(pause)
    return out
