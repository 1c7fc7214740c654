/*
 * Builds stored, uncompressed ZIP archives in memory for the tests. build() writes a local header
 * and the data for each entry, then a central directory, then an optional ZIP64 end record and
 * locator, then the end-of-central-directory record followed by the archive comment. Every
 * multi-byte field is little-endian: the append helpers grow the buffer, and the put helpers
 * overwrite bytes already in it. add, comment and zip64End only record settings; build() does all
 * the writing and stores where each part landed in layout_, so tests can damage chosen fields.
 */
#include "zip_builder.h"

#include <array>
#include <utility>

namespace lumora::test {
namespace {

// Low byte first: 0x1234 becomes the bytes 0x34, 0x12.
void append16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void append32(std::string& out, uint32_t value) {
    append16(out, static_cast<uint16_t>(value & 0xFFFF));
    append16(out, static_cast<uint16_t>(value >> 16));
}

void append64(std::string& out, uint64_t value) {
    append32(out, static_cast<uint32_t>(value & 0xFFFFFFFF));
    append32(out, static_cast<uint32_t>(value >> 32));
}

// Reflected CRC-32; the 256-entry table is built once, on the first call.
uint32_t crc32(const std::string& data) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    // Starts from all ones and inverts at the end, so the CRC of empty data is 0.
    uint32_t crc = 0xFFFFFFFF;
    for (char ch : data) {
        crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFF;
}

// Written into a 32-bit field to say the real value is held in the ZIP64 structures.
constexpr uint32_t saturated = 0xFFFFFFFF;

}  // namespace

// Overwrites the bytes at at and at + 1; operator[] does not check bounds, so both must lie inside
// out.
void put16(std::string& out, size_t at, uint16_t value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& out, size_t at, uint32_t value) {
    put16(out, at, static_cast<uint16_t>(value & 0xFFFF));
    put16(out, at + 2, static_cast<uint16_t>(value >> 16));
}

void put64(std::string& out, size_t at, uint64_t value) {
    put32(out, at, static_cast<uint32_t>(value & 0xFFFFFFFF));
    put32(out, at + 4, static_cast<uint32_t>(value >> 32));
}

ZipBuilder& ZipBuilder::add(const std::string& name, const std::string& data) {
    ZipBuilderEntry entry;
    entry.name = name;
    entry.data = data;
    return add(std::move(entry));
}

ZipBuilder& ZipBuilder::add(ZipBuilderEntry entry) {
    entries_.push_back(std::move(entry));
    return *this;
}

ZipBuilder& ZipBuilder::comment(std::string text) {
    comment_ = std::move(text);
    return *this;
}

ZipBuilder& ZipBuilder::zip64End(bool on) {
    zip64End_ = on;
    return *this;
}

std::string ZipBuilder::build() {
    std::string out;
    std::vector<uint64_t> offsets;
    offsets.reserve(entries_.size());
    for (const auto& e : entries_) {
        // Each local header's offset is kept for the offset field of its central directory entry.
        offsets.push_back(out.size());
        append32(out, 0x04034b50);
        append16(out, 20);  // version needed
        append16(out, 0);   // flags
        append16(out, 0);   // stored
        append16(out, 0);   // time
        append16(out, 0x21);  // date: 1980-01-01
        append32(out, crc32(e.data));
        // Local headers always hold the real data length; only the central directory uses the
        // declared size.
        append32(out, static_cast<uint32_t>(e.data.size()));
        append32(out, static_cast<uint32_t>(e.data.size()));
        append16(out, static_cast<uint16_t>(e.name.size()));
        append16(out, 0);
        out += e.name;
        out += e.data;
    }

    const uint64_t directoryOffset = out.size();
    for (size_t i = 0; i < entries_.size(); ++i) {
        const auto& e = entries_[i];
        // The declared size lets a central entry claim, for example, 5 GiB while holding four
        // bytes.
        const uint64_t size = e.declaredSize.value_or(e.data.size());
        // A size of 0xFFFFFFFF or more must go into the extra field, because that value in the
        // 32-bit field means "see ZIP64".
        const bool bigSize = e.zip64Size || size >= saturated;
        std::string extra;
        if (bigSize) {
            // Values go into the extra field in a fixed order (size, compressed size, offset),
            // each only when its 32-bit field is saturated.
            append64(extra, size);
        }
        if (e.zip64CompressedSize) {
            append64(extra, e.data.size());
        }
        if (e.zip64Offset) {
            append64(extra, offsets[i]);
        }
        if (!extra.empty()) {
            // Header id 1 marks the ZIP64 block, and its length counts only the data after the
            // 4-byte header: 8 for one field, 24 for all three.
            std::string block;
            append16(block, 0x0001);
            append16(block, static_cast<uint16_t>(extra.size()));
            extra = block + extra;
        }
        append32(out, 0x02014b50);
        // The high byte carries the host system that the reader reports back; the low byte is 45.
        append16(out, static_cast<uint16_t>((e.hostSystem << 8) | 45));
        append16(out, extra.empty() ? 20 : 45);
        append16(out, 0);
        append16(out, 0);
        append16(out, 0);
        append16(out, 0x21);
        append32(out, crc32(e.data));
        // Stored entries have a compressed size equal to their data size.
        append32(out, e.zip64CompressedSize ? saturated : static_cast<uint32_t>(e.data.size()));
        append32(out, bigSize ? saturated : static_cast<uint32_t>(size));
        append16(out, static_cast<uint16_t>(e.name.size()));
        append16(out, static_cast<uint16_t>(extra.size()));
        append16(out, 0);  // comment length
        append16(out, 0);  // disk
        append16(out, 0);  // internal attributes
        append32(out, e.externalAttributes);
        append32(out, e.zip64Offset ? saturated : static_cast<uint32_t>(offsets[i]));
        out += e.name;
        out += extra;
    }
    const uint64_t directorySize = out.size() - directoryOffset;

    layout_ = ZipLayout{};
    layout_.directoryOffset = directoryOffset;
    layout_.directorySize = directorySize;
    const uint64_t count = entries_.size();
    // The 16-bit counts hold at most 65535, so more entries force the ZIP64 records; zip64End
    // forces them for fewer entries.
    const bool zip64 = zip64End_ || count > 0xFFFF;
    if (zip64) {
        layout_.zip64EndOffset = out.size();
        append32(out, 0x06064b50);
        // 44 is the record's length after its signature and this size field.
        append64(out, 44);
        append16(out, 45);
        append16(out, 45);
        append32(out, 0);
        append32(out, 0);
        append64(out, count);
        append64(out, count);
        append64(out, directorySize);
        append64(out, directoryOffset);
        layout_.locatorOffset = out.size();
        append32(out, 0x07064b50);
        append32(out, 0);
        // The locator points at the ZIP64 end record written just before it; the final 1 is the
        // total number of disks.
        append64(out, *layout_.zip64EndOffset);
        append32(out, 1);
    }
    layout_.endOffset = out.size();
    // With ZIP64 the counts, size and offset are saturated, so a reader has to take them from the
    // ZIP64 record.
    const uint16_t count16 = zip64 ? 0xFFFF : static_cast<uint16_t>(count);
    append32(out, 0x06054b50);
    append16(out, 0);
    append16(out, 0);
    append16(out, count16);
    append16(out, count16);
    append32(out, zip64 ? saturated : static_cast<uint32_t>(directorySize));
    append32(out, zip64 ? saturated : static_cast<uint32_t>(directoryOffset));
    append16(out, static_cast<uint16_t>(comment_.size()));
    out += comment_;
    return out;
}

// The caller's entries come first and the three empty game files last, so the archive holds the
// game files even when entries is empty.
std::string gameArchive(std::vector<ZipBuilderEntry> entries) {
    ZipBuilder builder;
    for (auto& entry : entries) {
        builder.add(std::move(entry));
    }
    builder.add("main.lua").add("conf.lua").add("native_updates.lua");
    return builder.build();
}

}  // namespace lumora::test
