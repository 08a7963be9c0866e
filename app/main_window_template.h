#pragma once
// Dialog 102, the main window: its controls in template order (which is also the tab order
// of those with a tab stop), positions and sizes in dialog units.

#include "app/dialog_template.h"

namespace tessaro {

const DialogTemplate& MainWindowTemplate();

}  // namespace tessaro
