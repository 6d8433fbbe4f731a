#include "windowplacement.h"

#include <algorithm>

QPoint openingPosition(const QRect &window, const QList<QRect> &availableAreas,
                       const QPoint &fallback)
{
    const bool shows = std::any_of(availableAreas.begin(), availableAreas.end(),
                                   [&](const QRect &area) { return area.intersects(window); });
    return shows ? window.topLeft() : fallback;
}
