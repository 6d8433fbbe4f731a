#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

// The top left corner at which the window opens: its stored one when `window`, the window at
// that place with the size it has, can be reached there: a piece of its top strip (its top 30
// pixels, where the user takes hold of it) at least 100 pixels wide lies on one of the screens'
// available areas. Otherwise `fallback`: a window whose top is off every
// screen could be neither seen whole nor dragged back by the user.
QPoint openingPosition(const QRect &window, const QList<QRect> &availableAreas,
                       const QPoint &fallback);
