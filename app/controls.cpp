#include "app/controls.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "app/dialog_units.h"
#include "res/resources.h"

namespace tessaro {
namespace {
bool IsEnterKey(const QKeyEvent* event) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}
}  // namespace

// --- CImageButton ---

CImageButton::CImageButton(QWidget* parent) : QPushButton(parent) {
    setCursor(Qt::ArrowCursor);
}

void CImageButton::SetImage(int bitmapId) {
    m_imageId = bitmapId;
    m_image = res::LoadBitmap(bitmapId);
    update();
}

void CImageButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButtonBevel, option);
    if (m_image.isNull()) return;
    // The bitmap keeps its own size, centred; a pressed face moves it like the text would.
    QPoint at((width() - m_image.width()) / 2, (height() - m_image.height()) / 2);
    if (isDown() || isChecked())
        at += QPoint(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                     style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    p.drawPixmap(at, m_image);
}

// --- CDropDownComboBox ---

CDropDownComboBox::CDropDownComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Typed text stays in the entry field; the list holds only what the program adds.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
}

int CDropDownComboBox::AddString(const QString& text) {
    int index = 0;
    while (index < count() && QString::compare(itemText(index), text, Qt::CaseInsensitive) <= 0)
        ++index;
    // Adding selects nothing and leaves the entry field alone (Qt would select the first
    // item put into an empty list).
    const int selected = currentIndex();
    const QString edit = currentText();
    insertItem(index, text);
    if (selected < 0) {
        setCurrentIndex(-1);
        setEditText(edit);
    }
    return index;
}

void CDropDownComboBox::ResetContent() {
    clear();
    clearEditText();
}

int CDropDownComboBox::SetCurSel(int index) {
    if (index < 0 || index >= count()) {
        setCurrentIndex(-1);
        clearEditText();
        return -1;
    }
    setCurrentIndex(index);
    return index;
}

QString CDropDownComboBox::GetLBText(int index) const {
    return index >= 0 && index < count() ? itemText(index) : QString();
}

int CDropDownComboBox::FindStringExact(const QString& text) const {
    for (int i = 0; i < count(); ++i)
        if (QString::compare(itemText(i), text, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void CDropDownComboBox::showPopup() {
    emit dropDown();  // the list may be refilled here, before it is shown
    QComboBox::showPopup();
}

void CDropDownComboBox::keyPressEvent(QKeyEvent* event) {
    if (IsEnterKey(event)) {
        event->ignore();  // the dialog's default button takes it
        return;
    }
    QComboBox::keyPressEvent(event);
}

// --- CLogEdit ---

CLogEdit::CLogEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
    setUndoRedoEnabled(false);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_bSettingText) emit textEdited();
    });
}

void CLogEdit::SetText(const QString& text) {
    m_bSettingText = true;
    QString plain = text;
    setPlainText(plain.replace(QLatin1String("\r\n"), QLatin1String("\n")));
    m_bSettingText = false;
}

QString CLogEdit::Text() const {
    return toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

void CLogEdit::ScrollToEnd() {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void CLogEdit::keyPressEvent(QKeyEvent* event) {
    if (IsEnterKey(event)) {
        event->ignore();  // the log does not take Enter: the default button does
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// --- CClientArea ---

CClientArea::CClientArea(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
}

void CClientArea::paintEvent(QPaintEvent* /*event*/) {
    // A minimised window shows only its icon, centred in what is left of the client area.
    if (window()->isMinimized() && !m_icon.isNull()) {
        QPainter p(this);
        const QSize iconSize(32, 32);
        p.drawPixmap(CenteredIconOrigin(size(), iconSize), m_icon.pixmap(iconSize));
    }
}

void CClientArea::contextMenuEvent(QContextMenuEvent* event) {
    emit contextMenuWanted(event->globalPos());
    event->accept();
}

}  // namespace tessaro
