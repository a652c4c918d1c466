"""qmkWeb against hostile and ordinary requests, as a running service, with its figures checked
against qmkreport's on the same database."""

import csv
import html
import http.client
import subprocess
import datetime
import io
import os
import re
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import webharness as wh  # noqa: E402

# The same tests on either engine: `test_web_service.py BIN [sqlite|postgresql]`.
BIN, ENGINE = wh.arguments(sys.argv)


def setUpModule():
    global inst
    inst = wh.Installation(BIN, engine=ENGINE)
    inst.start()


def tearDownModule():
    inst.stop()


def signed_in(account, source="127.0.0.1"):
    c = wh.Client(inst.port, source)
    response, _ = c.sign_in(*account)
    assert response.status == 303, response.status
    return c


def report(*args, columns=None):
    """qmkreport's rows without its header; only the first columns when given (the ones the
    web view's table has)."""
    rows = list(csv.reader(io.StringIO(inst.run("qmkreport", *args))))
    return [row[:columns] for row in rows[1:]]


def periods():
    """The four periods of a user's page: {key: (qmkreport's arguments, first month, months)}."""
    today = datetime.date.today()
    this_month = today.replace(day=1)
    last_month = (this_month - datetime.timedelta(days=1)).replace(day=1)
    fiscal = datetime.date(today.year if today.month >= 4 else today.year - 1, 4, 1)
    return {"this-month": (["--this-month"], this_month, 1),
            "last-month": (["--last-month"], last_month, 1),
            "this-fiscal-year": (["--this-fiscal-year"], fiscal, 12),
            "last-fiscal-year": (["--from", "%d-04" % (fiscal.year - 1), "--to",
                                  "%d-03" % fiscal.year], fiscal.replace(year=fiscal.year - 1), 12)}


