"""A private installation for the web view's tests: settings stores, a run folder, a sample print
database (a SQLite file, or that file copied into a new database on the test run's PostgreSQL
server by qmkmigrate), a PAM configuration of its own (pam_pwdfile with a password file of test
accounts), a running qmkRetriever (for qmkreport's console lock) and a running qmkWeb."""

import atexit
import hashlib
import http.client
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.parse
import warnings

KEY = "SOFTWARE\\Quillmark"

# Test accounts: (account name, password). The first is spelt in another case than the database
# holds it; the second belongs to the administrators' group of the test (the account "root" is in
# group root, which the tests make the administrators' group).
USER = ("User00003", "correct horse")
# Accounts whose right password meets an expired password or an expired account.
PASSWORD_EXPIRED = "pwexpired"
ACCOUNT_EXPIRED = "acctexpired"
OTHER_USER = "user00004"
ADMIN = ("root", "admin secret")
HEADED_SECTION = 10


ENGINES = ("sqlite", "postgresql")
PG_USER = "qmk"  # the test server's superuser (tests/common/PostgresServer.h)


def arguments(argv):
    """(programs' folder, engine) from a test's command line `BIN [sqlite|postgresql]`, both
    taken out of argv for unittest."""
    bin_dir = argv.pop(1) if len(argv) > 1 else "build/bin"
    engine = argv.pop(1) if len(argv) > 1 and argv[1] in ENGINES else "sqlite"
    return bin_dir, engine


_pg_socket_dir = None


def postgres_socket_dir(bin_dir):
    """The socket folder of the test run's PostgreSQL server: the one ctest's fixture started
    (recorded in the file $QMK_TEST_PG_STATE), else one started here by the fixture's own program
    and stopped when the tests end."""
    global _pg_socket_dir
    if _pg_socket_dir:
        return _pg_socket_dir
    state = os.environ.get("QMK_TEST_PG_STATE", "")
    if os.path.isfile(state):
        with open(state) as f:
            recorded = f.read().strip()
        if os.path.exists(os.path.join(recorded, ".s.PGSQL.5432")):
            _pg_socket_dir = recorded
            return recorded
    own = tempfile.mkdtemp(prefix="qmkweb-pg-")
    state = os.path.join(own, "state")
    server = os.path.join(bin_dir, "qmk_pg_server")
    subprocess.run([server, "start", state], check=True, capture_output=True, timeout=120)

    def stop():
        subprocess.run([server, "stop", state], capture_output=True, timeout=120)
        shutil.rmtree(own, ignore_errors=True)
    atexit.register(stop)
    with open(state) as f:
        _pg_socket_dir = f.read().strip()
    return _pg_socket_dir


def psql(socket_dir, dbname, sql):
    """The rows of one statement, each a list of text fields."""
    out = subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", socket_dir,
                          "-U", PG_USER, "-d", dbname, "-At", "-F", "\t", "-c", sql],
                         capture_output=True, check=True, timeout=60).stdout.decode()
    return [line.split("\t") for line in out.splitlines()]


_ports_given = set()


