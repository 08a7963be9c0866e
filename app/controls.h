#pragma once
// The standard controls as the dialogs use them, where Qt's own differ.

#include <QComboBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace tessaro {

// A push button with a three-dimensional face that shows one bitmap centred and no text.
class CImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit CImageButton(QWidget* parent = nullptr);
    // Shows the bitmap of that resource number in the normal state.
    void SetImage(int bitmapId);
    int ImageId() const { return m_imageId; }
    const QPixmap& Image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_imageId = 0;
    QPixmap m_image;
};

// An editable drop-down list kept sorted without regard to case, which announces the
// drop-down before its list opens (dropDown) and reports only the operator's choice
// (Qt's activated signal), never a selection made by program.
class CDropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CDropDownComboBox(QWidget* parent = nullptr);

    // The list-box operations of the port list, by index; -1 means none.
    int AddString(const QString& text);  // inserts at its sorted place, returns the index
    void ResetContent();
    int GetCount() const { return count(); }
    int GetCurSel() const { return currentIndex(); }
    int SetCurSel(int index);  // -1 clears the selection; returns the index or -1
    QString GetLBText(int index) const;
    // Index of the first entry equal to text without regard to case, or -1.
    int FindStringExact(const QString& text) const;

    void showPopup() override;

signals:
    void dropDown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The multi-line edit of the receive log. Its text is exchanged with CR LF line ends, as the
// log keeps them; textEdited is emitted only for changes the operator makes. Enter and Tab
// are left to the dialog (default button, focus chain).
class CLogEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CLogEdit(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const;
    void ScrollToEnd();

signals:
    void textEdited();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_bSettingText = false;
};

// The dialog's client area: paints the background, the icon while minimised, and offers
// the context menu that stands in for the system menu.
class CClientArea : public QWidget {
    Q_OBJECT
public:
    explicit CClientArea(QWidget* parent = nullptr);
    void SetMinimisedIcon(const QIcon& icon) { m_icon = icon; }

signals:
    void contextMenuWanted(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QIcon m_icon;
};

}  // namespace tessaro
