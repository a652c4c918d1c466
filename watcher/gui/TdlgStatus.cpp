#include "watcher/gui/TdlgStatus.h"

#include "shared/cupscounter/CupsCounter.h"
#include "shared/gui/Named.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace qmk::watcher {

TdlgStatus::TdlgStatus(std::function<std::optional<bool>()> sourceReachable,
                       std::function<cupscounter::UserNames()> userNames, QWidget* parent)
    : RefreshDialog(QStringLiteral("サーバーステータス"), parent),
      StaticText1(label("StaticText1", QStringLiteral("IPAddress 又は 名称"))),
      StaticText4(label("StaticText4")),
      StaticText2(label("StaticText2", QStringLiteral("ポート番号"))),
      StaticText5(label("StaticText5")),
      StaticText3(label("StaticText3", QStringLiteral("接続ステータス"))),
      StaticText6(label("StaticText6")),
      StaticText7(label("StaticText7", QStringLiteral("カウンタ"))),
      StaticText8(label("StaticText8")), StaticText9(label("StaticText9")),
      NamesWarning(label("NamesWarning",
                         QStringLiteral("CUPSは認証なしに任意のユーザー名で印刷を受け付けます"
                                        "（lp -U で他人のカウントになります）。"
                                        "quillmark-policy.conf のポリシーを設定してください"))),
      OKBtn(named(new QPushButton(QStringLiteral("OK")), "OKBtn")),
      AgentProblem(label("AgentProblem")), m_sourceReachable(std::move(sourceReachable)),
      m_userNames(std::move(userNames))
{
    AgentProblem->setWordWrap(true);
    AgentProblem->setMaximumWidth(360);
    AgentProblem->hide();
    for (QLabel* value : {StaticText4, StaticText5, StaticText6, StaticText8}) {
        value->setFrameShape(QFrame::Panel);
        value->setFrameShadow(QFrame::Sunken);
        value->setMinimumWidth(160);
        value->setAutoFillBackground(true);
    }
    auto* grid = new QGridLayout;
    grid->addWidget(StaticText1, 0, 0);
    grid->addWidget(StaticText4, 0, 1);
    grid->addWidget(StaticText2, 1, 0);
    grid->addWidget(StaticText5, 1, 1);
    grid->addWidget(StaticText3, 2, 0);
    grid->addWidget(StaticText6, 2, 1);
    grid->addWidget(StaticText7, 3, 0);
    grid->addWidget(StaticText8, 3, 1);
    grid->addWidget(StaticText9, 4, 0, 1, 2);
    StaticText9->setWordWrap(true);
    grid->addWidget(NamesWarning, 5, 0, 1, 2);
    NamesWarning->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(AgentProblem);
    layout->addLayout(buttonRow({OKBtn}, true));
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
    // The colour is set in both cases, because the palette still holds the one from the previous
    // call.
    palette.setColor(QPalette::Window, mode == qint32(settings::ConnectionMode::Offline)
                                           ? QColor(Qt::yellow)
                                           : this->palette().color(QPalette::Button));
    StaticText6->setPalette(palette);
    showSource();
}

void TdlgStatus::showSource()
{
    const bool cups = m_registry.read(settings::FPVersion) == cupscounter::kSourceVersion;
    for (QLabel* label : {StaticText7, StaticText8, StaticText9}) {
        label->setVisible(cups);
    }
    // The callback is tested before it is called, since calling an empty std::function throws. An
    // Unknown answer hides the warning too; it takes a definite Unauthenticated to show it.
    NamesWarning->setVisible(cups && m_userNames &&
                             m_userNames() == cupscounter::UserNames::Unauthenticated);
    if (!cups) {
        return;
    }
    const std::optional<bool> reachable =
        m_sourceReachable ? m_sourceReachable() : std::optional<bool>();
    // Comparing the optional with false is true only when it holds false, so a source not polled
    // yet is not shown as down. Testing reachable itself would tell only whether there is a value.
    const bool down = reachable == false;
    StaticText8->setText(down ? QStringLiteral("CUPS: 接続できません") : QStringLiteral("CUPS"));
    QPalette palette = StaticText8->palette();
    palette.setColor(QPalette::Window,
                     down ? QColor(Qt::yellow) : this->palette().color(QPalette::Button));
    StaticText8->setPalette(palette);
    const auto gap = cupscounter::lastGap();
    // The loop above made StaticText9 visible for CUPS; without a recorded gap it is hidden again.
    StaticText9->setVisible(gap.has_value());
    if (gap) {
        StaticText9->setText(
            QStringLiteral(
                "CUPSの履歴から数える前に消えたジョブがあります（%1、ジョブ番号 %2〜%3）")
                .arg(gap->noticed.toString(QStringLiteral("yyyy/MM/dd hh:mm")))
                .arg(gap->first)
                .arg(gap->last));
    }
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
