// qmkmail against a real mail server (aiosmtpd, started here) and a real collection server's
// lock: the monthly reports to the section heads and the summary to the administrators, their
// PDF and CSV read back and compared with qmkreport's figures; a server that is away or refuses
// keeps every mail in the outbox for the next run, and no mail is ever sent twice; budget
// warnings once per month, level and budget.

#include "CostFixture.h"
#include "RetrieverHarness.h"
#include "shared/TdmRegistryCtl.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>

using namespace Qt::StringLiterals;

namespace qmk {
namespace {

// The test's mail server: saves what it accepts into a folder, refuses while told to.
class MailSink {
public:
    MailSink(const QString& folder, quint16 port) : m_folder(folder), m_port(port)
    {
        QDir().mkpath(folder);
    }
    ~MailSink() { stop(); }
    // tls: certificate, key, user name and password: STARTTLS and a login required.
    bool start(const QStringList& tls = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's Python, which has aiosmtpd, whatever else PATH names first.
        m_process.start(
            u"/usr/bin/python3"_s,
            QStringList{QStringLiteral(QMK_SMTP_SINK), QString::number(m_port), m_folder} + tls);
        return m_process.waitForReadyRead(20000) && m_process.readLine().trimmed() == "ready";
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // The answer to every message from now on ("451 ..."), or none: accept.
    void refuse(const QString& answer)
    {
        QFile f(m_folder + u"/refuse"_s);
        if (answer.isEmpty()) {
            f.remove();
        } else {
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(answer.toUtf8());
        }
    }
    // Every message accepted, in order.
    QList<QByteArray> messages() const
    {
        QList<QByteArray> out;
        for (int i = 1;; ++i) {
            QFile f(m_folder + u"/%1.eml"_s.arg(i));
            if (!f.open(QIODevice::ReadOnly)) {
                return out;
            }
            out << f.readAll();
        }
    }

private:
    QString m_folder;
    quint16 m_port;
    QProcess m_process;
};

// A header's value, its encoded words decoded.
QString header(const QByteArray& message, const QByteArray& name)
{
    const QByteArray head = message.left(message.indexOf("\r\n\r\n"));
    const qsizetype at = head.indexOf("\r\n" + name + ": ");
    if (at < 0 && !head.startsWith(name + ": ")) {
        return {};
    }
    const qsizetype from = at < 0 ? name.size() + 2 : at + name.size() + 4;
    QByteArray value;
    for (const QByteArray& line : head.mid(from).split('\n')) {
        if (!value.isEmpty() && !line.startsWith(' ')) {
            break;
        }
        value += line.trimmed();
    }
    static const QRegularExpression word(u"=\\?UTF-8\\?B\\?([^?]*)\\?="_s);
    QString out = QString::fromLatin1(value);
    QRegularExpressionMatch m;
    while ((m = word.match(out)).hasMatch()) {
        out.replace(m.capturedStart(), m.capturedLength(),
                    QString::fromUtf8(QByteArray::fromBase64(m.captured(1).toLatin1())));
    }
    return out.remove(u"?=  =?"_s);
}

// The attachments by the end of their file names (".pdf", ".csv"), decoded.
std::map<QString, QByteArray> attachments(const QByteArray& message)
{
    std::map<QString, QByteArray> out;
    const QByteArray mark = "filename*=UTF-8''";
    for (qsizetype at = message.indexOf(mark); at >= 0; at = message.indexOf(mark, at + 1)) {
        const qsizetype nameEnd = message.indexOf("\r\n", at);
        const qsizetype body = message.indexOf("\r\n\r\n", at) + 4;
        const qsizetype end = message.indexOf("\r\n--", body);
        const QString name =
            QString::fromUtf8(message.mid(at + mark.size(), nameEnd - at - mark.size()));
        out[name.section(u'.', -1)] = QByteArray::fromBase64(message.mid(body, end - body));
    }
    return out;
}

struct Delivered {
    QString to, subject;
    QByteArray message;
};

QList<Delivered> delivered(const MailSink& sink)
{
    QList<Delivered> out;
    for (const QByteArray& m : sink.messages()) {
        out.append({header(m, "X-Rcpt"), header(m, "Subject"), m});
    }
    return out;
}

class MailOn : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        server.emplace(env, GetParam());
        office.emplace(server->databasePath());
        office->addRandomRecords(300, 7);
        office->db().exec(u"INSERT INTO tblUserMail (UserID, MailAddress) VALUES"
                          " (1, 'head.a@example.org')"_s);
        ASSERT_TRUE(server->start());
        const TdmRegistryCtl reg;
        reg.write(settings::MailServer, u"smtp://127.0.0.1:%1"_s.arg(port));
        reg.write(settings::MailTls, u"none"_s);
        reg.write(settings::MailAuthFile, QString());
        reg.write(settings::MailFrom, u"quillmark@example.org"_s);
        reg.write(settings::MailAdministrators, u"admin@example.org; boss@example.org"_s);
        reg.write(settings::MailUserDomain, u"example.org"_s);
        // user1 heads A (which counts B and C); user3, with no address of its own, heads C.
        reg.write(settings::WebSectionHeads, u"user1=1; user3=3"_s);
        reg.write(settings::CostDecimals, 2);
    }
    void TearDown() override
    {
        if (server) {
            EXPECT_EQ(server->stop(), 0);
        }
    }
    // One run at the time given (QMK_NOW); its exit status.
    int runAt(const char* now)
    {
        const test::ScopedEnv clock("QMK_NOW", now);
        const test::ProcessResult r = test::runProgram(u"qmkmail"_s, {u"run"_s}, 120000);
        lastErr = r.err;
        return r.exitCode;
    }

