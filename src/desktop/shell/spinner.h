#pragma once
// A busy indicator: a turning arc with an optional message under it.

#include <QWidget>

class QLabel;

namespace orvane::desktop {

class SpinnerArc : public QWidget {
public:
    explicit SpinnerArc(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_angle = 0;
    int m_timer = 0;
};

// Centred spinner and message, for a whole window or a content area.
class Spinner : public QWidget {
public:
    explicit Spinner(const QString& message = {}, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

private:
    QLabel* m_label;
};

}  // namespace orvane::desktop
