/*
 * The dialog finds each control by these numbers in the template and in its handlers.
 */
#pragma once
// Resource numbers of the update dialog, 157, and of its controls.

namespace tessaro::res {

inline constexpr int IDC_BUTTON_SELECT_FILE = 1032;
inline constexpr int IDC_BUTTON_UPDATE_READER = 1033;
inline constexpr int IDC_CHECK_BOOTLOADER = 1034;
inline constexpr int IDC_BUTTON_CANCEL = 1035;
inline constexpr int IDC_STATIC_PERCENT = 1099;
inline constexpr int IDC_STATIC_ELAPSED = 1100;
inline constexpr int IDC_PROGRESS_DOWNLOAD = 1101;
inline constexpr int IDC_STATIC_STATUS = 1102;
inline constexpr int IDC_STATIC_UPDATE_FILE = 1103;
inline constexpr int IDC_COMBO_DOWNLOAD_BAUD = 1104;
inline constexpr int IDC_COMBO_KELTO_CHANNEL = 1109;
inline constexpr int IDC_RADIO_SERIAL = 1110;
inline constexpr int IDC_RADIO_KELTO = 1111;
// The dialog stores a target radio's index in its group directly as the target, so the STM32F401
// and STM32L452 radios line up with kTargetF401 and kTargetL452.
inline constexpr int IDC_RADIO_STM32F401 = 1112;
inline constexpr int IDC_RADIO_STM32L452 = 1113;

// The dialog's one-second timer.
inline constexpr int IDT_ELAPSED_CLOCK = 1234;

}  // namespace tessaro::res
