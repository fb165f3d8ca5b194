#pragma once

// The settings of a FLAC stream and the one owner of libFLAC's encoder handle. The stream itself,
// which fills a track's output file, is rip/TrackFile's TFlacStream.

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <QString>
#include <memory>

namespace kestra {

struct TFlacSettings {
    // libFLAC's presets: 0 is the fastest, 8 the smallest; every level decodes to the same samples.
    int level = 5;
    // The encoder decodes each frame it made and compares it with the input; a mismatch fails the
    // track as a write error does.
    bool verify = true;

    static constexpr int kMinLevel = 0;
    static constexpr int kMaxLevel = 8;
    static constexpr int kDefaultLevel = 5;
};

struct FlacEncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
using FlacEncoderPtr = std::unique_ptr<FLAC__StreamEncoder, FlacEncoderDeleter>;

struct FlacMetadataDeleter {
    void operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }
};
using FlacMetadataPtr = std::unique_ptr<FLAC__StreamMetadata, FlacMetadataDeleter>;

// The extension of every FLAC file the program writes.
QString FlacExtension();
// The file a FLAC rip of `name` is written to: the MP3's name rule with ".flac".
QString FlacFileName(const QString& name);

}  // namespace kestra
