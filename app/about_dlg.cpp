/*
 * Builds the About box from a static template, then on first show reads ProductName,
 * ProductVersion and LegalCopyright from version information and puts them into the labels and the
 * caption. The constructor fixes the window size and connects OK to accept. OnInitDialog runs
 * once, later, through CTemplateDialog::setVisible.
 */
#include "app/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/file_version.h"
#include "res/resource.h"

namespace tessaro {

using namespace res;

const DialogTemplate& AboutBoxTemplate() {
    using K = ControlKind;
    // Built on the first call only; every later call returns the same object, and each dialog
    // keeps its own copy of it.
    static const DialogTemplate tmpl{
        IDD_ABOUTBOX,
        "Tessaro",
        "MS Shell Dlg",
        8,
        186,
        90,
        {
            {IDC_STATIC, K::Picture, "", 14, 14, 156, 31, 0, IDB_BITMAP_LOGO},
            {IDC_STATIC_PRODUCT_NAME, K::Label, "Tessaro", 5, 63, 76, 8, 0, 0},
            {IDOK, K::DefPushButton, "OK", 136, 76, 50, 14, kTabStop, 0},
            {IDC_STATIC_PRODUCT_VERSION, K::LabelRight, "V1.0075", 120, 63, 47, 8, 0, 0},
            {IDC_STATIC_COPYRIGHT, K::Label, "Copyright (C) Velmora", 5, 78, 125, 8, 0, 0},
        }};
    return tmpl;
}

CAboutDlg::CAboutDlg(QWidget* parent, QString versionFile)
    : CTemplateDialog(AboutBoxTemplate(), parent), m_versionFile(std::move(versionFile)) {
    // Caption, system menu and a modal frame that cannot be resized.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(TemplateClientSize());
    // The OK control is a DefPushButton, so the cast yields the QPushButton that CreateControl
    // made for it.
    connect(qobject_cast<QPushButton*>(GetDlgItem(IDOK)), &QPushButton::clicked, this,
            &QDialog::accept);
}

bool CAboutDlg::OnInitDialog() {
    CFileVersion version;
    const bool open = m_versionFile.isEmpty() ? version.Open() : version.Open(m_versionFile);
    if (open) {
        const QString name = version.QueryValue(QStringLiteral("ProductName"));
        // The version text gets a V in front: a ProductVersion of 1.2 shows as V1.2.
        const QString ver = QStringLiteral("V") + version.QueryValue(QStringLiteral("ProductVersion"));
        const QString copyright = version.QueryValue(QStringLiteral("LegalCopyright"));
        version.Close();
        qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_PRODUCT_VERSION))->setText(ver);
        qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_PRODUCT_NAME))->setText(name);
        qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_COPYRIGHT))->setText(copyright);
        setWindowTitle(name);
    }
    m_brush = QBrush(Qt::black);
    // Colours are set after the texts; this rule gives every control, whatever its kind, white on
    // black over the black client area.
    ApplyCtlColors(&AboutBoxCtlColor);
    GetDlgItem(IDOK)->setFocus();
    return true;
}

}  // namespace tessaro
