/*
 * Decides from the bootloader's identification text, read up to its first zero byte, whether it
 * fits the chosen target and whether it takes raw program frames.
 */
#include "update/bootloader_identity.h"

#include "update/hex_image.h"

namespace tessaro::update {
namespace {

QByteArray UpToZero(const QByteArray& identity) {
    const qsizetype zero = identity.indexOf('\0');
    // Without a zero byte the whole array is searched.
    return zero < 0 ? identity : identity.left(zero);
}

}  // namespace

bool IdentityMatchesTarget(const QByteArray& identity, int32_t target) {
    const QByteArray text = UpToZero(identity);
    // Any target other than kTargetL452 is taken as the F401 family.
    if (target == kTargetL452) return text.contains("L452");
    return text.contains("F401") || text.contains("L401");
}

bool AcceptsRawFrames(const QByteArray& identity) { return UpToZero(identity).contains("-BFH"); }

}  // namespace tessaro::update
