// A file's bytes mapped into memory for reading, for walks over a whole file without reading it
// into a buffer first.
#pragma once

#include <filesystem>
#include <string_view>

namespace meshtool {

class MappedFile {
public:
    // Maps `path`; the bytes are empty when the file is empty or cannot be mapped.
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view Bytes() const { return bytes_; }

private:
    std::string_view bytes_;
};

}  // namespace meshtool
