/*
 * Paints the program's icon and its running light with QPainter, so no image files are needed.
 * Each picture starts as a transparent pixmap and is measured from the requested size, which keeps
 * its shape at every resolution.
 */
#include "ui/qt/Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace pictures {

namespace {

QPixmap IconPixmap(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // a blue tile ...
    QRectF tile(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
    QLinearGradient bg(tile.topLeft(), tile.bottomLeft());
    bg.setColorAt(0, QColor(0x3d, 0x7e, 0xc9));
    bg.setColorAt(1, QColor(0x1d, 0x4f, 0x8f));
    // The outline is 4 pixels at size 128; at 16 it would be half a pixel, so it is held at 1.
    p.setPen(QPen(QColor(0x15, 0x3a, 0x6b), qMax<qreal>(1.0, s / 32)));
    p.setBrush(bg);
    p.drawRoundedRect(tile, s * 0.18, s * 0.18);
    // ... with a white arrow coming down into a golden tray
    QPainterPath arrow;
    arrow.moveTo(s * 0.40, s * 0.16);
    arrow.lineTo(s * 0.60, s * 0.16);
    arrow.lineTo(s * 0.60, s * 0.44);
    arrow.lineTo(s * 0.76, s * 0.44);
    arrow.lineTo(s * 0.50, s * 0.70);
    arrow.lineTo(s * 0.24, s * 0.44);
    arrow.lineTo(s * 0.40, s * 0.44);
    arrow.closeSubpath();
    // Without this the arrow and tray would get the tile's dark outline.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    p.setBrush(QColor(0xf2, 0xb7, 0x2e));
    p.drawRoundedRect(QRectF(s * 0.18, s * 0.74, s * 0.64, s * 0.10), s * 0.04, s * 0.04);
    return pm;
}

} // namespace

QIcon WindowIcon() {
    QIcon icon;
    // Each size is drawn anew rather than scaled from one picture, which keeps small icons crisp.
    for (int size : {16, 22, 24, 32, 48, 64, 128})
        icon.addPixmap(IconPixmap(size));
    return icon;
}

QPixmap Light(bool lit, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of one pixel leaves room for the outline: at 17 pixels the circle spans 1 to 16.
    const QRectF r(1, 1, size - 2, size - 2);
    // The bright point sits up and left of the middle, at 8.5 - 2.55 = 5.95 for size 17, which
    // makes the disc look round.
    QRadialGradient glow(r.center() - QPointF(size * 0.15, size * 0.15), size * 0.6);
    if (lit) {
        glow.setColorAt(0, QColor(0xd8, 0xff, 0xc8));
        glow.setColorAt(0.45, QColor(0x4c, 0xd9, 0x3a));
        glow.setColorAt(1, QColor(0x1f, 0x8a, 0x16));
        p.setPen(QPen(QColor(0x16, 0x5e, 0x10), 1));
    } else {
        glow.setColorAt(0, QColor(0x8c, 0x99, 0x88));
        glow.setColorAt(0.5, QColor(0x3e, 0x4a, 0x3b));
        glow.setColorAt(1, QColor(0x22, 0x2a, 0x20));
        p.setPen(QPen(QColor(0x1a, 0x1f, 0x18), 1));
    }
    p.setBrush(glow);
    p.drawEllipse(r);
    return pm;
}

} // namespace pictures
