/*
 * Wraps a caller-supplied bar series in a chart view. Categories go on the left axis, values from
 * 0 to top go on the bottom axis, and the theme colors are applied over a transparent background.
 */
#include "shell/barchart.h"

#include "app/theme.h"

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QValueAxis>

namespace orvane::desktop {

QChartView* horizontalBarChart(QAbstractBarSeries* series, const QStringList& categories, double top,
                               const QString& unit, QWidget* parent) {
    const auto& c = themeColors();
    auto* chart = new QChart();
    // The series must be in the chart before attachAxis, and both axes are added before they are
    // attached.
    chart->addSeries(series);
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    auto* axisY = new QBarCategoryAxis();
    axisY->append(categories);
    axisY->setLabelsColor(c.text);
    axisY->setGridLineVisible(false);
    auto* axisX = new QValueAxis();
    axisX->setRange(0, top);
    // applyNiceNumbers may widen the range past top to get round ticks; the labels show no
    // decimals.
    axisX->applyNiceNumbers();
    axisX->setLabelFormat("%.0f");
    axisX->setTitleText(unit);
    axisX->setTitleBrush(c.mutedText);
    axisX->setLabelsColor(c.mutedText);
    axisX->setGridLineColor(c.border);
    chart->addAxis(axisY, Qt::AlignLeft);
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisY);
    series->attachAxis(axisX);
    // The view takes ownership of the chart.
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setStyleSheet("background: transparent");
    return view;
}

}  // namespace orvane::desktop
