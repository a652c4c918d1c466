"""Signing in to qmkWeb against a determined attacker, as a running service with its sign-in
helper and real PAM (the tests' pam_pwdfile stack; pam_exec counts PAM's password checks): the
limits per address and per account, the sign-in queue that keeps PAM off the threads that serve
pages, answers that tell no account from another, the messages for an expired password or
account, and sessions: at most a few per account, ended when the account no longer holds."""

import concurrent.futures
import os
import re
import statistics
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import webattacks as wa  # noqa: E402
import webharness as wh  # noqa: E402

BIN, ENGINE = wh.arguments(sys.argv)

OWN = ("mallory", "mallory's own")
TARGET = ("target", "target secret")
LEAVER = ("leaver", "leaver secret")
# Accounts whose hash takes long to check (all of one costly hash, made once).
SLOW_PASSWORD = "slow secret"
SLOW = ["slow%02d" % i for i in range(48)]
COSTLY = ("costly", SLOW_PASSWORD)
RECHECK_SECONDS = 2


ACCOUNTS = [wh.USER, wh.ADMIN, OWN, TARGET, LEAVER, COSTLY,
            (wh.PASSWORD_EXPIRED, "expired secret"), (wh.ACCOUNT_EXPIRED, "ended secret")]
ACCOUNTS += [(name, SLOW_PASSWORD) for name in SLOW]


def setUpModule():
    global inst
    inst = wh.Installation(BIN, records=2000, engine=ENGINE)
    costly = wh.crypt_sha512(SLOW_PASSWORD, 1000000)
    inst.write_accounts(ACCOUNTS, {name: costly for name, password in ACCOUNTS
                                   if password == SLOW_PASSWORD})
    inst.env["QMK_WEB_RECHECK_SECONDS"] = str(RECHECK_SECONDS)
    inst.start()


def tearDownModule():
    inst.stop()


def attempt(source, user, password, headers=None):
    """One sign-in from source: (status, seconds, the answer's page, its headers)."""
    c = wh.Client(inst.port, source)
    _, page = c.get("/login")
    token = re.search(r'name="token" value="([^"]*)"', page).group(1)
    began = time.monotonic()
    response, page = c.request("POST", "/login", form={"token": token, "user": user,
                                                       "password": password}, headers=headers)
    return response.status, time.monotonic() - began, page, response


def signed_in(account, source):
    c = wh.Client(inst.port, source)
    response, _ = c.sign_in(*account)
    assert response.status == 303, response.status
    c.close()  # an address may hold only a few connections
    return c


def concurrently(calls):
    with concurrent.futures.ThreadPoolExecutor(len(calls)) as pool:
        return list(pool.map(lambda call: call(), calls))


class Answers(unittest.TestCase):
    def test_each_outcome_has_its_answer_and_none_tells_the_servers_time(self):
        cases = [
            # (account, password, status, what the page says)
            (wh.USER[0], wh.USER[1], 303, None),
            (wh.USER[0], "wrong", 401, "ユーザー名またはパスワードが違います"),
            ("nosuchaccount", "wrong", 401, "ユーザー名またはパスワードが違います"),
            (wh.PASSWORD_EXPIRED, "expired secret", 403, "パスワードの有効期限が切れています"),
            (wh.PASSWORD_EXPIRED, "wrong", 401, "ユーザー名またはパスワードが違います"),
            (wh.ACCOUNT_EXPIRED, "ended secret", 403, "アカウントは有効期限が切れています"),
            (wh.ACCOUNT_EXPIRED, "wrong", 401, "ユーザー名またはパスワードが違います"),
        ]
        for i, (user, password, status, text) in enumerate(cases):
            got, _, page, response = attempt("127.0.30.%d" % (i + 1), user, password)
            self.assertEqual(got, status, (user, password))
            if text:
                self.assertIn(text, re.search(r'id="error">([^<]*)<', page).group(1), user)
            self.assertIsNone(response.getheader("Server-Timing"), user)
        self.assertIn("パスワードを変更", attempt("127.0.30.20", wh.PASSWORD_EXPIRED,
                                              "expired secret")[2])
        response, _ = wh.Client(inst.port, "127.0.30.21").get("/login")
        self.assertIsNone(response.getheader("Server-Timing"))
        # Pages other than the sign-in's still tell it.
        response, _ = signed_in(wh.USER, "127.0.30.22").get("/me")
        self.assertIsNotNone(response.getheader("Server-Timing"))

    def test_an_unknown_account_takes_as_long_as_a_known_one(self):
        def times(user, first):
            return [attempt("127.0.31.%d" % (first + i), user, "wrong")[1] for i in range(3)]
        known = times(COSTLY[0], 1)
        unknown = times("nosuch-costly", 10)
        print("a wrong password: %s s for a known account, %s s for an unknown one"
              % (["%.3f" % t for t in known], ["%.3f" % t for t in unknown]), file=sys.stderr)
        self.assertGreater(min(unknown), 0.7 * statistics.median(known))


