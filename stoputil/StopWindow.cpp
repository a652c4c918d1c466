/*
 * Builds the label in which the stop windows show their text; window owns the label and its
 * layout.
 */
#include "stoputil/StopWindow.h"

#include "shared/gui/GuiSupport.h"

#include <QVBoxLayout>

namespace qmk::stoputil {

QLabel* fillWithStateLabel(QWidget* window)
{
    auto* label = new QLabel(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    label->setObjectName(QStringLiteral("Label1"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = dialogFont();
    // Set on the label itself, so a font later set on the window leaves the 16 pixels alone.
    font.setPixelSize(16);
    label->setFont(font);
    return label;
}

} // namespace qmk::stoputil
