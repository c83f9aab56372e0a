#include "resources/jxr_decode.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <JXRGlue.h>
// The codec's headers define these as macros, which would break the standard library.
#undef max
#undef min

extern char** environ;

namespace doom {
namespace {

// The decoder hands converted rows to an encoder; this routine stands in for the encoder's own
// pixel writer and copies the rows, packed, into the caller's buffer behind the output stream.
// The memory stream refuses a write that would pass the end of the buffer.
ERR jpegxr_write_pixels(PKImageEncode* encoder, U32 line_count, U8* pixels, U32 stride) {
    if (!encoder->fHeaderDone) {
        encoder->fHeaderDone = 1;
        encoder->idxCurrentLine = 0;
    }
    WMPStream* out = encoder->pStream;
    const std::size_t row_bytes = std::size_t{encoder->uWidth} * 4;
    if (row_bytes == stride) {
        out->Write(out, pixels, std::size_t{line_count} * stride);
    } else {
        // A source wider than four bytes a pixel leaves padding at the end of each row.
        for (U32 line = 0; line < line_count; ++line)
            out->Write(out, pixels + std::size_t{line} * stride, std::min<std::size_t>(row_bytes, stride));
    }
    encoder->idxCurrentLine += line_count;
    return WMP_errSuccess;
}

void set_up_decoder(PKImageDecode* decoder, const PKPixelInfo& target) {
    decoder->WMP.wmiSCP.bfBitstreamFormat = SPATIAL;
    decoder->WMP.wmiSCP.uAlphaMode = 2;  // the image and its alpha
    decoder->WMP.wmiSCP.sbSubband = SB_ALL;
    decoder->WMP.bIgnoreOverlap = 0;
    decoder->WMP.wmiI.cfColorFormat = target.cfColorFormat;
    decoder->WMP.wmiI.bdBitDepth = target.bdBitDepth;
    decoder->WMP.wmiI.cBitsPerUnit = target.cbitUnit;
    decoder->WMP.wmiI.cThumbnailWidth = decoder->WMP.wmiI.cWidth;
    decoder->WMP.wmiI.cThumbnailHeight = decoder->WMP.wmiI.cHeight;
    decoder->WMP.wmiI.bSkipFlexbits = 0;
    decoder->WMP.wmiI.cROILeftX = 0;
    decoder->WMP.wmiI.cROITopY = 0;
    decoder->WMP.wmiI.cROIWidth = decoder->WMP.wmiI.cThumbnailWidth;
    decoder->WMP.wmiI.cROIHeight = decoder->WMP.wmiI.cThumbnailHeight;
    decoder->WMP.wmiI.oOrientation = O_NONE;
    decoder->WMP.wmiI.cPostProcStrength = 0;
    decoder->WMP.wmiSCP.bVerbose = 0;
}

bool same_format(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The alpha plane flag is the lowest bit of the code stream header's eleventh byte.
bool has_alpha_plane(std::span<const std::uint8_t> input, U32 image_offset) {
    const std::uint64_t flags_at = std::uint64_t{image_offset} + 10;
    return flags_at < input.size() && (input[flags_at] & 1) != 0;
}

// Converts the decoder's picture to BGRA and writes it through an encoder into `output`;
// returns the bytes written. An object that cannot be made leaves the output untouched.
std::size_t write_picture(PKFactory* factory, PKCodecFactory* codec_factory, PKImageDecode* decoder,
                          std::int32_t width, std::int32_t height, std::span<std::uint8_t> output) {
    std::size_t written = 0;
    PKFormatConverter* converter = nullptr;
    if (codec_factory->CreateFormatConverter(&converter) < 0 || converter == nullptr)
        return written;
    if (converter->Initialize(converter, decoder, nullptr, GUID_PKPixelFormat32bppBGRA) >= 0) {
        WMPStream* out_stream = nullptr;
        PKImageEncode* encoder = nullptr;
        if (factory->CreateStreamFromMemory(&out_stream, output.data(), output.size()) >= 0 &&
            out_stream != nullptr) {
            if (PKImageEncode_Create(&encoder) >= 0 && encoder != nullptr) {
                encoder->WritePixels = jpegxr_write_pixels;
                if (encoder->Initialize(encoder, out_stream, nullptr, 0) >= 0) {
                    encoder->SetPixelFormat(encoder, GUID_PKPixelFormat32bppBGRA);
                    encoder->WMP.wmiSCP.bBlackWhite = decoder->WMP.wmiSCP.bBlackWhite;
                    encoder->SetSize(encoder, width, height);
                    Float resolution_x = 0;
                    Float resolution_y = 0;
                    decoder->GetResolution(decoder, &resolution_x, &resolution_y);
                    encoder->SetResolution(encoder, resolution_x, resolution_y);
                    encoder->WriteSource = PKImageEncode_WriteSource;
                    PKRect rect{0, 0, width, height};
                    encoder->WriteSource(encoder, converter, &rect);
                    std::size_t position = 0;
                    if (out_stream->GetPos(out_stream, &position) >= 0)
                        written = std::min(position, output.size());
                    encoder->Terminate(encoder);
                }
                // The encoder closes its stream on release.
                encoder->pStream = out_stream;
                encoder->Release(&encoder);
            } else {
                out_stream->Close(&out_stream);
            }
        }
    }
    converter->Release(&converter);
    return written;
}

}  // namespace

JpegXrDecodeResult decode_jpegxr_in_process(std::span<const std::uint8_t> input,
                                            std::span<std::uint8_t> output) {
    if (input.empty() || output.empty())
        return {WMP_errInvalidArgument, 0};

    PKFactory* factory = nullptr;
    ERR status = PKCreateFactory(&factory, PK_SDK_VERSION);
    if (status < 0 || factory == nullptr)
        return {status < 0 ? static_cast<int>(status) : WMP_errFail, 0};

    PKCodecFactory* codec_factory = nullptr;
    status = PKCreateCodecFactory(&codec_factory, WMP_SDK_VERSION);
    if (status < 0 || codec_factory == nullptr) {
        factory->Release(&factory);
        return {status < 0 ? static_cast<int>(status) : WMP_errFail, 0};
    }

    // The codec reads the stream only; its interface takes a mutable pointer.
    WMPStream* in_stream = nullptr;
    PKImageDecode* decoder = nullptr;
    std::size_t written = 0;
    status = factory->CreateStreamFromMemory(&in_stream, const_cast<std::uint8_t*>(input.data()),
                                             input.size());
    if (status >= 0 && in_stream != nullptr) {
        status = PKCodecFactory_CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(&decoder));
        if (status < 0 || decoder == nullptr) {
            in_stream->Close(&in_stream);
            decoder = nullptr;
        }
    }

