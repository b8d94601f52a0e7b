// Dropped: what the program cannot draw; then what is left checked.
#include "tools/meshtool/import/steps.h"

#include <string>

#include "tools/meshtool/mesh/undrawable.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {

// Dropped: degenerate triangles and repeats of one.
void Drop(ImportWork& work, ImportSummary& summary) {
    const DropCounts counts = DropUndrawable(work.positions, work.triangles, work.corners);
    summary.degenerate += counts.degenerate;
    summary.duplicates += counts.repeated;
}

// What is left must be something the program can draw and hold.
void CheckWhatIsLeft(const ImportOptions& options, const ImportWork& work, const ImportSummary& summary) {
    if (work.triangles.empty()) {
        throw ImportError("the model has no triangles with area (" +
                          CountOf(summary.degenerate + summary.duplicates, "was", "were") + " degenerate or repeated)");
    }
    if (work.triangles.size() > options.triangle_limit) {
        throw ImportError("the model has " + CountOf(work.triangles.size(), "triangle", "triangles") +
                          ", more than the program can hold in a 32-bit process (" +
                          std::to_string(options.triangle_limit) + "); simplify it with --max-triangles N");
    }
}

}  // namespace meshtool
