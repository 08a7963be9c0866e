#include "app/dialog_template.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/controls.h"
#include "app/dialog_fonts.h"
#include "res/resources.h"

namespace tessaro {
namespace {

const char* const kIdProperty = "dlgCtrlId";
// The gap between a check mark or radio dot and its text, as narrow as the templates were
// laid out for; the style's own wider gap cuts the ends off their texts.
const char* const kIndicatorSpacing = "spacing: 2px;";

QColor Rgb(uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

QLabel* MakeLabel(QWidget* parent, const QString& text, Qt::Alignment align) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(align | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);  // an ampersand or a tag is shown as it is
    return label;
}

}  // namespace

DialogBaseUnits BaseUnitsOfFont(const QFont& font) {
    const QFontMetrics fm(font);
    return BaseUnitsFromMetrics(
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
        fm.height());
}

int DlgCtrlId(const QWidget* control) {
    const QVariant id = control ? control->property(kIdProperty) : QVariant();
    return id.isValid() ? id.toInt() : -1;
}

CtlColorKind CtlColorKindOf(const QWidget* control) {
    if (qobject_cast<const QLabel*>(control)) return CtlColorKind::Static;
    if (qobject_cast<const QLineEdit*>(control) || qobject_cast<const QPlainTextEdit*>(control))
        return CtlColorKind::Edit;
    if (qobject_cast<const QComboBox*>(control)) return CtlColorKind::Edit;
    if (qobject_cast<const QAbstractButton*>(control)) return CtlColorKind::Button;
    if (qobject_cast<const QScrollBar*>(control)) return CtlColorKind::ScrollBar;
    return CtlColorKind::Dialog;
}

CTemplateDialog::CTemplateDialog(const DialogTemplate& tmpl, QWidget* parent)
    : QDialog(parent),
      m_template(tmpl),
      m_font(DialogFont(QString::fromUtf8(tmpl.fontFace), tmpl.pointSize)),
      m_base(BaseUnitsOfFont(m_font)),
      m_client(new CClientArea(this)) {
    setObjectName(QString::number(tmpl.id));
    setWindowTitle(QString::fromUtf8(tmpl.caption));
    setFont(m_font);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_client);

    for (const ControlTemplate& t : m_template.controls) m_controls.push_back(CreateControl(t));

    // The tab order is the template order of the controls that have a tab stop.
    QWidget* previous = nullptr;
    for (size_t i = 0; i < m_controls.size(); ++i) {
        if (!(m_template.controls[i].style & kTabStop)) continue;
        if (previous) QWidget::setTabOrder(previous, m_controls[i]);
        previous = m_controls[i];
    }
    m_clientSize = QSize(DialogXToPixels(tmpl.cx, m_base), DialogYToPixels(tmpl.cy, m_base));
    resize(m_clientSize);
}