    if (decoder != nullptr) {
        const ERR initialized = decoder->Initialize(decoder, in_stream);
        if (decoder->pStream == in_stream) {
            decoder->fStreamOwner = 1;
        } else {
            in_stream->Close(&in_stream);
        }

        PKPixelInfo target{};
        target.pGUIDPixFmt = &GUID_PKPixelFormat32bppBGRA;
        PixelFormatLookup(&target, LOOKUP_FORWARD);

        U32 frame_count = 0;
        I32 width = 0;
        I32 height = 0;
        if (initialized >= 0) {
            set_up_decoder(decoder, target);
            // The virtual-texture container names 24-bit BGR although its code stream carries an
            // alpha plane, and the codec offers no conversion from 24-bit BGR to BGRA. The decoder,
            // set up above for 32-bit BGRA with alpha, writes those rows itself; naming its format
            // BGRA lets the converter pass them through.
            PKPixelFormatGUID format{};
            decoder->GetPixelFormat(decoder, &format);
            if (same_format(format, GUID_PKPixelFormat24bppBGR) &&
                has_alpha_plane(input, decoder->WMP.wmiDEMisc.uImageOffset))
                decoder->guidPixFormat = GUID_PKPixelFormat32bppBGRA;
            decoder->GetFrameCount(decoder, &frame_count);
            decoder->GetSize(decoder, &width, &height);
        }
        // The picture's size comes from the file; the codec would allocate the whole picture before
        // the output stream refuses it, so a picture that cannot fit is not decoded at all.
        const bool fits = width > 0 && height > 0 &&
                          std::uint64_t(width) * std::uint64_t(height) * 4 <= output.size();
        if (frame_count > 0 && fits)
            written = write_picture(factory, codec_factory, decoder, width, height, output);
        decoder->Release(&decoder);
    }

