// The program's pictures, drawn in code: the window and tray icon and the two
// states of a running light.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace pictures {

QIcon WindowIcon();
// A light of the given edge length in pixels, dark or lit.
QPixmap Light(bool lit, int size = 17);

} // namespace pictures
