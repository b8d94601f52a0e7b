// A private folder under the temporary directory for the length of one piece of work, removed with
// what was made in it when the work is over, and as well when SIGINT, SIGTERM, SIGHUP or SIGQUIT
// ends the process meanwhile.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace meshtool {

class TemporaryFolder {
public:
    // Makes "<temporary directory>/<prefix>XXXXXX". Throws std::runtime_error.
    explicit TemporaryFolder(std::string_view prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Makes a folder, or a link to `target` (MakeFileLink: a second name, never a copy), at
    // `relative` inside it; a signal removes them too (a link, never what it leads to). Throws
    // std::filesystem::filesystem_error for a folder, std::runtime_error for a link.
    void MakeFolder(const std::filesystem::path& relative);
    void MakeLink(const std::filesystem::path& relative, const std::filesystem::path& target);

private:
    std::filesystem::path path_;
    std::vector<std::filesystem::path> made_;  // in the order made
};

}  // namespace meshtool