    codec_factory->Release(&codec_factory);
    return {static_cast<int>(factory->Release(&factory)), written};
}

// The worker side and the pool of workers.
namespace {

constexpr char kWorkerName[] = "kestrune-jpegxr-worker";
// Requests bigger than this come from no caller of this program.
constexpr std::uint64_t kMaxWorkerBuffer = std::uint64_t{1} << 30;
// The codec loses memory on pictures with an alpha plane; a worker is replaced after this many.
constexpr unsigned kRequestsPerWorker = 256;
// A worker that has not answered by then is taken to hang on its input.
constexpr std::chrono::seconds kAnswerTimeout{20};

bool send_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(fd, p, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Without a deadline, waits as long as it takes (the worker's side).
bool receive_all(int fd, void* data, std::size_t size,
                 std::optional<std::chrono::steady_clock::time_point> deadline) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline -
                                                                           std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{fd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) return false;
        }
        const ssize_t got = ::recv(fd, p, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return false;
        p += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    unsigned requests = 0;
};

std::string find_worker_path() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto beside = exe.parent_path() / kWorkerName;
        if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
#ifdef KESTRUNE_JPEGXR_WORKER_BUILD_PATH
    // Programs run from the build tree (tests, benchmarks) that do not sit beside the worker.
    if (::access(KESTRUNE_JPEGXR_WORKER_BUILD_PATH, X_OK) == 0) return KESTRUNE_JPEGXR_WORKER_BUILD_PATH;
#endif
    return {};
}

std::optional<Worker> spawn_worker() {
    static const std::string path = find_worker_path();
    if (path.empty()) return std::nullopt;

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    // The codec's assertions and a sanitizer's reports of a dying worker are not the program's.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return std::nullopt;
    }
    return Worker{pid, ends[0], 0};
}

void reap(Worker& worker, bool kill_first) {
    if (kill_first) ::kill(worker.pid, SIGKILL);
    ::close(worker.fd);  // an idle worker ends when its socket closes
    while (::waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

class WorkerPool {
public:
    std::optional<Worker> take() {
        {
            const std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Worker worker = idle_.back();
                idle_.pop_back();
                return worker;
            }
        }
        return spawn_worker();
    }

    void give_back(Worker worker) {
        if (++worker.requests >= kRequestsPerWorker) {
            reap(worker, false);
            return;
        }
        const std::lock_guard lock(mutex_);
        idle_.push_back(worker);
    }

private:
    std::mutex mutex_;
    std::vector<Worker> idle_;
};

// Never destroyed: pool threads may still decode while the program exits.
WorkerPool& worker_pool() {
    static auto* pool = new WorkerPool;
    return *pool;
}

enum class Exchange { Done, RequestFailed, AnswerFailed };

Exchange exchange(const Worker& worker, std::span<const std::uint8_t> input,
                  std::span<std::uint8_t> output, int& status) {
    const std::uint64_t request[2] = {input.size(), output.size()};
    if (!send_all(worker.fd, request, sizeof request) || !send_all(worker.fd, input.data(), input.size()))
        return Exchange::RequestFailed;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    std::int64_t answer[2] = {0, 0};
    if (!receive_all(worker.fd, answer, sizeof answer, deadline)) return Exchange::AnswerFailed;
    const auto written = static_cast<std::uint64_t>(answer[1]);
    if (answer[1] < 0 || written > output.size()) return Exchange::AnswerFailed;
    if (!receive_all(worker.fd, output.data(), written, deadline)) return Exchange::AnswerFailed;
    status = static_cast<int>(answer[0]);
    return Exchange::Done;
}

}  // namespace

int run_jpegxr_worker(int fd) {
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;
    for (;;) {
        std::uint64_t request[2] = {0, 0};
        if (!receive_all(fd, request, sizeof request, std::nullopt)) return 0;
        if (request[0] > kMaxWorkerBuffer || request[1] > kMaxWorkerBuffer) return 2;
        input.resize(request[0]);
        if (!receive_all(fd, input.data(), input.size(), std::nullopt)) return 0;
        output.assign(request[1], 0);
        const JpegXrDecodeResult result = decode_jpegxr_in_process(input, output);
        const std::int64_t answer[2] = {result.status, static_cast<std::int64_t>(result.written)};
        if (!send_all(fd, answer, sizeof answer) || !send_all(fd, output.data(), result.written))
            return 0;
    }
}

int decode_jpegxr_tile(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    if (input.empty() || output.empty()) return WMP_errInvalidArgument;
    // An idle worker may have gone away since its last answer: a request it never received is
    // sent once more to a new worker. A worker that dies on the input is not given it again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<Worker> worker = worker_pool().take();
        if (!worker) return WMP_errFail;
        int status = WMP_errFail;
        switch (exchange(*worker, input, output, status)) {
            case Exchange::Done:
                worker_pool().give_back(*worker);
                return status;
            case Exchange::RequestFailed:
                reap(*worker, true);
                continue;
            case Exchange::AnswerFailed:
                reap(*worker, true);
                return WMP_errFail;
        }
    }
    return WMP_errFail;
}

}  // namespace doom
