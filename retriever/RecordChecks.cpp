#include "retriever/RecordChecks.h"

#include "shared/Settings.h"
#include "shared/TdmRegistryCtl.h"

#include <algorithm>

namespace qmk::retriever {

namespace {
constexpr qint64 kMaxAheadMs = 24 * 3600 * 1000;
const QString kShown = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
} // namespace

RecordLimits RecordLimits::fromSettings()
{
    const qint32 limit = TdmRegistryCtl().read(settings::MaxJobCount);
    return {limit > 0 ? limit : settings::MaxJobCount.fallback, kMaxAheadMs};
}

bool RecordCheck::continuesJob(const record::Decoded& record) const
{
    if (!m_last || !m_last->timeStamp || !record.timeStamp ||
        record.printerName != m_last->printerName || record.userName != m_last->userName ||
        record.computerName != m_last->computerName) {
        return false;
    }
    const qint64 step = m_last->timeStamp->msecsTo(*record.timeStamp);
    return m_step == 0 ? (step == 1 || step == -1) : step == m_step;
}

std::optional<RecordCheck::Refusal> RecordCheck::refuses(const record::Decoded& record,
                                                         const QDateTime& now)
{
    if (record.documentPages < 0 || record.sidesOfPaper < 0 || record.sheetsOfPaper < 0 ||
        (record.extension.colorPages && *record.extension.colorPages < 0)) {
        return Refusal{QStringLiteral("negative count"),
                       QStringLiteral("a negative count (%1 pages, %2 sides, %3 sheets)")
                           .arg(record.documentPages)
                           .arg(record.sidesOfPaper)
                           .arg(record.sheetsOfPaper)};
    }
    // Both as wall-clock times: a record's stamp is kept without a time zone.
    const QDateTime wallNow(now.date(), now.time(), Qt::UTC);
    if (record.timeStamp && wallNow.msecsTo(*record.timeStamp) > m_limits.maxAheadMs) {
        return Refusal{QStringLiteral("time stamp ahead"),
                       QStringLiteral("its time stamp %1 is more than %2 hours ahead of the"
                                      " server's clock (%3)")
                           .arg(record.timeStamp->toString(kShown))
                           .arg(m_limits.maxAheadMs / 3600000)
                           .arg(now.toString(kShown))};
    }
    // A part beyond the limit stays the job's last part, so that the parts after it are
    // refused too.
    const bool continues = continuesJob(record);
    m_step = !continues    ? 0
             : m_step != 0 ? m_step
                           : int(m_last->timeStamp->msecsTo(*record.timeStamp));
    m_pages = record.documentPages + (continues ? m_pages : 0);
    m_sides = record.sidesOfPaper + (continues ? m_sides : 0);
    m_sheets = record.sheetsOfPaper + (continues ? m_sheets : 0);
    m_last = record;
    if (std::max({m_pages, m_sides, m_sheets}) > m_limits.maxJobCount) {
        return Refusal{
            QStringLiteral("count above MaxJobCount"),
            QStringLiteral("a job of %1 pages, %2 sides and %3 sheets%4 is more than"
                           " MaxJobCount (%5)")
                .arg(m_pages)
                .arg(m_sides)
                .arg(m_sheets)
                .arg(continues ? QStringLiteral(" (with the split parts before it)") : QString())
                .arg(m_limits.maxJobCount)};
    }
    return std::nullopt;
}

} // namespace qmk::retriever
