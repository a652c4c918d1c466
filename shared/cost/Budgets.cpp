#include "shared/cost/Budgets.h"

#include "shared/UserNames.h"
#include "shared/db/Sql.h"
#include "shared/usage/SectionRows.h"

#include <algorithm>

namespace qmk {

QString budgetKindName(BudgetKind kind)
{
    return kind == BudgetKind::User ? QStringLiteral("user") : QStringLiteral("section");
}

QString budgetUnitName(BudgetUnit unit)
{
    return unit == BudgetUnit::Pages ? QStringLiteral("pages") : QStringLiteral("money");
}

QString budgetLevelName(BudgetLevel level)
{
    switch (level) {
    case BudgetLevel::Within:
        break;
    case BudgetLevel::Warning:
        return QStringLiteral("warning");
    case BudgetLevel::Over:
        return QStringLiteral("over");
    }
    return QStringLiteral("within");
}

QString budgetLevelText(BudgetLevel level)
{
    switch (level) {
    case BudgetLevel::Within:
        break;
    case BudgetLevel::Warning:
        return QStringLiteral("警告");
    case BudgetLevel::Over:
        return QStringLiteral("超過");
    }
    return QStringLiteral("範囲内");
}

BudgetLevel budgetLevel(qint64 used, qint64 limit, int warnPercent)
{
    if (used > limit) {
        return BudgetLevel::Over;
    }
    // used / limit >= warnPercent / 100, in integers (a limit of 0 is passed by any use).
    if (limit > 0 && used * 100 >= limit * qint64(warnPercent)) {
        return BudgetLevel::Warning;
    }
    return BudgetLevel::Within;
}

std::optional<qint64> BudgetStanding::percent() const
{
    if (budget.limit <= 0) {
        return std::nullopt;
    }
    return used * 100 / budget.limit;
}

SectionChains::SectionChains(const QSqlDatabase& db)
{
    QList<SectionRow> rows;
    readSections(db, rows);
    for (const SectionRow& r : rows) {
        if (r.parent != kDeletedParent) {
            m_parent.insert(r.id, r.parent);
        }
    }
}

QList<int> SectionChains::upFrom(int sectionId) const
{
    QList<int> out;
    // A cycle in a damaged tree ends after as many steps as there are sections.
    for (int s = sectionId; s != 0 && m_parent.contains(s) && out.size() <= m_parent.size();
         s = m_parent.value(s)) {
        out.append(s);
    }
    return out;
}

QList<Budget> readBudgets(const QSqlDatabase& db)
{
    QSqlQuery q = runQuery(
        db, QStringLiteral("SELECT b.Kind, b.KeyID, b.Unit, b.MonthlyLimit, b.WarnPercent,"
                           " u.UserName, s.SectionFullName FROM tblBudget AS b"
                           " LEFT JOIN tblUserInfo AS u ON b.Kind = 'user' AND u.UserID = b.KeyID"
                           " LEFT JOIN tblSectionInfo AS s ON b.Kind = 'section'"
                           " AND s.SectionID = b.KeyID"));
    QList<Budget> out;
    while (q.next()) {
        Budget b;
        b.kind = q.value(0).toString() == u"section" ? BudgetKind::Section : BudgetKind::User;
        b.keyId = q.value(1).toInt();
        b.unit = q.value(2).toString() == u"money" ? BudgetUnit::Money : BudgetUnit::Pages;
        b.limit = q.value(3).toLongLong();
        b.warnPercent = q.value(4).toInt();
        b.name = q.value(b.kind == BudgetKind::User ? 5 : 6).toString();
        out.append(b);
    }
    checkQuery(q);
    std::sort(out.begin(), out.end(), [](const Budget& a, const Budget& b) {
        if (a.kind != b.kind) {
            return a.kind < b.kind;
        }
        return std::pair(foldedAscii(a.name), a.keyId) < std::pair(foldedAscii(b.name), b.keyId);
    });
    return out;
}

void writeBudget(const QSqlDatabase& db, const Budget& b)
{
    runQuery(db,
             QStringLiteral("INSERT INTO tblBudget (Kind, KeyID, Unit, MonthlyLimit, WarnPercent)"
                            " VALUES (:kind, :key, :unit, :limit, :warn) ON CONFLICT (Kind, KeyID)"
                            " DO UPDATE SET Unit = excluded.Unit,"
                            " MonthlyLimit = excluded.MonthlyLimit,"
                            " WarnPercent = excluded.WarnPercent"),
             {{QStringLiteral(":kind"), budgetKindName(b.kind)},
              {QStringLiteral(":key"), b.keyId},
              {QStringLiteral(":unit"), budgetUnitName(b.unit)},
              {QStringLiteral(":limit"), b.limit},
              {QStringLiteral(":warn"), b.warnPercent}});
}

bool deleteBudget(const QSqlDatabase& db, BudgetKind kind, int keyId)
{
    return runQuery(
               db, QStringLiteral("DELETE FROM tblBudget WHERE Kind = :kind AND KeyID = :key"),
               {{QStringLiteral(":kind"), budgetKindName(kind)}, {QStringLiteral(":key"), keyId}})
               .numRowsAffected() > 0;
}

namespace {

// What was used in a month, read only as far as the budgets at hand need it.
class MonthUse {
public:
    MonthUse(const QSqlDatabase& db, const QString& month, int onlyUser = 0)
        : m_db(db), m_month(month), m_user(onlyUser), m_chains(db)
    {}

