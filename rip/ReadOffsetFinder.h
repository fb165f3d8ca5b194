#pragma once

// Finding a drive's read offset from one read of a disc the AccurateRip database knows, for the
// option window and kestra-cli alike: the search (platform/accuraterip_offset.h) on a thread of its
// own, the offset it takes kept as the drive's in the options file (TReadOffsets), and the lines
// that tell the user what was found.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/accuraterip_offset.h"
#include "platform/drives.h"

namespace kestra {

// The search a finder runs: the real one unless a test reads a drive the machine does not have.
using TOffsetSearch = std::function<platform::accuraterip::OffsetSearch(
    const platform::DriveInfo&, const platform::accuraterip::SearchControl&)>;

struct TOffsetFinding {
    platform::accuraterip::OffsetSearch search;
    bool stored = false;  // the offset taken is now the drive's
    QString storeError;   // why it could not be kept
};

class TReadOffsetFinder : public QObject {
    Q_OBJECT

public:
    // An empty `search` is the real one.
    explicit TReadOffsetFinder(TOffsetSearch search = {}, QObject* parent = nullptr);
    // A search in flight is told to stop and left to end on its own: a drive read is never waited for.
    ~TReadOffsetFinder() override;

    // Starts a search of the disc in `drive` on a thread of its own; false while one runs. OnReading
    // and then OnFinished come on this object's thread, the offset taken already stored.
    bool Start(const platform::DriveInfo& drive);
    bool Running() const { return running_; }

    std::function<void(int track)> OnReading;
    std::function<void(const TOffsetFinding&)> OnFinished;

    // Keeps the offset the search took as the drive's; false when it took none or `drive` is a disc
    // image, which is read as it is and keeps no offset. Raises the INI layer's error when the
    // options file cannot be written.
    static bool Store(const platform::DriveInfo& drive, const platform::accuraterip::OffsetSearch& search);

    // What a search found, one line each: "offset +6: tracks 2, 3 match (confidence 14)" per offset,
    // then "read offset: +6" for the one taken; or why there is none ("no offset found (tracks 2, 3
    // tried)", "not in the AccurateRip database", ...).
    static QStringList ReportLines(const platform::accuraterip::OffsetSearch& search);

private:
    struct Shared;
    void Finish(const platform::DriveInfo& drive, const platform::accuraterip::OffsetSearch& search);

    TOffsetSearch search_;
    std::shared_ptr<Shared> shared_;
    bool running_ = false;
};

}  // namespace kestra
