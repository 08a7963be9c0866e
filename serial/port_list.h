#pragma once
// The port list under the label "COM Interface:", without the widget: a sorted,
// case-insensitive list with a current selection that behaves like the window's combo box,
// filled from a port source and refreshed on every drop-down. The window mirrors it into
// its QComboBox (Items(), GetCurSel()) and reports the operator's pick with SetCurSel.

#include <QString>
#include <QStringList>
#include <functional>

#include "serial/port_source.h"

namespace tessaro {

class CPortList {
  public:
    static constexpr int CB_ERR = -1;

    explicit CPortList(IPortSource& source) : m_source(&source) {}

    // --- The combo box's own operations ---
    void ResetContent();
    // Inserts in sorted place (case ignored, after equal entries); returns the index.
    int AddString(const QString& text);
    int GetCount() const { return static_cast<int>(m_items.size()); }
    int GetCurSel() const { return m_curSel; }
    // Out of range (or -1) removes the selection and returns CB_ERR.
    int SetCurSel(int index);
    QString GetLBText(int index) const;
    // Whole-text match ignoring case, searching after indexStart and wrapping around
    // (-1: from the top); CB_ERR when nothing matches.
    int FindStringExact(int indexStart, const QString& text) const;
    const QStringList& Items() const { return m_items; }
    // The current entry's text, or empty without a selection.
    QString SelectedText() const;

    // Called after every change of the entries or the selection.
    void SetChangedCallback(std::function<void()> callback) { m_changed = std::move(callback); }

    // --- Port discovery ---
    // Puts every name of the source in front of list as "name;" (the last one read comes
    // first). False, with list untouched, when the source cannot be read.
    bool EnumComPorts(QString& list);
    // Empties the list and fills it from a fresh EnumComPorts; stops at an empty entry.
    bool FillComPortList();
    // The drop-down refresh: refill, keep the selected name when it is still there, else
    // select the first entry. The open port is not touched.
    void OnDropdownComPort();

  private:
    void Changed() {
        if (m_changed) m_changed();
    }

    IPortSource* m_source;
    QStringList m_items;
    int m_curSel = CB_ERR;
    std::function<void()> m_changed;
};

}  // namespace tessaro
