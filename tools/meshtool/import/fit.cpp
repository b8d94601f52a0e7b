// Fitted: the model centred and scaled to the radius the options ask for.
#include "tools/meshtool/import/steps.h"

#include <cmath>

namespace meshtool {

// Fitted: the bounding box centred and its farthest point scaled to the radius. It is worked
// out before the weld, which compares the positions as they are written.
void Fit(const ImportOptions& options, ImportWork& work, ImportSummary& summary) {
    if (!options.fit) {
        return;
    }
    work.centre = 0.5 * (work.box.low + work.box.high);
    const Vec3d centre = work.centre;
    // The largest squared distance, and its root once: the root keeps the order of its arguments.
    const double farthest = std::sqrt(ForEachUsed(
        work, 0.0,
        [&](const Placement& p, std::size_t v, double& far) {
            const Vec3d d = ApplyPoint(p, p.mesh->positions[v]) - centre;
            far = std::max(far, Dot(d, d));
        },
        [](double& into, double from) { into = std::max(into, from); }));
    if (!std::isfinite(farthest) || !Finite(centre)) {
        throw ImportError("the model's coordinates are too large to place");
    }
    work.scale = farthest > 0.0 ? options.radius / farthest : 1.0;
    summary.fitted = true;
    summary.scale = work.scale;
}

}  // namespace meshtool
