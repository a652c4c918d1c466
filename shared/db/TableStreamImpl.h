// The engines' row streams behind TableReader and TableWriter.
#pragma once

#include "shared/db/TableStream.h"

#include <memory>

namespace qmk {

class TableReader::Impl {
public:
    virtual ~Impl() = default;
    virtual bool next(TableRow& row) = 0;
    virtual bool next(QList<qint64>& row)
    {
        if (!next(m_text)) {
            return false;
        }
        row.resize(m_text.size());
        for (qsizetype i = 0; i < m_text.size(); ++i) {
            row[i] = m_text[i].toLongLong();
        }
        return true;
    }

private:
    TableRow m_text;
};

class TableWriter::Impl {
public:
    virtual ~Impl() = default;
    virtual void add(const TableRow& row) = 0;
    virtual void finish() = 0;
};

namespace tablestream {

std::unique_ptr<TableReader::Impl> postgresReader(const QSqlDatabase& db, const QString& select,
                                                  int columns);
std::unique_ptr<TableWriter::Impl> postgresWriter(const QSqlDatabase& db, const QString& table,
                                                  const QStringList& columns);

} // namespace tablestream
} // namespace qmk
