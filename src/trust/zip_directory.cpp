/*
 * Locates and walks a ZIP central directory without reading any entry data. locateDirectory scans
 * the file's tail backwards for the end record. When a ZIP64 locator sits just before that record,
 * the ZIP64 end record's 64-bit fields replace the classic ones. It also checks that the directory
 * ends before the end records. readZipDirectory then steps through the entries with a
 * DirectoryWindow, which keeps one buffer and rereads only when a requested span lies outside it.
 * Each entry goes to the visitor, and at the end the number of entries walked is compared with the
 * declared count.
 */
#include "trust/zip_directory.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace lumora {
namespace {

constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t locatorSignature = 0x07064b50;
constexpr uint32_t end64Signature = 0x06064b50;
constexpr uint32_t centralSignature = 0x02014b50;

constexpr size_t endSize = 22;
constexpr size_t locatorSize = 20;
constexpr size_t end64Size = 56;
constexpr size_t centralSize = 46;
constexpr size_t maxCommentSize = 0xFFFF;
constexpr size_t windowSize = 64 * 1024;

constexpr uint16_t zip64ExtraId = 0x0001;
constexpr uint32_t saturated32 = 0xFFFFFFFF;

const char* const notZip = "zip: not a valid zip file";
const char* const damaged = "zip: central directory is damaged";
const char* const truncated = "zip: truncated central directory";
const char* const multiDisk = "zip: multi-disk archives are not supported";

// Little-endian reads; the caller must ensure that the 2, 4 or 8 bytes lie inside its buffer.
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t le64(const uint8_t* p) {
    return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

// Where the central directory lies and how many entries it declares.
struct DirectoryInfo {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t entries = 0;
    bool zip64 = false;  // counts are exact 64-bit values, not 16-bit ones
};

// Finds the end-of-central-directory record: the last signature in the
// final 64 KiB + 22 bytes whose comment ends within the file.
Outcome<uint64_t> findEndRecord(ByteSource& source, std::vector<uint8_t>& tail) {
    const uint64_t fileSize = source.size();
    if (fileSize < endSize) {
        return Error::failure(notZip);
    }
    // Example: a 100-byte file is read whole, while a 1 MiB file has only its last 65,557 bytes
    // read (22 + 65,535).
    const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize, endSize + maxCommentSize));
    tail.resize(tailSize);
    const uint64_t tailStart = fileSize - tailSize;
    if (Error error = readExactly(source, tailStart, tail.data(), tailSize)) {
        return error;
    }
    // Scans from the last index where 22 bytes still fit down to 0, so the signature nearest the
    // file end wins. The comment length at offset 20 may not claim more bytes than follow the
    // record: with tailSize 100 and i 70, up to 8 comment bytes pass.
    for (size_t i = tailSize - endSize + 1; i-- > 0;) {
        if (le32(&tail[i]) == endSignature && le16(&tail[i + 20]) <= tailSize - endSize - i) {
            return tailStart + i;
        }
    }
    return Error::failure(notZip);
}

// Reads the ZIP64 end record that the locator just before `endOffset`
// names, when there is such a locator. `directoryLimit` becomes the offset
// that the directory must end at or before.
Error readZip64End(ByteSource& source, uint64_t endOffset, DirectoryInfo& info, uint64_t& directoryLimit) {
    // An end record this close to the file start leaves no room for a locator, so the archive is
    // treated as a plain one.
    if (endOffset < locatorSize) {
        return {};
    }
    const uint64_t locatorOffset = endOffset - locatorSize;
    std::array<uint8_t, locatorSize> locator{};
    if (Error error = readExactly(source, locatorOffset, locator.data(), locator.size())) {
        return error;
    }
    // Without the locator signature, info stays non-ZIP64 and directoryLimit keeps endOffset.
    if (le32(locator.data()) != locatorSignature) {
        return {};
    }
    const uint32_t recordDisk = le32(&locator[4]);
    const uint64_t recordOffset = le64(&locator[8]);
    const uint32_t diskCount = le32(&locator[16]);
    // Only disk 0 of a single-disk set is accepted; a disk count of 0 also passes.
    if (recordDisk != 0 || diskCount > 1) {
        return Error::failure(multiDisk);
    }
    // The 56-byte record must fit wholly between its offset and the locator; the subtraction runs
    // only once recordOffset <= locatorOffset is known, so it cannot wrap.
    if (recordOffset > locatorOffset || locatorOffset - recordOffset < end64Size) {
        return Error::failure(damaged);
    }
    std::array<uint8_t, end64Size> record{};
    if (Error error = readExactly(source, recordOffset, record.data(), record.size())) {
        return error;
    }
    // The size field leaves out the first 12 bytes (the signature and the field itself), so 44 is
    // the minimum, and the record must still end at or before the locator.
    const uint64_t recordSize = le64(&record[4]);  // counted after this field
    if (le32(record.data()) != end64Signature || recordSize < end64Size - 12 ||
        recordSize > locatorOffset - recordOffset - 12) {
        return Error::failure(damaged);
    }
    if (le32(&record[16]) != 0 || le32(&record[20]) != 0) {
        return Error::failure(multiDisk);
    }
    // Entries on this disk and total entries must agree, as they do in a single-disk archive.
    if (le64(&record[24]) != le64(&record[32])) {
        return Error::failure(damaged);
    }
    info.entries = le64(&record[32]);
    info.size = le64(&record[40]);
    info.offset = le64(&record[48]);
    info.zip64 = true;
    // With ZIP64 the directory must end before the ZIP64 end record, not merely before the classic
    // one.
    directoryLimit = recordOffset;
    return {};
}

