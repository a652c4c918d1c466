/*
 * Shows the configured server address, port and connection mode as read-only fields, with a line
 * beneath for an agent that cannot be started. The constructor builds the widgets and leaves the
 * fields empty; FormShow fills them from m_registry. The agent line takes another path: the caller
 * pushes its text in through setAgentProblem, and FormShow leaves it alone. OK only hides the
 * dialog, so the same object can be shown again.
 */
#include "watcher/TdlgStatus.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace qmk::watcher {

namespace {

QLabel* staticText(const char* name, const QString& caption = {})
{
    auto* label = new QLabel(caption);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

TdlgStatus::TdlgStatus(QWidget* parent)
    : RefreshDialog(QStringLiteral("サーバーステータス"), parent),
      StaticText1(staticText("StaticText1", QStringLiteral("IPAddress 又は 名称"))),
      StaticText4(staticText("StaticText4")),
      StaticText2(staticText("StaticText2", QStringLiteral("ポート番号"))),
      StaticText5(staticText("StaticText5")),
      StaticText3(staticText("StaticText3", QStringLiteral("接続ステータス"))),
      StaticText6(staticText("StaticText6")), OKBtn(new QPushButton(QStringLiteral("OK"))),
      AgentProblem(staticText("AgentProblem"))
{
    AgentProblem->setWordWrap(true);
    AgentProblem->setMaximumWidth(360);
    // Hidden explicitly, so that showing the dialog does not bring up an empty line;
    // setAgentProblem makes it visible.
    AgentProblem->hide();
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    for (QLabel* value : {StaticText4, StaticText5, StaticText6}) {
        value->setFrameShape(QFrame::Panel);
        value->setFrameShadow(QFrame::Sunken);
        value->setMinimumWidth(160);
        // A label normally leaves its background to the parent; without this the Window colour
        // that FormShow puts in StaticText6's palette would not be painted.
        value->setAutoFillBackground(true);
    }
    auto* grid = new QGridLayout;
    grid->addWidget(StaticText1, 0, 0);
    grid->addWidget(StaticText4, 0, 1);
    grid->addWidget(StaticText2, 1, 0);
    grid->addWidget(StaticText5, 1, 1);
    grid->addWidget(StaticText3, 2, 0);
    grid->addWidget(StaticText6, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(AgentProblem);
    layout->addLayout(buttonRow({OKBtn}, true));
    // Ties the dialog's size to the layout, so it grows and shrinks as AgentProblem appears and
    // goes, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(OKBtn, &QPushButton::clicked, this, &TdlgStatus::OKBtnClick);
}

QString TdlgStatus::modeText(int mode)
{
    switch (mode) {
    case 0:
        return QStringLiteral("Online");
    case 1:
        return QStringLiteral("Offline");
    case 2:
        return QStringLiteral("Local");
    default:
        return QStringLiteral("-----");
    }
}

void TdlgStatus::FormShow()
{
    StaticText4->setText(m_registry.read(settings::IPAddress));
    StaticText5->setText(QString::number(m_registry.read(settings::PortNumber)));
    const int mode = m_registry.read(settings::Mode);
    StaticText6->setText(modeText(mode));
    // Yellow for Offline, the button face colour for every other state.
    QPalette palette = StaticText6->palette();
    palette.setColor(QPalette::Window, mode == qint32(settings::ConnectionMode::Offline)
                                           ? QColor(Qt::yellow)
                                           : this->palette().color(QPalette::Button));
    StaticText6->setPalette(palette);
}

void TdlgStatus::setAgentProblem(const QString& text)
{
    AgentProblem->setText(text);
    AgentProblem->setVisible(!text.isEmpty());
}

void TdlgStatus::OKBtnClick()
{
    hide();
}

} // namespace qmk::watcher
