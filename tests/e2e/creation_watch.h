// Watches a directory for files created in (or moved into) it while a
// request runs; can open each new file as it appears, so that its size
// stays readable after the program removes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::test {

class CreationWatch {
public:
    // Throws when the directory cannot be watched.
    explicit CreationWatch(const std::string& directory);
    ~CreationWatch();
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    // Waits up to `ms` for events; names created since the last call are
    // recorded, and those starting with `holdPrefix` opened and held.
    void pump(int ms, const std::string& holdPrefix = "");
    // Every name recorded so far, in order of creation.
    const std::vector<std::string>& names() const { return names_; }
    // Sizes of the held files now (removed or not).
    std::vector<int64_t> heldSizes() const;

private:
    std::string directory_;
    int fd_ = -1;
    std::vector<int> held_;
    std::vector<std::string> names_;
};

// The download files (".download-...") among `names`.
std::vector<std::string> downloadsAmong(const std::vector<std::string>& names);

}  // namespace lumora::test
