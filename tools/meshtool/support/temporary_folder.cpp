// The private folder of a piece of work, its names listed for removal on a terminating signal.
#include "tools/meshtool/support/temporary_folder.h"

#include <system_error>

#include "tools/meshtool/support/files.h"
#include "tools/meshtool/support/signal_removal.h"

namespace meshtool {

namespace fs = std::filesystem;

// Ties each name made on disk to its entry on the removal list by doing both with signals held.
// The folder is listed first and its contents later, so removal, latest first, finds the folder
// empty at the end.
TemporaryFolder::TemporaryFolder(std::string_view prefix) {
    WhileSignalsHeld([&] {
        path_ = MakePrivateFolder(prefix);
        try {
            RemoveOnSignal(path_);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the folder is removed here;
            // the error code keeps a second exception from replacing the first.
            std::error_code error;
            fs::remove(path_, error);
            throw;
        }
    });
}

TemporaryFolder::~TemporaryFolder() {
    WhileSignalsHeld([&] {
        // Taken so that a failed removal does not throw out of the destructor.
        std::error_code error;
        fs::remove_all(path_, error);
        for (const fs::path& made : made_) KeepOnSignal(made);
        KeepOnSignal(path_);
    });
}

void TemporaryFolder::MakeFolder(const fs::path& relative) {
    WhileSignalsHeld([&] {
        fs::create_directory(path_ / relative);
        made_.push_back(path_ / relative);
        RemoveOnSignal(made_.back());
    });
}

void TemporaryFolder::MakeLink(const fs::path& relative, const fs::path& target) {
    WhileSignalsHeld([&] {
        MakeFileLink(target, path_ / relative);
        made_.push_back(path_ / relative);
        RemoveOnSignal(made_.back());
    });
}

}  // namespace meshtool
