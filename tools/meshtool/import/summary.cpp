// The lines printed after a successful import.
#include "tools/meshtool/import/summary.h"

#include <sstream>

#include "tools/meshtool/mesh/mesh.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {

// Assembles the report in one stream, a line per topic, from finished counts; nothing is computed
// here but the byte size at the end. Optional parts hang on a nonzero count or a non-empty string,
// so an uneventful import prints short lines.
std::string FormatSummary(const ImportSummary& s, const ImportOptions& options) {
    std::ostringstream out;
    out << "read: " << CountOf(s.triangles_read, "triangle", "triangles") << ' '
        << (s.read_from.empty() ? "in " + CountOf(s.meshes, "mesh", "meshes") : s.read_from);
    if (s.points_and_lines > 0) {
        out << ", " << s.points_and_lines << " points and lines ignored";
    }
    out << '\n';
    if (!s.pose.empty()) {
        out << s.pose << '\n';
    }
    out << "dropped: " << s.degenerate << " degenerate, " << s.duplicates << " repeated\n";
    out << "welded: " << s.corners << " corners onto " << CountOf(s.positions, "position", "positions") << '\n';
    if (s.simplified_from > 0) {
        out << "simplified: " << s.simplified_from << " to " << CountOf(s.written, "triangle", "triangles");
        if (s.closed_pieces_opened > 0) {
            out << "; " << CountOf(s.closed_pieces_opened, "closed piece is", "closed pieces are")
                << " no longer closed (";
            // The comma belongs to the first part and appears only when the second follows: 2
            // overshared and 3 open edges give "2 edges shared by more than two triangles, 3 edges
            // of one triangle only".
            if (s.opened_overshared_edges > 0) {
                out << CountOf(s.opened_overshared_edges, "edge", "edges") << " shared by more than two triangles"
                    << (s.opened_open_edges > 0 ? ", " : "");
            }
            if (s.opened_open_edges > 0) {
                out << CountOf(s.opened_open_edges, "edge", "edges") << " of one triangle only";
            }
            out << ')';
        }
        out << '\n';
    }
    out << "normals: ";
    // The summary names what was stored, so `automatic`, a choice still to be made, has no words
    // of its own.
    switch (s.normals) {
        case NormalSource::file:
            out << "the file's own";
            if (s.pieces_with_normals_turned > 0) {
                out << ", turned in " << CountOf(s.pieces_with_normals_turned, "piece", "pieces")
                    << " to match the winding";
            }
            break;
        case NormalSource::smooth:
            out << "made anew, smooth";
            // Only a limit below 180 degrees is named, since two directions cannot differ by more
            // than that.
            if (options.crease_degrees < 180.0) {
                out << " up to a crease of " << options.crease_degrees << " degrees";
            }
            break;
        case NormalSource::flat:
            out << "made anew, flat";
            break;
        case NormalSource::automatic:
            break;
    }
    if (!s.normals_reason.empty()) {
        out << " (" << s.normals_reason << ")";
    }
    if (s.triangles_with_normals_replaced > 0) {
        out << ", " << CountOf(s.triangles_with_normals_replaced, "triangle", "triangles")
            << " pointing against their face given the face's normal";
    }
    out << '\n';
    out << "winding: " << CountOf(s.pieces, "piece", "pieces");
    if (s.open_pieces > 0) {
        out << " (" << s.open_pieces << " open)";
    }
    if (s.triangles_turned == 0) {
        out << ", already counter-clockwise seen from outside\n";
    } else {
        out << ", " << CountOf(s.triangles_turned, "triangle", "triangles") << " in "
            << CountOf(s.pieces_turned, "piece", "pieces") << " turned to be counter-clockwise seen from outside\n";
    }
    // The scale and radius print with the stream's default six significant digits, so a scale of
    // 0.0123456789 reads 0.0123457.
    if (s.fitted) {
        out << "fitted: centred and scaled by " << s.scale << " to a bounding radius of " << options.radius << '\n';
    } else {
        out << "fitted: no, coordinates kept (--no-fit)\n";
    }
    // The byte size is worked out from a signed 32-bit count, so `written` has to stay within
    // 2147483647 for this line to hold.
    out << "written: " << CountOf(s.written, "triangle", "triangles") << ", "
        << BytesNeeded(static_cast<std::int32_t>(s.written)) << " bytes\n";
    return out.str();
}

}  // namespace meshtool
