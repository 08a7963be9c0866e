/*
 * Builds the main window's layout as one table that is created on the first call and returned by
 * reference afterwards, so every caller shares the same template. Each control's entry gives its
 * resource number, kind, text, position and size, style flags, and an image resource, which is
 * zero when there is none.
 */
#include "app/main_window_template.h"

#include "res/resource.h"

namespace tessaro {

const DialogTemplate& MainWindowTemplate() {
    using K = ControlKind;
    using namespace res;
    // A function-local static is initialised once, even with concurrent first calls, and lives
    // until the program ends.
    static const DialogTemplate tmpl{
        IDD_TESSARO_DIALOG,
        "Tessaro",
        "Microsoft Sans Serif",
        10,
        297,
        338,
        {
            {IDC_EDIT_COMMAND, K::Edit, "", 5, 55, 216, 14, kTabStop, 0},
            {IDC_BUTTON_SEND_CMD, K::DefPushButton, "Send Cmd", 225, 55, 67, 15, kTabStop, 0},
            {IDC_BUTTON_CLEAR_LOG, K::ImageButton, "", 278, 112, 13, 12, kTabStop,
             IDB_BITMAP_ERAZER},
            {IDC_COMBO_COM_PORT, K::DropDownCombo, "", 225, 18, 67, 30, kTabStop, 0},
            {IDC_BUTTON_CONFIG, K::PushButton, "Config", 253, 33, 39, 11, kTabStop, 0},
            {IDC_EDIT_RECEIVE_LOG, K::MultiLineEdit, "", 6, 129, 285, 194, kTabStop, 0},
            {IDC_STATIC, K::Picture, "", 9, 8, 117, 25, 0, IDB_BITMAP_LOGO},
            {IDC_CHECK_LOG_PROCESSING_TIME, K::AutoCheckBox, "", 8, 325, 8, 10, kTabStop, 0},
            {IDC_BUTTON_HOLD_DISPLAY, K::ImageButton, "", 261, 112, 13, 12, kTabStop,
             IDB_BITMAP_PAUSE},
            {IDC_STATIC, K::Label, "Transmit Byte Protocol:", 5, 73, 70, 8, 0, 0},
            {IDC_STATIC, K::Label, "Receive Byte Protocol:", 5, 92, 70, 8, 0, 0},
            {IDC_STATIC, K::Label, "Receive ASCII Data:", 5, 113, 62, 8, 0, 0},
            {IDC_STATIC_TX_PROTOCOL, K::LabelSunken, "-", 5, 82, 285, 8, 0, 0},
            {IDC_STATIC_RX_PROTOCOL, K::LabelSunken, "-", 5, 101, 285, 8, 0, 0},
            {IDC_STATIC, K::Label, "COM Interface:", 225, 8, 67, 8, 0, 0},
            {IDC_STATIC, K::Label, "Log Processing Time", 18, 326, 65, 8, 0, 0},
            {IDC_STATIC_TIME, K::Label, "test", 101, 326, 179, 8, 0, 0},
            {IDC_BUTTON_TEST_READ, K::PushButton, "Test Read", 5, 36, 50, 14,
             kTabStop | kHidden | kDisabled, 0},
            {IDC_BUTTON_TEST_WRITE, K::PushButton, "TestWrite", 57, 36, 50, 14,
             kTabStop | kHidden | kDisabled, 0},
        }};
    // The reference stays valid for the whole run.
    return tmpl;
}

}  // namespace tessaro
