// Runs the program's LoadMesh and LoadShadeRamp in a child process on a user's file.
#include "tools/meshtool/program/loaders.h"

#include <bit>
#include <cstring>

#include "data/mesh_loader.h"
#include "data/shade_ramp_loader.h"
#include "state/app_state.h"
#include "state/shade_ramp.h"
#include "tools/meshtool/program/platform.h"

namespace meshtool {
namespace {

// Crosses from the child process as raw bytes, so it must stay trivially copyable: a pointer or a
// string in it would mean nothing to the parent.
struct MeshLoadResult {
    bool opened;
    bool loaded;
    std::int32_t triangle_count;
    std::uint64_t largest_allocation;
};

struct RampLoadResult {
    bool opened;
    ShadeRamp ramp;
};

// A signalling NaN: the loader's conversions never make one, so an entry still holding it is one
// the loader did not write.
constexpr std::uint32_t kUnwritten = 0x7FA5A5A5u;

template <typename T>
std::vector<std::uint8_t> BytesOf(const T& value) {
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// A size mismatch returns false and leaves value untouched, so a partial result is never taken for
// a whole one.
template <typename T>
bool ValueFrom(const std::vector<std::uint8_t>& bytes, T& value) {
    if (bytes.size() != sizeof value) return false;
    std::memcpy(&value, bytes.data(), sizeof value);
    return true;
}

// A child that returned without its whole result did not really return.
void MarkIncomplete(ProgramRun& run) {
    run.ending = ProgramRun::Ending::crashed;
    run.messages += "the program's code returned no result\n";
}

}  // namespace

// The load's other fields keep their defaults unless the run returned a whole result, so check
// run.ending before trusting a false or a zero.
MeshLoad LoadMeshAsProgram(const std::filesystem::path& file) {
    MeshLoad load;
    load.run = RunProgramCode(
        file, "model.txt",
        [] {
            // The load comes first, because the recorded calls and the global mesh are read for
            // what it left in them. Both belong to the child, so whatever the parent needs has to
            // be copied into result.
            MeshLoadResult result{};
            result.loaded = LoadMesh();
            result.opened = RecordedLoaderCalls().file_opened;
            result.triangle_count = mesh.triangle_count;
            result.largest_allocation = RecordedLoaderCalls().largest_allocation;
            return BytesOf(result);
        },
        kMeshLoadLimit);
    MeshLoadResult result{};
    if (load.run.ending == ProgramRun::Ending::returned) {
        if (ValueFrom(load.run.result, result)) {
            load.opened = result.opened;
            load.loaded = result.loaded;
            load.triangle_count = result.triangle_count;
            load.largest_allocation = result.largest_allocation;
        } else {
            MarkIncomplete(load.run);
        }
    }
    return load;
}

// Counts up to the first gap: with entries 0 to 4 and 7 written, it returns 5.
int RampLoad::EntriesWritten() const {
    int written = 0;
    while (written < static_cast<int>(entries.size()) && entries[static_cast<std::size_t>(written)]) ++written;
    return written;
}

RampLoad LoadShadeRampAsProgram(const std::filesystem::path& file) {
    RampLoad load;
    load.run = RunProgramCode(
        file, "shader.txt",
        [] {
            RampLoadResult result{};
            // Every entry is marked before the load, so that those the loader leaves alone can be
            // told from those it set, even to zero.
            for (ShadeTexel& texel : result.ramp.entries) {
                texel.red = texel.green = texel.blue = std::bit_cast<float>(kUnwritten);
            }
            // Here the loader's own return value stands for opened; the mesh load asks the
            // recorded calls instead.
            const bool opened = LoadShadeRamp(result.ramp);
            result.opened = opened;
            return BytesOf(result);
        },
        kRampLoadLimit);
    RampLoadResult result{};
    if (load.run.ending == ProgramRun::Ending::returned) {
        if (ValueFrom(load.run.result, result)) {
            load.opened = result.opened;
            for (std::size_t k = 0; k < load.entries.size(); ++k) {
                const float red = result.ramp.entries[k].red;
                // Compared as bits because a NaN is unequal even to itself. Red alone decides, as
                // the three channels are equal in a written entry; an unwritten one stays nullopt.
                if (std::bit_cast<std::uint32_t>(red) != kUnwritten) load.entries[k] = red;
            }
        } else {
            MarkIncomplete(load.run);
        }
    }
    return load;
}

}  // namespace meshtool
