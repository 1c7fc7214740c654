// Random-access byte sources for readers that jump around in a file (the ZIP
// directory reader): one over bytes in memory, one over an open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"

namespace lumora {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Total number of bytes; fixed for the life of the source.
    virtual uint64_t size() const = 0;
    // Reads up to `length` bytes at `offset`; 0 bytes means the end.
    virtual Outcome<size_t> readAt(uint64_t offset, void* buffer, size_t length) = 0;
};

// Bytes that the caller keeps alive for as long as the source is used.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    Outcome<size_t> readAt(uint64_t offset, void* buffer, size_t length) override;

private:
    std::string_view bytes_;
};

// A file opened for reading; closed when the source goes away.
class FileSource final : public ByteSource {
public:
    FileSource() = default;
    static Outcome<FileSource> open(const std::string& path);

    uint64_t size() const override { return size_; }
    Outcome<size_t> readAt(uint64_t offset, void* buffer, size_t length) override;

private:
    platform::File file_;
    uint64_t size_ = 0;
};

// Fills `buffer` with exactly `length` bytes from `offset`. A source that
// ends early gives "zip: unexpected end of file"; read failures pass through.
Error readExactly(ByteSource& source, uint64_t offset, void* buffer, size_t length);

}  // namespace lumora