def stamps(first, months):
    """The time stamps of whole months from first on, as the database compares them."""
    end = first.year * 12 + first.month - 1 + months
    return (first.strftime("%Y-%m-01T00:00:00.000"),
            "%04d-%02d-01T00:00:00.000" % (end // 12, end % 12 + 1))


def table_rows(page, table_id):
    """The cells' texts of each body row of a page's table."""
    body = page.split('<table id="%s"' % table_id)[1].split("</table>")[0].split("<tbody>")[1]
    return [[html.unescape(re.sub(r"<[^>]+>", "", cell)) for cell in
             re.findall(r"<td[^>]*>(.*?)</td>", row)] for row in re.findall(r"<tr[^>]*>(.*?)</tr>", body)]


def number(text):
    return int(text.replace(",", ""))


# The place in qmkreport's row of each column of the administrators' pages: name, pages, colour
# pages, their told pages, sides, sheets, saved, its two parts, rate.
PAGE_FROM_REPORT = {"user": [0, 1, 5, 6, 2, 3, 7, 8, 9, 4],
                    "section": [0, 1, 5, 6, 4, 2, 7, 8, 9, 3]}


def page_as_report(rows, view):
    """An administrator's table in qmkreport's columns and forms (no thousands separators)."""
    order = PAGE_FROM_REPORT["section" if "section" in view else "user"]
    out = []
    for row in rows:
        written = [None] * len(order)
        for shown, at in enumerate(order):
            written[at] = row[shown] if shown in (0, len(order) - 1) else row[shown].replace(",", "")
        out.append(written)
    return out


def fiscal_cells(page):
    """The cells of a fiscal table: [pages and qmkreport's other cells], [colour cells]."""
    cells = re.findall(r"<td[^>]*>([^<]*)</td>", page.split('id="fiscal"')[1])
    rows = [cells[i:i + 5] for i in range(0, len(cells), 5)]
    return ([c for r in rows for c in (r[0], r[1], r[3])], [(r[2], r[4]) for r in rows])


def colour_months(where, year):
    """The colour cells of a fiscal year's rows from April, from the records (the user rows u and
    the records d) that where picks: this year's and the year before's, blank where none tells
    its colour; the totals last."""
    got = {m: (c, n) for m, c, n in inst.sql(
        "SELECT substr(d.dbDateTime, 1, 7), SUM(d.ColorPages), COUNT(d.ColorPages)"
        " FROM tblPrintingData AS d LEFT JOIN tblUserInfo AS u ON d.UserID = u.UserID"
        " WHERE " + where + " GROUP BY substr(d.dbDateTime, 1, 7)")}

    def cell(y, i):
        c, n = got.get("%04d-%02d" % (y + (i + 3) // 12, (i + 3) % 12 + 1), ("", "0"))
        return c if int(n) else ""

    def total(cells):
        told = [int(c) for c in cells if c]
        return str(sum(told)) if told else ""
    rows = [(cell(year, i), cell(year - 1, i)) for i in range(12)]
    return rows + [(total(r[0] for r in rows), total(r[1] for r in rows))]


class Figures(unittest.TestCase):
    def test_own_page_equals_qmkreport(self):
        c = signed_in(wh.USER)
        response, page = c.get("/me")
        self.assertEqual(response.status, 200)
        got = wh.figures(page)
        today = datetime.date.today()
        for key, (args, _, _) in periods().items():
            rows = [r for r in report("user", *args) if r[0].lower() == wh.USER[0].lower()]
            want = (int(rows[0][1]), int(rows[0][3])) if rows else (0, 0)
            self.assertEqual(got[key], want, key)
            self.assertGreater(got["last-fiscal-year"][0], 0)
        # Two bars of the chart against the month's view.
        for month in (today.replace(day=1), (today.replace(day=1) - datetime.timedelta(days=200))):
            rows = [r for r in report("user", "--from", month.strftime("%Y-%m"), "--to",
                                      month.strftime("%Y-%m")) if r[0].lower() == wh.USER[0].lower()]
            title = "%d年%d月: %s ページ" % (month.year, month.month, format(int(rows[0][1]), ","))
            self.assertIn(title, page)

    def test_administrator_csv_and_tables_equal_qmkreport(self):
        c = signed_in(wh.ADMIN)
        # Months before colour was kept, and months from before to after.
        for first, last in (("2025-01", "2025-06"), ("2026-01", "2026-06")):
            for view in ("user", "printer", "computer"):
                months = ["--from", first, "--to", last, "--totals"]
                response, body = c.get("/admin/csv?view=%s&from=%s&to=%s" % (view, first, last))
                self.assertEqual(response.status, 200, view)
                lines = list(csv.reader(io.StringIO(body.lstrip("\ufeff"))))
                self.assertEqual(lines[0][4:], ["削減率(%)", "カラーページ数", "色記録のあるページ数"])
                got = lines[1:]
                self.assertEqual(got, report(view, *months, columns=len(got[0])), view)
                # Colour blank where no record tells it, never 0 for "not told".
                self.assertEqual(got[-1][5] == "", last < wh.month_from_now(
                    -wh.PAPER_MONTHS).strftime("%Y-%m"), (view, first))
                _, page = c.get("/admin?view=%s&from=%s&to=%s" % (view, first, last))
                self.assertEqual(page_as_report(table_rows(page, "view"), view),
                                 report(view, *months), (view, first))

    def test_administrator_printer_fiscal_table_equals_qmkreport(self):
        c = signed_in(wh.ADMIN)
        _, page = c.get("/admin/fiscal")
        printer_id, printer = re.search(r'<option value="(\d+)">([^<]+)</option>', page).groups()
        response, page = c.get("/admin/fiscal?printer=%s&year=2025&start=4" % printer_id)
        self.assertEqual(response.status, 200)
        cells, colour = fiscal_cells(page)
        want = [cell for row in report("fiscal-printer", "--printer", printer, "--year", "2025")
                for cell in row]
        self.assertEqual(cells, want)
        # The colour pages beside them: blank for the months before colour was kept.
        self.assertEqual(colour, colour_months(
            "(d.PrinterID = %s OR d.PrinterID IN (SELECT PrinterID FROM tblPrintingMachineInfo"
            " WHERE ParentPrinterID = %s))" % (printer_id, printer_id), 2025))
        self.assertEqual(colour[0], ("", ""))
        self.assertNotEqual(colour[-1][0], "")


class Costs(unittest.TestCase):
    """The costs and budgets of the pages against qmkreport --costs and qmkbudget list, with a
    price change inside the last fiscal year; taken out again, so the other tests see none."""

    def setUp(self):
        fiscal = periods()["last-fiscal-year"][1]
        change = "%d-%02d" % (fiscal.year, fiscal.month + 5)
        for args in (["--default", "--from", "2000-01", "--page-mono", "0.5", "--page-colour",
                      "3", "--sheet", "1"],
                     ["--default", "--from", change, "--page-mono", "0.75", "--two-sided",
                      "-0.25"]):
            inst.run("qmkprice", "set", *args)
            self.addCleanup(inst.run, "qmkprice", "delete", *args[:3])
        self.user = [n for n in inst.users_in_sections() if n.lower() == wh.USER[0].lower()][0]
        section = inst.users_in_sections()[self.user]
        own = inst.sql("SELECT SectionFullName FROM tblSectionInfo WHERE SectionID = %d"
                       % section)[0][0]
        for kind, name, limit in (("--user", self.user, ["--pages", "100"]),
                                  ("--section", own, ["--money", "50"]),
                                  ("--section", "第9事業部 部10", ["--money", "1000000"])):
            inst.run("qmkbudget", "set", kind, name, *limit)
            self.addCleanup(inst.run, "qmkbudget", "delete", kind, name)
        self.budgets = {(r[0], r[1]): r for r in csv.reader(io.StringIO(
            inst.run("qmkbudget", "list")))}

    def assert_budgets(self, page, kinds):
        shown = re.findall(r'data-budget="(\w+)" data-name="([^"]*)".*?data-used="([^"]*)"'
                           r'.*?data-limit="([^"]*)".*?data-percent="([^"]*)"'
                           r'.*?data-level="(\w+)"', page.split('id="budgets"')[1])
        self.assertTrue(shown)
        self.assertIn(kinds, {k for k, *_ in shown})
        for kind, name, used, limit, percent, level in shown:
            want = self.budgets[(kind, html.unescape(name))]
            self.assertEqual([limit, used, percent, level],
                             [want[3], want[6], want[7], want[8]], name)

    def test_costs_and_budgets_equal_qmkreport_and_qmkbudget(self):
        c = signed_in(wh.USER)
        _, page = c.get("/me")
        got = dict(re.findall(r'data-user-cost data-period="([^"]+)" data-cost="([^"]*)"', page))
        for key, (args, _, _) in periods().items():
            rows = [r for r in report("user", "--costs", *args) if r[0] == self.user]
            self.assertEqual(got[key], rows[0][-1] if rows else "0", key)
        self.assertNotEqual(got["last-fiscal-year"], "0")
        self.assert_budgets(page, "user")

        _, page = c.get("/sections")
        got = dict(re.findall(r'data-section="10" data-period="([^"]+)" data-cost="([^"]*)"', page))
        for key, (args, _, _) in periods().items():
            rows = [r for r in report("section", "--level", "2", "--costs", *args)
                    if r[0] == "第9事業部 部10"]
            self.assertEqual(got[key], rows[0][-1] if rows else "0", key)
        self.assert_budgets(page, "section")

        admin = signed_in(wh.ADMIN)
        for view, level in (("user", []), ("section", ["--level", "2"])):
            query = "view=%s&from=2026-01&to=2026-06%s" % (view, "&level=2" if level else "")
            _, body = admin.get("/admin/csv?" + query)
            lines = list(csv.reader(io.StringIO(body.lstrip("\ufeff"))))
            self.assertEqual(lines[0][-1], "費用")
            # qmkreport writes the view's further columns before the cost: compare the
            # columns the page has, then the cost.
            want = report(view, *level, "--from", "2026-01", "--to", "2026-06", "--totals",
                          "--costs")
            self.assertEqual([r[:-1] for r in lines[1:]],
                             [r[:len(lines[0]) - 1] for r in want], view)
            self.assertEqual([r[-1] for r in lines[1:]], [r[-1] for r in want], view)
            _, page = admin.get("/admin?" + query)
            self.assertIn("費用", page)
            self.assertIn(">%s</td>" % format(int(lines[-1][-1]), ","), page)


class Comparison(unittest.TestCase):
    """A user's page beside the section's and the office's average per person, and the colour
    pages and paper sizes of the user and of the office."""

    def test_averages_per_person_equal_qmkreport(self):
        # A user who printed long ago has a user row but counts in no period's people.
        inst.send_records([wh.record("idle0001", when=datetime.datetime(2022, 5, 2, 10, 0))])
        c = signed_in(wh.USER)
        _, page = c.get("/me")
        shown = {(group, period): tuple(int(n) for n in figures) for group, period, *figures in
                 re.findall(r'data-average="(\w+)" data-period="([\w-]+)" data-people="(\d+)"'
                            r' data-pages="(\d+)" data-sheets="(\d+)"', page)}
        rates = table_rows(page, "compare-rates")  # a row per period, in the page's order
        sections, parents = inst.users_in_sections(), inst.section_parents()
        own = sections[wh.USER[0].lower()]

        def in_own(section):
            while section > 0 and section != own:
                section = parents.get(section, 0)
            return section == own

        for (key, (args, _, _)), row in zip(periods().items(), rates):
            rows = report("user", *args, "--totals")
            totals, rows = rows[-1], rows[:-1]

            def group(rows):
                return (sum(1 for r in rows if int(r[1]) > 0), sum(int(r[1]) for r in rows),
                        sum(int(r[3]) for r in rows))
            office = group(rows)
            self.assertEqual(shown[("office", key)], office, key)
            self.assertEqual(shown[("section", key)],
                             group([r for r in rows if in_own(sections.get(r[0], 0))]), key)
            self.assertLess(office[0], len(inst.users_in_sections()), key)
            # The rates beside them: the user's and the office's as qmkreport gives them.
            mine = [r for r in rows if r[0] == wh.USER[0].lower()]
            self.assertEqual(row[1], mine[0][4] if mine else "―", key)
            self.assertEqual(row[3], totals[4] or "―", key)
        self.assertGreater(shown[("section", "this-fiscal-year")][0], 1)

    def test_colour_and_paper_sizes_equal_the_database(self):
        c = signed_in(wh.USER)
        _, page = c.get("/me")
        pages = wh.figures(page)
        colour = {p: (shown, int(told)) for p, shown, told in
                  re.findall(r'data-period="([\w-]+)" data-colour="(\d*)" data-told="(\d+)"', page)}
        sizes = {(size, p): int(n) for size, p, n in re.findall(
            r'data-size="([^"]*)" data-period="([\w-]+)" data-size-pages="(\d+)"', page)}
        for key, (_, first, months) in periods().items():
            start, end = stamps(first, months)
            where = (" FROM tblPrintingData AS p INNER JOIN tblUserInfo AS u ON u.UserID = p.UserID"
                     " WHERE u.UserName = '%s' AND p.dbDateTime >= '%s' AND p.dbDateTime < '%s'"
                     % (wh.USER[0].lower(), start, end))
            told, coloured = inst.sql(
                "SELECT COALESCE(SUM(CASE WHEN ColorPages IS NULL THEN 0 ELSE DocumentPages END),"
                " 0), COALESCE(SUM(ColorPages), 0)" + where)[0]
            self.assertEqual(colour[key], ("" if told == "0" else coloured, int(told)), key)
            by_size = {size: int(n) for size, n in inst.sql(
                "SELECT MediaSize, SUM(DocumentPages)" + where +
                " AND MediaSize IS NOT NULL GROUP BY MediaSize")}
            for size, n in by_size.items():
                self.assertEqual(sizes[(size, key)], n, (key, size))
            # The pages of records that name no size (the old ones among them) apart.
            self.assertEqual(sizes[("", key)], pages[key][0] - sum(by_size.values()), key)
        # Records from before colour was kept: the last fiscal year is told only in part.
        self.assertLess(colour["last-fiscal-year"][1], pages["last-fiscal-year"][0])
        self.assertGreater(colour["last-fiscal-year"][1], 0)

        # The office's pages by paper size, before the records told them and across that time.
        admin = signed_in(wh.ADMIN)
        since = wh.month_from_now(-wh.PAPER_MONTHS)
        for first, last in ((-6, -1), (-2, 2)):
            months = [wh.month_from_now(-wh.PAPER_MONTHS + n) for n in (first, last)]
            start, end = stamps(months[0], last - first + 1)
            response, page = admin.get("/admin?view=paper&from=%s&to=%s" % tuple(
                m.strftime("%Y-%m") for m in months))
            self.assertEqual(response.status, 200)
            got = {row[0]: row[1:] for row in table_rows(page, "view")}
            where = " FROM tblPrintingData WHERE dbDateTime >= '%s' AND dbDateTime < '%s'" % (start, end)
            tells = " AND (ColorPages IS NOT NULL OR MediaSize IS NOT NULL OR PagesExact IS NOT NULL)"
            want = {}
            # The colour of the records that tell it: blank, not 0, where none does.
            for size, jobs, n, coloured in inst.sql(
                    "SELECT COALESCE(MediaSize, ''), COUNT(*), SUM(DocumentPages),"
                    " SUM(ColorPages)" + where + tells + " GROUP BY COALESCE(MediaSize, '')"):
                want[size or "（サイズの記録なし）"] = [jobs, n, coloured]
            jobs, total = (int(n) for n in inst.sql(
                "SELECT COUNT(*), COALESCE(SUM(DocumentPages), 0)" + where)[0])
            untold = total - sum(int(n) for _, n, _ in want.values())
            if untold:
                want["（色と用紙の記録なし）"] = [
                    str(jobs - sum(int(j) for j, _, _ in want.values())), str(untold), ""]
            self.assertEqual({k: [v[0].replace(",", ""), str(number(v[1])), v[2].replace(",", "")]
                              for k, v in got.items() if k != "合計"}, want, months)
            self.assertEqual([number(got["合計"][0]), number(got["合計"][1])], [jobs, total])
            coloured = [int(v[2]) for v in want.values() if v[2]]
            self.assertEqual(got["合計"][2].replace(",", ""), str(sum(coloured)) if coloured else "")
            self.assertEqual(bool(untold), months[0] < since)
            self.assertEqual(len(want) > 1, months[1] >= since)

    def test_administrators_open_on_the_last_whole_month(self):
        c = signed_in(wh.ADMIN)
        response, page = c.get("/admin")
        self.assertEqual(response.status, 200)
        last = (datetime.date.today().replace(day=1) - datetime.timedelta(days=1)).strftime("%Y-%m")
        self.assertIn('name="from" value="%s"' % last, page)
        self.assertIn('name="to" value="%s"' % last, page)
        link = html.unescape(re.search(r'id="csv" href="([^"]+)"', page).group(1))
        self.assertIn("from=%s&to=%s" % (last, last), link)
        got = list(csv.reader(io.StringIO(c.get(link)[1].lstrip("\ufeff"))))[1:]
        self.assertEqual(got, report("user", "--last-month", "--totals", columns=len(got[0])))
        self.assertEqual(len(table_rows(page, "view")), len(got))

    def test_users_without_a_section_and_the_last_directory_sync(self):
        inst.sql("INSERT INTO tblDirSyncRun (RunID, StartedAt, FinishedAt, Source, Outcome,"
                 " DirectoryUsers, NewSections, ChangedSections, EmptiedSections, NewUsers,"
                 " MovedUsers, PlacedUsers, RemovedUsers, Message) VALUES (1,"
                 " '2026-12-01T02:00:00.000', '2026-12-01T02:00:03.250', 'ldap://dir.example',"
                 " 'stopped', 40, 3, 2, 1, 5, 7, 4, 6, 'moves past the share')", write=True)
        try:
            c = signed_in(wh.ADMIN)
            response, page = c.get("/admin?view=unsectioned&from=2025-04&to=2026-12")
            self.assertEqual(response.status, 200)
            run = report("dirsync-status")[0]
            rows = table_rows(page, "dirsync")
            self.assertEqual(rows[0][1], run[0].replace("-", "/"))
            self.assertIn('data-outcome="%s"' % run[1], page)
            self.assertEqual(rows[2][1], run[2])
            self.assertEqual([number(r[1]) for r in rows[3:11]], [int(n) for n in run[3:11]])
            self.assertEqual(rows[11][1], run[11])
            users = report("unsectioned", "--from", "2025-04", "--to", "2026-12")
            self.assertTrue(users)
            self.assertEqual([[r[0], r[1], str(number(r[3])), r[2]]
                              for r in table_rows(page, "unsectioned")], users)
            for name, *_ in users:
                self.assertIn('href="/user?name=%s"' % name, page)
        finally:
            inst.sql("DELETE FROM tblDirSyncRun", write=True)


class Sections(unittest.TestCase):
    def test_a_section_head_sees_the_sections_below_and_their_members(self):
        c = signed_in(wh.USER)
        response, page = c.get("/sections")
        self.assertEqual(response.status, 200)
        shown = re.findall(r'data-section="(\d+)" data-period="this-fiscal-year" data-pages="(\d+)"',
                           page)
        self.assertEqual([int(s) for s, _ in shown], [10, 11, 12, 13])
        # Each section's figure is the console's section view at that section's level.
        for section, pages in shown:
            level, full_name = (2, "第9事業部 部10") if section == "10" else (3, None)
            rows = report("section", "--level", str(level), "--this-fiscal-year")
            if full_name is None:
                full_name = "第9事業部 部10 課%s" % section
            want = [int(r[1]) for r in rows if r[0] == full_name]
            self.assertEqual(int(pages), want[0] if want else 0, full_name)
        sections = inst.users_in_sections()
        members = [u for u, s in sections.items() if s in (10, 11, 12, 13)]
        self.assertTrue(members)
        for u in members:
            self.assertIn("/user?name=%s" % u, page)
            response, _ = c.get("/user?name=" + u)
            self.assertEqual(response.status, 200, u)
        outsider = [u for u, s in sections.items() if s not in (10, 11, 12, 13)][0]
        self.assertEqual(c.get("/user?name=" + outsider)[0].status, 403)
        # An administrator sees every section.
        self.assertEqual(signed_in(wh.ADMIN).get("/sections")[0].status, 200)

    def test_an_edited_section_heads_setting_shows_without_a_restart(self):
        c = signed_in(wh.USER)

        def shown_after(value, want):
            inst.set("WebSectionHeads", "--string", value)
            deadline = time.monotonic() + 15
            while True:
                _, page = c.get("/sections")
                shown = re.findall(r'data-section="(\d+)" data-period="this-fiscal-year"', page)
                if shown == want or time.monotonic() > deadline:
                    return shown
                time.sleep(0.5)

        try:
            self.assertEqual(shown_after("%s=11" % wh.USER[0], ["11"]), ["11"])
        finally:
            # Back as the other tests expect it, and seen so by the service.
            self.assertEqual(shown_after("nobody=1; %s=%d" % (wh.USER[0], wh.HEADED_SECTION),
                                         ["10", "11", "12", "13"]), ["10", "11", "12", "13"])


class AdminSections(unittest.TestCase):
    """The section views, their fiscal tables and the job list's download, read without a write,
    against qmkreport (which rolls the users up in the database, so it runs after the pages)."""

    MONTHS = ["--from", "2026-01", "--to", "2026-06"]

    def test_section_views_and_fiscal_tables_equal_qmkreport(self):
        c = signed_in(wh.ADMIN)
        digest = inst.database_digest()
        _, page = c.get("/admin?view=printer-section&level=2&from=2026-01&to=2026-06")
        printers = re.findall(r'<option value="(\d+)"(?: selected)?>([^<]+)</option>',
                              page.split('id="printer"')[1].split("</select>")[0])
        self.assertGreater(len(printers), 1)
        self.assertIn('id="level" value="2"', page)
        got = {}
        # Levels below, at and past the sample's deepest sections; every printer at level 2.
        for level in (1, 2, 3, 5):
            got[("section", level)] = "/admin/csv?view=section&level=%d&from=2026-01&to=2026-06" % level
        for printer_id, name in printers:
            got[("printer-section", name)] = ("/admin/csv?view=printer-section&level=2&printer=%s"
                                              "&from=2026-01&to=2026-06" % printer_id)
        for key, path in got.items():
            response, body = c.get(path)
            self.assertEqual(response.status, 200, key)
            self.assertTrue(body.startswith("\ufeff") and body.endswith("\r\n"), key)
            got[key] = list(csv.reader(io.StringIO(body.lstrip("\ufeff"))))[1:]
        _, page = c.get("/admin/fiscal-section")
        sections = dict(re.findall(r'<option value="(\d+)">([^<]+)</option>', page))
        fiscal = {}
        for section_id in ("1", "10", "11"):  # a top section, a head's section, one below it
            response, page = c.get("/admin/fiscal-section?section=%s&year=2025&start=4" % section_id)
            self.assertEqual(response.status, 200, section_id)
            fiscal[section_id] = fiscal_cells(page)
        self.assertEqual(inst.database_digest(), digest)
        for (view, arg), rows in got.items():
            extra = ["--level", str(arg)] if view == "section" else ["--level", "2", "--printer", arg]
            self.assertEqual(rows, report(view, *extra, *self.MONTHS, "--totals",
                                          columns=len(rows[0])), (view, arg))
        self.assertGreater(len(got[("section", 2)]), 2)
        self.assertEqual(len(got[("section", 5)]), 2)  # "No Section" and the totals
        parents = inst.section_parents()
        for section_id, (cells, colour) in fiscal.items():
            want = [cell for row in report("fiscal-section", "--section", sections[section_id],
                                           "--year", "2025") for cell in row]
            self.assertEqual(cells, want, sections[section_id])
            # The colour pages of the users of the section and of every section below it.
            below = {int(section_id)}
            while True:
                more = below | {s for s, p in parents.items() if p in below}
                if more == below:
                    break
                below = more
            self.assertEqual(colour, colour_months("u.SectionID IN (%s)" % ", ".join(
                str(s) for s in sorted(below)), 2025), sections[section_id])
        self.assertTrue(any(cells[-2] != "0" for cells, _ in fiscal.values()))
        self.assertTrue(any(colour[-1][0] for _, colour in fiscal.values()))
        # The page shows the same rows as the download.
        response, page = c.get("/admin?view=section&level=3&from=2026-01&to=2026-06")
        self.assertEqual(response.status, 200)
        self.assertIn("部署別データ (レベル3)", page)
        self.assertEqual(page.count("<tr"), len(got[("section", 3)]) + 1)
        self.assertEqual(page_as_report(table_rows(page, "view"), "section"),
                         report("section", "--level", "3", *self.MONTHS, "--totals"))
        self.assertEqual(len(got[("section", 3)][0]), 7)  # to the told colour pages
        for bad in ("level=0", "level=x", "level=100", "view=printer-section&printer=999999"):
            response, _ = c.get("/admin?view=section&from=2026-01&to=2026-06&" + bad)
            self.assertIn(response.status, (400, 404), bad)
        self.assertEqual(c.get("/admin/fiscal-section?section=999999")[0].status, 404)
        self.assertEqual(signed_in(wh.USER).get("/admin/fiscal-section")[0].status, 403)

    def test_job_list_download_streams_every_record_as_qmkreport_writes_them(self):
        c = signed_in(wh.ADMIN)
        digest = inst.database_digest()
        path = "/admin/csv?view=jobs&from=2025-01&to=2026-12"
        response, body = c.get(path)
        self.assertEqual(response.status, 200)
        self.assertEqual(response.getheader("Transfer-Encoding"), "chunked")
        self.assertIn("attachment", response.getheader("Content-Disposition"))
        self.assertTrue(body.startswith("\ufeffユーザー名,"), body[:20])
        header, _, rows = body.partition("\r\n")
        got = list(csv.reader(io.StringIO(rows)))
        self.assertEqual(got, report("jobs", "--from", "2025-01", "--to", "2026-12", "--totals",
                                     columns=len(got[0])))
        self.assertGreater(rows.count("\r\n"), 5000)
        self.assertRegex(rows, r"\r\n合計,,,\d+,\d+,\d+,[\d.]*,\r\n$")
        # A client that goes in the middle of a download leaves the service as it was.
        cookie = "; ".join("%s=%s" % kv for kv in c.cookies.items())
        for _ in range(3):
            with socket.create_connection(("127.0.0.1", inst.port), timeout=10) as s:
                s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\nCookie: %s\r\n\r\n"
                           % (path, cookie)).encode())
                self.assertTrue(s.recv(4096).startswith(b"HTTP/1.1 200"))
        self.assertEqual(c.get(path)[1], body)
        self.assertEqual(inst.database_digest(), digest)
        self.assertEqual(signed_in(wh.USER).get(path)[0].status, 403)


class Tls(unittest.TestCase):
    def test_https_with_a_certificate_and_secure_cookies(self):
        tls = wh.Installation(BIN, records=1000, engine=ENGINE)
        try:
            cert, key = (os.path.join(tls.dir, n) for n in ("cert.pem", "key.pem"))
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                            key, "-out", cert, "-days", "2", "-subj", "/CN=localhost"],
                           check=True, capture_output=True)
            tls.set("WebCertificate", "--string", cert)
            tls.set("WebKey", "--string", key)
            tls.start()
            c = wh.Client(tls.port, tls=True)
            response, _ = c.sign_in(*wh.USER)
            self.assertEqual(response.status, 303)
            session = [v for v in c.set_cookies if v.startswith("__Host-qmk_session=")]
            self.assertTrue(session and "; Secure" in session[0], c.set_cookies)
            response, page = c.get("/me")
            self.assertEqual(response.status, 200)
            self.assertIn("max-age", response.getheader("Strict-Transport-Security"))
            with self.assertRaises((ConnectionError, http.client.HTTPException)):
                wh.Client(tls.port).get("/login")
            # Its start line says where it listens, and how.
            self.assertIn("listening on https://127.0.0.1:%d, database " % tls.port,
                          tls.web_messages())
        finally:
            tls.stop()


