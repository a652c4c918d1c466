#pragma once
// The console's help pages in a window of its own, for a desktop without a web browser: a text
// browser that follows the pages' links.

#include <QDialog>
#include <QTextBrowser>

namespace qmk::console {

class HelpViewer : public QDialog {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Shows the page (a local HTML file) and brings the window up.
    void showPage(const QString& file);

private:
    QTextBrowser* const HelpBrowser;
};

} // namespace qmk::console
