#pragma once

// Where a second window goes so that it covers none of the first one.

#include <QPoint>
#include <QRect>
#include <QSize>

// The top left corner for a window of Size beside the window at Main, within Room (the screen's
// available area): to its right when Room has space there, else to its left, else below, else
// above; when no side has space, on the side with the most, kept inside Room. Gap pixels stay
// between the two.
QPoint PlaceBeside(const QRect& Main, const QSize& Size, const QRect& Room, int Gap = 8);
