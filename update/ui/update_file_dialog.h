#pragma once
// The open-file dialog of the update file choice.

#include <QString>

#include "update/ui/update_file_choice.h"

class QFileDialog;
class QWidget;

namespace tessaro::update {

// Sets up an open-file dialog as the request says: existing files only, the filters with
// the first selected, the default suffix, the initial folder and name.
void ConfigureUpdateFileDialog(QFileDialog& dialog, const UpdateFileRequest& request);

// Runs the dialog modally over parent; the chosen file's full path, or empty when cancelled.
QString RunUpdateFileDialog(QWidget* parent, const UpdateFileRequest& request);

}  // namespace tessaro::update
