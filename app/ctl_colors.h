#pragma once
// The main window's colour rules: white labels on black, black text on white in the edits
// and the port list. Kept apart from the widgets so the rule table can be tested alone.

#include <cstdint>
#include <optional>

namespace tessaro {

inline constexpr uint32_t kRgbBlack = 0x000000;
inline constexpr uint32_t kRgbWhite = 0xFFFFFF;

// Which kind of colour request a control makes.
enum class CtlColorKind { Dialog, Edit, ListBox, Static, Button, ScrollBar };

struct CtlColors {
    std::optional<uint32_t> text;            // empty: left as the style has it
    std::optional<uint32_t> textBackground;  // empty: left as the style has it
    bool transparent = false;
    uint32_t brush = kRgbBlack;  // background of the control's area
    bool operator==(const CtlColors&) const = default;
};

// The rules in the order they are tested: the port list, the check box, edits, the drop-down
// list, labels and pictures, everything else.
CtlColors MainWindowCtlColor(int controlId, CtlColorKind kind);

// The About box: white on black for every control and every kind of request.
CtlColors AboutBoxCtlColor(int controlId, CtlColorKind kind);

}  // namespace tessaro
