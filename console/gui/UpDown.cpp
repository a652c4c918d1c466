/*
 * Steps a number inside a fixed range with two arrow buttons. Every change ends in setPosition,
 * which clamps it and writes it to the associated edit if there is one.
 */
#include "console/gui/UpDown.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace qmk::console {

UpDown::UpDown(int min, int max, QWidget* parent)
    : QWidget(parent), m_min(min), m_max(max), m_position(min), m_up(new QToolButton(this)),
      m_down(new QToolButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (auto [button, arrow, which] : {std::tuple{m_up, Qt::UpArrow, Button::Up},
                                        std::tuple{m_down, Qt::DownArrow, Button::Down}}) {
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        // Keeps the keyboard focus where it was, for example in the edit.
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, which] { click(which); });
    }
    setFixedWidth(16);
}

void UpDown::setPosition(int position)
{
    m_position = std::clamp(position, m_min, m_max);
    if (m_associate) {
        m_associate->setText(QString::number(m_position));
    }
}

void UpDown::setAssociate(QLineEdit* edit)
{
    m_associate = edit;
    // Overwrites the edit's text with the current position at once.
    setPosition(m_position);
}

void UpDown::click(Button button)
{
    // A number typed since the last step counts first. In a range of 1 to 12, typing 40 and
    // pressing Down gives 12, then 11; text that is no number leaves the old position to step
    // from.
    if (m_associate) {
        bool ok = false;
        const int typed = m_associate->text().trimmed().toInt(&ok);
        if (ok) {
            m_position = std::clamp(typed, m_min, m_max);
        }
    }
    setPosition(m_position + (button == Button::Up ? 1 : -1));
    emit clicked(button);
}

} // namespace qmk::console