def listening_socket():
    """A listening socket on a port the kernel picks, handed to the program as systemd's socket
    activation hands it over (activated()): no other process can take the port between its
    choice and the program's start. The harness keeps it open, so a restarted program gets the
    same port."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(128)
    return s


def activated(command, name):
    """command run as under socket activation: descriptor 3 (handing()) named name, LISTEN_PID
    naming the program's own process (the shell's, which the program replaces)."""
    return ["sh", "-c", 'LISTEN_PID=$$ LISTEN_FDS=1 LISTEN_FDNAMES=%s exec "$@"' % name,
            "sh"] + command


def handing(sock):
    """Popen's arguments that put sock at descriptor 3 of the program (Python's own descriptors
    are not inherited, so nothing else reaches it with close_fds off); none for no socket."""
    if sock is None:
        return {}
    fd = sock.fileno()

    def put():
        if fd == 3:
            os.set_inheritable(3, True)
        else:
            os.dup2(fd, 3)
    return {"close_fds": False, "preexec_fn": put}


def free_port():
    """A port free now, below the system's range for outgoing connections (32768 and up), so that
    a client socket of another test cannot take it before the program listens on it (as the C++
    tests' freePort), and not given before in this process (the ports of one installation
    differ)."""
    rng = random.SystemRandom()
    for _ in range(200):
        port = rng.randrange(20000, 32000)
        if port in _ports_given:
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            _ports_given.add(port)
            return port
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def crypt_sha512(password, rounds=None):
    """A SHA-512 crypt hash; with rounds, one that costs that many rounds (5000 by default;
    200,000 take about 0.1 s) to check."""
    if rounds is None:
        return subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=password.encode(),
                              capture_output=True, check=True).stdout.decode().strip()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        import crypt
    return crypt.crypt(password, "$6$rounds=%d$%s$" % (rounds, os.urandom(6).hex()))


class Installation:
    def __init__(self, bin_dir, records=20000, database=None, accounts=(USER, ADMIN),
                 engine="sqlite", count_pam_calls=True, activate=True):
        """activate: the programs get their listening sockets from the harness (socket
        activation); else they listen on the ports of their settings, picked free."""
        self.bin = bin_dir
        self.activate = activate
        self.engine = engine
        self.dir = tempfile.mkdtemp(prefix="qmkweb-")
        self.env = dict(os.environ,
                        QMK_MACHINE_STORE=os.path.join(self.dir, "machine.db"),
                        QMK_USER_STORE=os.path.join(self.dir, "user.db"),
                        QMK_RUN_DIR=os.path.join(self.dir, "run"),
                        QMK_PAM_CONFDIR=os.path.join(self.dir, "pam"))
        os.mkdir(self.env["QMK_RUN_DIR"], 0o700)
        os.mkdir(self.env["QMK_PAM_CONFDIR"])
        # The database in a folder of its own, as the package keeps it: qmkWeb sees that folder
        # read-only.
        self.db_dir = os.path.join(self.dir, "database")
        os.mkdir(self.db_dir)
        self.db = os.path.join(self.db_dir, "print.mdb")
        # A given database is copied (it stays as it was); else a sample is made. A copy gets the
        # empty log and index that a reader without write access to the folder needs, as the
        # package makes them.
        shutil.copy(database or os.path.join(bin_dir, "qmkDatabase.mdb"), self.db)
        for f in (self.db + "-wal", self.db + "-shm"):
            open(f, "ab").close()
        os.chmod(self.db, 0o600)
        if not database:
            self.run("qmksample", self.db, "--records", str(records), "--users", "20",
                     "--printers", "4", "--computers", "10", "--months", "30")
            tell_colour_and_paper(self.db)
        self.database_path = self.db
        if engine == "postgresql":
            # The sample goes into a database of its own, copied with every key and row number.
            self.pg_dir = postgres_socket_dir(bin_dir)
            self.pg_db = "qmkweb_" + os.urandom(6).hex()
            psql(self.pg_dir, "postgres", "CREATE DATABASE " + self.pg_db)
            self.database_path = "host=%s user=%s dbname=%s" % (self.pg_dir, PG_USER, self.pg_db)
            self.run("qmkmigrate", self.db, self.database_path)
            # qmkWeb reads as a role of its own that may only read the tables.
            self.web_role = "qmkweb_" + os.urandom(6).hex()
            psql(self.pg_dir, self.pg_db,
                 "CREATE ROLE %(r)s LOGIN; GRANT CONNECT ON DATABASE %(d)s TO %(r)s;"
                 " GRANT USAGE ON SCHEMA public TO %(r)s;"
                 " GRANT SELECT ON ALL TABLES IN SCHEMA public TO %(r)s"
                 % {"r": self.web_role, "d": self.pg_db})
            self.web_database_path = "host=%s user=%s dbname=%s" % (self.pg_dir, self.web_role,
                                                                    self.pg_db)
        self.web_socket = listening_socket() if activate else None
        self.port = self.web_socket.getsockname()[1] if activate else free_port()
        self.set("DatabasePath", "--string", self.database_path)
        if engine == "postgresql":
            self.set("WebDatabasePath", "--string", self.web_database_path)
        self.agent_socket = listening_socket() if activate else None
        self.agent_port = self.agent_socket.getsockname()[1] if activate else free_port()
        self.set("PortNumber", "--int", str(self.agent_port))
        self.set("PortNumberConsole", "--int", str(free_port()))
        self.set("WebPort", "--int", str(self.port))
        self.set("WebPamService", "--string", "quillmark-web-test")
        self.set("WebAdminGroup", "--string", "root")
        # The user heads section 10 of the sample, which has sections below it.
        self.set("WebSectionHeads", "--string", "nobody=1; %s=%d" % (USER[0], HEADED_SECTION))
        self.passwd = os.path.join(self.dir, "passwd")
        self.accounts_file = os.path.join(self.dir, "accounts")
        self.write_accounts(accounts)
        # The account stack: accounts listed in the accounts file only (so that a test can end
        # one), and two whose password has expired or whose account has.
        # Each password check PAM makes adds a line to pam-calls (pam_exec; not in a benchmark,
        # where its process per check would be measured too, and which may run a build whose
        # PAM runs inside the multi-threaded web service, where a fork is not safe).
        self.pam_log = os.path.join(self.dir, "pam-calls")
        counting = ("auth optional pam_exec.so quiet log=%s /bin/echo check\n" % self.pam_log
                    if count_pam_calls else "")
        with open(os.path.join(self.env["QMK_PAM_CONFDIR"], "quillmark-web-test"), "w") as f:
            f.write(counting +
                    "auth required pam_pwdfile.so pwdfile=%s\n"
                    "account [success=ok default=1] pam_succeed_if.so quiet user = %s\n"
                    "account requisite pam_debug.so acct=new_authtok_reqd\n"
                    "account [success=ok default=1] pam_succeed_if.so quiet user = %s\n"
                    "account requisite pam_debug.so acct=acct_expired\n"
                    "account required pam_listfile.so item=user sense=allow file=%s onerr=fail\n"
                    % (self.passwd, PASSWORD_EXPIRED, ACCOUNT_EXPIRED, self.accounts_file))
        self.processes = []

    def write_accounts(self, accounts, hashes=None):
        """The test accounts PAM knows: (name, password) pairs, each hashed with SHA-512 (or as
        hashes[name] gives it, e.g. a costlier hash)."""
        hashes = hashes or {}
        with open(self.passwd + ".new", "w") as f:
            for name, password in accounts:
                f.write("%s:%s\n" % (name, hashes.get(name) or crypt_sha512(password)))
        os.replace(self.passwd + ".new", self.passwd)
        self.set_listed([name for name, _ in accounts])

    def set_listed(self, names):
        """The accounts the account stack lets through."""
        with open(self.accounts_file + ".new", "w") as f:
            f.write("".join("%s\n" % n for n in names))
        os.replace(self.accounts_file + ".new", self.accounts_file)

    def send_records(self, records):
        """Sends print records (record()) to the collection server as an agent does, and waits
        until it has stored them all."""
        with socket.create_connection(("127.0.0.1", self.agent_port), timeout=60) as s:
            s.sendall(b"".join(b"\x02" + r + b"\x03" for r in records))
            s.shutdown(socket.SHUT_WR)
            ack = s.recv(100)
        assert ack == b"ACK %d\n" % len(records), ack

    def pam_calls(self):
        """How many password checks PAM has made."""
        try:
            with open(self.pam_log) as f:
                return sum(1 for line in f if line.strip() == "check")
        except FileNotFoundError:
            return 0

    def run(self, program, *args):
        return subprocess.run([os.path.join(self.bin, program), *args], env=self.env,
                              capture_output=True, check=True, timeout=300).stdout.decode()

    def set(self, name, kind, value):
        self.run("qmkreg", "set", "machine", KEY, name, kind, value)

    def start(self):
        # The programs' messages go to files (a pipe nobody reads would stop them once full), and
        # nothing of theirs reaches the test's own output, which ctest waits on.
        self.web_log = os.path.join(self.dir, "qmkWeb.log")
        retriever_log = os.path.join(self.dir, "qmkRetriever.log")
        with open(retriever_log, "ab") as log:
            retriever = [os.path.join(self.bin, "qmkRetriever")]
            retriever = subprocess.Popen(
                activated(retriever, "agent") if self.activate else retriever, env=self.env,
                stdout=log, stderr=log, **handing(self.agent_socket))
        self.processes.append(retriever)
        web = [os.path.join(self.bin, "qmkWeb")]
        web = activated(web, "web") if self.activate else web
        helper = os.path.join(self.bin, "qmkWebAuth")
        if os.path.exists(helper):
            # The sign-in helper as its socket unit starts it: one process per connection.
            self.auth_log = os.path.join(self.dir, "qmkWebAuth.log")
            sock = os.path.join(self.env["QMK_RUN_DIR"], "qmkWebAuth.sock")
            passed = [a for k in ("QMK_MACHINE_STORE", "QMK_USER_STORE", "QMK_RUN_DIR",
                                  "QMK_PAM_CONFDIR") for a in ("-E", "%s=%s" % (k, self.env[k]))]
            with open(self.auth_log, "ab") as log:
                self.processes.append(subprocess.Popen(
                    ["systemd-socket-activate", "--accept", "-l", sock, *passed, helper],
                    env=self.env, stdout=log, stderr=log))
            # qmkWeb sees the database folder read-only, as its unit has it: in a mount namespace
            # of its own (and, unless the tests run as root, a user namespace that allows one).
            web = ["unshare", "-m" if os.geteuid() == 0 else "-rm", "sh", "-c",
                   'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && shift &&'
                   ' exec "$@"', "sh", self.db_dir] + web
        with open(self.web_log, "ab") as log:
            self.web = subprocess.Popen(web, env=self.env, stdout=log, stderr=log,
                                        **handing(self.web_socket))
        self.processes.append(self.web)
        deadline = time.time() + 30
        sock = os.path.join(self.env["QMK_RUN_DIR"], "console.sock")
        while time.time() < deadline:
            if self.web.poll() is not None or retriever.poll() is not None:
                break
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    if os.path.exists(sock):
                        return
            except OSError:
                pass
            time.sleep(0.1)
        with open(retriever_log, "rb") as f:
            messages = "qmkWeb: %s\nqmkRetriever: %s" % (self.web_messages(),
                                                        f.read().decode("utf-8", "replace"))
        self.stop()
        raise RuntimeError("qmkWeb or qmkRetriever did not start:\n" + messages)

    def stop(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.engine == "postgresql":
            psql(self.pg_dir, "postgres", "DROP DATABASE IF EXISTS %s WITH (FORCE)" % self.pg_db)
            psql(self.pg_dir, "postgres", "DROP ROLE IF EXISTS %s" % self.web_role)
        shutil.rmtree(self.dir, ignore_errors=True)
        for sock in (self.web_socket, self.agent_socket):
            if sock is not None:
                sock.close()

    def web_messages(self):
        with open(self.web_log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def database_digest(self):
        """A digest of everything the database holds: the file, or on PostgreSQL its schema,
        rows and sequences as pg_dump writes them."""
        if self.engine == "postgresql":
            dump = subprocess.run(["pg_dump", "-h", self.pg_dir, "-U", PG_USER, self.pg_db],
                                  capture_output=True, check=True, timeout=120).stdout
            # Left out: the key pg_dump makes up anew for each dump (\restrict, \unrestrict).
            kept = [line for line in dump.splitlines() if not line.startswith(b"\\")]
            return hashlib.sha256(b"\n".join(kept)).hexdigest()
        with open(self.db, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def sql(self, statement, write=False):
        """The rows of one statement on the database as the harness's superuser (or the file's
        owner), each a list of text fields ("" for NULL)."""
        if self.engine == "postgresql":
            return psql(self.pg_dir, self.pg_db, statement)
        import sqlite3
        uri = "file:%s%s" % (self.db, "" if write else "?mode=ro")
        db = sqlite3.connect(uri, uri=True)
        try:
            rows = [["" if v is None else str(v) for v in row] for row in db.execute(statement)]
            db.commit()
            return rows
        finally:
            db.close()

    def users_in_sections(self):
        """{user name: SectionID} as the database holds them."""
        return {name: int(section) for name, section in
                self.sql("SELECT UserName, SectionID FROM tblUserInfo")}

    def section_parents(self):
        """{SectionID: ParentSectionID} of the section tree."""
        return {int(s): int(p) for s, p in
                self.sql("SELECT SectionID, ParentSectionID FROM tblSectionInfo")}

    def url(self, path=""):
        return "http://127.0.0.1:%d%s" % (self.port, path)


# From this month on (11 months before the current one, so that the last fiscal year is told in
# part), the sample's records tell their colour, paper size and exactness as the print server's
# collector stores them; the older ones tell nothing, as every record stored before these were
# kept.
PAPER_MONTHS = 11


def month_from_now(months):
    """The first of the month that many months from the current one (before it when < 0)."""
    import datetime
    today = datetime.date.today()
    month = today.year * 12 + today.month - 1 + months
    return datetime.date(month // 12, month % 12 + 1, 1)


def paper_since():
    return month_from_now(-PAPER_MONTHS).strftime("%Y-%m-01T00:00:00.000")


def tell_colour_and_paper(db):
    """Gives the sample's newer records colour pages (a third in colour, some that do not tell
    their colour), paper sizes (A4, A3 and some that name none) and exact pages in the SQLite
    file db, and the older ones none (qmksample's records tell them in every month); the month
    totals follow through the database's own triggers (and qmkmigrate takes them to
    PostgreSQL)."""
    import sqlite3
    with sqlite3.connect(db) as c:
        c.execute("UPDATE tblPrintingData SET"
                  " MediaSize = CASE WHEN rowid % 5 = 0 THEN 'A3' WHEN rowid % 7 = 0 THEN NULL"
                  " ELSE 'A4' END,"
                  " ColorPages = CASE WHEN rowid % 3 = 0 THEN DocumentPages"
                  " WHEN rowid % 11 = 0 THEN NULL ELSE 0 END,"
                  " PagesExact = 1 WHERE dbDateTime >= ?", (paper_since(),))
        c.execute("UPDATE tblPrintingData SET MediaSize = NULL, ColorPages = NULL,"
                  " PagesExact = NULL WHERE dbDateTime < ?", (paper_since(),))
    c.close()


def record(user, printer="printer", computer="computer", pages=1, sides=1, sheets=1, when=None):
    """A print record (158 bytes of code page 932) as an agent sends it, printed now unless
    when says otherwise."""
    import datetime
    when = when or datetime.datetime.now()
    stamp = when.strftime("%Y%m%d%H%M%S") + "%04d" % (when.microsecond // 1000)  # ms

    def name(text, width):
        b = text.encode("cp932")
        assert len(b) <= width, text
        return b + b" " * (width - len(b))
    return (stamp.encode() + b"%4d%4d%4d" % (pages, sides, sheets) + name(printer, 64)
            + name(user, 32) + name(computer, 32))


class Client:
    """A browser-like client: keeps cookies, one connection, optionally from another source
    address."""

    def __init__(self, port, source="127.0.0.1", tls=False):
        self.port = port
        self.source = source
        self.tls = tls
        self.cookies = {}
        self.conn = None

    def _connection(self):
        if self.conn is None and self.tls:
            import ssl
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE  # the test's own self-signed certificate
            self.conn = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=30,
                                                    source_address=(self.source, 0),
                                                    context=context)
        elif self.conn is None:
            self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30,
                                                   source_address=(self.source, 0))
        return self.conn

    def request(self, method, path, form=None, headers=None):
        h = dict(headers or {})
        if self.cookies:
            h["Cookie"] = "; ".join("%s=%s" % kv for kv in self.cookies.items())
        body = None
        if form is not None:
            body = urllib.parse.urlencode(form)
            h["Content-Type"] = "application/x-www-form-urlencoded"
        for attempt in range(2):
            try:
                conn = self._connection()
                conn.request(method, path, body=body, headers=h)
                response = conn.getresponse()
                data = response.read()
                break
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                self.conn = None
                if attempt:
                    raise
        self.set_cookies = [v for k, v in response.getheaders() if k.lower() == "set-cookie"]
        for name, value in response.getheaders():
            if name.lower() == "set-cookie":
                pair = value.split(";")[0]
                k, _, v = pair.partition("=")
                if "Max-Age=0" in value:
                    self.cookies.pop(k, None)
                else:
                    self.cookies[k] = v
        return response, data.decode("utf-8", "replace")

    def get(self, path):
        return self.request("GET", path)

    def close(self):
        """Ends the connection (the next request opens another); the cookies stay."""
        if self.conn is not None:
            self.conn.close()
            self.conn = None

    def sign_in(self, user, password):
        _, page = self.get("/login")
        token = re.search(r'name="token" value="([^"]*)"', page).group(1)
        return self.request("POST", "/login",
                            form={"token": token, "user": user, "password": password})


def figures(page):
    """{period: (pages, sheets)} from a user's page."""
    pages = dict(re.findall(r'data-period="([^"]+)" data-pages="(\d+)"', page))
    sheets = dict(re.findall(r'data-period="([^"]+)" data-sheets="(\d+)"', page))
    return {k: (int(pages[k]), int(sheets[k])) for k in pages}
