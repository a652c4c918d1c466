/*
 * Every box request ends in show, which records it, then takes a queued answer if there is one,
 * otherwise answers by itself where no display is visible, and only then opens a real box. The
 * queue of answers and the record of boxes are static lists, shared by all callers in the process.
 */
#include "shared/gui/MessageBox.h"

#include "shared/EntryRoutine.h"
#include "shared/gui/GuiSupport.h"

namespace qmk {

namespace {

// Boxes are only asked for on the user-interface thread.
QList<QMessageBox::StandardButton>& answers()
{
    static QList<QMessageBox::StandardButton> list;
    return list;
}

QList<MessageBox::Shown>& shown()
{
    static QList<MessageBox::Shown> list;
    return list;
}

// The default button, or else the first of buttons in Qt's order (OK before Cancel, Yes before No).
QMessageBox::StandardButton unseenAnswer(QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton)
{
    if (defaultButton != QMessageBox::NoButton) {
        return defaultButton;
    }
    // Keeps the lowest set bit: Yes | No is 0x4000 | 0x10000 = 0x14000, and 0x14000 & -0x14000
    // leaves 0x4000, Yes. An empty set gives 0, NoButton.
    const auto bits = buttons.toInt();
    return QMessageBox::StandardButton(bits & -bits);
}

} // namespace

QMessageBox::StandardButton MessageBox::show(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& caption, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    // Recorded before any return, so that takeShown also reports boxes that never open.
    shown().append({icon, caption, text});
    if (!answers().isEmpty()) {
        // A queued answer wins even with a display, is used up, and is returned without a check
        // that it is among buttons.
        return answers().takeFirst();
    }
    if (!hasVisibleDisplay()) {
        StderrOutput().showMessage(text, caption);
        return unseenAnswer(buttons, defaultButton);
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(defaultButton);
    }
    // exec blocks the caller in its own event loop, so timers and other events still run while the
    // box is open.
    return QMessageBox::StandardButton(box.exec());
}

QMessageBox::StandardButton MessageBox::warning(QWidget* parent, const QString& caption,
                                                const QString& text)
{
    return show(parent, QMessageBox::Warning, caption, text);
}

QMessageBox::StandardButton MessageBox::information(QWidget* parent, const QString& caption,
                                                    const QString& text)
{
    return show(parent, QMessageBox::Information, caption, text);
}

QMessageBox::StandardButton MessageBox::critical(QWidget* parent, const QString& caption,
                                                 const QString& text)
{
    return show(parent, QMessageBox::Critical, caption, text);
}

QMessageBox::StandardButton MessageBox::question(QWidget* parent, const QString& caption,
                                                 const QString& text,
                                                 QMessageBox::StandardButtons buttons)
{
    // No default is passed, so where nobody sees the box, the usual Yes | No set answers Yes.
    return show(parent, QMessageBox::Question, caption, text, buttons);
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton button)
{
    answers().append(button);
}

QList<MessageBox::Shown> MessageBox::takeShown()
{
    return std::exchange(shown(), {});
}

} // namespace qmk
