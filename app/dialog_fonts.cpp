/*
 * Maps a template's font name to an installed family. Each known name has its own candidate list,
 * the first installed candidate wins, and the resulting font carries a style hint for when none is
 * installed.
 */
#include "app/dialog_fonts.h"

#include <QFontDatabase>

namespace tessaro {

QStringList FontCandidates(const QString& face) {
    const QString f = face.toLower();
    if (f == QLatin1String("microsoft sans serif") || f == QLatin1String("ms shell dlg") ||
        f == QLatin1String("ms sans serif"))
        return {face, QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")};
    if (f == QLatin1String("courier new"))
        return {face, QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"),
                QStringLiteral("DejaVu Sans Mono")};
    return {face};
}

QString ResolveFontFamily(const QString& face) {
    // Only families really installed count: the font system would happily "find" any name
    // by substitution, with metrics of its own choosing.
    const QStringList installed = QFontDatabase::families();
    // The match ignores case, so a face capitalised differently in the template still counts; the
    // candidate's own spelling is returned.
    for (const QString& candidate : FontCandidates(face))
        if (installed.contains(candidate, Qt::CaseInsensitive)) return candidate;
    return face;
}

QFont DialogFont(const QString& face, int pointSize) {
    QFont font(ResolveFontFamily(face), pointSize);
    // Only the Courier New list holds Liberation Mono, so only that face gets the typewriter hint.
    const bool fixed = FontCandidates(face).contains(QStringLiteral("Liberation Mono"));
    font.setStyleHint(fixed ? QFont::TypeWriter : QFont::SansSerif);
    return font;
}

}  // namespace tessaro
