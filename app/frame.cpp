#include "app/frame.h"

#include <QPainter>

#include <iterator>

namespace frame {

namespace {

// Columns and rows of the picture, in points. The centre column, x 180 to 382, holds the
// name above and the bar below and keeps its width; the columns beside it stretch.
constexpr int columns[] = {0, 64, 180, 382, 505, 561};
constexpr int rows[] = {0, 72, 670, 726};
constexpr int fixedMiddle = columns[3] - columns[2];

} // namespace

QRect screen(const QSize &size)
{
    return QRect(
        QPoint(columns[1], rows[1]),
        QPoint(size.width() - (natural.width() - columns[4]) - 1, size.height() - (natural.height() - rows[2]) - 1));
}

void paint(QPainter &painter, const QPixmap &picture, const QSize &size)
{
    const int w = size.width(), h = size.height();
    const int middle = columns[2] + (w - natural.width()) / 2;
    const int to[] = {0, columns[1], middle, middle + fixedMiddle, w - (natural.width() - columns[4]), w};
    const int down[] = {0, rows[1], h - (natural.height() - rows[2]), h};
    const qreal ratio = picture.devicePixelRatio();
    for (int i = 0; i + 1 < int(std::size(columns)); ++i)
        for (int j = 0; j + 1 < int(std::size(rows)); ++j) {
            const QRectF target(to[i], down[j], to[i + 1] - to[i], down[j + 1] - down[j]);
            const QRectF source(columns[i] * ratio, rows[j] * ratio, (columns[i + 1] - columns[i]) * ratio,
                                (rows[j + 1] - rows[j]) * ratio);
            painter.drawPixmap(target, picture, source);
        }
}

} // namespace frame
