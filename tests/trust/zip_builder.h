// Writes small ZIP archives for the tests: stored entries with arbitrary raw
// names, any host system and external attributes, and declared sizes that
// need not match the data, so a 4 GiB entry costs nothing to write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumora::test {

inline constexpr uint8_t hostDos = 0;
inline constexpr uint8_t hostUnix = 3;
inline constexpr uint8_t hostNtfs = 11;
inline constexpr uint8_t hostVfat = 14;
inline constexpr uint8_t hostOsx = 19;

// External attributes of a Unix regular file (mode 0644) and symbolic link.
inline constexpr uint32_t unixFile = 0100644u << 16;
inline constexpr uint32_t unixLink = 0120777u << 16;

struct ZipBuilderEntry {
    std::string name;
    std::string data;
    std::optional<uint64_t> declaredSize;  // the data's length when unset
    uint8_t hostSystem = hostUnix;
    uint32_t externalAttributes = unixFile;
    // Which fields go into the ZIP64 extra field (with 0xFFFFFFFF in the
    // 32-bit field). A declared size of 4 GiB or more always goes there.
    bool zip64Size = false;
    bool zip64CompressedSize = false;
    bool zip64Offset = false;
};

// Where the parts of the last archive built lie.
struct ZipLayout {
    uint64_t directoryOffset = 0;
    uint64_t directorySize = 0;
    std::optional<uint64_t> zip64EndOffset;
    uint64_t locatorOffset = 0;  // valid when zip64EndOffset is set
    uint64_t endOffset = 0;
};

class ZipBuilder {
public:
    ZipBuilder& add(const std::string& name, const std::string& data = "");
    ZipBuilder& add(ZipBuilderEntry entry);
    ZipBuilder& comment(std::string text);
    // Writes the ZIP64 end record and locator even when not needed (they
    // are written anyway above 65,535 entries).
    ZipBuilder& zip64End(bool on = true);

    std::string build();
    const ZipLayout& layout() const { return layout_; }

private:
    std::vector<ZipBuilderEntry> entries_;
    std::string comment_;
    bool zip64End_ = false;
    ZipLayout layout_;
};

// The archive with empty "main.lua", "conf.lua" and "native_updates.lua" added
// after the given entries.
std::string gameArchive(std::vector<ZipBuilderEntry> entries = {});

// Little-endian field writers, also used by the tests to damage archives.
void put16(std::string& out, size_t at, uint16_t value);
void put32(std::string& out, size_t at, uint32_t value);
void put64(std::string& out, size_t at, uint64_t value);

}  // namespace lumora::test
