/*
 * Builds a disc table from a libcdio handle and derives track ends and the audio session from it.
 * ReadDiscToc asks libcdio for each track's start and, through TrackControlFlags, for its control
 * bits, then for the lead-out. TrackEnd and AudioSession work on the finished table alone;
 * AudioSession uses TrackEnd to find where the last audio track stops.
 */
#include "platform/disc_toc.h"

#include <cdio/cdio.h>

namespace kestra::platform {

std::uint8_t TrackControlFlags(CdIo_t* cdio, std::uint8_t track) {
    std::uint8_t control = 0;
    if (cdio_get_track_format(cdio, track) != TRACK_FORMAT_AUDIO) {
        control |= kTrackData;
    }
    if (cdio_get_track_copy_permit(cdio, track) == CDIO_TRACK_FLAG_TRUE) {
        control |= kTrackCopyPermitted;
    }
    if (cdio_get_track_preemphasis(cdio, track) == CDIO_TRACK_FLAG_TRUE) {
        control |= kTrackPreEmphasis;
    }
    if (cdio_get_track_channels(cdio, track) == 4) {
        control |= kTrackFourChannel;
    }
    return control;
}

std::optional<DiscToc> ReadDiscToc(CdIo_t* cdio) {
    if (!cdio) {
        return std::nullopt;
    }
    track_t first = cdio_get_first_track_num(cdio);
    track_t count = cdio_get_num_tracks(cdio);
    // A bad count refuses the whole table, and so does a last track past 99: first 98 with count 3
    // gives 100.
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || first == 0 || count == 0 ||
        first + count - 1 > 99) {
        return std::nullopt;
    }
    DiscToc toc;
    for (int t = first; t < first + count; ++t) {
        auto track = static_cast<track_t>(t);
        lsn_t lsn = cdio_get_track_lsn(cdio, track);
        // A single unreadable start makes the whole table nullopt rather than leaving a hole in
        // it.
        if (lsn == CDIO_INVALID_LSN) {
            return std::nullopt;
        }
        toc.tracks.push_back({lsn, track, TrackControlFlags(cdio, track)});
    }
    toc.leadOut = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (toc.leadOut == CDIO_INVALID_LSN) {
        return std::nullopt;
    }
    return toc;
}

std::int32_t TrackEnd(const DiscToc& toc, std::size_t k) {
    if (k + 1 >= toc.tracks.size()) {
        return toc.leadOut;
    }
    const DiscTrack& track = toc.tracks[k];
    const DiscTrack& next = toc.tracks[k + 1];
    // The subtraction is done in 64 bits so that it cannot overflow. Example: audio at 0 and data
    // at 200000 gives 200000 - 11400 = 188600 > 0, so the audio ends at 188600.
    const bool sessionGap = !(track.control & kTrackData) && (next.control & kTrackData) &&
                            std::int64_t{next.lsn} - kSessionGapSectors > track.lsn;
    return sessionGap ? next.lsn - kSessionGapSectors : next.lsn;
}

DiscToc AudioSession(const DiscToc& toc) {
    std::size_t audio = toc.tracks.size();
    // This walks back over the trailing data tracks; afterwards `audio` is the number of tracks up
    // to and including the last audio one.
    while (audio > 0 && (toc.tracks[audio - 1].control & kTrackData)) {
        --audio;
    }
    // The table is returned unchanged when every track is data, when no data track trails, or when
    // the last audio track ends exactly where the data starts (no gap, so one session).
    if (audio == 0 || audio == toc.tracks.size() || TrackEnd(toc, audio - 1) == toc.tracks[audio].lsn) {
        return toc;
    }
    DiscToc session;
    session.tracks.assign(toc.tracks.begin(), toc.tracks.begin() + static_cast<std::ptrdiff_t>(audio));
    session.leadOut = TrackEnd(toc, audio - 1);
    return session;
}

}  // namespace kestra::platform
