#pragma once
// The window's error report: a modal message box, caption "Error", the error icon and OK;
// the system's reason, where one is known, below the text.

#include "platform/error_report.h"

namespace tessaro {

class CMessageBoxReporter : public platform::ErrorReporter {
public:
    void ShowError(const QString& text, const QString& detail) override;
};

}  // namespace tessaro
