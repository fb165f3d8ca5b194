#pragma once

#include <QIcon>
#include <QSize>

namespace kestra::ui {

inline const QSize kTrackIconSize(12, 12);

// The track list's pictures: 0 = a track on the disc, 1 = a track that has been written, 2 = a
// track whose rip was stopped part way, so its file holds only the start.
QIcon TrackIcon(int index);

}  // namespace kestra::ui
