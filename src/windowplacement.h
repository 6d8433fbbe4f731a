#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

// The top left corner at which the window opens: its stored one when `window`, the window at
// that place with the size it has, shows on any of the screens' available areas, even partly;
// otherwise `fallback`. A window on no screen could never be seen nor moved back by the user.
QPoint openingPosition(const QRect &window, const QList<QRect> &availableAreas,
                       const QPoint &fallback);
