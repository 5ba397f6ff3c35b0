/*
 * Draws a busy indicator. SpinnerArc paints a ring in the border colour with a 100-degree arc in
 * the primary colour over it, and turns the arc 12 degrees every 30 ms while it is shown. Spinner
 * centres that arc above an optional muted message. The timer runs only between the show and hide
 * events, so a hidden arc does no repainting.
 */
#include "shell/spinner.h"

#include "app/theme.h"

#include <QLabel>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace orvane::desktop {

SpinnerArc::SpinnerArc(QWidget* parent) : QWidget(parent) { setFixedSize(36, 36); }

void SpinnerArc::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
    QPen track(themeColors().border, 4);
    p.setPen(track);
    p.drawEllipse(r);
    QPen arc(themeColors().primary, 4);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // QPainter angles are in sixteenths of a degree and positive means counter-clockwise, so
    // negating m_angle turns the arc clockwise; m_angle 90 starts it at -1440.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}

void SpinnerArc::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_timer) return;
    // 12 degrees per 30 ms tick is one full turn in 30 ticks, 0.9 s; the modulo keeps the angle in
    // 0..348.
    m_angle = (m_angle + 12) % 360;
    update();
}

void SpinnerArc::showEvent(QShowEvent*) {
    // The check keeps a second show event from starting a second timer.
    if (!m_timer) m_timer = startTimer(30);
}

void SpinnerArc::hideEvent(QHideEvent*) {
    if (m_timer) killTimer(m_timer);
    m_timer = 0;
}

Spinner::Spinner(const QString& message, QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->addStretch(1);
    auto* arc = new SpinnerArc(this);
    col->addWidget(arc, 0, Qt::AlignHCenter);
    m_label = new QLabel(message, this);
    m_label->setProperty("role", "muted");
    m_label->setAlignment(Qt::AlignCenter);
    col->addSpacing(10);
    col->addWidget(m_label, 0, Qt::AlignHCenter);
    col->addStretch(1);
    // An empty message hides the label, so only the arc is seen.
    m_label->setVisible(!message.isEmpty());
}

void Spinner::setMessage(const QString& message) {
    m_label->setText(message);
    m_label->setVisible(!message.isEmpty());
}

QString Spinner::message() const { return m_label->text(); }

}  // namespace orvane::desktop
