/*
 * Runs a read-offset search on a detached thread and brings its progress and its result back to
 * the finder's thread through queued Qt calls. The finder and the thread both hold a Shared block.
 * It carries the stop flag and a mutex-guarded pointer to the finder, which the destructor clears,
 * so later posts are dropped and the thread simply ends. Finish saves the offset taken through
 * TReadOffsets and then hands the finding to OnFinished. ReportLines turns any search result into
 * lines for the user.
 */
#include "rip/ReadOffsetFinder.h"

#include <QMetaObject>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/error.h"
#include "rip/ReadOffsets.h"

namespace kestra {

namespace ar = platform::accuraterip;

// What the search's thread shares with the finder: the finder while it lives, and the stop request.
struct TReadOffsetFinder::Shared {
    // Held by both Post and the destructor, so a post is either queued before owner is cleared or
    // sees nullptr.
    std::mutex mutex;
    TReadOffsetFinder* owner = nullptr;
    // Polled by the search through control.stopped; only the destructor sets it.
    std::atomic<bool> stop{false};

    // Runs `step` on the finder's thread, unless the finder is gone by then.
    void Post(std::function<void(TReadOffsetFinder&)> step) {
        std::lock_guard lock(mutex);
        if (TReadOffsetFinder* finder = owner) {
            QMetaObject::invokeMethod(
                finder, [finder, step = std::move(step)] { step(*finder); }, Qt::QueuedConnection);
        }
    }
};

TReadOffsetFinder::TReadOffsetFinder(TOffsetSearch search, QObject* parent)
    : QObject(parent),
      search_(search ? std::move(search) : TOffsetSearch(&ar::FindReadOffset)),
      shared_(std::make_shared<Shared>()) {
    // Posts reach the finder only while this pointer is set.
    shared_->owner = this;
}

TReadOffsetFinder::~TReadOffsetFinder() {
    // With the lock held, no Post can be queuing a call to this finder while owner is cleared.
    std::lock_guard lock(shared_->mutex);
    shared_->owner = nullptr;
    shared_->stop = true;
}

bool TReadOffsetFinder::Start(const platform::DriveInfo& drive) {
    if (running_) {
        return false;
    }
    // Cleared only in Finish, on this thread; a finder destroyed mid-search never clears it.
    running_ = true;
    // The thread holds its own shared_ptr, search and drive, so Shared outlives the finder and
    // nothing joins the thread.
    std::thread([shared = shared_, search = search_, drive] {
        ar::SearchControl control;
        // These capture the thread's own copy of shared, which lives for the whole search call.
        control.stopped = [&shared] { return shared->stop.load(); };
        control.reading = [&shared](int track) {
            // OnReading is checked on the finder's thread, at the moment the call runs.
            shared->Post([track](TReadOffsetFinder& finder) {
                if (finder.OnReading) {
                    finder.OnReading(track);
                }
            });
        };
        ar::OffsetSearch result;
        // An exception from the search becomes a ReadFailed result carrying its message, so Finish
        // is still posted.
        try {
            result = search(drive, control);
        } catch (const std::exception& e) {
            result.status = ar::OffsetStatus::ReadFailed;
            result.error = e.what();
        }
        shared->Post([drive, result](TReadOffsetFinder& finder) { finder.Finish(drive, result); });
    }).detach();
    return true;
}

// On the finder's thread, as every other write of the options file is.
void TReadOffsetFinder::Finish(const platform::DriveInfo& drive, const ar::OffsetSearch& search) {
    // Cleared before OnFinished, so the handler may Start another search.
    running_ = false;
    TOffsetFinding finding;
    finding.search = search;
    // A failed save still reaches OnFinished: stored stays false and storeError holds the message.
    try {
        finding.stored = Store(drive, search);
    } catch (const EKestraError& e) {
        finding.storeError = QString::fromStdString(e.what());
    }
    if (OnFinished) {
        OnFinished(finding);
    }
}

bool TReadOffsetFinder::Store(const platform::DriveInfo& drive, const ar::OffsetSearch& search) {
    // Nothing is written when no offset was taken or the drive is an image.
    if (!search.taken || drive.image) {
        return false;
    }
    TReadOffsets::Save(QString::fromStdString(drive.identification), drive.image, *search.taken);
    return true;
}

namespace {

QString Signed(int offset) {
    // A positive offset gets a sign: 6 gives "+6", while -30 gives "-30" and 0 gives "0".
    return offset > 0 ? QStringLiteral("+%1").arg(offset) : QString::number(offset);
}

QString TrackList(const std::vector<int>& tracks) {
    QStringList numbers;
    for (int track : tracks) {
        numbers << QString::number(track);
    }
    // {2, 3} gives "tracks 2, 3"; {5} gives "track 5".
    return QStringLiteral("track%1 %2").arg(tracks.size() == 1 ? "" : "s", numbers.join(", "));
}

QString OffsetLine(const ar::FoundOffset& found) {
    if (found.tracks.size() == 1) {
        return QStringLiteral("offset %1: %2 matches (confidence %3; the disc's only track)")
            .arg(Signed(found.offset), TrackList(found.tracks))
            .arg(found.confidence);
    }
    return QStringLiteral("offset %1: %2 match (confidence %3)")
        .arg(Signed(found.offset), TrackList(found.tracks))
        .arg(found.confidence);
}

}  // namespace

QStringList TReadOffsetFinder::ReportLines(const ar::OffsetSearch& search) {
    QStringList lines;
    // Damaged tracks come first, whatever the status.
    for (int track : search.damaged) {
        lines << QStringLiteral("track %1 was not read cleanly").arg(track);
    }
    switch (search.status) {
        case ar::OffsetStatus::Found:
            for (const ar::FoundOffset& found : search.offsets) {
                lines << OffsetLine(found);
            }
            if (search.taken) {
                lines << QStringLiteral("read offset: %1").arg(Signed(*search.taken));
            } else {
                lines << QStringLiteral("no read offset taken: one track cannot confirm it");
            }
            break;
        case ar::OffsetStatus::NoneFound:
            // With no tracks tried, the search's error text is the reason shown.
            lines << (search.tried.empty()
                          ? QStringLiteral("no offset found: %1").arg(QString::fromStdString(search.error))
                          : QStringLiteral("no offset found (%1 tried)").arg(TrackList(search.tried)));
            break;
        case ar::OffsetStatus::NotInDatabase:
            lines << QStringLiteral("not in the AccurateRip database");
            break;
        case ar::OffsetStatus::LookupFailed:
            lines
                << QStringLiteral("AccurateRip lookup failed: %1").arg(QString::fromStdString(search.error));
            break;
        case ar::OffsetStatus::ReadFailed:
            // Shown as it is, for example the exception text set on the search thread.
            lines << QString::fromStdString(search.error);
            break;
        case ar::OffsetStatus::Stopped:
            lines << QStringLiteral("stopped");
            break;
    }
    return lines;
}

}  // namespace kestra
