#include "console/gui/UsageGrid.h"

#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>

namespace qmk::console {

namespace {

// The width a column gets when nobody set one.
constexpr int kDefaultWidth = 64;

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

UsageModel::UsageModel(std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{}

int UsageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

void UsageModel::setRows(ViewRows rows, bool more)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_more = more;
    endResetModel();
}

void UsageModel::appendRows(ViewRows rows, bool more)
{
    m_more = more;
    if (rows.isEmpty()) {
        return;
    }
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    m_rows.append(std::move(rows));
    endInsertRows();
}

bool UsageModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_more && !m_fetching;
}

void UsageModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent)) {
        return;
    }
    // A reader that fails leaves more set; the flag stops a second request from inside the first.
    m_fetching = true;
    emit moreWanted();
    m_fetching = false;
}

int UsageModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant UsageModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) {
        return m_columns[section].title;
    }
    if (role == Qt::TextAlignmentRole) {
        return int(Qt::AlignCenter);
    }
    return {};
}

QVariant UsageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const QVariantList& row = m_rows.at(index.row());
    const QVariant value = index.column() < row.size() ? row.at(index.column()) : QVariant();
    const bool dateTime = m_columns.at(index.column()).dateTime;
    if (role == Qt::TextAlignmentRole) {
        if (dateTime) {
            return int(Qt::AlignCenter);
        }
        return int((isNumber(value) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) {
        return {};
    }
    if (dateTime && role == Qt::DisplayRole) {
        const QDateTime stamp = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        return stamp.isValid() ? stamp.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")) : value;
    }
    return value;
}

UsageGrid::UsageGrid(const char* name, std::vector<GridColumn> columns, QWidget* parent)
    : QTableView(parent), m_model(std::move(columns))
{
    setObjectName(QLatin1String(name));
    for (const GridColumn& c : m_model.columns()) {
        m_widths.push_back(c.width > 0 ? c.width : kDefaultWidth);
    }
    setModel(&m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // A reset of the model gives the header fresh sections: put the widths back each time.
    connect(&m_model, &QAbstractItemModel::modelReset, this, &UsageGrid::applyColumns);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int size) {
                if (!m_applying && size > 0 && !isColumnHidden(column)) {
                    m_widths.at(column) = size;
                }
            });
    applyColumns();
}

void UsageGrid::setKeptWidth(int column, int width)
{
    if (width > 0) {
        m_widths.at(column) = width;
        applyColumns();
    }
}

void UsageGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_End && (event->modifiers() & Qt::ControlModifier)) {
        // Each page stops when a read fails, which leaves more rows to fetch: one try per page.
        int rows = -1;
        while (m_model.canFetchMore() && m_model.rowCount() != rows) {
            rows = m_model.rowCount();
            m_model.fetchMore();
        }
    }
    QTableView::keyPressEvent(event);
}

void UsageGrid::applyColumns()
{
    m_applying = true;
    const auto& columns = m_model.columns();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        setColumnHidden(i, columns[i].width == 0);
        if (columns[i].width != 0) {
            setColumnWidth(i, m_widths[i]);
        }
    }
    m_applying = false;
}

} // namespace qmk::console
