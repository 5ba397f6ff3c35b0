/*
 * Draws small status pixmaps with QPainter on transparent canvases that account for the device
 * pixel ratio. canvas sizes the backing store in device pixels while keeping the logical size, and
 * drawLock paints a padlock scaled to a square rect. lock and stageMark build on these, and
 * stageMark picks its shape and colours from themeColors by stage status.
 */
#include "shell/icons.h"

#include "app/theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace orvane::desktop::icons {

namespace {

QPixmap canvas(int size) {
    // Falls back to ratio 1 when no application object exists. For example, size 20 at ratio 2
    // gives a 40 by 40 pixmap that still lays out as 20 by 20.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    return pm;
}

void drawLock(QPainter& p, const QRectF& r, const QColor& color) {
    const qreal w = r.width();
    // Every proportion comes from the width alone, so a square rect is assumed. At width 14 the
    // body is about 9 by 6.3 pixels.
    QRectF body(r.left() + w * 0.18, r.top() + w * 0.45, w * 0.64, w * 0.45);
    // The stroke never goes below 1.5 pixels, so at width 14 it is 1.5 rather than 1.4.
    QPen pen(color, std::max<qreal>(1.5, w * 0.1));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QRectF shackle(r.left() + w * 0.3, r.top() + w * 0.12, w * 0.4, w * 0.5);
    // Qt arc angles are in sixteenths of a degree, so this draws the top half of the shackle. The
    // two lines then drop its sides from mid-height down to the body.
    p.drawArc(shackle, 0, 180 * 16);
    p.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
    p.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), body.top()));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(body, w * 0.08, w * 0.08);
}

}  // namespace

QPixmap lock(int size, const QColor& color) {
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawLock(p, QRectF(0, 0, size, size), color);
    return pm;
}

QPixmap stageMark(workflow::StageStatus status, int step, int size) {
    const auto& c = themeColors();
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so antialiased edges and the 1.4-pixel outline are not clipped at the
    // canvas border.
    const QRectF r(1, 1, size - 2, size - 2);
    using workflow::StageStatus;
    switch (status) {
    case StageStatus::Complete: {
        p.setPen(Qt::NoPen);
        p.setBrush(c.success);
        p.drawEllipse(r);
        QPen pen(Qt::white, size * 0.12);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath tick;
        tick.moveTo(size * 0.28, size * 0.52);
        tick.lineTo(size * 0.44, size * 0.67);
        tick.lineTo(size * 0.72, size * 0.36);
        p.drawPath(tick);
        break;
    }
    case StageStatus::Warning: {
        p.setPen(Qt::NoPen);
        p.setBrush(c.warning);
        QPainterPath tri;
        tri.moveTo(size * 0.5, size * 0.06);
        tri.lineTo(size * 0.96, size * 0.9);
        tri.lineTo(size * 0.04, size * 0.9);
        tri.closeSubpath();
        p.drawPath(tri);
        p.setPen(QPen(Qt::white, size * 0.12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(size * 0.5, size * 0.36), QPointF(size * 0.5, size * 0.6));
        p.drawPoint(QPointF(size * 0.5, size * 0.76));
        break;
    }
    // The lock is inset a further 10% horizontally and 5% vertically inside the mark.
    case StageStatus::Locked: drawLock(p, r.adjusted(size * 0.1, size * 0.05, -size * 0.1, -size * 0.05), c.mutedText); break;
    // Every other status draws a numbered circle, filled in the primary colour only for Current.
    default: {
        const bool current = status == StageStatus::Current;
        p.setPen(QPen(current ? c.primary : c.border, 1.4));
        p.setBrush(current ? c.primary : c.surface);
        p.drawEllipse(r);
        QFont f = p.font();
        // Digits are 55% of the icon size, e.g. 11 pixels at the default size of 20.
        f.setPixelSize(static_cast<int>(size * 0.55));
        f.setBold(true);
        p.setFont(f);
        p.setPen(current ? c.primaryText : c.text);
        p.drawText(r, Qt::AlignCenter, QString::number(step));
        break;
    }
    }
    return pm;
}

}  // namespace orvane::desktop::icons
