/*
 * Measures contrast between colours by their relative luminance and picks a text colour that reads
 * on a given background. Channel linearizes one component, Luminance weighs the three, and
 * ContrastRatio compares two luminances. ReadableOn first flattens a translucent colour over the
 * background, then keeps it, mixes it toward the palette's text colour in tenths, or falls back to
 * black or white.
 */
#include "ui/common/contrast.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns a gamma-encoded component in 0..1 into linear light: a straight line below the threshold,
// a power curve above it, so 1.0 stays 1.0 and 0.5 gives about 0.214.
double Channel(double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * Channel(rgb.redF()) + 0.7152 * Channel(rgb.greenF()) + 0.0722 * Channel(rgb.blueF());
}

// share 0 gives from and 1 gives to; alpha is dropped, so the result is opaque.
QColor Mixed(const QColor& from, const QColor& to, double share) {
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const auto mix = [share](float x, float y) { return x + (y - x) * share; };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()));
}

// Once a colour has to move, it moves far enough for small text.
constexpr double AdjustedContrast = 4.5;

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The 0.05 keeps the ratio finite: black on white is (1 + 0.05) / (0 + 0.05) = 21, and equal
    // colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& wantedColour, const QColor& background, const QColor& text) {
    // A translucent colour (a palette's placeholder text) is seen over its background.
    const QColor wanted =
        wantedColour.alpha() == 255 ? wantedColour : Mixed(background, wantedColour, wantedColour.alphaF());
    if (ContrastRatio(wanted, background) >= ReadableContrast)
        return wanted;
    // Step 10 is the text colour itself, so black or white is chosen only when even that misses
    // 4.5; the first check uses the lower 3.0.
    for (int step = 1; step <= 10; ++step) {
        const QColor candidate = Mixed(wanted, text, step / 10.0);
        if (ContrastRatio(candidate, background) >= AdjustedContrast)
            return candidate;
    }
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}
