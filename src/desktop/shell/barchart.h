#pragma once

#include <QString>
#include <QStringList>

class QAbstractBarSeries;
class QChartView;
class QWidget;

namespace orvane::desktop {

// A horizontal bar chart in the theme's colours: the categories down the left,
// a value axis from zero to `top` (rounded to nice numbers) along the bottom,
// titled `unit`. The chart takes the series; the caller styles the legend.
QChartView* horizontalBarChart(QAbstractBarSeries* series, const QStringList& categories, double top,
                               const QString& unit, QWidget* parent);

}  // namespace orvane::desktop
