#pragma once
// Every message box of the programs goes through here, so that tests can answer them. On a
// platform nobody sees (offscreen, minimal) an unanswered box is written to stderr and returns
// its default button (or its first) instead of waiting for a click.

#include <QList>
#include <QMessageBox>
#include <QString>

class QWidget;

namespace qmk {

class MessageBox {
public:
    static QMessageBox::StandardButton
    show(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(QWidget* parent, const QString& caption,
                                               const QString& text);
    static QMessageBox::StandardButton information(QWidget* parent, const QString& caption,
                                                   const QString& text);
    static QMessageBox::StandardButton critical(QWidget* parent, const QString& caption,
                                                const QString& text);
    static QMessageBox::StandardButton
    question(QWidget* parent, const QString& caption, const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No);

    // Tests: the next boxes are not shown but answered, in order, with these buttons.
    static void setNextAnswer(QMessageBox::StandardButton button);

    struct Shown {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };
    // Every box asked for since the last call, answered or shown.
    static QList<Shown> takeShown();
};

} // namespace qmk