class Limits(unittest.TestCase):
    def test_ten_at_once_then_one_every_30_seconds_from_one_address_and_from_many(self):
        calls = inst.pam_calls()
        # One address trying many accounts; many addresses trying one account.
        one = [attempt("127.0.32.1", "nosuch%d" % i, "wrong")[0] for i in range(14)]
        ended = {"one": time.monotonic()}
        many = [attempt("127.0.33.%d" % (i + 1), TARGET[0], "wrong")[0] for i in range(14)]
        ended["many"] = time.monotonic()
        self.assertEqual(one, [401] * 10 + [429] * 4)
        self.assertEqual(many, [401] * 10 + [429] * 4)
        # A refused attempt is answered without PAM.
        self.assertEqual(inst.pam_calls() - calls, 20)
        status, seconds, _, response = attempt("127.0.33.20", TARGET[0], TARGET[1])
        self.assertEqual(status, 429, "the right password from a new address, too")
        self.assertEqual(response.getheader("Retry-After"), "30")
        self.assertLess(seconds, 0.5)
        # The next attempt of each goes ahead once the buckets have refilled by one. (A refused
        # attempt takes nothing from them.)
        waited = {}
        while len(waited) < 2 and time.monotonic() - ended["one"] < 60:
            if "one" not in waited and attempt("127.0.32.1", "nosuch-later", "wrong")[0] == 401:
                waited["one"] = time.monotonic() - ended["one"]
            if "many" not in waited and attempt("127.0.33.21", TARGET[0], "wrong")[0] == 401:
                waited["many"] = time.monotonic() - ended["many"]
            time.sleep(0.5)
        print("the next attempt after the burst: %s" % waited, file=sys.stderr)
        self.assertEqual(sorted(waited), ["many", "one"])
        for seconds in waited.values():
            self.assertGreater(seconds, 20)

    def test_signing_in_to_ones_own_account_buys_no_guesses_at_another(self):
        victim = "victim-account"
        guesses = []
        for _ in range(3):
            guesses += [attempt("127.0.34.1", victim, "guess")[0] for _ in range(9)]
            attempt("127.0.34.1", *OWN)
        self.assertEqual(guesses.count(401), 10)
        # The address has spent its attempts; the owner signs in from another.
        self.assertEqual(attempt("127.0.34.1", *OWN)[0], 429)
        self.assertEqual(attempt("127.0.34.2", *OWN)[0], 303)

    def test_a_full_queue_refuses_at_once(self):
        # More sign-ins at once than the queue holds, each from an address and at an account of
        # its own, with a costly hash: those that find it full are refused at once, unchecked.
        calls = inst.pam_calls()
        results = concurrently([lambda i=i: attempt("127.0.35.%d" % (i + 1), SLOW[i],
                                                    SLOW_PASSWORD) for i in range(len(SLOW))])
        statuses = [status for status, _, _, _ in results]
        refused = [r for r in results if r[0] == 503]
        self.assertTrue(refused, statuses)
        self.assertEqual(set(statuses), {303, 503})
        self.assertEqual(refused[0][3].getheader("Retry-After"), "5")
        self.assertLessEqual(inst.pam_calls() - calls, statuses.count(303))
        slowest_refusal = max(seconds for _, seconds, _, _ in refused)
        fastest_check = min(seconds for status, seconds, _, _ in results if status == 303)
        self.assertLess(slowest_refusal, fastest_check)


class Pages(unittest.TestCase):
    def test_password_checks_never_hold_up_the_pages(self):
        # One check of the costly hash, alone, to know how long one takes.
        _, check, _, _ = attempt("127.0.36.1", SLOW[0], SLOW_PASSWORD)
        reader = signed_in(wh.USER, "127.0.36.2")
        cookie = "qmk_session=" + reader.cookies["qmk_session"]
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            signing = [pool.submit(attempt, "127.0.36.%d" % (10 + i), SLOW[i], SLOW_PASSWORD)
                       for i in range(8)]
            times = []
            while not all(f.done() for f in signing):
                seconds, status = wa.answer_time(inst.port, cookie, "/me", "127.0.36.2", 30)
                self.assertEqual(status, 200)
                times.append(seconds)
            self.assertEqual([f.result()[0] for f in signing], [303] * 8)
        print("one check %.2f s; /me while 8 were checked: %d answers, the slowest %.3f s"
              % (check, len(times), max(times)), file=sys.stderr)
        self.assertGreater(len(times), 5)
        self.assertLess(max(times), check / 2)


class Sessions(unittest.TestCase):
    def test_an_account_holds_a_few_sessions_and_pushes_no_one_else_out(self):
        other = signed_in(wh.USER, "127.0.37.1")
        own = [signed_in(OWN, "127.0.37.2") for _ in range(25)]
        statuses = []
        for c in own:
            statuses.append(c.get("/me")[0].status)
            c.close()
        self.assertEqual(statuses, [303] * 5 + [200] * 20)
        self.assertEqual(other.get("/me")[0].status, 200)

    def test_sessions_end_when_the_account_or_the_administrators_group_no_longer_holds(self):
        leaver = signed_in(LEAVER, "127.0.38.1")
        admin = signed_in(wh.ADMIN, "127.0.38.2")
        stays = signed_in(wh.USER, "127.0.38.3")
        self.assertEqual(admin.get("/admin")[0].status, 200)

        def ended(client, path):
            deadline = time.monotonic() + 10 * RECHECK_SECONDS + 20
            while time.monotonic() < deadline:
                response, _ = client.get(path)
                if response.status == 303:
                    return response.getheader("Location") == "/login"
                time.sleep(0.2)
            return False
        inst.set_listed([name for name, _ in [wh.USER, wh.ADMIN, OWN]])
        try:
            self.assertTrue(ended(leaver, "/me"))
            self.assertEqual(attempt("127.0.38.4", *LEAVER)[0], 401)
            inst.set("WebAdminGroup", "--string", "nogroup")
            self.assertTrue(ended(admin, "/admin"))
            self.assertEqual(stays.get("/me")[0].status, 200)
        finally:
            inst.set("WebAdminGroup", "--string", "root")
            inst.set_listed([name for name, _ in ACCOUNTS])


if __name__ == "__main__":
    unittest.main(verbosity=2)
