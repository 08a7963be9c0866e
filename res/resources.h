#pragma once
// Loads the pictures and strings of the executable by their resource numbers.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tessaro::res {

// Empty pixmap or icon, or empty text, for a number that names no resource.
QPixmap LoadBitmap(int id);
QIcon LoadIcon(int id);
QString LoadString(int id);

// The resource path of a bitmap or icon (":/res/bitmap131.png"), empty when unknown.
QString ImagePath(int id);

}  // namespace tessaro::res
