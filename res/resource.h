#pragma once
// Resource numbers of the windows, menus, strings and pictures. Code and tests address
// controls and commands by these numbers.

namespace tessaro::res {

// Dialogs
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_TESSARO_DIALOG = 102;
inline constexpr int IDD_DOWNLOAD_PROGRESS = 157;

// Strings
inline constexpr int IDS_ABOUTBOX = 101;

// Icons
inline constexpr int IDR_ICON_UPDATE = 128;
inline constexpr int IDR_MAINFRAME = 130;

// Bitmaps
inline constexpr int IDB_BITMAP_ERAZER = 131;
inline constexpr int IDB_BITMAP_PAUSE = 132;
inline constexpr int IDB_BITMAP_PLAY = 133;
inline constexpr int IDB_BITMAP_LOGO = 156;

// Menu 153 and its commands
inline constexpr int IDR_MENU_MAIN = 153;
inline constexpr int ID_FILE_UPDATE_READER = 32776;
inline constexpr int ID_FILE_EXIT = 32778;
inline constexpr int ID_FILE_ABOUT = 32779;

// System-menu command of the About item; the low four bits belong to the system.
inline constexpr int IDM_ABOUTBOX = 0x0010;

// Standard control ids
inline constexpr int IDC_STATIC = -1;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Controls of the main window (dialog 102)
inline constexpr int IDC_BUTTON_TEST_READ = 1032;
inline constexpr int IDC_BUTTON_TEST_WRITE = 1033;
inline constexpr int IDC_COMBO_COM_PORT = 1038;
inline constexpr int IDC_BUTTON_CONFIG = 1039;
inline constexpr int IDC_EDIT_COMMAND = 1040;
inline constexpr int IDC_BUTTON_SEND_CMD = 1041;
inline constexpr int IDC_EDIT_RECEIVE_LOG = 1042;
inline constexpr int IDC_BUTTON_CLEAR_LOG = 1043;
inline constexpr int IDC_BUTTON_HOLD_DISPLAY = 1044;
inline constexpr int IDC_CHECK_LOG_PROCESSING_TIME = 1055;
inline constexpr int IDC_STATIC_TIME = 1095;
inline constexpr int IDC_STATIC_TX_PROTOCOL = 1096;
inline constexpr int IDC_STATIC_RX_PROTOCOL = 1097;

// Controls of the About box (dialog 100)
inline constexpr int IDC_STATIC_PRODUCT_NAME = 1112;
inline constexpr int IDC_STATIC_PRODUCT_VERSION = 1113;
inline constexpr int IDC_STATIC_COPYRIGHT = 1114;

}  // namespace tessaro::res
