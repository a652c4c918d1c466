#pragma once
// A pair of arrow buttons holding a position within a range, without a text of its own; the form
// shows the position in a label beside it, or the up-down keeps an edit's number (associate).
// An arrow at the end of the range leaves the position there and still reports the click.

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace qmk::console {

class UpDown : public QWidget {
    Q_OBJECT
public:
    enum class Button { Up, Down };

    UpDown(int min, int max, QWidget* parent = nullptr);

    int min() const { return m_min; }
    int max() const { return m_max; }
    int position() const { return m_position; }
    // Clamped into the range, as a saved position is when it is given back.
    void setPosition(int position);
    // The edit whose number the arrows step and which shows the position.
    void setAssociate(QLineEdit* edit);

    // Presses an arrow: steps the position (an associate's number first), then clicked.
    void click(Button button);

signals:
    void clicked(qmk::console::UpDown::Button button);

private:
    int m_min;
    int m_max;
    int m_position;
    QLineEdit* m_associate = nullptr;
    QToolButton* m_up;
    QToolButton* m_down;
};

} // namespace qmk::console
