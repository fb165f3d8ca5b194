#pragma once

// The MPEG audio decoder library, mpegdll.so: one input (a file, or a byte stream served by six
// callbacks), decoded by libmpg123 and played through libout123 on a thread of the library. The
// program loads it at run time and binds these names; they have C linkage.
//
// Units: positions and lengths are milliseconds from the start of the input. Booleans are one byte.
// Every call except init and deinit sets the code LastError returns:
//   0 none, 1 internal decoder error, 2 incorrect mode (the call does not fit the state),
//   3 input stream error, 4 input stream is non-seekable, 5 output device failure.
//
// Threads: the calls are meant for one thread, the owner's. Open runs the open, size and the first
// read callbacks on the caller's thread; while playing, read and seek run on the decoding thread.
// Close stops the decoding thread. A read callback that blocks holds that thread: Close waits for
// it half a second, then calls the close callback (which should release whatever the read waits
// for), waits half a second more, and then returns all the same, leaving the thread to finish on
// its own: the late read's result is discarded and no callback is called after Close returns. For
// that thread's sake the library, once loaded, stays in memory until the process ends.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(MPEGDLL_BUILD)
#define MPEGDLL_API __attribute__((visibility("default")))
#else
#define MPEGDLL_API
#endif

// Stream callbacks. Each gets the user data given to Open first.
// open: sets *nonseekable (non-zero when seek cannot work) and *context (handed to the others).
typedef void (*MpegOpenStream)(void* user, uint8_t* nonseekable, void** context);
typedef void (*MpegCloseStream)(void* user, void* context);
// restart: puts the stream back at its first byte; *res non-zero on success.
typedef void (*MpegRestartStream)(void* user, void* context, uint8_t* res);
// read: up to `toRead` bytes into `buffer`, their number into *read; *res zero on a failure.
// *read == 0 with *res non-zero is the end of the stream.
typedef void (*MpegReadStream)(void* user, void* context, void* buffer, int32_t toRead, int32_t* read,
                               uint8_t* res);
// seek: moveMethod 0 from the start, 1 from the current place, 2 from the end; *res the new
// position, or -1 on failure.
typedef void (*MpegSeekStream)(void* user, void* context, int32_t numbytes, int32_t moveMethod, int32_t* res);
// size: *res the stream's size in bytes, or -1 when unknown.
typedef void (*MpegStreamSize)(void* user, void* context, int32_t* res);

enum MpegDevice { MPEG_DEVICE_DEFAULT = 0, MPEG_DEVICE_PCMFILE = 2 };
enum MpegPlayerMode {
    MPEG_MODE_CLOSED = 0,
    MPEG_MODE_STOPPED = 1,
    MPEG_MODE_PLAYING = 2,
    MPEG_MODE_PAUSED = 3,
    MPEG_MODE_ENDED = 4
};

// Prepares the library; zero on failure (the code in LastError).
MPEGDLL_API uint8_t init(void);
// Closes an open input and releases the library's resources.
MPEGDLL_API void deinit(void);
// Opens `fileName` (stream == 0) or the stream of the callbacks (stream == 1), closing an input
// that is open. The input's format and length are known when it returns.
MPEGDLL_API void Open(const char* fileName, int32_t stream, MpegOpenStream open, MpegCloseStream close,
                      MpegRestartStream restart, MpegReadStream read, MpegSeekStream seek,
                      MpegStreamSize size, void* user);
// resume == 0 pauses playing, 1 resumes it.
MPEGDLL_API void Pause(int32_t resume);
// Plays the open input again from the StartPos of the last Play.
MPEGDLL_API void Restart(void);
// The decoding thread's priority, -15 (idle) to 15 (time critical); 0 is normal. Raising it above
// normal needs a privilege the user may lack; the thread then stays at normal.
MPEGDLL_API void SetPriority(int32_t priority);
// Where the next Play sends the sound: MPEG_DEVICE_DEFAULT is the sound output ($KESTRA_AUDIO
// when set: an out123 module and device such as "wav:/tmp/x.wav" or "test"); MPEG_DEVICE_PCMFILE is
// headerless 16-bit native-endian PCM written to `fileName`.
MPEGDLL_API void SetOutputDevice(int32_t device, const char* fileName);
// Starts playing from startPos to endPos (0: to the end) on the decoding thread and returns. When
// playing reaches its end, *endReached becomes non-zero. Zero on success.
MPEGDLL_API int32_t Play(int32_t startPos, int32_t endPos, uint8_t* endReached);
// Stops playing and closes the input.
MPEGDLL_API void Close(void);
MPEGDLL_API int32_t GetCurrentPos(void);
MPEGDLL_API int32_t GetLength(void);
MPEGDLL_API int32_t LastError(void);
// Stops playing; the input stays open and the position goes back to the StartPos of the last Play.
MPEGDLL_API void Stop(void);
// Sample rate in Hz, bit rate in kbit/s and MPEG layer (1 to 3) of the open input; 0 when closed.
MPEGDLL_API int32_t GetFrequency(void);
MPEGDLL_API int32_t GetBitrate(void);
MPEGDLL_API int32_t GetLayer(void);
// A MpegPlayerMode. After Pause(0) the mode stays MPEG_MODE_PLAYING until the decoding thread has
// finished the block in hand and holds: from then on the position does not move.
MPEGDLL_API int32_t GetPlayerMode(void);
// After the end was reached: back to stopped, at the StartPos of the last Play.
MPEGDLL_API void ResetPlayerMode(void);
// Moves the playing (or next playing) position to `pos`.
MPEGDLL_API void Seek(int32_t pos);

// Beyond the 19: the formats of the sound as played into the current output (opened by Play, Restart
// or a Seek while playing). An MP3 may change its rate or channels between frames (two files joined,
// a damaged header): format `index` begins after *fromByte bytes of PCM handed to the output and is
// *rate Hz in *channels channels; format 0 is the one the play began with. A PCM file output takes
// every format one after another in the one file; a sound output starts again in the new format.
// Zero when there is no format `index`. A player may do without this export.
MPEGDLL_API uint8_t GetFormat(int32_t index, int64_t* fromByte, int32_t* rate, int32_t* channels);

#ifdef __cplusplus
}
#endif
