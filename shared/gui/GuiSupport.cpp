/*
 * Draws the icon, picks fonts, centres windows and loads Qt's translation, all on top of an
 * application object that must exist first. BoxOutput hands its text to MessageBox, which asks
 * hasVisibleDisplay whether to open a box or write to stderr.
 */
#include "shared/gui/GuiSupport.h"

#include "shared/gui/MessageBox.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTranslator>
#include <QWidget>

namespace qmk {

// The cast fails for a null instance or a plain QCoreApplication, so a program without a GUI
// counts as having no display.
bool hasVisibleDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void BoxOutput::showMessage(const QString& text, const QString& caption)
{
    MessageBox::show(nullptr, QMessageBox::NoIcon, caption, text);
}

QIcon programIcon()
{
    static const QIcon icon = [] {
        QIcon result;
        for (int size : {16, 22, 32, 48, 64}) {
            QPixmap pm(size, size);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            // Shapes are laid out on a 16-unit grid and scaled: at size 48, u is 3, so the sheet
            // starts at (9, 3) and measures 30 by 42 pixels.
            const qreal u = size / 16.0;
            // A sheet of paper with a tally mark: the programs count printed sheets.
            p.setPen(QPen(QColor(40, 60, 90), u));
            p.setBrush(QColor(250, 250, 245));
            p.drawRoundedRect(QRectF(3 * u, 1 * u, 10 * u, 14 * u), u, u);
            p.setPen(QPen(QColor(30, 110, 200), 1.5 * u, Qt::SolidLine, Qt::RoundCap));
            for (int i = 0; i < 3; ++i) {
                p.drawLine(QPointF((5.5 + 2 * i) * u, 4 * u), QPointF((5.5 + 2 * i) * u, 11 * u));
            }
            p.drawLine(QPointF(4.5 * u, 10 * u), QPointF(11.5 * u, 5 * u));
            // Painting must end before the pixmap is handed to the icon.
            p.end();
            result.addPixmap(pm);
        }
        return result;
    }();
    return icon;
}

QFont requestedFont(const QString& family, int pixelSize)
{
    QFont font(family);
    font.setFamilies({family, QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(pixelSize);
    return font;
}

QFont dialogFont()
{
    return requestedFont(QStringLiteral("ＭＳ Ｐゴシック"), 12);
}

void centreOnScreen(QWidget* widget)
{
    const QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect area = screen->geometry();
    // Each half is cut to whole pixels: a 427 by 133 window on a 1920 by 1080 screen goes to (960
    // - 213, 540 - 66) = (747, 474).
    widget->move(area.width() / 2 - widget->width() / 2, area.height() / 2 - widget->height() / 2);
}

bool installQtTranslation()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    // installTranslator takes no ownership; the application, as parent, keeps the translator alive
    // and deletes it.
    return QCoreApplication::installTranslator(translator);
}

} // namespace qmk
