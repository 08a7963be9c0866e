#pragma once
// Dialog units to pixels, as dialog templates are laid out: a horizontal unit is a quarter
// of the font's average character width, a vertical unit an eighth of its height.

#include <QRect>

namespace tessaro {

struct DialogBaseUnits {
    int cx = 0;  // average character width in pixels
    int cy = 0;  // character height in pixels
    bool operator==(const DialogBaseUnits&) const = default;
};

// a * b / c rounded to the nearest integer, halves away from zero; 0 when c is 0.
int MulDiv(int a, int b, int c);

// Width of the 52 letters A-Z a-z in pixels and the font's height give the base units;
// the average is rounded to the nearest pixel.
DialogBaseUnits BaseUnitsFromMetrics(int alphabetWidth, int height);

QRect DialogUnitsToPixels(const QRect& du, const DialogBaseUnits& base);
int DialogXToPixels(int du, const DialogBaseUnits& base);
int DialogYToPixels(int du, const DialogBaseUnits& base);

// Where the icon of a minimised window is drawn: centred, each division rounding toward
// zero, (client - icon + 1) / 2.
QPoint CenteredIconOrigin(const QSize& client, const QSize& icon);

}  // namespace tessaro
