/*
 * Turns the platform output file's write errors into the ripper's own errors, and drives the MP3
 * and FLAC encoders that fill that file. Each stream takes PCM in pieces of any size and holds
 * back the bytes that do not make a whole unit (an encoder chunk for MP3, one sample of every
 * channel for FLAC), so the encoder sees the same calls however the PCM was split. The MP3 stream
 * writes tag room, then the audio, then writes the Info frame over the start of the audio at
 * Finish. The FLAC stream gives libFLAC write, seek and tell callbacks that track a position in
 * the file, so libFLAC can go back and rewrite its metadata; a file error raised inside a callback
 * is stored and rethrown once libFLAC returns.
 */
#include "rip/TrackFile.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/error.h"

namespace kestra {

IOutputWrites& SystemWrites() {
    return platform::SystemFileWrites();
}

// ---- TOutputFile ----

TOutputFile::TOutputFile(std::string name, IOutputWrites& writes) try : file_(std::move(name), writes) {
} catch (const platform::FileWriteError& e) {
    // A failure to create the file becomes EKestraError "Cannot create file", not the ECDRIPError
    // "Write error" that later calls raise; the constructor still fails, so no half-made object
    // exists.
    throw EKestraError("Cannot create file \"" + e.Path() + "\". " + e.Reason());
}

template <class Call>
void TOutputFile::Guarded(Call call) {
    // Only platform::FileWriteError is translated, into ECDRIPError naming the path and the
    // reason; any other exception passes through unchanged.
    try {
        call();
    } catch (const platform::FileWriteError& e) {
        throw ECDRIPError("Write error \"" + e.Path() + "\". " + e.Reason());
    }
}

void TOutputFile::Write(const void* data, std::size_t size) {
    Guarded([&] { file_.Write(data, size); });
}

void TOutputFile::WriteAt(off_t offset, const void* data, std::size_t size) {
    Guarded([&] { file_.WriteAt(offset, data, size); });
}

void TOutputFile::Close() {
    Guarded([&] { file_.Close(); });
}

void TOutputFile::Commit() {
    // CommitReplacing is the step that gives the closed temporary file its final name.
    Guarded([&] { file_.CommitReplacing(); });
}

// ---- TMp3Stream ----

TMp3Stream::TMp3Stream(TLameCoder& coder, const TPcmInput& input, TTagValues tag)
    : coder_(coder), tag_(std::move(tag)) {
    // The stream is told what PCM it gets; the frames' mode and rates stay the user's settings.
    if (coder_.InitStream(input) != 0 || coder_.SamplesPerChunk() == 0) {
        // A chunk size of 0 is refused as well: Take's loop would never end with chunkBytes_ at 0,
        // and chunk_ would have no room.
        throw ECDRIPError("Encoder initialization failure");
    }
    // Set only once InitStream has succeeded, so the destructor closes only a stream that was
    // really opened.
    open_ = true;
    // The 16-bit values of one MP3 frame, as bytes of the stream's own channel count.
    chunkBytes_ =
        static_cast<std::size_t>(coder_.SamplesPerChunk()) * static_cast<std::size_t>(input.channels);
    // Every write from mp3_ is clamped to this size, whatever byte count the coder reports.
    mp3_.resize(coder_.OutputBufferSize());
    chunk_.resize(chunkBytes_ / 2);
    held_.reserve(chunkBytes_);
}

TMp3Stream::~TMp3Stream() {
    if (open_) {
        coder_.CloseStream();
    }
}

void TMp3Stream::Start(TOutputFile& file) {
    const QByteArray room = Mp3TagRoom(tag_);
    file.Write(room.constData(), static_cast<std::size_t>(room.size()));
    // Remembered for Finish, which writes the Info frame here, and for WriteTag, where 0 means no
    // room was written.
    audioStart_ = room.size();
}

void TMp3Stream::Take(const std::uint8_t* pcm, std::size_t bytes, TOutputFile& file) {
    // Tops up a held partial chunk first. With chunkBytes_ 2000, 500 held and 3700 arriving, 1500
    // complete the held chunk, one more whole chunk is encoded from the rest, and the last 200
    // bytes are held.
    if (!held_.empty()) {
        const std::size_t part = std::min(chunkBytes_ - held_.size(), bytes);
        held_.insert(held_.end(), pcm, pcm + part);
        pcm += part;
        bytes -= part;
        // The piece did not complete the chunk; everything stays held for the next call.
        if (held_.size() < chunkBytes_) {
            return;
        }
        EncodeChunk(held_.data(), chunkBytes_, file);
        held_.clear();
    }
    for (; bytes >= chunkBytes_; pcm += chunkBytes_, bytes -= chunkBytes_) {
        EncodeChunk(pcm, chunkBytes_, file);
    }
    held_.assign(pcm, pcm + bytes);
}

void TMp3Stream::Finish(TOutputFile& file) {
    // Rounded down to whole 16-bit values: 7 held bytes encode 6, as 3 values, and a lone byte is
    // not encoded.
    if (held_.size() >= 2) {
        // The PCM after the last whole encoder chunk: a shorter last chunk, not dropped.
        EncodeChunk(held_.data(), held_.size() & ~std::size_t{1}, file);
    }
    held_.clear();
    std::uint32_t out = 0;
    // DeinitStream flushes the encoder's last frames into mp3_ and reports their byte count in
    // `out`.
    coder_.DeinitStream(mp3_.data(), out);
    file.Write(mp3_.data(), std::min<std::size_t>(out, mp3_.size()));
    // Over the frame the encoder reserved, now that the length is known.
    coder_.InfoFrame(mp3_.data(), out);
    // Written at audioStart_, the first audio byte after the tag room, where the encoder reserved
    // its frame.
    file.WriteAt(audioStart_, mp3_.data(), std::min<std::size_t>(out, mp3_.size()));
    // Cleared before CloseStream so the destructor does not close the stream a second time.
    open_ = false;
    coder_.CloseStream();
}

void TMp3Stream::WriteTag(const TOutputFile& file) const {
    if (audioStart_ == 0) {
        return;
    }
    try {
        // The tag goes into the temporary file, where the bytes are until Commit; its error is
        // raised again as ECDRIPError, like the stream's other errors.
        WriteMp3Tag(QFile::decodeName(file.TempName().c_str()), tag_, QFile::decodeName(file.Name().c_str()));
    } catch (const EKestraError& e) {
        throw ECDRIPError(e.what());
    }
}

void TMp3Stream::EncodeChunk(const std::uint8_t* pcm, std::size_t bytes, TOutputFile& file) {
    // The bytes may lie at any address; the encoder takes aligned 16-bit values.
    std::memcpy(chunk_.data(), pcm, bytes);
    std::uint32_t out = 0;
    // The encoder counts 16-bit values, so `bytes` is halved: 2000 bytes pass 1000.
    coder_.EncodeChunk(chunk_.data(), static_cast<std::uint32_t>(bytes / 2), mp3_.data(), out);
    file.Write(mp3_.data(), std::min<std::size_t>(out, mp3_.size()));
}

// ---- TFlacStream ----

namespace {

// A seek point every 10 seconds: a player jumps to within 10 s and decodes forward from there.
constexpr unsigned kSeekSeconds = 10;
// CD audio's sample size; frameBytes_ takes bytes per sample from it, 16 / 8 = 2.
constexpr unsigned kBitsPerSample = 16;

}  // namespace

TFlacStream::TFlacStream(const TPcmInput& input, std::uint64_t expectedSamples, const TFlacSettings& settings,
                         TFlacComments comments)
    : input_(input), expectedSamples_(expectedSamples), comments_(std::move(comments)) {
    encoder_.reset(FLAC__stream_encoder_new());
    FLAC__StreamEncoder* e = encoder_.get();
    // The chain stops at the first false: no encoder, no channels or a level outside the allowed
    // range fail before libFLAC is asked about the rest.
    const bool set =
        e && input.channels > 0 && settings.level >= TFlacSettings::kMinLevel &&
        settings.level <= TFlacSettings::kMaxLevel &&
        FLAC__stream_encoder_set_channels(e, static_cast<std::uint32_t>(input.channels)) &&
        FLAC__stream_encoder_set_bits_per_sample(e, kBitsPerSample) &&
        FLAC__stream_encoder_set_sample_rate(e, input.sampleRate) &&
        FLAC__stream_encoder_set_compression_level(e, static_cast<std::uint32_t>(settings.level)) &&
        FLAC__stream_encoder_set_verify(e, settings.verify) &&
        FLAC__stream_encoder_set_total_samples_estimate(e, expectedSamples);
    if (!set) {
        throw ECDRIPError("Encoder initialization failure");
    }
    // At most two blocks: the seek table when there is one, then the padding.
    FLAC__StreamMetadata* blocks[2];
    unsigned count = 0;
    // At 44100 Hz the points are 441000 samples apart, so 4410000 expected samples give points at
    // 0, 441000, … , 3969000. They are placeholders that libFLAC fills with offsets at finish;
    // sorting with compaction removes duplicates.
    if (expectedSamples > 0) {
        seekTable_.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE));
        if (!seekTable_ ||
            !FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
                seekTable_.get(), kSeekSeconds * input.sampleRate, expectedSamples) ||
            !FLAC__metadata_object_seektable_template_sort(seekTable_.get(), true)) {
            throw ECDRIPError("Encoder initialization failure");
        }
        blocks[count++] = seekTable_.get();
    }
    padding_.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
    if (!padding_) {
        throw ECDRIPError("Encoder initialization failure");
    }
    // The padding is the room WriteFlacTags later writes the comments into, sized for comments_.
    padding_->length = FlacTagRoom(comments_);
    blocks[count++] = padding_.get();
    // libFLAC uses these blocks until the encoder finishes, which is why seekTable_ and padding_
    // are members rather than locals.
    if (!FLAC__stream_encoder_set_metadata(e, blocks, count)) {
        throw ECDRIPError("Encoder initialization failure");
    }
    // Two channels give 2 × 2 = 4 bytes per frame.
    frameBytes_ = static_cast<std::size_t>(input.channels) * (kBitsPerSample / 8);
    held_.reserve(frameBytes_);
}