QWidget* CTemplateDialog::CreateControl(const ControlTemplate& t) {
    const QString text = QString::fromUtf8(t.text);
    QWidget* w = nullptr;
    switch (t.kind) {
        case ControlKind::Edit:
            w = new QLineEdit(text, m_client);
            break;
        case ControlKind::MultiLineEdit: {
            auto* edit = new CLogEdit(m_client);
            edit->SetText(text);
            w = edit;
            break;
        }
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            auto* button = new QPushButton(text, m_client);
            button->setDefault(t.kind == ControlKind::DefPushButton);
            w = button;
            break;
        }
        case ControlKind::ImageButton: {
            auto* button = new CImageButton(m_client);
            if (t.imageId) button->SetImage(t.imageId);
            w = button;
            break;
        }
        case ControlKind::DropDownCombo:
            w = new CDropDownComboBox(m_client);
            break;
        case ControlKind::Picture: {
            auto* picture = new QLabel(m_client);
            picture->setPixmap(res::LoadBitmap(t.imageId));
            w = picture;
            break;
        }
        case ControlKind::AutoCheckBox:
            w = new QCheckBox(text, m_client);
            if (!text.isEmpty()) w->setStyleSheet(kIndicatorSpacing);
            break;
        case ControlKind::Label:
            w = MakeLabel(m_client, text, Qt::AlignLeft);
            break;
        case ControlKind::LabelRight:
            w = MakeLabel(m_client, text, Qt::AlignRight);
            break;
        case ControlKind::LabelSunken: {
            auto* label = MakeLabel(m_client, text, Qt::AlignLeft);
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            label->setLineWidth(1);
            w = label;
            break;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(m_client);
            bar->setTextVisible(false);
            w = bar;
            break;
        }
        case ControlKind::RadioButton: {
            auto* radio = new QRadioButton(text, m_client);
            radio->setStyleSheet(kIndicatorSpacing);
            // All radio buttons share one parent, so the groups are made explicit.
            if ((t.style & kGroup) || !m_radioGroup) m_radioGroup = new QButtonGroup(this);
            m_radioGroup->addButton(radio);
            w = radio;
            break;
        }
        case ControlKind::GroupBox: {
            auto* box = new QGroupBox(text, m_client);
            // The frame's top line runs through the middle of the title, which interrupts
            // it, so the controls a template places below the title sit inside the frame.
            const int half = QFontMetrics(m_font).height() / 2;
            box->setStyleSheet(QStringLiteral(
                "QGroupBox { border: 1px solid palette(mid); margin-top: %1px; }"
                "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                " left: %2px; padding: 0px 2px; }").arg(half).arg(DialogXToPixels(4, m_base)));
            // Created after some of the controls inside it, it must not take their clicks.
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            box->lower();
            w = box;
            break;
        }
    }
    w->setObjectName(QString::number(t.id));
    w->setProperty(kIdProperty, t.id);
    w->setFocusPolicy((t.style & kTabStop) ? Qt::StrongFocus : Qt::NoFocus);

    QRect rect = DialogUnitsToPixels(QRect(t.x, t.y, t.cx, t.cy), m_base);
    if (t.kind == ControlKind::Picture) {
        // A picture control takes the size of its bitmap.
        const auto* picture = static_cast<QLabel*>(w);
        rect.setSize(picture->pixmap().size());
    } else if (t.kind == ControlKind::DropDownCombo) {
        // The template's height includes the opened list; the closed box is one line high.
        rect.setHeight(w->sizeHint().height());
    }
    w->setGeometry(rect);
    if (t.style & kDisabled) w->setEnabled(false);
    if (t.style & kHidden) w->setVisible(false);
    return w;
}

QWidget* CTemplateDialog::GetDlgItem(int id) const {
    for (QWidget* w : m_controls)
        if (DlgCtrlId(w) == id) return w;
    return nullptr;
}

void CTemplateDialog::SetMenuBar(QMenuBar* menuBar) {
    layout()->setMenuBar(menuBar);
    resize(m_clientSize.width(), m_clientSize.height() + menuBar->sizeHint().height());
}

void CTemplateDialog::setVisible(bool visible) {
    if (visible && !m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

void CTemplateDialog::ApplyCtlColors(CtlColors (*rule)(int, CtlColorKind)) {
    const CtlColors own = rule(-1, CtlColorKind::Dialog);
    QPalette background = m_client->palette();
    background.setColor(QPalette::Window, Rgb(own.brush));
    m_client->setPalette(background);  // not the dialog's: the menu bar keeps its own look

    for (QWidget* w : m_controls) {
        const CtlColorKind kind = CtlColorKindOf(w);
        const CtlColors c = rule(DlgCtrlId(w), kind);
        QPalette pal = w->palette();
        switch (kind) {
            case CtlColorKind::Static:
                if (c.text) pal.setColor(QPalette::WindowText, Rgb(*c.text));
                pal.setColor(QPalette::Window, Rgb(c.textBackground.value_or(c.brush)));
                w->setAutoFillBackground(!c.transparent);
                break;
            case CtlColorKind::Edit:
                if (c.text) pal.setColor(QPalette::Text, Rgb(*c.text));
                pal.setColor(QPalette::Base, Rgb(c.textBackground.value_or(c.brush)));
                if (auto* combo = qobject_cast<QComboBox*>(w)) {
                    // The opened list is the combo box's list box and asks the same rule.
                    const CtlColors list = rule(DlgCtrlId(w), CtlColorKind::ListBox);
                    QPalette listPal = combo->view()->palette();
                    if (list.text) listPal.setColor(QPalette::Text, Rgb(*list.text));
                    listPal.setColor(QPalette::Base, Rgb(list.textBackground.value_or(list.brush)));
                    combo->view()->setPalette(listPal);
                }
                break;
            default:
                // Button faces keep the style's own look, as themed buttons do; the area
                // around them takes the brush.
                pal.setColor(QPalette::Window, Rgb(c.brush));
                w->setAutoFillBackground(true);
                break;
        }
        w->setPalette(pal);
    }
}

}  // namespace tessaro
