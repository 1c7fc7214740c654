/*
 * Implements the byte sources that readExactly drives. Each readAt shortens the request to the
 * bytes left after the offset and returns 0 at or beyond the end. readExactly loops until the
 * buffer is full.
 */
#include "trust/byte_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace lumora {

Outcome<size_t> MemorySource::readAt(uint64_t offset, void* buffer, size_t length) {
    // Checking the offset first keeps the subtraction and the narrowing cast below in range.
    if (offset >= bytes_.size()) {
        return size_t{0};
    }
    const size_t available = bytes_.size() - static_cast<size_t>(offset);
    const size_t count = std::min(length, available);
    if (count > 0) {
        std::memcpy(buffer, bytes_.data() + offset, count);
    }
    return count;
}

Outcome<FileSource> FileSource::open(const std::string& path) {
    auto opened = platform::File::openRead(path);
    if (!opened.ok()) {
        return opened.error;
    }
    auto size = opened.value.size();
    if (!size.ok()) {
        return size.error;
    }
    // A negative size from the platform is refused rather than being turned into a huge unsigned
    // length.
    if (size.value < 0) {
        return Error::failure("zip: cannot determine the file size");
    }
    FileSource source;
    source.file_ = std::move(opened.value);
    source.size_ = static_cast<uint64_t>(size.value);
    return source;
}

Outcome<size_t> FileSource::readAt(uint64_t offset, void* buffer, size_t length) {
    if (offset >= size_) {
        return size_t{0};
    }
    const uint64_t available = size_ - offset;
    if (length > available) {
        // For a 10-byte file read at offset 8, a request for 100 bytes shrinks to 2.
        length = static_cast<size_t>(available);
    }
    return file_.readAt(offset, buffer, length);
}

Error readExactly(ByteSource& source, uint64_t offset, void* buffer, size_t length) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        auto got = source.readAt(offset + done, out + done, length - done);
        if (!got.ok()) {
            return got.error;
        }
        // A zero read or a count larger than requested both end the loop as a short file, so done
        // never passes length and the loop cannot spin.
        if (got.value == 0 || got.value > length - done) {
            return Error::failure("zip: unexpected end of file");
        }
        done += got.value;
    }
    return {};
}

}  // namespace lumora