TFlacStream::~TFlacStream() {
    // Deleting an unfinished encoder finishes it: with no file its last writes fail quietly.
    file_ = nullptr;
    encoder_.reset();
}

void TFlacStream::Start(TOutputFile& file) {
    file_ = &file;
    // Kept by value for the verify-failure message in Raise.
    fileName_ = file.Name();
    const FLAC__StreamEncoderInitStatus status =
        FLAC__stream_encoder_init_stream(encoder_.get(), &WriteTo, &SeekTo, &TellOf, nullptr, this);
    // init_stream writes the metadata through WriteTo at once; a file error caught there is the
    // real cause and is raised before the init status.
    if (writeError_) {
        std::rethrow_exception(writeError_);
    }
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        throw ECDRIPError(std::string("Encoder initialization failure: ") +
                          FLAC__StreamEncoderInitStatusString[status]);
    }
    started_ = true;
}

void TFlacStream::Take(const std::uint8_t* pcm, std::size_t bytes, TOutputFile& file) {
    // The file is taken from each call, as Finish does, so WriteTo writes where the caller is
    // writing now.
    file_ = &file;
    if (!held_.empty()) {
        // With 4-byte frames, 1 byte held and 10 arriving, 3 complete one frame, 1 more whole
        // frame follows from the other 7 bytes, and 3 are held.
        const std::size_t part = std::min(frameBytes_ - held_.size(), bytes);
        held_.insert(held_.end(), pcm, pcm + part);
        pcm += part;
        bytes -= part;
        if (held_.size() < frameBytes_) {
            return;
        }
        Encode(held_.data(), 1);
        held_.clear();
    }
    // Fewer bytes than one frame make 0 frames, which Encode skips.
    Encode(pcm, bytes / frameBytes_);
    const std::size_t whole = bytes / frameBytes_ * frameBytes_;
    held_.assign(pcm + whole, pcm + bytes);
}

