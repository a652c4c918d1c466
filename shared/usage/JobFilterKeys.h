#pragma once
// The users, printers and computers whose names a job list filter matches, with the number of
// records of each from the totals per key, and which way of reading a page of the filtered list
// costs less: the records of each key newest first from its index by key and time, merged; or
// the time index walked backwards until the page is full (cheap when many records match).

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace qmk {

struct JobFilterKeys {
    // The key column of the print data (UserID, PrinterID, ComputerName) and one of its values.
    struct Key {
        QString column;
        QVariant value;
        qint64 records = 0; // over every month
    };
    QList<Key> keys;
    qint64 totalRecords = 0;

    // Whether reading a page of limit records by the keys reads fewer index entries than the
    // walk back through time, which reads about limit × total / matching records.
    bool cheaperByKeys(int limit) const;
};

// The keys whose names contain filter (literally, ASCII letters without case). Throws
// DatabaseError.
JobFilterKeys matchingKeys(const QSqlDatabase& db, const QString& filter);

} // namespace qmk
