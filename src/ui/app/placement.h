#pragma once

#include <QList>
#include <QRect>

// Where a window saved at `saved` goes on the screens of now (their available
// geometries). A window that fits a screen with its title strip reachable and
// at least half of it on that screen stays where it was; any other (a monitor
// unplugged, a place saved at another scale) moves wholly onto that screen or
// the nearest, shrunk to fit when larger. With no screens the saved place stands.
QRect PlaceOnScreens(const QRect& saved, const QList<QRect>& screens);

// The designed size of a first start, shrunk to fit the available screen (a
// high scale factor on a small screen).
QSize FitOnScreen(const QSize& designed, const QRect& available);
