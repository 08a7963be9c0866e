/*
 * Maps resource numbers to Qt resource paths and loads pictures and strings. The compiled-in
 * resources are initialised once before any image is loaded.
 */
#include "res/resources.h"

#include <QFile>

#include "res/resource.h"

// Resources compiled into a static library need an explicit initialisation reference,
// otherwise the linker drops them.
static void InitTessaroResources() { Q_INIT_RESOURCE(tessaro); }

namespace tessaro::res {
namespace {

void EnsureResources() {
    // The function-local static's initialiser runs once even with concurrent callers, so
    // Q_INIT_RESOURCE is not repeated.
    static const bool done = (InitTessaroResources(), true);
    (void)done;
}

}  // namespace

QString ImagePath(int id) {
    switch (id) {
        case IDR_ICON_UPDATE:
        case IDR_MAINFRAME:
            // For example, IDR_MAINFRAME (130) becomes ":/res/icon130.png"; unknown ids give an
            // empty path.
            return QStringLiteral(":/res/icon%1.png").arg(id);
        case IDB_BITMAP_ERAZER:
        case IDB_BITMAP_PAUSE:
        case IDB_BITMAP_PLAY:
        case IDB_BITMAP_LOGO:
            return QStringLiteral(":/res/bitmap%1.png").arg(id);
        default:
            return {};
    }
}

QPixmap LoadBitmap(int id) {
    EnsureResources();
    const QString path = ImagePath(id);
    // The prefix test stops an icon id from loading as a bitmap, and LoadIcon does the reverse; a
    // mismatch gives a null pixmap.
    return path.startsWith(QLatin1String(":/res/bitmap")) ? QPixmap(path) : QPixmap();
}

QIcon LoadIcon(int id) {
    EnsureResources();
    const QString path = ImagePath(id);
    return path.startsWith(QLatin1String(":/res/icon")) ? QIcon(path) : QIcon();
}

// Only IDS_ABOUTBOX has text; every other id returns an empty string.
QString LoadString(int id) {
    switch (id) {
        case IDS_ABOUTBOX:
            return QStringLiteral("&Info \u00FCber Tessaro...");
        default:
            return {};
    }
}

}  // namespace tessaro::res
