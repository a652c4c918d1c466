"""qmkWeb in a real browser: headless Chromium through WebDriver signs in as a test user, reads its
own figures, is refused another user's page and signs out; an administrator opens the last whole
month, sorts a usage view by its columns' links, reads the pages by paper size, the users without
a section, the fiscal-year tables and, on a phone, the sections at a level. With --screenshots DIR
it keeps a picture of each page there (docs/WEB.md's pictures: --screenshots docs)."""

import datetime
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import webharness as wh  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

args = sys.argv[1:]
SHOTS = None
if "--screenshots" in args:
    i = args.index("--screenshots")
    SHOTS = os.path.abspath(args[i + 1])
    del args[i:i + 2]
BIN = args[0] if args else "build/bin"
sys.argv = sys.argv[:1]


def number(text):
    return int(text.replace(",", ""))


def rate(text):
    return float(text) if text else -1.0


def told(text):
    """A count that may be blank (not told), which sorts as the least."""
    return number(text) if text else -1


class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.inst = wh.Installation(BIN)
        cls.inst.start()
        options = webdriver.ChromeOptions()
        for a in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                  "--lang=ja", "--window-size=1100,1300"):
            options.add_argument(a)
        options.binary_location = "/usr/bin/chromium"
        cls.shots = SHOTS or tempfile.mkdtemp(prefix="qmkweb-shots-")
        cls.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.driver.set_page_load_timeout(60)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.inst.stop()
        if not SHOTS:
            shutil.rmtree(cls.shots, ignore_errors=True)

    def shot(self, name):
        self.driver.save_screenshot(os.path.join(self.shots, "web-%s.png" % name))

    def wait_for(self, path):
        """Waits until the browser shows path (a click's navigation ends after click returns)."""
        WebDriverWait(self.driver, 30).until(lambda d: d.current_url.endswith(path))

    def open(self, path):
        self.driver.get(self.inst.url(path))

    def sign_in(self, user, password):
        self.open("/login")
        self.driver.find_element(By.ID, "user").send_keys(user)
        self.driver.find_element(By.ID, "password").send_keys(password)
        self.driver.find_element(By.ID, "signin").click()

    def test_a_user_and_an_administrator(self):
        d = self.driver
        # The user, on a phone-sized window.
        d.set_window_size(420, 1500)
        self.open("/login")
        self.shot("signin")
        self.sign_in(wh.USER[0], "wrong password")
        WebDriverWait(d, 30).until(lambda d: d.find_elements(By.ID, "error"))
        self.assertIn("パスワードが違います", d.find_element(By.ID, "error").text)
        self.sign_in(*wh.USER)
        self.wait_for("/me")
        self.assertEqual(d.find_element(By.ID, "user-name").text, wh.USER[0].lower())
        # The figures shown are those the service gives any client for this user.
        client = wh.Client(self.inst.port, "127.0.0.8")
        client.sign_in(*wh.USER)
        want = wh.figures(client.get("/me")[1])
        for period, (pages, sheets) in want.items():
            cell = d.find_element(By.CSS_SELECTOR, '[data-period="%s"][data-pages]' % period)
            self.assertEqual(cell.text, format(pages, ","), period)
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "svg rect.bar")), 24)
        # The style sheet applies (served by the service, allowed by its policy).
        self.assertEqual(d.find_element(By.CSS_SELECTOR, "header").value_of_css_property(
            "background-color"), "rgba(35, 65, 90, 1)")
        self.shot("own")
        self.open("/user?name=" + wh.OTHER_USER)
        self.assertIn("表示できません", d.find_element(By.TAG_NAME, "h1").text)
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, "[data-pages]"), [])
        self.shot("refused")
        d.find_element(By.ID, "signout").click()
        self.wait_for("/login")
        self.open("/me")
        self.wait_for("/login")
        # The administrator, on a desktop window.
        d.set_window_size(1100, 1300)
        self.sign_in(*wh.ADMIN)
        self.wait_for("/me")
        # The administrators' pages open on the last whole month.
        self.open("/admin")
        last = (datetime.date.today().replace(day=1) - datetime.timedelta(days=1)).strftime("%Y-%m")
        for name in ("from", "to"):
            self.assertEqual(d.find_element(By.NAME, name).get_attribute("value"), last)
        self.open("/admin?view=printer&from=2026-01&to=2026-06")
        rows = d.find_elements(By.CSS_SELECTOR, "#view tbody tr")
        self.assertGreater(len(rows), 1)
        self.assertEqual(rows[-1].find_elements(By.TAG_NAME, "td")[0].text, "合計")
        # Each column's title sorts by it, figures from the largest, a second time the other way;
        # the totals stay last.
        for title, column, key in (("ページ数", 1, number), ("ページ数", 1, number),
                                   ("プリンタ名", 0, str.lower), ("削減率 (%)", 9, rate),
                                   ("カラーページ数", 2, told)):
            before = d.current_url
            d.find_element(By.XPATH, '//table[@id="view"]//th/a[starts-with(., "%s")]' % title).click()
            WebDriverWait(d, 30).until(lambda d: d.current_url != before)
            th = d.find_elements(By.CSS_SELECTOR, "#view th")[column]
            order = th.get_attribute("aria-sort")
            self.assertIn(order, ("ascending", "descending"), title)
            cells = [r.find_elements(By.TAG_NAME, "td") for r in
                     d.find_elements(By.CSS_SELECTOR, "#view tbody tr")]
            self.assertEqual(cells[-1][0].text, "合計")
            values = [key(c[column].text) for c in cells[:-1]]
            self.assertEqual(values, sorted(values, reverse=order == "descending"), title)
            self.assertGreater(len(set(values)), 1, title)
            if title == "ページ数":
                descending = order == "descending"
        self.assertFalse(descending)  # the second time: the smallest first
        self.open("/admin?view=printer&from=2026-01&to=2026-06&sort=pages&order=desc")
        self.shot("admin")
        self.open("/admin?view=paper&from=%s&to=%s" % (
            wh.month_from_now(-wh.PAPER_MONTHS - 2).strftime("%Y-%m"),
            wh.month_from_now(-1).strftime("%Y-%m")))
        self.assertGreater(len(d.find_elements(By.CSS_SELECTOR, "#view tbody tr")), 2)
        self.shot("paper")
        self.inst.sql("INSERT INTO tblDirSyncRun (RunID, StartedAt, FinishedAt, Source, Outcome,"
                      " DirectoryUsers, NewSections, ChangedSections, EmptiedSections, NewUsers,"
                      " MovedUsers, PlacedUsers, RemovedUsers) VALUES (1,"
                      " '2026-12-01T02:00:00.000', '2026-12-01T02:00:02.500',"
                      " 'ldap://dir.example.jp', 'done', 18, 2, 1, 0, 3, 2, 1, 0)", write=True)
        self.open("/admin?view=unsectioned&from=2025-04&to=2026-12")
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "#dirsync tbody tr")), 11)
        self.assertTrue(d.find_elements(By.CSS_SELECTOR, "#unsectioned tbody tr a"))
        self.shot("unsectioned")
        self.open("/admin/fiscal")
        d.find_element(By.CSS_SELECTOR, "form.query button[type=submit]").click()
        WebDriverWait(d, 30).until(lambda d: d.find_elements(By.ID, "fiscal"))
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "#fiscal tbody tr")), 13)
        self.shot("fiscal")
        # The sections at level 2, chosen through the page's links and form, on a phone.
        d.set_window_size(420, 1300)
        self.open("/admin?view=printer&from=2026-01&to=2026-06")
        d.find_element(By.LINK_TEXT, "部署別").click()
        self.wait_for("/admin?view=section&from=2026-01&to=2026-06")
        level = WebDriverWait(d, 30).until(lambda d: d.find_elements(By.ID, "level"))[0]
        level.clear()
        level.send_keys("2")
        d.find_element(By.CSS_SELECTOR, "form.query button[type=submit]").click()
        self.wait_for("/admin?view=section&from=2026-01&to=2026-06&level=2")
        self.assertIn("レベル2", d.find_element(By.TAG_NAME, "h1").text)
        rows = d.find_elements(By.CSS_SELECTOR, "#view tbody tr")
        self.assertGreater(len(rows), 2)
        self.assertEqual(rows[-1].find_elements(By.TAG_NAME, "td")[0].text, "合計")
        self.shot("sections-level")
        self.open("/admin/fiscal-section")
        d.find_element(By.CSS_SELECTOR, "form.query button[type=submit]").click()
        WebDriverWait(d, 30).until(lambda d: d.find_elements(By.ID, "fiscal"))
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "#fiscal tbody tr")), 13)
        self.shot("fiscal-section")
        d.find_element(By.ID, "signout").click()


if __name__ == "__main__":
    unittest.main(verbosity=2)
