// The import's steps in the order their results need each other; the summary's lines name them.
#include "tools/meshtool/import/pipeline.h"

#include "tools/meshtool/import/steps.h"

namespace meshtool {

// Passes one ImportWork through the steps, each reading what earlier ones left there, then moves
// its mesh into the result. An ImportError thrown by a step ends the import with no partial
// result.
ImportResult ProcessScene(const SceneRecord& scene, const ImportOptions& options) {
    ImportResult result;
    ImportSummary& summary = result.summary;
    ImportWork work;
    Place(scene, options, work, summary);
    MarkUsedVertices(scene, work);
    SurveyPlacedVertices(options, work);
    Fit(options, work, summary);
    Weld(work, summary);
    ChooseFileNormals(options, work);
    BuildTriangles(work, summary);
    Drop(work, summary);
    Simplify(options, work, summary);
    CheckWhatIsLeft(options, work, summary);
    PlaceFileNormals(work);
    Orient(work, summary);
    MakeNormals(options, work, summary);
    // Orient only recorded which triangles to turn; the swap here indexes three normals per
    // triangle, so MakeNormals must have run.
    TurnInward(work);
    MendNormals(work, summary);
    summary.written = work.triangles.size();
    result.mesh = {std::move(work.positions), std::move(work.triangles), std::move(work.normals)};
    return result;
}

}  // namespace meshtool