    test::TempEnv env;
    std::optional<test::RetrieverProcess> server;
    std::optional<test::CostOffice> office;
    quint16 port = test::freePort();
    MailSink sink{env.path(u"mail"_s), port};
    QString lastErr;
};

TEST_P(MailOn, MonthlyReportsWaitForTheServerAndGoOnceWithQmkreportsFigures)
{
    // Away, then refusing for now, then refusing for good: every mail waits; then all go, once.
    struct Case {
        const char* server; // "away", or the answer given
    };
    bool started = false;
    for (const Case& c :
         {Case{"away"}, Case{"451 4.3.0 try again later"}, Case{"550 5.7.1 refused"}}) {
        if (QByteArray(c.server) != "away") {
            sink.refuse(QString::fromLatin1(c.server));
            if (!started) {
                ASSERT_TRUE(sink.start());
                started = true;
            }
        }
        EXPECT_EQ(runAt("2025-04-01T00:20:00"), 1) << c.server;
        EXPECT_TRUE(sink.messages().isEmpty()) << c.server;
        EXPECT_TRUE(lastErr.contains(u"kept for a later attempt"_s))
            << c.server << lastErr.toStdString();
    }
    sink.refuse({});
    for (const char* now : {"2025-04-01T01:20:00", "2025-04-01T02:20:00", "2025-04-20T10:00:00"}) {
        EXPECT_EQ(runAt(now), 0) << now << lastErr.toStdString();
    }
    const QList<Delivered> mails = delivered(sink);
    QStringList to;
    for (const Delivered& m : mails) {
        to << m.to;
    }
    to.sort();
    EXPECT_EQ(to, (QStringList{u"admin@example.org"_s, u"boss@example.org"_s,
                               u"head.a@example.org"_s, u"user3@example.org"_s}));
    // The outbox tells each as sent, tried on every run until then: the first mail also on the
    // run that found no server (which tried no other).
    const test::ScopedEnv clock("QMK_NOW", "2025-04-20T11:00:00");
    const test::ProcessResult status = test::runProgram(u"qmkmail"_s, {u"status"_s});
    ASSERT_EQ(status.exitCode, 0) << status.err.toStdString();
    QStringList states;
    for (const QString& line : status.out.split(u'\n', Qt::SkipEmptyParts).mid(1)) {
        states << line.split(u',').value(3) + u' ' + line.split(u',').value(4);
    }
    EXPECT_EQ(states, (QStringList{u"sent 4"_s, u"sent 3"_s, u"sent 3"_s, u"sent 3"_s}))
        << status.out.toStdString();

    // Section A's report: March 2025, row 12 of the fiscal year from April 2024, as qmkreport
    // tells it, in the PDF and the CSV.
    const auto a = std::find_if(mails.cbegin(), mails.cend(),
                                [](const Delivered& m) { return m.to == u"head.a@example.org"_s; });
    ASSERT_NE(a, mails.cend());
    EXPECT_EQ(a->subject, u"印刷の月次レポート 2025年3月: A"_s);
    const test::ProcessResult fiscal =
        test::runProgram(u"qmkreport"_s, {u"fiscal-section"_s, u"--section"_s, u"A"_s, u"--year"_s,
                                          u"2024"_s, u"--start"_s, u"4"_s, u"--costs"_s});
    ASSERT_EQ(fiscal.exitCode, 0) << fiscal.err.toStdString();
    const QStringList rows = fiscal.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 14);
    const std::map<QString, QByteArray> files = attachments(a->message);
    ASSERT_EQ(files.size(), 2u);
    const QString csv = QString::fromUtf8(files.at(u"csv"_s));
    QFile pdfFile(env.path(u"a.pdf"_s));
    ASSERT_TRUE(pdfFile.open(QIODevice::WriteOnly));
    pdfFile.write(files.at(u"pdf"_s));
    pdfFile.close();
    const QString pdf = test::pdfText(pdfFile.fileName());
    for (const int row : {6, 12, 13}) {
        const QStringList cells = rows[row].split(u',');
        EXPECT_TRUE(csv.contains(rows[row] + u"\r\n"_s)) << rows[row].toStdString();
        QString pattern;
        for (const QString& cell : cells) {
            pattern += (pattern.isEmpty() ? u""_s : u"\\s+"_s) + QRegularExpression::escape(cell);
        }
        EXPECT_TRUE(QRegularExpression(pattern).match(pdf).hasMatch())
            << rows[row].toStdString() << "\n"
            << pdf.toStdString();
    }
    EXPECT_TRUE(pdf.contains(u"部署別月次レポート: A"_s));
    EXPECT_TRUE(pdf.contains(u"user1"_s) && pdf.contains(u"user2"_s) && pdf.contains(u"user3"_s));

