#pragma once

#include <QColor>

// Colours the lists were designed with (grey dates, a blue name, a red count,
// dark text on a yellow row) are kept where they read well; on a dark theme
// they are moved toward the palette's own text colour until they do.

// Contrast ratio of two opaque colours by their relative luminance: 1 (none)
// to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// The least a text colour needs on its background to be read.
constexpr double ReadableContrast = 3.0;

// wanted when it reads on background; otherwise wanted mixed toward text (the
// palette's colour for text on that background) until it reads as well as small
// text should (4.5); failing even that, black or white, whichever reads better.
QColor ReadableOn(const QColor& wanted, const QColor& background, const QColor& text);
