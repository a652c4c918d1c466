/*
 * Answers whether a job already has its record or needs none, drops confirmed records and turns
 * the state into JSON and back. The writer and the reader must agree on the keys and on the order
 * id, creation time, record within each pending entry.
 */
#include "collector/CollectorState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace qmk::collector {

namespace {
const QString kSettled = QStringLiteral("settled");
// Existing state files use these keys. Under a new name for this one, an old file would still
// load, but with an empty buffer.
const QString kPending = QStringLiteral("pending");
const QString kRestarted = QStringLiteral("idsRestarted");
} // namespace

bool CollectorState::isPending(int id, qint64 created) const
{
    // A missing creation time matches, as in the settled memory.
    return std::any_of(pending.begin(), pending.end(), [&](const PendingRecord& p) {
        // Ids can start again at 1, so job 5 created at 1000 and job 5 created at 9000 are
        // different jobs. Passing 0 asks by id alone.
        return p.id == id && (p.created == created || p.created == 0 || created == 0);
    });
}

bool CollectorState::isKnown(int id, qint64 created) const
{
    return settled.isCounted(id, created) || isPending(id, created);
}

void CollectorState::confirm(qsizetype n)
{
    // Counts from the oldest; an n of 10 with 3 records empties the buffer.
    pending.remove(0, std::min(n, pending.size()));
}

QByteArray CollectorState::toJson() const
{
    QJsonArray records;
    for (const PendingRecord& p : pending) {
        records.append(QJsonArray{p.id, p.created, QString::fromLatin1(p.record.toBase64())});
    }
    const QJsonObject settledObject = QJsonDocument::fromJson(settled.toText().toUtf8()).object();
    QJsonObject o{{kSettled, settledObject}, {kPending, records}};
    if (idsRestarted.isValid()) {
        o.insert(kRestarted, idsRestarted.toString(Qt::ISODate));
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<CollectorState> CollectorState::fromJson(const QByteArray& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    // The settled part is required, whereas a missing pending list reads as empty.
    if (!doc.isObject() || !doc.object().value(kSettled).isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    const auto settled = cupscounter::CountedJobs::fromText(QString::fromUtf8(
        QJsonDocument(o.value(kSettled).toObject()).toJson(QJsonDocument::Compact)));
    if (!settled) {
        return std::nullopt;
    }
    CollectorState state;
    state.settled = *settled;
    for (const QJsonValue& v : o.value(kPending).toArray()) {
        const QJsonArray a = v.toArray();
        // Reading past the end of a short entry gives an empty text, which the next check turns
        // down. One bad entry rejects the whole state rather than losing a record silently.
        const QByteArray record = QByteArray::fromBase64(a.at(2).toString().toLatin1());
        if (a.size() != 3 || record.isEmpty()) {
            return std::nullopt;
        }
        state.pending.append({a.at(0).toInt(), a.at(1).toInteger(), record});
    }
    // Without the key this gives an invalid time, which stands for no restart seen.
    state.idsRestarted = QDateTime::fromString(o.value(kRestarted).toString(), Qt::ISODate);
    return state;
}

} // namespace qmk::collector
