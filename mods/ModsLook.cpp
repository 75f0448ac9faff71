/*
 * Holds the shared drawing of the mods page and its dialogs: a combo builder that creates the
 * widget and dresses it with the common style sheet, and an icon painter that crops a picture to a
 * rounded square. Both work from their arguments alone and keep no state between calls.
 */
#include "mods/ModsLook.h"

#include "ui/TesselComboBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace modslook {

QString comboStyleSheet(const QString& padding)
{
    // One arg call fills all six places, so a percent sign inside padding is not taken for a
    // further place.
    return themedStyleSheet(
        QStringLiteral("QComboBox{background:%1;border:1px solid %2;border-radius:%5;color:%3;padding:%6;}"
                       "QComboBox:on,QComboBox:hover{border-color:%4;}QComboBox::drop-down{border:none;width:20px;}"
                       "QComboBox::down-arrow{image:none;border:none;width:0;height:0;}")
            .arg(QStringLiteral("#FFFFFF"), themeColorName(ThemeRole::Border), themeColorName(ThemeRole::TextPrimary),
                 themeColorName(ThemeRole::BorderStrong), QStringLiteral("8px"), padding));
}

TesselComboBox* makeCombo(const QString& objectName, const QString& padding, QWidget* parent)
{
    auto* combo = new TesselComboBox(parent);
    combo->setObjectName(objectName);
    combo->setCursor(Qt::PointingHandCursor);
    combo->setStyleSheet(comboStyleSheet(padding));
    return combo;
}

QPixmap roundedIcon(const QPixmap& source, int side, double radius)
{
    QPixmap out(side, side);
    out.fill(Qt::transparent);
    if (source.isNull())
        return out;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    painter.setClipPath(clip);
    // A 100x50 source with side 40 becomes 80x40 and is drawn at x = -20, y = 0; the clip cuts 20
    // px from each side.
    const QPixmap scaled = source.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Centred, so a wide picture loses equal parts on both sides.
    painter.drawPixmap((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    return out;
}

} // namespace modslook
