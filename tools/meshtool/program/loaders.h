// The program's own loaders run on a user's file: what the program does when it finds the file
// as Data\model.txt or Data\shader.txt.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "tools/meshtool/program/run.h"

namespace meshtool {

// A model file can be large, and the loader reads all of it.
constexpr std::chrono::milliseconds kMeshLoadLimit{120'000};
constexpr std::chrono::milliseconds kRampLoadLimit{10'000};

struct MeshLoad {
    ProgramRun run;                        // how the loader's run ended
    bool opened = false;                   // the loader's open succeeded
    bool loaded = false;                   // the loader returned true
    std::int32_t triangle_count = 0;       // the mesh's count after the load
    std::uint64_t largest_allocation = 0;  // the block the loader asked for, in bytes
};

MeshLoad LoadMeshAsProgram(const std::filesystem::path& file);

struct RampLoad {
    ProgramRun run;
    bool opened = false;
    // The entries the loader wrote, from entry 0 up; the rest it left alone (the program shows
    // them black). Red, green and blue are equal in every written entry.
    std::array<std::optional<float>, 32> entries;
    int EntriesWritten() const;
};

RampLoad LoadShadeRampAsProgram(const std::filesystem::path& file);

}  // namespace meshtool
