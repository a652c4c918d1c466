#include "console/gui/UsageModel.h"

namespace qmk::console {

namespace {

// The columns the savings add to every view, hidden until they are shown.
const GridColumn kSavingsColumns[] = {
    {QStringLiteral("削減枚数"), 0, false,
     QStringLiteral("削減した用紙の枚数: 枚数 − 用紙枚数（割付と両面の合計）")},
    {QStringLiteral("削減紙量(kg)"), 0},
    {QStringLiteral("CO2削減量(kg)"), 0},
};
const GridColumn kSplitColumns[] = {
    {QStringLiteral("削減枚数(割付)"), 0, false,
     QStringLiteral("1面に複数ページを割り付けて減った枚数: 枚数 − 面数")},
    {QStringLiteral("削減枚数(両面)"), 0, false,
     QStringLiteral("両面印刷で減った枚数: 面数 − 用紙枚数")},
};

const QString& colorTip()
{
    static const QString tip = QStringLiteral(
        "カラーで印刷したページ数。カラーかどうかを記録する印刷（印刷サーバーの"
        "収集など）だけを数えます。空欄は記録のないことを表します（0枚ではありません）");
    return tip;
}

// The columns a view has had since the first ones, in its rows' order (viewColumns).
QList<GridColumn> laterColumns(UsageView view)
{
    const GridColumn color{QStringLiteral("カラー枚数"), 72, false, colorTip()};
    const GridColumn told{
        QStringLiteral("色記録のある枚数"), 0, false,
        QStringLiteral("カラーかどうかの記録がある印刷の枚数（カラー枚数はこの内数）")};
    switch (view) {
    case UsageView::Jobs:
        return {color,
                {QStringLiteral("用紙サイズ"), 72, false,
                 QStringLiteral("指定された用紙サイズ。空欄は記録のないことを表します")}};
    case UsageView::Sections:
    case UsageView::PrinterSections:
        return {{QStringLiteral("面数"), 0}, color, told};
    default:
        return {color, told};
    }
}

int alignment(CellKind kind)
{
    switch (kind) {
    case CellKind::DateTime:
        return int(Qt::AlignCenter);
    case CellKind::Text:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    }
}

} // namespace

UsageModel::UsageModel(QList<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
    for (const GridColumn& c : m_columns) {
        m_kinds << (c.dateTime ? CellKind::DateTime : CellKind::Text);
    }
    connect(this, &QAbstractItemModel::modelReset, this, &UsageModel::rowsChanged);
    connect(this, &QAbstractItemModel::rowsInserted, this, &UsageModel::rowsChanged);
}

void UsageModel::setView(UsageView view, const PaperConstants& constants)
{
    beginResetModel();
    m_rows = GridRows(view, constants);
    m_kinds = cellKinds(view);
    m_columns.resize(savingsColumn(view));
    for (const GridColumn& c : kSavingsColumns) {
        m_columns.append(c);
    }
    m_columns.append(laterColumns(view));
    for (const GridColumn& c : kSplitColumns) {
        m_columns.append(c);
    }
    Q_ASSERT(m_columns.size() == gridColumns(view).count);
    endResetModel();
}

int UsageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.shown().size());
}

void UsageModel::setRows(ViewRows rows, bool more)
{
    beginResetModel();
    m_rows.setRows(std::move(rows));
    m_more = more;
    m_loaded = true;
    endResetModel();
}

void UsageModel::appendRows(ViewRows rows, bool more)
{
    m_more = more;
    if (rows.isEmpty()) {
        emit rowsChanged();
        return;
    }
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    m_rows.appendRows(std::move(rows));
    endInsertRows();
}

void UsageModel::setFilter(const QString& text)
{
    if (view() == UsageView::Jobs || text == m_rows.filter()) {
        return;
    }
    beginResetModel();
    m_rows.setFilter(text);
    endResetModel();
}

void UsageModel::sort(int column, Qt::SortOrder order)
{
    if (view() == UsageView::Jobs) {
        return;
    }
    beginResetModel();
    m_rows.sortBy(column, order);
    endResetModel();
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
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString UsageModel::title(int column) const
{
    const QString& t = m_columns.at(column).title;
    // The sums' sides column has no title while hidden.
    return t.isEmpty() ? QStringLiteral("面数") : t;
}

bool UsageModel::isNumeric(int column) const
{
    const CellKind kind = m_kinds.value(column, CellKind::Text);
    return kind != CellKind::Text && kind != CellKind::DateTime;
}

QVariant UsageModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (role) {
    case Qt::DisplayRole:
        return title(section);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::InitialSortOrderRole:
        // Names from A, numbers from the largest.
        return int(isNumeric(section) ? Qt::DescendingOrder : Qt::AscendingOrder);
    case Qt::ToolTipRole: {
        const QString& tip = m_columns.at(section).tip;
        const QString order = view() == UsageView::Jobs
                                  ? QStringLiteral("印刷データは印刷日時の新しい順に表示します"
                                                   "（順に読み込むため、列の並べ替えはできません）")
                                  : QStringLiteral("クリックで並べ替え、もう一度クリックで逆順");
        return tip.isEmpty() ? order : tip + u'\n' + order;
    }
    default:
        return {};
    }
}

QVariant UsageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const QVariantList& row = m_rows.shown().at(index.row());
    const QVariant value = row.value(index.column());
    const CellKind kind = m_kinds.value(index.column(), CellKind::Text);
    switch (role) {
    case Qt::TextAlignmentRole:
        return alignment(kind);
    case Qt::DisplayRole:
        return cellText(value, kind, true);
    case Qt::EditRole:
        return value;
    default:
        return {};
    }
}

QStringList UsageModel::rowTexts(const QVariantList& row, const QList<int>& columns,
                                 bool grouped) const
{
    QStringList out;
    for (int c : columns) {
        out << cellText(row.value(c), m_kinds.value(c, CellKind::Text), grouped);
    }
    return out;
}

QString UsageModel::countText() const
{
    if (!m_loaded && !m_notLoaded.isEmpty()) {
        return m_notLoaded;
    }
    const QLocale locale(QLocale::Japanese, QLocale::Japan);
    QString text = locale.toString(rowCount()) + QStringLiteral("件");
    if (m_more) {
        text += QStringLiteral("（続きあり）");
    } else if (rowCount() != m_rows.read()) {
        text += QStringLiteral(" / ") + locale.toString(m_rows.read()) + QStringLiteral("件");
    }
    return text;
}

TotalsModel::TotalsModel(UsageModel& source, QObject* parent)
    : QAbstractTableModel(parent), m_source(source)
{
    connect(&source, &UsageModel::rowsChanged, this,
            [this] { emit dataChanged(index(0, 0), index(0, columnCount() - 1)); });
    connect(&source, &QAbstractItemModel::modelReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int TotalsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

int TotalsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_source.columnCount();
}

QVariant TotalsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return int((m_source.isNumeric(index.column()) ? Qt::AlignRight : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (!m_source.loaded() && !m_source.notLoadedText().isEmpty()) {
        return index.column() == 0 ? QVariant(m_source.notLoadedText()) : QVariant();
    }
    const QVariantList totals = m_source.totalsRow();
    return m_source.rowTexts(totals, {index.column()}, true).value(0);
}

QVariant TotalsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    }
    return m_source.headerData(section, orientation, role);
}

} // namespace qmk::console