Outcome<DirectoryInfo> locateDirectory(ByteSource& source) {
    std::vector<uint8_t> tail;
    auto found = findEndRecord(source, tail);
    if (!found.ok()) {
        return found.error;
    }
    const uint64_t endOffset = found.value;
    // Turns the end record's file offset back into an index into tail, whose first byte sits at
    // file offset fileSize - tail.size().
    const uint8_t* end = tail.data() + (endOffset - (source.size() - tail.size()));

    DirectoryInfo info;
    uint64_t directoryLimit = endOffset;
    if (Error error = readZip64End(source, endOffset, info, directoryLimit)) {
        return error;
    }
    if (!info.zip64) {
        // The same single-disk rules as in the ZIP64 path apply to the classic record's 16-bit
        // fields.
        if (le16(end + 4) != 0 || le16(end + 6) != 0) {
            return Error::failure(multiDisk);
        }
        if (le16(end + 8) != le16(end + 10)) {
            return Error::failure(damaged);
        }
        info.entries = le16(end + 10);
        info.size = le32(end + 12);
        info.offset = le32(end + 16);
    }
    // Checked as offset <= limit, then size <= limit - offset, which cannot overflow the way
    // offset + size could.
    if (info.offset > directoryLimit || info.size > directoryLimit - info.offset) {
        return Error::failure(truncated);
    }
    // Each entry takes at least 46 bytes, so a larger declared count cannot fit; example: a size
    // of 460 allows at most 10 entries. Without ZIP64 the count is compared only after the walk.
    if (info.zip64 && info.entries > info.size / centralSize) {
        return Error::failure(damaged);
    }
    return info;
}

// A window of up to 64 KiB over the directory, moved forward as the walk
// proceeds; a request never spans more than one entry's name or header.
class DirectoryWindow {
public:
    DirectoryWindow(ByteSource& source, const DirectoryInfo& info) : source_(source), info_(info) {}

    // The `length` bytes at `position` (relative to the directory start);
    // the caller has checked that they lie within the directory.
    Outcome<const uint8_t*> view(uint64_t position, size_t length) {
        // Serves the request from the buffer when [position, position + length) lies within the
        // filled range; the comparisons are ordered so that none of them can underflow.
        if (position >= start_ && position - start_ <= filled_ && length <= filled_ - (position - start_)) {
            return buffer_.data() + (position - start_);
        }
        // Reads at least 64 KiB ahead but never past the directory end, and a longer request grows
        // the read to its length. Example: with 10,000 bytes left, a 46-byte request reads all
        // 10,000.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(length, windowSize), info_.size - position));
        if (buffer_.size() < want) {
            buffer_.resize(want);
        }
        // filled_ is reset before the read, so a failed read leaves no stale range for a later
        // call to serve from.
        filled_ = 0;
        if (Error error = readExactly(source_, info_.offset + position, buffer_.data(), want)) {
            return error;
        }
        start_ = position;
        filled_ = want;
        return buffer_.data();
    }

private:
    ByteSource& source_;
    // A reference: the DirectoryInfo must outlive the window, as it does in readZipDirectory.
    const DirectoryInfo& info_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;
    size_t filled_ = 0;
};

