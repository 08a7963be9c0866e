/*
 * Turns an UpdateFileRequest into a configured open-file dialog and runs it modally;
 * RunUpdateFileDialog configures through ConfigureUpdateFileDialog before exec and returns the
 * chosen path or an empty string.
 */
#include "update/ui/update_file_dialog.h"

#include <QFileDialog>

namespace tessaro::update {

void ConfigureUpdateFileDialog(QFileDialog& dialog, const UpdateFileRequest& request) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);  // folder and file must exist
    dialog.setNameFilters(request.filters);
    // The guard keeps first() off an empty filter list, which has no element to return.
    if (!request.filters.isEmpty()) dialog.selectNameFilter(request.filters.first());
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setDirectory(request.initialFolder);
    dialog.selectFile(request.initialName);
}

QString RunUpdateFileDialog(QWidget* parent, const UpdateFileRequest& request) {
    QFileDialog dialog(parent);
    ConfigureUpdateFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted) return QString();
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog with no selected file still gives an empty path, the same as a cancel.
    return chosen.isEmpty() ? QString() : chosen.first();
}

}  // namespace tessaro::update