    qint64 used(const Budget& b)
    {
        if (b.kind == BudgetKind::User) {
            return b.unit == BudgetUnit::Pages ? userPages().value(b.keyId)
                                               : userCosts().value(b.keyId).cost;
        }
        return (b.unit == BudgetUnit::Pages ? sectionPages() : sectionCosts()).value(b.keyId);
    }
    const SectionChains& chains() const { return m_chains; }

private:
    const QHash<int, qint64>& userPages()
    {
        if (!m_userPages) {
            m_userPages.emplace();
            const QString all = QStringLiteral(
                "SELECT UserID, DocumentPages FROM tblMonthUser WHERE Month = :month");
            QSqlQuery q = m_user == 0 ? runQuery(m_db, all, {{QStringLiteral(":month"), m_month}})
                                      : runQuery(m_db, all + QStringLiteral(" AND UserID = :user"),
                                                 {{QStringLiteral(":month"), m_month},
                                                  {QStringLiteral(":user"), m_user}});
            while (q.next()) {
                m_userPages->insert(q.value(0).toInt(), q.value(1).toLongLong());
            }
            checkQuery(q);
        }
        return *m_userPages;
    }
    const QHash<int, CostFigures>& userCosts()
    {
        if (!m_userCosts) {
            m_userCosts = monthCostsByUser(m_db, prices(), m_month, m_user);
        }
        return *m_userCosts;
    }
    // A section's own users' use, added to it and to every section above it.
    QHash<int, qint64> rolledUp(const QHash<int, qint64>& own) const
    {
        QHash<int, qint64> out;
        for (auto it = own.cbegin(); it != own.cend(); ++it) {
            for (const int s : m_chains.upFrom(it.key())) {
                out[s] += it.value();
            }
        }
        return out;
    }
    const QHash<int, qint64>& sectionPages()
    {
        if (!m_sectionPages) {
            QHash<int, qint64> own;
            QSqlQuery q = runQuery(m_db,
                                   QStringLiteral("SELECT SectionID, DocumentPages"
                                                  " FROM tblMonthSection WHERE Month = :month"),
                                   {{QStringLiteral(":month"), m_month}});
            while (q.next()) {
                own[q.value(0).toInt()] += q.value(1).toLongLong();
            }
            checkQuery(q);
            m_sectionPages = rolledUp(own);
        }
        return *m_sectionPages;
    }
    const QHash<int, qint64>& sectionCosts()
    {
        if (!m_sectionCosts) {
            QHash<int, qint64> own;
            const QHash<int, CostFigures> costs = monthCostsBySection(m_db, prices(), m_month);
            for (auto it = costs.cbegin(); it != costs.cend(); ++it) {
                own[it.key()] += it->cost;
            }
            m_sectionCosts = rolledUp(own);
        }
        return *m_sectionCosts;
    }
    const PriceList& prices()
    {
        if (!m_prices) {
            m_prices = PriceList::read(m_db);
        }
        return *m_prices;
    }

    QSqlDatabase m_db;
    QString m_month;
    int m_user;
    SectionChains m_chains;
    std::optional<PriceList> m_prices;
    std::optional<QHash<int, qint64>> m_userPages, m_sectionPages, m_sectionCosts;
    std::optional<QHash<int, CostFigures>> m_userCosts;
};

BudgetStanding standing(const Budget& b, const QString& month, MonthUse& use)
{
    BudgetStanding s;
    s.budget = b;
    s.month = month;
    s.used = use.used(b);
    s.level = budgetLevel(s.used, b.limit, b.warnPercent);
    return s;
}

} // namespace

QList<BudgetStanding> readBudgetStandings(const QSqlDatabase& db, const QString& month)
{
    MonthUse use(db, month);
    QList<BudgetStanding> out;
    for (const Budget& b : readBudgets(db)) {
        out.append(standing(b, month, use));
    }
    return out;
}

QList<BudgetStanding> userBudgetStandings(const QSqlDatabase& db, int userId, const QString& month)
{
    QSqlQuery q =
        runQuery(db, QStringLiteral("SELECT SectionID FROM tblUserInfo WHERE UserID = :u"),
                 {{QStringLiteral(":u"), userId}});
    const int section = q.next() ? q.value(0).toInt() : 0;
    checkQuery(q);
    MonthUse use(db, month, userId);
    const QList<int> chain = use.chains().upFrom(section);
    const QList<Budget> budgets = readBudgets(db);
    QList<BudgetStanding> out;
    for (const Budget& b : budgets) {
        if (b.kind == BudgetKind::User && b.keyId == userId) {
            out.append(standing(b, month, use));
        }
    }
    for (const int s : chain) {
        for (const Budget& b : budgets) {
            if (b.kind == BudgetKind::Section && b.keyId == s) {
                out.append(standing(b, month, use));
            }
        }
    }
    return out;
}

} // namespace qmk
