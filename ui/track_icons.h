#pragma once

#include <QIcon>
#include <QSize>

namespace kestra::ui {

inline const QSize kTrackIconSize(12, 12);

// The track list's two pictures: 0 = a track on the disc, 1 = a track that has been written.
QIcon TrackIcon(int index);

}  // namespace kestra::ui
