/*
 * Behaves like a combo box over a QStringList kept in case-insensitive order, with m_curSel as an
 * index or CB_ERR. Every change ends in Changed(), so the window can mirror it. Discovery takes
 * the source's names as ';'-separated text from EnumComPorts. It splits them back into entries
 * through AddString, so the list ends up sorted whatever order the source gives.
 */
#include "serial/port_list.h"

#include <algorithm>

namespace tessaro {

void CPortList::ResetContent() {
    m_items.clear();
    m_curSel = CB_ERR;
    Changed();
}

int CPortList::AddString(const QString& text) {
    // upper_bound puts text after any entries equal to it ignoring case: "COM1" added to ["com1",
    // "tty"] lands at index 1.
    const auto pos = std::upper_bound(
        m_items.begin(), m_items.end(), text,
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const int index = static_cast<int>(pos - m_items.begin());
    m_items.insert(index, text);
    // The selected entry stays selected when an entry goes in before it.
    if (m_curSel >= index) ++m_curSel;
    Changed();
    return index;
}

int CPortList::SetCurSel(int index) {
    m_curSel = (index >= 0 && index < GetCount()) ? index : CB_ERR;
    Changed();
    return m_curSel;
}

QString CPortList::GetLBText(int index) const {
    return (index >= 0 && index < GetCount()) ? m_items.at(index) : QString();
}

int CPortList::FindStringExact(int indexStart, const QString& text) const {
    const int count = GetCount();
    if (count == 0) return CB_ERR;
    // The search begins just after indexStart and wraps. With count 3 and start 1 it checks 2, 0,
    // 1; an out-of-range start checks 0, 1, 2.
    const int first = (indexStart < 0 || indexStart >= count) ? 0 : indexStart + 1;
    for (int i = 0; i < count; ++i) {
        const int index = (first + i) % count;
        if (m_items.at(index).compare(text, Qt::CaseInsensitive) == 0) return index;
    }
    return CB_ERR;
}

QString CPortList::SelectedText() const { return GetLBText(m_curSel); }

bool CPortList::EnumComPorts(QString& list) {
    QStringList names;
    if (!m_source->Enumerate(&names)) return false;
    for (const QString& name : names) {
        // Prepending reverses the order: names A, B give "B;A;".
        list.prepend(QLatin1Char(';'));
        list.prepend(name);
    }
    return true;
}

bool CPortList::FillComPortList() {
    QString list;
    EnumComPorts(list);  // an unreadable source simply leaves the list empty
    ResetContent();
    int n;
    // An empty entry (';' at the front) ends the split, as does the end of the text.
    while (!list.isEmpty() && (n = static_cast<int>(list.indexOf(QLatin1Char(';')))) > 0) {
        AddString(list.left(n));
        list.remove(0, n + 1);
    }
    return true;
}

void CPortList::OnDropdownComPort() {
    const QString previous =
        (GetCurSel() != CB_ERR && GetCount() > 0) ? GetLBText(GetCurSel()) : QString();
    FillComPortList();
    const int found = FindStringExact(CB_ERR, previous);
    // The first entry is taken when there was no selection or the old name is gone. On an empty
    // list the selection stays CB_ERR from ResetContent.
    if (GetCount() > 0) SetCurSel(found != CB_ERR && !previous.isEmpty() ? found : 0);
}

}  // namespace tessaro
