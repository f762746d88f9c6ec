/*
 * Works out where a saved window, or a first start, goes on the screens available now, moving and
 * shrinking only windows that could not be reached or mostly seen.
 */
#include "ui/app/placement.h"

#include <algorithm>
#include <limits>

namespace {

// Enough of the title strip to grab with the mouse.
constexpr int GripWidth = 64;
constexpr int GripHeight = 24;

// All GripHeight rows of the top strip must be on screen, plus 64 pixels of its width, or the
// whole width when the window is narrower.
bool Reachable(const QRect& window, const QRect& screen) {
    const QRect strip(window.left(), window.top(), window.width(), std::min(GripHeight, window.height()));
    const QRect seen = strip.intersected(screen);
    return seen.height() == strip.height() && seen.width() >= std::min(GripWidth, window.width());
}

// Squared distance from the window's centre to the screen (0 inside it).
long long DistanceTo(const QRect& window, const QRect& screen) {
    const QPoint centre = window.center();
    // dx is 0 while the centre is within the screen's columns; centre x 2000 beside a screen
    // ending at 1919 gives 81.
    const long long dx = std::max({screen.left() - centre.x(), 0, centre.x() - screen.right()});
    const long long dy = std::max({screen.top() - centre.y(), 0, centre.y() - screen.bottom()});
    return dx * dx + dy * dy;
}

// Fits the screen and shows at least half of itself there.
bool MostlyOn(const QRect& window, const QRect& screen) {
    if (window.width() > screen.width() || window.height() > screen.height())
        return false;
    const QRect seen = window.intersected(screen);
    // 64-bit products keep large areas from overflowing int.
    return 2LL * seen.width() * seen.height() >= 1LL * window.width() * window.height();
}

} // namespace

QSize FitOnScreen(const QSize& designed, const QRect& available) {
    if (available.isEmpty())
        return designed;
    return designed.boundedTo(available.size());
}

QRect PlaceOnScreens(const QRect& saved, const QList<QRect>& screens) {
    const QRect* nearest = nullptr;
    long long best = std::numeric_limits<long long>::max();
    for (const QRect& screen : screens) {
        if (screen.isEmpty())
            continue;
        // The first reachable screen in list order decides, without comparing distances.
        if (Reachable(saved, screen)) {
            if (MostlyOn(saved, screen))
                return saved;
            nearest = &screen;
            break;
        }
        const long long distance = DistanceTo(saved, screen);
        if (distance < best) {
            best = distance;
            nearest = &screen;
        }
    }
    if (!nearest)
        return saved;
    const QRect& screen = *nearest;
    QRect placed(saved.topLeft(),
                 QSize(std::min(saved.width(), screen.width()), std::min(saved.height(), screen.height())));
    // A 1920-wide screen at 0 and an 800-wide window at 1500 clamp to 1120; the shrink above keeps
    // this bound at or above the screen's left edge, as clamp needs.
    placed.moveLeft(std::clamp(placed.left(), screen.left(), screen.right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), screen.top(), screen.bottom() + 1 - placed.height()));
    return placed;
}