class Listening(unittest.TestCase):
    def test_without_socket_activation_the_settings_ports_are_served(self):
        inst = wh.Installation(BIN, records=10, engine=ENGINE, activate=False)
        try:
            inst.start()
            inst.send_records([wh.record(wh.USER[0])])
            response, _ = wh.Client(inst.port).get("/login")
            self.assertEqual(response.status, 200)
        finally:
            inst.stop()


class Access(unittest.TestCase):
    def test_another_users_page_is_refused_and_an_administrator_sees_it(self):
        response, page = signed_in(wh.USER).get("/user?name=" + wh.OTHER_USER)
        self.assertEqual(response.status, 403)
        self.assertNotIn("data-pages", page)
        response, _ = signed_in(wh.USER).get("/admin?view=user")
        self.assertEqual(response.status, 403)
        response, page = signed_in(wh.ADMIN).get("/user?name=" + wh.OTHER_USER)
        self.assertEqual(response.status, 200)
        self.assertIn(wh.OTHER_USER, page)

    def test_forged_and_ended_sessions_are_refused(self):
        c = signed_in(wh.USER)
        token = c.cookies["qmk_session"]
        # One character changed (the last holds only 4 bits: 1 in 16 tokens end in "A").
        for cookie in ("forged", "x" * 43, token[:-1] + ("B" if token[-1] == "A" else "A"), ""):
            other = wh.Client(inst.port)
            other.cookies["qmk_session"] = cookie
            response, page = other.get("/me")
            self.assertEqual(response.status, 303, cookie)
            self.assertEqual(response.getheader("Location"), "/login")
        _, page = c.get("/me")
        token = re.search(r'name="token" value="([^"]*)"', page).group(1)
        response, _ = c.request("POST", "/logout", form={"token": "wrong"})
        self.assertEqual(response.status, 403)
        kept = c.cookies["qmk_session"]
        response, _ = c.request("POST", "/logout", form={"token": token})
        self.assertEqual(response.status, 303)
        old = wh.Client(inst.port)
        old.cookies["qmk_session"] = kept
        response, _ = old.get("/me")
        self.assertEqual(response.status, 303)

    def test_sign_in_needs_the_forms_token(self):
        c = wh.Client(inst.port)
        response, _ = c.request("POST", "/login", form={"token": "guess", "user": wh.USER[0],
                                                        "password": wh.USER[1]})
        self.assertEqual(response.status, 403)
        self.assertNotIn("qmk_session", c.cookies)

    def test_every_response_carries_the_security_headers(self):
        c = signed_in(wh.USER)
        for path in ("/login", "/me", "/style.css", "/favicon.ico", "/nowhere", "/user?name=x"):
            response, _ = c.get(path)
            csp = response.getheader("Content-Security-Policy")
            self.assertIn("frame-ancestors 'none'", csp, path)
            self.assertNotIn("unsafe-inline", csp, path)
            self.assertEqual(response.getheader("X-Content-Type-Options"), "nosniff", path)
        response, page = c.get("/me")
        self.assertNotIn("<script", page)
        self.assertNotIn("style=", page)
        # The pages' icon: the programs' own, as an image any client may fetch.
        self.assertIn('<link rel="icon" href="/favicon.ico" type="image/svg+xml">', page)
        response, icon = wh.Client(inst.port).get("/favicon.ico")
        self.assertEqual((response.status, response.getheader("Content-Type")),
                         (200, "image/svg+xml"))
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "packaging",
                               "quillmark.svg")) as f:
            self.assertEqual(icon, f.read())
        cookie = [v for k, v in wh.Client(inst.port).get("/login")[0].getheaders()
                  if k.lower() == "set-cookie"][0]
        self.assertIn("HttpOnly", cookie)
        self.assertIn("SameSite=Strict", cookie)


