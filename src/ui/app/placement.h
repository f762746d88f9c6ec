#pragma once

#include <QList>
#include <QRect>

// Where a window saved at `saved` goes on the screens of now (their available
// geometries). A window whose title strip can still be reached on some screen
// stays where it was; one that lies off every screen (a monitor unplugged,
// another scale) moves onto the nearest screen, shrunk to fit when larger.
// With no screens the saved place stands.
QRect PlaceOnScreens(const QRect& saved, const QList<QRect>& screens);
