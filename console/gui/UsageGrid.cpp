#include "console/gui/UsageGrid.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

namespace qmk::console {

namespace {

// The width a column gets when nobody set one; the savings columns' titles are longer.
constexpr int kDefaultWidth = 64;
constexpr int kSavingsWidth = 96;

} // namespace

UsageGrid::UsageGrid(const char* name, QList<GridColumn> columns, QWidget* parent)
    : QTableView(parent), actCopy(new QAction(QStringLiteral("コピー(&C)"), this)),
      m_model(std::move(columns))
{
    setObjectName(QLatin1String(name));
    for (const GridColumn& c : m_model.columns()) {
        m_widths.push_back(c.width > 0 ? c.width : kDefaultWidth);
    }
    // The order of the columns is the grid's own (shownOrder), not the user's.
    horizontalHeader()->setSectionsMovable(false);
    setModel(&m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // A reset of the model gives the header fresh sections: put the widths back each time.
    connect(&m_model, &QAbstractItemModel::modelReset, this, &UsageGrid::applyColumns);
    connect(
        horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
            if (!m_applying && size > 0 && !isColumnHidden(column) && column < m_widths.size()) {
                m_widths[column] = size;
                emit columnsChanged();
            }
        });
    actCopy->setObjectName(QStringLiteral("actCopy"));
    actCopy->setShortcut(QKeySequence::Copy);
    actCopy->setShortcutContext(Qt::WidgetShortcut);
    connect(actCopy, &QAction::triggered, this, &UsageGrid::copySelection);
    addAction(actCopy);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    applyColumns();
}

void UsageGrid::setView(UsageView view, const PaperConstants& constants)
{
    m_model.setView(view, constants);
    const qsizetype first = m_widths.size();
    m_widths.resize(m_model.columns().size());
    for (qsizetype c = first; c < m_widths.size(); ++c) {
        const int width = m_model.columns().at(c).width;
        m_widths[c] = width > 0 ? width : kSavingsWidth;
    }
    if (view != UsageView::Jobs) {
        // No indicator at first: the rows keep the statement's order until a title is clicked.
        horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        setSortingEnabled(true);
    }
    applyColumns();
}

void UsageGrid::setKeptWidth(int column, int width)
{
    if (width > 0 && column >= 0 && column < m_widths.size()) {
        m_widths[column] = width;
        applyColumns();
    }
}

void UsageGrid::setShowSavings(bool show)
{
    m_showSavings = show;
    applyColumns();
}

QList<int> UsageGrid::shownColumns() const
{
    QList<int> out;
    for (int visual = 0; visual < m_model.columnCount(); ++visual) {
        const int c = horizontalHeader()->logicalIndex(visual);
        if (!isColumnHidden(c)) {
            out << c;
        }
    }
    return out;
}

void UsageGrid::applyOrder(QHeaderView* header, UsageView view)
{
    const QList<int> order = shownOrder(view);
    if (header->count() != order.size()) {
        return;
    }
    for (int visual = 0; visual < order.size(); ++visual) {
        const int from = header->visualIndex(order[visual]);
        if (from != visual) {
            header->moveSection(from, visual);
        }
    }
}

QString UsageGrid::selectedText() const
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows << index.row();
    }
    // The selection lists rows in the order they were picked; the copied text follows the table
    // from top to bottom.
    std::sort(rows.begin(), rows.end());
    const QList<int> columns = shownColumns();
    QStringList titles;
    for (int c : columns) {
        titles << m_model.title(c);
    }
    // One line of titles, then one line per row, with tabs between the cells, which a spreadsheet
    // splits into columns. Hidden columns are left out of both.
    QString text = titles.join(u'\t') + u'\n';
    for (int row : rows) {
        text +=
            m_model.rowTexts(m_model.rows().shown().at(row), columns, false).join(u'\t') + u'\n';
    }
    return text;
}

void UsageGrid::copySelection()
{
    if (selectionModel()->hasSelection()) {
        QGuiApplication::clipboard()->setText(selectedText());
    }
}

void UsageGrid::keyPressEvent(QKeyEvent* event)
{
    // Taken before the base class, which would copy only the current cell.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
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
    // The model's reset within setView comes before the widths of the view's added columns are
    // known: applied once they are.
    if (m_widths.size() < m_model.columns().size()) {
        return;
    }
    m_applying = true;
    // A reset of the model gives the header its sections in model order again.
    applyOrder(horizontalHeader(), m_model.view());
    const auto& columns = m_model.columns();
    for (int i = 0; i < columns.size(); ++i) {
        const bool hidden = columns[i].width == 0 && !m_showSavings;
        setColumnHidden(i, hidden);
        if (!hidden) {
            setColumnWidth(i, m_widths[i]);
        }
    }
    m_applying = false;
    emit columnsChanged();
}

} // namespace qmk::console