void TFlacStream::Encode(const std::uint8_t* pcm, std::size_t frames) {
    if (frames == 0) {
        return;
    }
    const std::size_t values = frames * static_cast<std::size_t>(input_.channels);
    buffer_.resize(values);
    for (std::size_t i = 0; i < values; ++i) {
        // Little-endian 16-bit PCM, as the ripping library delivers it.
        buffer_[i] =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
    }
    if (!FLAC__stream_encoder_process_interleaved(encoder_.get(), buffer_.data(),
                                                  static_cast<std::uint32_t>(frames))) {
        Raise("encode");
    }
    // Counts a channel's samples, one per frame, only once libFLAC has taken them.
    samples_ += frames;
}

void TFlacStream::Finish(TOutputFile& file) {
    file_ = &file;
    // A piece of a sample left over cannot be encoded; the ripping library delivers whole ones.
    held_.clear();
    // At finish libFLAC encodes what it buffered, then seeks back through SeekTo to rewrite
    // STREAMINFO and the seek table.
    const bool finished = FLAC__stream_encoder_finish(encoder_.get());
    started_ = false;
    if (!finished || writeError_) {
        Raise("finish");
    }
    file_ = nullptr;
}

void TFlacStream::WriteTag(const TOutputFile& file) const {
    try {
        WriteFlacTags(QFile::decodeName(file.TempName().c_str()), comments_,
                      QFile::decodeName(file.Name().c_str()));
    } catch (const EKestraError& e) {
        throw ECDRIPError(e.what());
    }
}

