/*
 * Draws the dialogs' pictures at run time with an antialiasing QPainter, each on a transparent
 * square pixmap. The status picture is a shaded disc with a tick or a cross. Each tool picture is
 * built from a small table row and a coloured sign, and its disabled form uses the same shapes
 * with every colour mapped to grey through Shade. ToolIcon puts both forms into one icon, so Qt
 * shows the grey one when the button is disabled.
 */
#include "DlgPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace config_gui {
namespace {

QPixmap Transparent(int ASize) {
    QPixmap pixmap(ASize, ASize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The disabled form: the same shape in greys.
QColor Shade(const QColor& AColor, bool AEnabled) {
    if (AEnabled) return AColor;
    // qGray weighs red, green and blue as 11, 16 and 5 parts of 32, and only a third of that
    // brightness is added to 120. So every grey lies between 120 and 205. Green (46, 160, 67)
    // gives qGray 106, which becomes 120 + 35 = 155.
    const int grey = 120 + qGray(AColor.rgb()) / 3;
    return QColor(grey, grey, grey);
}

} // namespace

QPixmap ServerStatusPicture(bool AAnswers) {
    QPixmap pixmap = Transparent(kStatusPictureSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = AAnswers ? QColor(46, 160, 67) : QColor(207, 34, 46);
    // The disc is inset by 3 pixels on each side, 44 by 44 for the 50-pixel picture, so the
    // 2-pixel outline stays inside the pixmap.
    const QRectF disc(3, 3, kStatusPictureSize - 6, kStatusPictureSize - 6);
    // The light centre sits 8 pixels up and to the left of the disc's middle, which makes the disc
    // look lit from the upper left.
    QRadialGradient gradient(disc.center() - QPointF(8, 8), disc.width());
    gradient.setColorAt(0, fill.lighter(150));
    gradient.setColorAt(1, fill.darker(120));
    painter.setPen(QPen(fill.darker(160), 2));
    painter.setBrush(gradient);
    painter.drawEllipse(disc);
    painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (AAnswers) {
        QPainterPath tick;
        // The tick and the cross use fixed coordinates laid out for the 50-pixel size; they don't
        // scale with kStatusPictureSize.
        tick.moveTo(15, 26);
        tick.lineTo(22, 33);
        tick.lineTo(35, 17);
        painter.drawPath(tick);
    } else {
        painter.drawLine(QPointF(17, 17), QPointF(33, 33));
        painter.drawLine(QPointF(33, 17), QPointF(17, 33));
    }
    return pixmap;
}

QPixmap ToolPicture(TToolPicture APicture, bool AEnabled) {
    QPixmap pixmap = Transparent(kToolPictureSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor green = Shade(QColor(46, 160, 67), AEnabled);
    const QColor red = Shade(QColor(207, 34, 46), AEnabled);
    const QColor blue = Shade(QColor(31, 111, 235), AEnabled);
    const QColor paper = Shade(QColor(250, 250, 245), AEnabled);
    const QColor ink = Shade(QColor(90, 90, 90), AEnabled);
    // A table row, the object the buttons act on, behind the sign.
    auto row = [&] {
        painter.setPen(QPen(ink, 1));
        painter.setBrush(paper);
        // Half-pixel coordinates put the 1-pixel lines on pixel centres, so they stay sharp under
        // antialiasing.
        painter.drawRect(QRectF(1.5, 4.5, 13, 11));
        painter.drawLine(QPointF(1.5, 8.5), QPointF(14.5, 8.5));
        painter.drawLine(QPointF(5.5, 4.5), QPointF(5.5, 15.5));
    };
    switch (APicture) {
    case TToolPicture::Add:
        row();
        // The sign overlaps the row's lower right corner, and it is drawn after the row so it lies
        // on top.
        painter.setPen(QPen(green, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(15, 9), QPointF(15, 18));
        painter.drawLine(QPointF(10.5, 13.5), QPointF(19.5, 13.5));
        break;
    case TToolPicture::Delete:
        row();
        painter.setPen(QPen(red, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(11.5, 10), QPointF(18.5, 17));
        painter.drawLine(QPointF(18.5, 10), QPointF(11.5, 17));
        break;
    case TToolPicture::Import: {
        // A server cabinet and an arrow coming out of it.
        painter.setPen(QPen(ink, 1));
        painter.setBrush(paper);
        painter.drawRect(QRectF(1.5, 1.5, 9, 17));
        painter.drawLine(QPointF(3.5, 5.5), QPointF(8.5, 5.5));
        painter.drawLine(QPointF(3.5, 8.5), QPointF(8.5, 8.5));
        painter.setPen(QPen(blue, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(QPointF(8, 13), QPointF(18, 13));
        QPainterPath head;
        head.moveTo(14, 9);
        head.lineTo(18, 13);
        head.lineTo(14, 17);
        // Without this line the arrow head would be filled with the paper brush set for the
        // cabinet.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(head);
        break;
    }
    }
    return pixmap;
}

QIcon ToolIcon(TToolPicture APicture) {
    QIcon icon;
    icon.addPixmap(ToolPicture(APicture, true), QIcon::Normal);
    // QIcon uses this pixmap whenever the widget showing the icon is disabled.
    icon.addPixmap(ToolPicture(APicture, false), QIcon::Disabled);
    return icon;
}

} // namespace config_gui
