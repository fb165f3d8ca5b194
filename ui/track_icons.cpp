/*
 * Draws three 12 x 12 track pictures on a shared disc base, the done one adding a tick and the
 * partial one a half fill, and hands them out by index as icons built once.
 */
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
    // The half-pixel offsets centre the one-pixel outline on pixel boundaries, so the disc spans
    // the full 12 pixels.
    p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(4.5, 4.5, 3, 3));
    return picture;
}

QPixmap DonePicture() {
    QPixmap picture = DiscPicture();
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 140, 60), 2.2));
    p.drawPolyline(QPolygonF({QPointF(2, 6), QPointF(5, 9.5), QPointF(11, 2)}));
    return picture;
}

// Half the disc filled: the file holds only part of the track.
QPixmap PartialPicture() {
    QPixmap picture = DiscPicture();
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 130, 30));
    // Angles are in sixteenths of a degree: starting at 90 (the top) and sweeping 180
    // counterclockwise fills the left half.
    p.drawPie(QRectF(0.5, 0.5, 11, 11), 90 * 16, 180 * 16);
    return picture;
}

}  // namespace

QIcon TrackIcon(int index) {
    static const QIcon disc(DiscPicture());
    static const QIcon done(DonePicture());
    static const QIcon partial(PartialPicture());
    // Any index other than 1 or 2, negative ones included, gives the plain disc.
    return index == 1 ? done : index == 2 ? partial : disc;
}

}  // namespace kestra::ui
