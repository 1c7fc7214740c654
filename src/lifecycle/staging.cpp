// Stage: bring the newer release the feed offers into the store and mark it
// ready for the next start. The archive is written, hashed and reported in
// one pass into an exclusively created temporary file, proven, and only then
// moved onto its content file; the content file never holds a partial or
// unverified archive.
#include <cstring>
#include <memory>

#include "lifecycle/release_result.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "store/durable_files.h"
#include "store/engine.h"
#include "store/store_layout.h"
#include "trust/archive_rules.h"
#include "trust/sha256.h"

namespace lumora {

namespace {

// While downloading, the bytes written so far are handed to the device in
// steps of this size, so that the flush after the last byte waits for little
// more than the last step instead of the whole archive.
constexpr int64_t kWritebackStep = int64_t{8} << 20;

// The temporary download file; closed and removed unless it was moved into
// place.
class DownloadFile {
public:
    DownloadFile() = default;
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;
    ~DownloadFile() { discard(); }

    Error create(const std::string& directory) {
        Outcome<platform::UniqueFile> made = platform::createUniqueFile(directory, layout::kDownloadPrefix, 0600);
        if (!made.ok()) return made.error;
        file_ = std::move(made.value.file);
        path_ = std::move(made.value.path);
        return {};
    }
    platform::File& file() { return file_; }
    const std::string& path() const { return path_; }

    Error moveOnto(const std::string& target) {
        Error error = replaceFile(path_, target);
        if (!error) path_.clear();
        return error;
    }

    void discard() {
        if (path_.empty()) return;
        file_.close();
        platform::removeFile(path_);
        path_.clear();
    }

private:
    platform::File file_;
    std::string path_;
};

// The download buffer: the body arrives from the network in pieces of a TLS
// record or less; they are gathered here so that the file, the digest and the
// progress reporter each take one whole buffer at a time.
constexpr size_t kDownloadBuffer = 131072;

// Receives the body: each full buffer is written to the temporary file, fed
// to the digest, counted and reported, in that order.
class DownloadSink {
public:
    DownloadSink(DownloadFile& download, int64_t expected, const ProgressReporter& progress)
        : download_(download), expected_(expected), progress_(progress), buffer_(new char[kDownloadBuffer]) {}

    // Takes bytes from the network; sets *stop once more than the release's
    // size has been stored (the length test then fails).
    Error take(const char* data, size_t size, bool* stop) {
        while (size > 0) {
            const size_t room = kDownloadBuffer - filled_;
            const size_t part = size < room ? size : room;
            std::memcpy(buffer_.get() + filled_, data, part);
            filled_ += part;
            data += part;
            size -= part;
            if (filled_ < kDownloadBuffer) break;
            if (Error error = store()) return error;
            if (received_ > expected_) {
                *stop = true;
                return {};
            }
        }
        return {};
    }

    // The end of the body: stores what the buffer still holds, unless the
    // body already ran past the release's size.
    Error finish() { return filled_ > 0 && received_ <= expected_ ? store() : Error{}; }

    int64_t received() const { return received_; }
    Sha256& digest() { return digest_; }

private:
    Error store() {
        if (Error written = download_.file().writeAll(buffer_.get(), filled_)) return written;
        digest_.update(buffer_.get(), filled_);
        received_ += static_cast<int64_t>(filled_);
        filled_ = 0;
        if (received_ - writebackFrom_ >= kWritebackStep) {
            download_.file().startWriteback(static_cast<uint64_t>(writebackFrom_),
                                            static_cast<uint64_t>(received_ - writebackFrom_));
            writebackFrom_ = received_;
        }
        if (progress_) progress_(received_, expected_);
        return {};
    }

    DownloadFile& download_;
    const int64_t expected_;
    const ProgressReporter& progress_;
    std::unique_ptr<char[]> buffer_;
    size_t filled_ = 0;
    int64_t received_ = 0;
    int64_t writebackFrom_ = 0;
    Sha256 digest_;
};

Error downloadContent(const Engine& engine, const Release& release, const ProgressReporter& progress) {
    DownloadFile download;
    DownloadSink sink(download, release.Bytes, progress);
    const std::string contentDirectory = engine.storePath(layout::kContent);

    Error error = engine.client->get(
        release.URL,
        [&](const net::ResponseHead& head) -> Error {
            if (head.status != 200) return Error::failure("download returned " + std::to_string(head.status));
            if (head.announcedLength >= 0 && head.announcedLength != release.Bytes) {
                return Error::failure("download length mismatch");
            }
            return download.create(contentDirectory);
        },
        [&](const char* data, size_t size, bool* stop) { return sink.take(data, size, stop); });
    if (error) return error;
    if (Error stored = sink.finish()) return stored;
    const Sha256Digest sum = sink.digest().finish();
    if (sink.digest().error()) return sink.digest().error();
    if (sink.received() != release.Bytes || hexDigest(sum) != release.SHA256) {
        return Error::failure("download failed length/signature hash verification");
    }
    if (Error flushed = download.file().flush()) return flushed;
    if (Error closed = download.file().close()) return closed;
    if (Error invalid = validateArchive(download.path())) return invalid;
    return download.moveOnto(engine.content(release));
}

}  // namespace

Outcome<Result> Engine::Stage(const ProgressReporter& progress) {
    LoadedState state = loadState();
    if (state.error) return state.error;
    Fetched fetched = fetch();
    if (fetched.error) return fetched.error;
    if (!isNewer(*this, state, fetched.release)) return currentResult(*this, state);

    if (checkContent(fetched.release)) {
        if (Error error = downloadContent(*this, fetched.release, progress)) return error;
    }
    if (Error error = writeJSON(storePath(layout::kReady), fetched.envelope)) return error;
    return releaseResult("ready", fetched.release);
}

}  // namespace lumora