    // The administrators' summary carries the month's charge-back as qmkreport writes it.
    const test::ProcessResult charge = test::runProgram(
        u"qmkreport"_s, {u"chargeback"_s, u"--from"_s, u"2025-03"_s, u"--to"_s, u"2025-03"_s});
    ASSERT_EQ(charge.exitCode, 0);
    const auto admin = std::find_if(mails.cbegin(), mails.cend(), [](const Delivered& m) {
        return m.to == u"admin@example.org"_s;
    });
    ASSERT_NE(admin, mails.cend());
    const QString summary = QString::fromUtf8(attachments(admin->message).at(u"csv"_s));
    for (const QString& line : charge.out.split(u'\n', Qt::SkipEmptyParts).mid(1)) {
        EXPECT_TRUE(summary.contains(line + u"\r\n"_s)) << line.toStdString();
    }
}

TEST_P(MailOn, BudgetNoticesGoOncePerMonthLevelAndBudget)
{
    ASSERT_TRUE(sink.start());
    EXPECT_EQ(runAt("2025-03-10T00:00:00"), 0) << lastErr.toStdString(); // February's reports
    const qsizetype reports = sink.messages().size();
    const auto notices = [&] {
        QStringList out;
        for (const Delivered& m : delivered(sink).mid(reports)) {
            out << m.to + u' ' + m.subject;
        }
        out.sort();
        return out;
    };
    // user2 (section B, under A's head user1) and section C (head user3), in pages.
    const auto budget = [](const QStringList& args) {
        const test::ProcessResult r =
            test::runProgram(u"qmkbudget"_s, QStringList{u"set"_s} + args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    };
    office->db().exec(u"DELETE FROM tblPrintingData WHERE dbDateTime >= '2025-03-01'"_s);
    budget({u"--user"_s, u"user2"_s, u"--pages"_s, u"100"_s, u"--warn"_s, u"50"_s});
    const auto print = [&](int user, int pages, const QString& stamp) {
        office->addRecord({user, 3, u"PC1"_s, pages, pages, pages, {}, {}, stamp});
    };
    struct Step {
        int pages;
        const char* now;
        QStringList expected; // the new mails, recipient and subject
    };
    const QString warn = u"印刷予算の警告: ユーザー user2 (%1)"_s;
    const QString over = u"印刷予算を超えました: ユーザー user2 (%1)"_s;
    const auto to = [](const QString& subject) {
        QStringList out;
        for (const char* a :
             {"admin@example.org", "boss@example.org", "head.a@example.org", "user2@example.org"}) {
            out << QString::fromLatin1(a) + u' ' + subject;
        }
        return out;
    };
    const QString march = u"2025年3月"_s, april = u"2025年4月"_s;
    const Step steps[] = {
        {40, "2025-03-11T00:00:00", {}},                  // 40 %
        {20, "2025-03-11T01:00:00", to(warn.arg(march))}, // 60 %: the warning
        {10, "2025-03-11T02:00:00", {}},                  // 70 %: told already
        {40, "2025-03-11T03:00:00", to(over.arg(march))}, // 110 %: passed
        {5, "2025-03-11T04:00:00", {}},                   // told already
    };
    QStringList expected;
    int minute = 0;
    for (const Step& s : steps) {
        print(2, s.pages, u"2025-03-10T12:%1:00"_s.arg(minute++, 2, 10, QChar(u'0')));
        EXPECT_EQ(runAt(s.now), 0) << s.now << lastErr.toStdString();
        expected += s.expected;
        expected.sort();
        EXPECT_EQ(notices(), expected) << s.now;
    }
    // April: a jump past both at once tells the passing only; March's reports go too.
    print(2, 150, u"2025-04-02T09:00:00"_s);
    EXPECT_EQ(runAt("2025-04-02T10:00:00"), 0) << lastErr.toStdString();
    EXPECT_EQ(runAt("2025-04-02T11:00:00"), 0) << lastErr.toStdString();
    QStringList april2;
    for (const QString& n : notices()) {
        if (n.contains(u"予算"_s) && n.contains(april)) {
            april2 << n;
        }
    }
    EXPECT_EQ(april2, to(over.arg(april)));
}

TEST_P(MailOn, WrongSettingsAndPasswordFilesSendNothing)
{
    ASSERT_TRUE(sink.start());
    const TdmRegistryCtl reg;
    const QString url = reg.read(settings::MailServer);
    const QString file = env.path(u"mail-auth"_s);
    struct Case {
        QString mailServer, authFile;
        QByteArray authText; // written to authFile, mode 0644 when it ends in "!"
        QString error;
    };
    const Case cases[] = {
        {QString(), {}, {}, u"MailServer is not set"_s},
        {u"http://127.0.0.1:25"_s, {}, {}, u"no mail server's URL"_s},
        {u"smtp://reports:secret@127.0.0.1:25"_s, {}, {}, u"no user name or password in it"_s},
        {u"smtp://mail.example.org:25"_s, {}, {}, u"sends in the clear"_s},
        {url, u"/nonexistent/mail-auth"_s, {}, u"cannot be read"_s},
        {url, file, "reports\nsecret\n!", u"chmod 600"_s},
        {url, file, "reports\nsecret\n", u"a password is never sent without TLS"_s},
    };
    for (const Case& c : cases) {
        reg.write(settings::MailServer, c.mailServer);
        reg.write(settings::MailAuthFile, c.authFile);
        QFile::remove(file);
        if (!c.authText.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.authText.endsWith('!') ? c.authText.chopped(1) : c.authText);
            f.setPermissions(c.authText.endsWith('!')
                                 ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther
                                 : QFile::ReadOwner | QFile::WriteOwner);
        }
        EXPECT_EQ(runAt("2025-04-01T00:20:00"), 1) << c.error.toStdString();
        EXPECT_TRUE(lastErr.contains(c.error)) << lastErr.toStdString();
        EXPECT_FALSE(lastErr.contains(u"secret"_s)) << lastErr.toStdString();
        EXPECT_TRUE(sink.messages().isEmpty()) << c.error.toStdString();
    }
}

