// Stage: bring the newer release the feed offers into the store and mark it
// ready for the next start. The archive is written, hashed and reported in
// one pass into an exclusively created temporary file, proven, and only then
// moved onto its content file; the content file never holds a partial or
// unverified archive.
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

Error downloadContent(const Engine& engine, const Release& release, const ProgressReporter& progress) {
    DownloadFile download;
    Sha256 digest;
    int64_t received = 0;
    int64_t writebackFrom = 0;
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
        [&](const char* data, size_t size, bool* stop) -> Error {
            if (Error written = download.file().writeAll(data, size)) return written;
            digest.update(data, size);
            received += static_cast<int64_t>(size);
            if (received - writebackFrom >= kWritebackStep) {
                download.file().startWriteback(static_cast<uint64_t>(writebackFrom),
                                               static_cast<uint64_t>(received - writebackFrom));
                writebackFrom = received;
            }
            if (progress) progress(received, release.Bytes);
            // More than announced in the release: stop; the length test fails.
            if (received > release.Bytes) *stop = true;
            return {};
        });
    if (error) return error;
    const Sha256Digest sum = digest.finish();
    if (digest.error()) return digest.error();
    if (received != release.Bytes || hexDigest(sum) != release.SHA256) {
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
