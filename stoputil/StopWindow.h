#pragma once
// What the stop utilities' windows share: one line of state text that fills the window.

#include <QLabel>

namespace qmk::stoputil {

// Label1 of window: fills it, centred both ways, "ＭＳ Ｐゴシック" 16 pixels high.
QLabel* fillWithStateLabel(QWidget* window);

} // namespace qmk::stoputil
