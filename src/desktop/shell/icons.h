#pragma once
// Icons drawn with QPainter, so that they look the same on every platform and
// need no font with pictographs.

#include "workflow/workflowstate.h"

#include <QIcon>
#include <QPixmap>

namespace orvane::desktop::icons {

// The status mark of a stage: tick, warning, lock, or its step number.
QPixmap stageMark(workflow::StageStatus status, int step, int size = 20);
QPixmap lock(int size, const QColor& color);

}  // namespace orvane::desktop::icons
