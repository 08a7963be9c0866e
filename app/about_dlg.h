#pragma once
// The About box, dialog 100: the product name, version and copyright notice from the
// executable's version information, white on black. Without readable version information
// it keeps its template texts.

#include <QBrush>
#include <QString>

#include "app/dialog_template.h"

namespace tessaro {

class CAboutDlg : public CTemplateDialog {
    Q_OBJECT
public:
    // versionFile: where the version information is read from; empty for the running
    // executable.
    explicit CAboutDlg(QWidget* parent = nullptr, QString versionFile = {});

    const QBrush& Brush() const { return m_brush; }

protected:
    bool OnInitDialog() override;

private:
    QString m_versionFile;
    QBrush m_brush;  // Qt::NoBrush until OnInitDialog
};

const DialogTemplate& AboutBoxTemplate();

}  // namespace tessaro
