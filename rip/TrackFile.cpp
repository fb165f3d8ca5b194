#include "rip/TrackFile.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <utility>

namespace kestra {

IOutputWrites& SystemWrites() {
    return platform::SystemFileWrites();
}

// ---- TOutputFile ----

TOutputFile::TOutputFile(std::string name, IOutputWrites& writes) try : file_(std::move(name), writes) {
} catch (const platform::FileWriteError& e) {
    throw EKestraError("Cannot create file \"" + e.Path() + "\". " + e.Reason());
}

template <class Call>
void TOutputFile::Guarded(Call call) {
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
    Guarded([&] { file_.CommitReplacing(); });
}

// ---- TMp3Stream ----

TMp3Stream::TMp3Stream(TLameCoder& coder, const TPcmInput& input, TTagValues tag)
    : coder_(coder), tag_(std::move(tag)) {
    // The stream is told what PCM it gets; the frames' mode and rates stay the user's settings.
    if (coder_.InitStream(input) != 0 || coder_.SamplesPerChunk() == 0) {
        throw ECDRIPError("Encoder initialization failure");
    }
    open_ = true;
    // The 16-bit values of one MP3 frame, as bytes of the stream's own channel count.
    chunkBytes_ =
        static_cast<std::size_t>(coder_.SamplesPerChunk()) * static_cast<std::size_t>(input.channels);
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
    audioStart_ = room.size();
}

void TMp3Stream::Take(const std::uint8_t* pcm, std::size_t bytes, TOutputFile& file) {
    if (!held_.empty()) {
        const std::size_t part = std::min(chunkBytes_ - held_.size(), bytes);
        held_.insert(held_.end(), pcm, pcm + part);
        pcm += part;
        bytes -= part;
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
    if (held_.size() >= 2) {
        // The PCM after the last whole encoder chunk: a shorter last chunk, not dropped.
        EncodeChunk(held_.data(), held_.size() & ~std::size_t{1}, file);
    }
    held_.clear();
    std::uint32_t out = 0;
    coder_.DeinitStream(mp3_.data(), out);
    file.Write(mp3_.data(), std::min<std::size_t>(out, mp3_.size()));
    // Over the frame the encoder reserved, now that the length is known.
    coder_.InfoFrame(mp3_.data(), out);
    file.WriteAt(audioStart_, mp3_.data(), std::min<std::size_t>(out, mp3_.size()));
    open_ = false;
    coder_.CloseStream();
}

void TMp3Stream::WriteTag(const TOutputFile& file) const {
    if (audioStart_ == 0) {
        return;
    }
    try {
        WriteMp3Tag(QFile::decodeName(file.TempName().c_str()), tag_, QFile::decodeName(file.Name().c_str()));
    } catch (const EKestraError& e) {
        throw ECDRIPError(e.what());
    }
}

void TMp3Stream::EncodeChunk(const std::uint8_t* pcm, std::size_t bytes, TOutputFile& file) {
    // The bytes may lie at any address; the encoder takes aligned 16-bit values.
    std::memcpy(chunk_.data(), pcm, bytes);
    std::uint32_t out = 0;
    coder_.EncodeChunk(chunk_.data(), static_cast<std::uint32_t>(bytes / 2), mp3_.data(), out);
    file.Write(mp3_.data(), std::min<std::size_t>(out, mp3_.size()));
}

}  // namespace kestra