void TFlacStream::SetCrc32(std::uint32_t crc) {
    // Eight upper-case hex digits, zero-padded: 0x1A2B gives "00001A2B".
    comments_.crc32 = QStringLiteral("%1").arg(crc, 8, 16, QChar('0')).toUpper();
}

void TFlacStream::Raise(const char* what) const {
    // A caught file error is why libFLAC failed, so it is raised in place of the encoder's state.
    if (writeError_) {
        std::rethrow_exception(writeError_);
    }
    const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(encoder_.get());
    if (state == FLAC__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA ||
        state == FLAC__STREAM_ENCODER_VERIFY_DECODER_ERROR) {
        // What the file holds is not what was read: as good as not written.
        throw ECDRIPError("Write error \"" + fileName_ + "\". The FLAC encoder's verification failed (" +
                          FLAC__StreamEncoderStateString[state] + ")");
    }
    throw ECDRIPError(std::string("FLAC encoder failure (") + what +
                      "): " + FLAC__stream_encoder_get_resolved_state_string(encoder_.get()));
}

FLAC__StreamEncoderWriteStatus TFlacStream::WriteTo(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                    std::size_t bytes, std::uint32_t, std::uint32_t,
                                                    void* self) {
    auto& stream = *static_cast<TFlacStream*>(self);
    // Refuses the write when the file was cleared (the destructor) or an earlier write failed, so
    // libFLAC stops rather than writing around a gap.
    if (!stream.file_ || stream.writeError_) {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    // No exception may cross libFLAC's C frames: it is kept and raised after the call returns.
    try {
        // At the end of the written bytes, append; after a seek back, write in place. With 9000
        // bytes written and a seek to 4, a 34-byte rewrite goes to offset 4 and leaves length_ at
        // 9000.
        if (stream.position_ == stream.length_) {
            stream.file_->Write(buffer, bytes);
        } else {
            stream.file_->WriteAt(static_cast<off_t>(stream.position_), buffer, bytes);
        }
    } catch (...) {
        stream.writeError_ = std::current_exception();
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    stream.position_ += bytes;
    stream.length_ = std::max(stream.length_, stream.position_);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus TFlacStream::SeekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                  void* self) {
    auto& stream = *static_cast<TFlacStream*>(self);
    // A seek past the written length is refused; any other seek only moves position_, and the next
    // WriteTo writes there.
    if (offset > stream.length_) {
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    stream.position_ = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus TFlacStream::TellOf(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                  void* self) {
    *offset = static_cast<const TFlacStream*>(self)->position_;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace kestra
