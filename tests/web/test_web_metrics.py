"""qmkWeb's health check and metrics, read by curl on their Unix socket from the running service
(with its sign-in helper and PAM), against the requests the test made: off as installed and never
on the web port, the responses by status class, the limiter's refusals, the sessions, and the
print database's failures."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import webharness as wh  # noqa: E402

BIN, ENGINE = wh.arguments(sys.argv)


def curl(sock, path):
    """(status, body) of GET path on the Unix socket; status 0 when nothing answers."""
    out = subprocess.run(["curl", "-s", "--max-time", "10", "--unix-socket", sock, "-o", "-",
                          "-w", "\n%{http_code}", "http://localhost" + path],
                         capture_output=True, timeout=30).stdout.decode()
    body, _, status = out.rpartition("\n")
    return int(status or 0), body


def sample(text, name):
    """A sample's value; None when it is not there."""
    for line in text.splitlines():
        if line.startswith(name + " "):
            return float(line.split(" ")[1])
    return None


def wait_for(condition, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


class WebMetrics(unittest.TestCase):
    def test_off_by_default_then_figures_and_health(self):
        off = wh.Installation(BIN, records=100, engine=ENGINE)
        try:
            off.start()
            client = wh.Client(off.port)
            self.assertNotIn("qmk_web_", client.get("/metrics")[1])  # nothing on the web port
            client.close()
            self.assertEqual(
                [f for f in os.listdir(off.dir) if f.endswith(".sock")], [])
        finally:
            off.stop()

        inst = wh.Installation(BIN, records=100, engine=ENGINE)
        sock = os.path.join(inst.dir, "metrics.sock")
        try:
            # The web port is refused before anything is served.
            inst.set("WebMetricsListen", "--string", "127.0.0.1:%d" % inst.port)
            refused = subprocess.run([os.path.join(BIN, "qmkWeb")], env=inst.env,
                                     capture_output=True, timeout=60)
            self.assertEqual(refused.returncode, 1)
            self.assertIn(b"WebMetricsListen names the web port", refused.stderr)

            inst.set("WebMetricsListen", "--string", sock)
            inst.start()
            self.assertTrue(wait_for(lambda: curl(sock, "/health") == (200, "ok\n")))

            statuses = []
            user = wh.Client(inst.port)
            for _ in range(2):
                statuses.append(user.get("/login")[0].status)
            statuses.append(user.get("/no-such-page")[0].status)
            response, _ = user.sign_in(*wh.USER)
            statuses += [200, response.status]  # the sign-in form, then the answer
            # Wrong passwords from one address until the limiter refuses one.
            guesser = wh.Client(inst.port, "127.0.0.7")
            refusals = 0
            for _ in range(20):
                response, _ = guesser.sign_in(wh.OTHER_USER, "wrong")
                statuses += [200, response.status]
                if response.status == 429:
                    refusals += 1
                    break
            self.assertEqual(refusals, 1, statuses)
            guesser.close()
            statuses.append(user.get("/me")[0].status)  # the signed-in user's page

            status, m = curl(sock, "/metrics")
            self.assertEqual(status, 200)
            self.assertIn("# TYPE qmk_web_responses_total counter", m)
            for cls in range(1, 6):
                self.assertEqual(sample(m, 'qmk_web_responses_total{class="%dxx"}' % cls),
                                 sum(1 for s in statuses if s // 100 == cls), (cls, statuses))
            self.assertEqual(sample(m, "qmk_web_sign_in_refused_total"), 1)
            self.assertEqual(sample(m, "qmk_web_sign_in_queue"), 0)
            self.assertEqual(sample(m, "qmk_web_sessions"), 1)
            self.assertEqual(sample(m, "qmk_web_database_read_failures_total"), 0)

            # The database gone: the health check says so, and a page's failed read is counted.
            os.rename(inst.db, inst.db + ".away")
            status, body = curl(sock, "/health")
            self.assertEqual(status, 503)
            self.assertIn("the print database cannot be read", body)
            self.assertEqual(user.get("/me")[0].status, 503)
            self.assertEqual(
                sample(curl(sock, "/metrics")[1], "qmk_web_database_read_failures_total"), 1)
            os.rename(inst.db + ".away", inst.db)
            self.assertEqual(curl(sock, "/health"), (200, "ok\n"))
            user.close()
        finally:
            inst.stop()
        self.assertFalse(os.path.exists(sock))


if __name__ == "__main__":
    unittest.main()
