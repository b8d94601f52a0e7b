// What an import did, and the lines that say so.
#pragma once

#include <cstdint>
#include <string>

#include "tools/meshtool/import/options.h"

namespace meshtool {

struct ImportSummary {
    std::uint64_t meshes = 0;
    std::uint64_t triangles_read = 0;
    std::string read_from;  // the scene record's
    std::string pose;       // the line that says how the model was turned
    std::uint64_t points_and_lines = 0;
    std::uint64_t degenerate = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t corners = 0;          // triangle corners welded ...
    std::uint64_t positions = 0;        // ... onto this many distinct positions
    std::uint64_t simplified_from = 0;  // 0: not simplified
    // Pieces closed before simplifying and not after, and their edges used by one triangle only
    // and by more than two.
    std::uint64_t closed_pieces_opened = 0;
    std::uint64_t opened_open_edges = 0;
    std::uint64_t opened_overshared_edges = 0;
    std::uint64_t written = 0;
    NormalSource normals = NormalSource::file;          // file, smooth or flat: what was stored
    std::string normals_reason;                         // why normals were made anew, when they were
    std::uint64_t triangles_with_normals_replaced = 0;  // file normals pointing against their face
    std::uint64_t pieces_with_normals_turned = 0;
    std::uint64_t pieces = 0;
    std::uint64_t pieces_turned = 0;
    std::uint64_t triangles_turned = 0;
    std::uint64_t open_pieces = 0;
    bool fitted = false;
    double scale = 1.0;
};

// The lines printed after a successful import, each ending in a line end.
std::string FormatSummary(const ImportSummary& summary, const ImportOptions& options);

}  // namespace meshtool