// The uncompressed size from the ZIP64 extended information: when present
// it is the first field of the block. A damaged tail after the blocks that
// matter is tolerated, as other readers do.
Outcome<uint64_t> zip64UncompressedSize(const uint8_t* extra, size_t length) {
    size_t at = 0;
    // Walks the id and size headers of the blocks; the loop runs only while a 4-byte header still
    // fits.
    while (length - at >= 4) {
        const uint16_t id = le16(extra + at);
        const uint16_t blockSize = le16(extra + at + 2);
        // A block that claims more bytes than remain ends the walk, which then fails as damaged
        // because no ZIP64 block was found before it.
        if (blockSize > length - at - 4) {
            break;
        }
        if (id == zip64ExtraId) {
            // Only the block's first 8 bytes are read, as the uncompressed size.
            if (blockSize < 8) {
                return Error::failure(damaged);
            }
            return le64(extra + at + 4);
        }
        at += 4 + size_t{blockSize};
    }
    return Error::failure(damaged);
}

}  // namespace

Error readZipDirectory(ByteSource& source, const ZipEntryVisitor& visit) {
    auto located = locateDirectory(source);
    if (!located.ok()) {
        return located.error;
    }
    const DirectoryInfo& info = located.value;
    DirectoryWindow window(source, info);
    ZipEntry entry;
    uint64_t position = 0;
    uint64_t count = 0;
    // position counts bytes from the directory start and advances by whole entries, so the walk
    // either ends exactly at info.size or fails.
    while (position < info.size) {
        if (info.size - position < centralSize) {
            return Error::failure(damaged);
        }
        auto header = window.view(position, centralSize);
        if (!header.ok()) {
            return header.error;
        }
        const uint8_t* h = header.value;
        if (le32(h) != centralSignature) {
            return Error::failure(damaged);
        }
        const uint16_t madeBy = le16(h + 4);
        const uint32_t size32 = le32(h + 24);
        const size_t nameLength = le16(h + 28);
        const size_t extraLength = le16(h + 30);
        const size_t commentLength = le16(h + 32);
        const uint32_t attributes = le32(h + 38);
        // Each length is at most 65,535, so the sum is at most 46 + 3 × 65,535 and cannot
        // overflow.
        const uint64_t entrySize = centralSize + nameLength + extraLength + commentLength;
        // The whole entry must lie inside the declared directory before any part of it is viewed;
        // view relies on this.
        if (entrySize > info.size - position) {
            return Error::failure(damaged);
        }

        entry.hostSystem = static_cast<uint8_t>(madeBy >> 8);
        entry.externalAttributes = attributes;
        entry.uncompressedSize = size32;
        // The same entry object is reused for every record, so each field is overwritten here, and
        // a visitor must copy whatever it keeps.
        entry.name.clear();
        if (nameLength > 0) {
            auto name = window.view(position + centralSize, nameLength);
            if (!name.ok()) {
                return name.error;
            }
            entry.name.assign(reinterpret_cast<const char*>(name.value), nameLength);
        }
        // A 32-bit size of all ones means that the real size is in the ZIP64 extra field, so that
        // field must be present.
        if (size32 == saturated32) {
            if (extraLength == 0) {
                return Error::failure(damaged);
            }
            auto extra = window.view(position + centralSize + nameLength, extraLength);
            if (!extra.ok()) {
                return extra.error;
            }
            auto size64 = zip64UncompressedSize(extra.value, extraLength);
            if (!size64.ok()) {
                return size64.error;
            }
            entry.uncompressedSize = size64.value;
        }

        // The count includes an entry whose visit fails, but that failure returns before the count
        // is compared.
        ++count;
        if (Error error = visit(entry)) {
            return error;
        }
        position += entrySize;
    }
    // Without ZIP64 the count is a 16-bit field; writers that overflow it
    // keep the low bits.
    const bool countMatches = info.zip64 ? count == info.entries : (count & 0xFFFF) == info.entries;
    // Example: without ZIP64, 70,000 entries leave 70,000 & 0xFFFF = 4,464 in the field, and the
    // walk then counts a match.
    if (!countMatches) {
        return Error::failure(damaged);
    }
    return {};
}

Outcome<std::vector<ZipEntry>> listZipDirectory(ByteSource& source) {
    std::vector<ZipEntry> entries;
    // Each entry is copied, because the visitor's argument is valid only during the call.
    Error error = readZipDirectory(source, [&entries](const ZipEntry& entry) {
        entries.push_back(entry);
        return Error();
    });
    if (error) {
        return error;
    }
    return entries;
}

}  // namespace lumora