class Hostile(unittest.TestCase):
    def raw(self, data, timeout=10):
        with socket.create_connection(("127.0.0.1", inst.port), timeout=timeout) as s:
            try:
                s.sendall(data)
            except (ConnectionResetError, BrokenPipeError):
                pass  # the service may answer and close before the request is all sent
            chunks = []
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    chunks.append(chunk)
            except (ConnectionResetError, socket.timeout):
                pass
            return b"".join(chunks)

    def assert_serving(self):
        response, _ = wh.Client(inst.port).get("/login")
        self.assertEqual(response.status, 200)

    def test_paths_that_climb(self):
        c = signed_in(wh.USER)
        for path in ("/../../etc/passwd", "/style.css/../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
                     "/..%2f..%2fetc%2fpasswd", "/me/..", "//etc/passwd", "/.%00./etc/passwd"):
            response, page = c.get(path)
            self.assertIn(response.status, (400, 404), path)
            self.assertNotIn("root:", page, path)
        self.assertNotIn(b"root:", self.raw(b"GET ../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n"))

    def test_overlong_headers_and_bodies(self):
        answer = self.raw(b"GET /login HTTP/1.1\r\nHost: x\r\nX-Long: " + b"a" * 200000 + b"\r\n\r\n")
        self.assertRegex(answer.split(b"\r\n")[0], rb"HTTP/1\.1 4(13|14|31)")
        answer = self.raw(b"GET /" + b"a" * 100000 + b" HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertRegex(answer.split(b"\r\n")[0], rb"HTTP/1\.1 4\d\d")
        # A body announced too large is refused before it is sent; one that grows too large
        # while it arrives (chunked) is cut off.
        answer = self.raw(b"POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n"
                          b"Content-Type: application/x-www-form-urlencoded\r\n\r\n")
        self.assertTrue(answer.startswith(b"HTTP/1.1 413"), answer[:40])
        chunk = b"%x\r\n%s\r\n" % (60000, b"a" * 60000)
        answer = self.raw(b"POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                          b"Content-Type: application/x-www-form-urlencoded\r\n\r\n" + chunk * 10)
        self.assertTrue(answer == b"" or answer.startswith(b"HTTP/1.1 413"), answer[:40])
        self.assert_serving()

    def test_slow_clients_do_not_hold_up_others(self):
        slow = []
        try:
            for i in range(40):
                s = socket.create_connection(("127.0.0.1", inst.port), timeout=10,
                                             source_address=("127.0.0.%d" % (20 + i % 4), 0))
                s.sendall(b"GET /login HTTP/1.1\r\nHost: x\r\nX-Slow: ")
                slow.append(s)
            c = signed_in(wh.USER, "127.0.0.3")
            for _ in range(10):
                response, _ = c.get("/me")
                self.assertEqual(response.status, 200)
            for s in slow:
                s.sendall(b"a")
            self.assert_serving()
        finally:
            for s in slow:
                s.close()

    def test_sql_metacharacters_in_every_parameter(self):
        nasty = ["'", "' OR '1'='1", "'; DROP TABLE tblUserInfo; --", "\" OR 1=1 --",
                 "%' OR UserName LIKE '%", "1; DELETE FROM tblPrintingData", "\\", "\u0000x",
                 "user00004' --", "1 OR 1=1"]
        digest = inst.database_digest()
        user, admin = signed_in(wh.USER), signed_in(wh.ADMIN)
        quote = __import__("urllib.parse").parse.quote
        for n in nasty:
            q = quote(n)
            response, page = user.get("/user?name=" + q)
            self.assertEqual(response.status, 403, n)
            response, page = admin.get("/user?name=" + q)
            self.assertIn(response.status, (200, 400), n)
            self.assertTrue(all(v == (0, 0) for v in wh.figures(page).values()), n)
            for path in ("/admin?view=%s", "/admin?view=user&from=%s", "/admin?view=user&from=2026-01&to=%s",
                         "/admin/csv?view=%s", "/admin/fiscal?printer=%s", "/admin/fiscal?year=%s",
                         "/admin/fiscal?start=%s", "/admin?view=section&level=%s",
                         "/admin?view=printer-section&printer=%s",
                         "/admin/csv?view=jobs&from=2026-01&to=%s",
                         "/admin/fiscal-section?section=%s"):
                response, page = admin.get(path % q)
                # A NUL ends the value: an empty printer is the page without a choice.
                self.assertIn(response.status, (200, 400, 404) if n[0] == "\0" else (400, 404),
                              (path, n))
                self.assertNotIn('id="fiscal"', page)
                if n[0] != "\0" or "printer=" not in path:  # an empty printer: the first one
                    self.assertNotIn('id="view"', page)
            c = wh.Client(inst.port, "127.0.0.4")
            response, _ = c.sign_in(n, n)
            self.assertIn(response.status, (401, 429), n)
        self.assert_serving()
        self.assertEqual(inst.database_digest(), digest)

    def test_a_thousand_wrong_passwords_from_one_address(self):
        good = signed_in(wh.USER, "127.0.0.6")
        good.close()
        owner = signed_in(wh.USER, "127.0.0.7")
        owner.close()
        c = wh.Client(inst.port, "127.0.0.5")
        _, page = c.get("/login")
        token = re.search(r'name="token" value="([^"]*)"', page).group(1)
        statuses = []
        started = time.monotonic()
        for i in range(1000):
            response, page = c.request("POST", "/login", form={"token": token, "user": wh.USER[0],
                                                               "password": "wrong%d" % i})
            statuses.append(response.status)
            # Each answer is a new form with a token of its own.
            token = re.search(r'name="token" value="([^"]*)"', page).group(1)
            if i % 100 == 0:
                response, _ = good.get("/me")
                self.assertEqual(response.status, 200)
        elapsed = time.monotonic() - started
        self.assertEqual(set(statuses[:10]), {401})
        self.assertEqual(set(statuses[10:]), {429})
        # Even the right password is refused from that address now, and from one the account
        # has not signed in from (the account's attempts are spent too); where its owner has
        # signed in before, it is taken.
        response, _ = c.request("POST", "/login", form={"token": token, "user": wh.USER[0],
                                                        "password": wh.USER[1]})
        self.assertEqual(response.status, 429)
        response, _ = wh.Client(inst.port, "127.0.0.8").sign_in(*wh.USER)
        self.assertEqual(response.status, 429)
        response, _ = wh.Client(inst.port, "127.0.0.7").sign_in(*wh.USER)
        self.assertEqual(response.status, 303)
        print("1000 wrong passwords answered in %.2f s" % elapsed, file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
