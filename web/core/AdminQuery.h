#pragma once
// What an administrators' page was asked for: the view, its months (by default the last whole
// month: the current one has only begun), the section level, the printer and the column to
// sort by; the form that asks for them and the links to the other views of the same months.

#include "shared/usage/Period.h"
#include "shared/usage/UsageViews.h"
#include "web/core/HttpServer.h"
#include "web/core/SortedTable.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace qmk::web {

// The console's six usage views, then the pages by paper size and the users without a section.
enum class AdminView { Usage, Paper, Unsectioned };

struct ViewChoice {
    QString key;
    AdminView kind = AdminView::Usage;
    qmk::UsageView view = qmk::UsageView::Users; // of a usage view
    QString title;                               // the page's title
    QString link;                                // in the list of views
};

const QList<ViewChoice>& adminViews();

bool bySection(qmk::UsageView view);

struct ViewQuery {
    const ViewChoice* choice = nullptr;
    QString fromText, toText, printerText;
    qmk::Period period;
    int level = 1;
    bool csv = false;

    bool usage(qmk::UsageView view) const
    {
        return choice->kind == AdminView::Usage && choice->view == view;
    }
    bool sectionView() const { return choice->kind == AdminView::Usage && bySection(choice->view); }
    QString fileName() const;
    // The page's own link with its months, level and printer (not its sort), escaped.
    QString link(std::optional<int> printer = std::nullopt) const;
};

// The request's view and months, or none when either is wrong.
std::optional<ViewQuery> parseViewQuery(const HttpRequest& r);

// The choice of view, months, level and printer (the table's sort kept), and the links to the
// other views of the same months and to the fiscal-year tables.
QString queryForm(const ViewQuery& q, const QList<TableColumn>& columns, const TableSort& sort,
                  const QList<std::pair<int, QString>>& printers, std::optional<int> printer);

} // namespace qmk::web
