#include "ui/track_icons.h"

#include <QPainter>
#include <QPixmap>

namespace kestra::ui {
namespace {

QPixmap DiscPicture() {
    QPixmap picture(kTrackIconSize);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(90, 100, 120));
    p.setBrush(QColor(200, 210, 225));
    p.drawEllipse(1, 1, 14, 14);
    p.setBrush(Qt::white);
    p.drawEllipse(6, 6, 4, 4);
    return picture;
}

QPixmap DonePicture() {
    QPixmap picture = DiscPicture();
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 140, 60), 2.2));
    p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(14, 3)}));
    return picture;
}

}  // namespace

QIcon TrackIcon(int index) {
    static const QIcon disc(DiscPicture());
    static const QIcon done(DonePicture());
    return index == 1 ? done : disc;
}

}  // namespace kestra::ui
