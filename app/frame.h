#pragma once
// The e-reader picture the window is drawn as, at whatever size the window has: the
// corners, the name in the top bezel and the page-turn bar keep their size, the bezels
// and the screen stretch between them.
#include <QPixmap>
#include <QRect>
#include <QSize>

class QPainter;

namespace frame {

// The picture's own size, in points: the window's size when the screen has room.
constexpr QSize natural {561, 726};
// Below this the name no longer fits between the corners.
constexpr QSize smallest {340, 240};

// Where the screen lies in a frame of this size, bezels excluded.
QRect screen(const QSize &size);
// Draws picture (the frame at its natural size, at any device pixel ratio) to fill size.
void paint(QPainter &painter, const QPixmap &picture, const QSize &size);

} // namespace frame