TEST_P(MailOn, StartTlsWithTheServersCertificateCheckedAndThePasswordFromItsFile)
{
    const QString cert = env.path(u"smtp.crt"_s), key = env.path(u"smtp.key"_s);
    QProcess openssl;
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s,
                   key, u"-out"_s, cert, u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=localhost"_s,
                   u"-addext"_s, u"subjectAltName=IP:127.0.0.1,DNS:localhost"_s});
    ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
    ASSERT_TRUE(sink.start({cert, key, u"reports"_s, u"s3cret pass"_s}));
    const TdmRegistryCtl reg;
    const QString file = env.path(u"mail-auth"_s);
    reg.write(settings::MailTls, u"starttls"_s);
    reg.write(settings::MailAuthFile, file);
    struct Case {
        QString caFile;
        QByteArray auth;
        bool sent;
    };
    const Case cases[] = {
        {QString(), "reports\ns3cret pass\n", false}, // the system's CAs do not know it
        {cert, "", false},                            // no login: refused
        {cert, "reports\r\ns3cret pass\r\n", true},
    };
    for (const Case& c : cases) {
        reg.write(settings::MailCaFile, c.caFile);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.auth);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_EQ(runAt("2025-04-01T00:20:00"), c.sent ? 0 : 1) << c.auth.toStdString();
        EXPECT_FALSE(lastErr.contains(u"s3cret"_s)) << lastErr.toStdString();
        EXPECT_EQ(sink.messages().size(), c.sent ? 4 : 0) << lastErr.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, MailOn, test::kEngines, test::engineName);

} // namespace
} // namespace qmk
