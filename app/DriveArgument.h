#pragma once

// The drive a start of the program names: `kestra /dev/sr0`, `kestra cdda://sr0` (as the desktop's
// audio-CD handler passes it) or `kestra ~/rips/album.cue`. The window selects it at start, and a
// later start hands it to the running window.

#include <QString>
#include <QStringList>

namespace kestra {

// The drive argument among a start's arguments (the program first): the first that is neither an
// option of Qt's nor the value of one; empty when there is none. A relative path is taken from
// `workingFolder`, since a running window that receives it works elsewhere.
QString DriveArgumentOf(const QStringList& arguments, const QString& workingFolder);

// The device or image file an argument names: a cdda:// address names the device node of its host
// ("cdda://sr0/" gives /dev/sr0) or its path, a file:// address its local file, anything else is
// a path as it stands.
QString DriveSourceOf(const QString& argument);

// The position in `sources` (the drive list's device nodes and image files) of the one `source`
// names: the same path, or the same file once links are followed (/dev/cdrom is /dev/sr0); -1 when
// none is.
int FindDriveSource(const QStringList& sources, const QString& source);

}  // namespace kestra
