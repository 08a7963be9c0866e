/*
 * Colour rules by control number and request kind, which ApplyCtlColors turns into palettes.
 */
#include "app/ctl_colors.h"

#include "res/resource.h"

namespace tessaro {

CtlColors MainWindowCtlColor(int controlId, CtlColorKind kind) {
    // Tested before the kind, so the port list is black on white with a transparent text
    // background, unlike the other edits.
    if (controlId == res::IDC_COMBO_COM_PORT) return {kRgbBlack, kRgbWhite, true, kRgbWhite};
    if (controlId == res::IDC_CHECK_LOG_PROCESSING_TIME) return {{}, {}, false, kRgbBlack};
    switch (kind) {
        case CtlColorKind::Edit:
        case CtlColorKind::ListBox:
            return {kRgbBlack, kRgbWhite, false, kRgbWhite};
        case CtlColorKind::Static:
            return {kRgbWhite, kRgbBlack, false, kRgbBlack};
        default:
            return {{}, {}, false, kRgbBlack};
    }
}

CtlColors AboutBoxCtlColor(int /*controlId*/, CtlColorKind /*kind*/) {
    return {kRgbWhite, kRgbBlack, false, kRgbBlack};
}

}  // namespace tessaro
