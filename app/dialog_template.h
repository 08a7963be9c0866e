#pragma once
// Dialogs described as templates, the way the resource script lays them out: a caption, a
// font, a size in dialog units and a list of controls with their positions and styles.
// CTemplateDialog builds the controls, converts the units with the font's metrics, and
// runs OnInitDialog once, just before the dialog is first shown.

#include <QDialog>
#include <QFont>
#include <QMenuBar>
#include <vector>

#include "app/ctl_colors.h"
#include "app/dialog_units.h"

class QButtonGroup;

namespace tessaro {

enum class ControlKind {
    Edit,           // single line, border, automatic horizontal scroll
    MultiLineEdit,  // scroll bars, no wrapping (CLogEdit)
    PushButton,
    DefPushButton,
    ImageButton,    // CImageButton
    DropDownCombo,  // CDropDownComboBox
    Picture,        // takes the bitmap's own size
    AutoCheckBox,
    Label,          // left-aligned
    LabelRight,
    LabelSunken,    // left-aligned with a sunken frame
    ProgressBar,    // with border, no text of its own
    RadioButton,    // automatic: exclusive within its group (see kGroup)
    GroupBox,       // a titled frame; takes no input, lies beneath the controls it frames
};

enum ControlStyle : unsigned {
    kTabStop = 1u << 0,
    kHidden = 1u << 1,
    kDisabled = 1u << 2,
    kGroup = 1u << 3,  // a radio button that starts a new group; the ones after it join it
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;  // UTF-8
    int x, y, cx, cy;  // dialog units
    unsigned style;
    int imageId;  // bitmap of a picture or image button, 0 for none
};

struct DialogTemplate {
    int id;
    const char* caption;
    const char* fontFace;
    int pointSize;
    int cx, cy;  // client area in dialog units
    std::vector<ControlTemplate> controls;
};

// Base units of a font as a dialog template uses them.
DialogBaseUnits BaseUnitsOfFont(const QFont& font);

class CClientArea;

class CTemplateDialog : public QDialog {
    Q_OBJECT
public:
    CTemplateDialog(const DialogTemplate& tmpl, QWidget* parent);

    // Runs the dialog modally; the result passed to done().
    int DoModal() { return exec(); }

    // The first control with that resource number, or nullptr.
    QWidget* GetDlgItem(int id) const;
    // Every control in template order (also those with id -1).
    const std::vector<QWidget*>& Controls() const { return m_controls; }
    const DialogBaseUnits& BaseUnits() const { return m_base; }
    const QFont& DialogFontUsed() const { return m_font; }
    CClientArea* ClientArea() const { return m_client; }
    QSize TemplateClientSize() const { return m_clientSize; }
    bool IsInitialised() const { return m_bInitialised; }
    // Puts a menu bar above the client area; the window grows by its height.
    void SetMenuBar(QMenuBar* menuBar);

    void setVisible(bool visible) override;

protected:
    // Called once, after the controls exist and before the dialog is first shown.
    virtual bool OnInitDialog() { return true; }
    // Colours every control by the rule given and the kind of colour request it makes.
    void ApplyCtlColors(CtlColors (*rule)(int, CtlColorKind));

private:
    QWidget* CreateControl(const ControlTemplate& t);

    DialogTemplate m_template;
    QFont m_font;
    DialogBaseUnits m_base;
    CClientArea* m_client;
    QSize m_clientSize;  // the template's size in pixels
    std::vector<QWidget*> m_controls;
    QButtonGroup* m_radioGroup = nullptr;  // the group radio buttons join
    bool m_bInitialised = false;
};

// The resource number a control was created with (-1 for none).
int DlgCtrlId(const QWidget* control);
// Which colour request a control makes, by what it is.
CtlColorKind CtlColorKindOf(const QWidget* control);

}  // namespace tessaro
