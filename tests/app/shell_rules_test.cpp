/*
 * Checks, without opening a window, the rules the main window and the About box depend on: which
 * colours MainWindowCtlColor and AboutBoxCtlColor give each control, how MulDiv rounds, how dialog
 * base units follow from a font's alphabet width, how dialog units become pixels, and where a
 * minimised icon is placed. Each test walks a table of inputs and expected results, so a new case
 * is one more row.
 */
#include <gtest/gtest.h>

#include "app/ctl_colors.h"
#include "app/dialog_units.h"
#include "res/resource.h"

using namespace tessaro;

// The rows follow the order in which the rules take effect: the port list is matched on its id
// before its kind is looked at, so it gets its own colours even as an Edit or a ListBox, while any
// other list box, such as id 0, falls to the general rule.
TEST(CtlColors, MainWindowRulesInTheirOrder) {
    using K = CtlColorKind;
    // The last field is the brush; blackOnly leaves the first two at their defaults, which is how
    // a control keeps its own text colours.
    const CtlColors whiteOnBlack{kRgbWhite, kRgbBlack, false, kRgbBlack};
    const CtlColors blackOnWhite{kRgbBlack, kRgbWhite, false, kRgbWhite};
    const CtlColors blackOnly{{}, {}, false, kRgbBlack};
    struct Case {
        int id;
        CtlColorKind kind;
        CtlColors expected;
    };
    const Case cases[] = {
        // The port list comes first, whatever it asks for.
        {res::IDC_COMBO_COM_PORT, K::Edit, {kRgbBlack, kRgbWhite, true, kRgbWhite}},
        {res::IDC_COMBO_COM_PORT, K::ListBox, {kRgbBlack, kRgbWhite, true, kRgbWhite}},
        // The check box keeps its text colours and gets the black brush.
        {res::IDC_CHECK_LOG_PROCESSING_TIME, K::Button, blackOnly},
        {res::IDC_CHECK_LOG_PROCESSING_TIME, K::Static, blackOnly},
        {res::IDC_EDIT_COMMAND, K::Edit, blackOnWhite},
        {res::IDC_EDIT_RECEIVE_LOG, K::Edit, blackOnWhite},
        {0, K::ListBox, blackOnWhite},
        {res::IDC_STATIC, K::Static, whiteOnBlack},
        {res::IDC_STATIC_TIME, K::Static, whiteOnBlack},
        {res::IDC_BUTTON_SEND_CMD, K::Button, blackOnly},
        {res::IDC_EDIT_RECEIVE_LOG, K::ScrollBar, blackOnly},
        {-1, K::Dialog, blackOnly},
    };
    // Streaming the id and kind names the failing row, since EXPECT_EQ alone would only print two
    // CtlColors values.
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowCtlColor(c.id, c.kind), c.expected)
            << "id " << c.id << " kind " << static_cast<int>(c.kind);
}

TEST(CtlColors, AboutBoxIsWhiteOnBlackThroughout) {
    for (int id : {res::IDC_STATIC, res::IDOK, res::IDC_STATIC_PRODUCT_NAME})
        for (CtlColorKind kind : {CtlColorKind::Dialog, CtlColorKind::Static, CtlColorKind::Button,
                                  CtlColorKind::Edit})
            EXPECT_EQ(AboutBoxCtlColor(id, kind),
                      (CtlColors{kRgbWhite, kRgbBlack, false, kRgbBlack}));
}

// Each row is a*b/c, rounded half away from zero: 297*7 = 2079, and 2079/4 = 519.75 gives 520,
// while -2*7/4 = -3.5 gives -4; 2^28*8 = 2^31 would overflow a 32-bit int before the division by
// 4.
TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
    struct Case {
        int a, b, c, expected;
    };
    const Case cases[] = {
        {297, 7, 4, 520},   // 519.75
        {5, 7, 4, 9},       // 8.75
        {2, 7, 4, 4},       // 3.5 rounds up
        {6, 16, 8, 12},     // exact
        {1, 13, 8, 2},      // 1.625
        {-2, 7, 4, -4},     // -3.5 rounds away from zero
        {2, -7, 4, -4},
        {-2, -7, 4, 4},
        {7, 1, -2, -4},
        {0, 7, 4, 0},
        {5, 7, 0, 0},  // division by zero gives 0
        {1 << 28, 8, 4, 1 << 29},  // the product is taken 64 bits wide first
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

// Integer division first: 364/26 = 14 and (14+1)/2 = 7; 337/26 = 12 and (12+1)/2 = 6; 338/26 = 13
// and (13+1)/2 = 7. The height is passed through unchanged.
TEST(DialogUnits, BaseUnitsFromTheAlphabetWidth) {
    // The average of the 52 letters, rounded: (width / 26 + 1) / 2.
    EXPECT_EQ(BaseUnitsFromMetrics(364, 16), (DialogBaseUnits{7, 16}));  // 7.0
    EXPECT_EQ(BaseUnitsFromMetrics(337, 13), (DialogBaseUnits{6, 13}));  // 6.48
    EXPECT_EQ(BaseUnitsFromMetrics(338, 13), (DialogBaseUnits{7, 13}));  // 6.5
}

// Horizontal values use a quarter of the base width and vertical ones an eighth of the base
// height: x 5*7/4 = 8.75 gives 9, y 55*16/8 = 110, and 278*7/4 = 486.5 rounds away from zero to
// 487.
TEST(DialogUnits, RectanglesScaleByQuarterAndEighthUnits) {
    const DialogBaseUnits base{7, 16};
    EXPECT_EQ(DialogUnitsToPixels(QRect(5, 55, 216, 14), base), QRect(9, 110, 378, 28));
    EXPECT_EQ(DialogUnitsToPixels(QRect(278, 112, 13, 12), base), QRect(487, 224, 23, 24));
    EXPECT_EQ(DialogXToPixels(297, base), 520);
    EXPECT_EQ(DialogYToPixels(338, base), 676);
}

// The expected origins fit (client - icon + 1) / 2 with division truncating toward zero: 35 gives
// (3+1)/2 = 2, 29 gives -2/2 = -1, and 0 gives -31/2 = -15 rather than -16.
TEST(DialogUnits, MinimisedIconIsCentredRoundingTowardZero) {
    struct Case {
        QSize client;
        QPoint at;
    };
    const Case cases[] = {
        {{36, 36}, {2, 2}},  {{35, 35}, {2, 2}}, {{37, 34}, {3, 1}},  {{32, 32}, {0, 0}},
        {{31, 31}, {0, 0}},  // -0 rounds toward zero
        {{30, 29}, {0, -1}}, {{0, 0}, {-15, -15}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CenteredIconOrigin(c.client, QSize(32, 32)), c.at)
            << c.client.width() << "x" << c.client.height();
}
