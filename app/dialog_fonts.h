#pragma once
// The fonts the dialog templates name, with their stand-ins where the named face is not
// installed: "Microsoft Sans Serif" and "MS Shell Dlg" fall back to a metric-compatible sans
// (Liberation Sans), "Courier New" to Liberation Mono.

#include <QFont>
#include <QString>
#include <QStringList>

namespace tessaro {

// The faces tried for a named face, the named face first.
QStringList FontCandidates(const QString& face);
// The first of the candidates that is installed; the named face when none is (the font
// system then picks by style).
QString ResolveFontFamily(const QString& face);
// The font at the given size in points, on the resolved family.
QFont DialogFont(const QString& face, int pointSize);

}  // namespace tessaro
