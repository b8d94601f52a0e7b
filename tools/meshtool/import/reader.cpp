// The reading child of an import: the model library run in a process of its own through the
// child-process service, which processes the scene and writes the model into the temporary file;
// the parent listens to its messages and shows its progress.
#include "tools/meshtool/import/reader.h"

#include <assimp/ProgressHandler.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <string_view>

#include "tools/meshtool/import/pipeline.h"
#include "tools/meshtool/import/read_scene.h"
#include "tools/meshtool/import/writer.h"
#include "tools/meshtool/support/heap.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The types of the child's messages.
enum MessageType : char {
    kStage = 's',     // one byte: 'r' reading, 'p' processing, 'w' writing
    kProgress = 'p',  // one byte: percent of the reading done
    kFailed = 'e',    // the reason, one line
    kDone = 'd',      // the summary
};

class ChannelProgress : public Assimp::ProgressHandler {
public:
    explicit ChannelProgress(const ChildChannel& channel) : channel_(channel) {}
    bool Update(float percentage) override {
        const int percent = static_cast<int>(std::clamp(percentage, 0.0f, 1.0f) * 100.0f);
        if (percent != last_) {
            last_ = percent;
            channel_.Send(kProgress, std::string(1, static_cast<char>(percent)));
        }
        return true;
    }

private:
    const ChildChannel& channel_;
    int last_ = -1;
};

// The child's work: read, process, write, each stage announced; a model that cannot be imported
// is a failed message. An allocation beyond the memory limit is left to the service to report.
int ReadProcessWrite(const ChildChannel& channel, int output_fd, const fs::path& input, const ImportOptions& options) {
    std::error_code size_error;
    const std::uint64_t input_size = fs::file_size(input, size_error);
    PrepareReaderHeap((size_error ? 0 : 8 * input_size) + (256u << 20));
    try {
        channel.Send(kStage, "r");
        SceneSource source;
        const std::string failure = ReadScene(input, std::make_unique<ChannelProgress>(channel), source);
        if (!failure.empty()) {
            channel.Send(kFailed, failure);
            return 0;
        }
        channel.Send(kStage, "p");
        ImportResult result = ProcessScene(source.record, options);
        channel.Send(kStage, "w");
        WriteModel(output_fd, result.mesh);
        channel.Send(kDone, FormatSummary(result.summary, options));
        // Leaving without freeing the scene and the arrays: the process's end returns the memory.
        std::_Exit(0);
    } catch (const ImportError& error) {
        channel.Send(kFailed, Quoted(input) + ": " + error.what());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        channel.Send(kFailed, "cannot import " + Quoted(input) + ": " + error.what());
    }
    return 0;
}

class ProgressLine {
public:
    ProgressLine(std::ostream& err, bool enabled, std::string name)
        : err_(err), enabled_(enabled), name_(std::move(name)) {}

    void Show(char stage, int percent) {
        const auto now = Clock::now();
        if (!enabled_ || now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) {
            return;
        }
        last_ = now;
        std::string text = "meshtool: " + name_ + ": ";
        text += stage == 'r' ? "reading " + std::to_string(percent) + "%" : stage == 'p' ? "processing" : "writing";
        err_ << '\r' << text << "\x1b[K" << std::flush;
        shown_ = true;
    }

    void Clear() {
        if (shown_) {
            err_ << "\r\x1b[K" << std::flush;
            shown_ = false;
        }
    }

private:
    std::ostream& err_;
    bool enabled_;
    std::string name_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
    bool shown_ = false;
};

}  // namespace

ReaderOutcome RunReader(const fs::path& input, const ImportOptions& options, const ReaderLimits& limits, int output_fd,
                        std::ostream& err, bool show_progress) {
    ProgressLine progress(err, show_progress, Utf8FromPath(input.filename()));
    ReaderOutcome outcome;
    int percent = 0;
    ChildOptions child;
    child.time_limit = limits.time;
    child.memory_limit = limits.memory;
    child.on_message = [&](const ChildMessage& message) {
        const char first = message.payload.empty() ? '\0' : message.payload[0];
        switch (message.type) {
            case kStage:
                outcome.stage = first;
                break;
            case kProgress:
                percent = static_cast<unsigned char>(first);
                break;
            case kFailed:
                outcome.failure = message.payload;
                break;
            case kDone:
                outcome.done = true;
                outcome.summary = message.payload;
                break;
        }
    };
    child.on_tick = [&] { progress.Show(outcome.stage, percent); };
    outcome.ending = RunInChild(
        child, [&](const ChildChannel& channel) { return ReadProcessWrite(channel, output_fd, input, options); });
    progress.Clear();
    return outcome;
}

void PrepareReaderHeap(std::uint64_t bytes) {
    PrepareLargeHeap(bytes);
}

}  // namespace meshtool
