#include "windowplacement.h"

#include <algorithm>

namespace {

// The strip the user drags the window by, and how much of it must lie on one screen to be
// taken hold of.
const int stripHeight = 30;
const int reachableWidth = 100;

} // namespace

QPoint openingPosition(const QRect &window, const QList<QRect> &availableAreas,
                       const QPoint &fallback)
{
    const QRect topStrip(window.left(), window.top(), window.width(),
                         std::min(window.height(), stripHeight));
    const bool reachable =
        std::any_of(availableAreas.begin(), availableAreas.end(), [&](const QRect &area) {
            const QRect onArea = area.intersected(topStrip);
            return !onArea.isEmpty() && onArea.width() >= reachableWidth;
        });
    return reachable ? window.topLeft() : fallback;
}
