/*
 * Integer conversions from dialog units to pixels with rounded scaling, plus the centring of a
 * minimised window's icon.
 */
#include "app/dialog_units.h"

#include <cstdint>
#include <cstdlib>

namespace tessaro {

int MulDiv(int a, int b, int c) {
    if (c == 0) return 0;
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = std::llabs(c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // Rounds on the magnitudes and applies the sign afterwards: MulDiv(7, 6, 4) gives (42 + 2) / 4
    // = 11, and MulDiv(-7, 6, 4) gives -11.
    const int64_t q = (std::llabs(product) + half) / std::llabs(c);
    return static_cast<int>(negative ? -q : q);
}

DialogBaseUnits BaseUnitsFromMetrics(int alphabetWidth, int height) {
    // Width / 26 is twice the average width: 338 pixels gives 13, and (13 + 1) / 2 = 7.
    return {(alphabetWidth / 26 + 1) / 2, height};
}

int DialogXToPixels(int du, const DialogBaseUnits& base) { return MulDiv(du, base.cx, 4); }
int DialogYToPixels(int du, const DialogBaseUnits& base) { return MulDiv(du, base.cy, 8); }

QRect DialogUnitsToPixels(const QRect& du, const DialogBaseUnits& base) {
    return {DialogXToPixels(du.x(), base), DialogYToPixels(du.y(), base),
            DialogXToPixels(du.width(), base), DialogYToPixels(du.height(), base)};
}

QPoint CenteredIconOrigin(const QSize& client, const QSize& icon) {
    return {(client.width() - icon.width() + 1) / 2, (client.height() - icon.height() + 1) / 2};
}

}  // namespace tessaro
