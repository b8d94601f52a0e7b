// The mesh load checked against a model of the loader: the calls it makes in order, the fault or
// short read that each of them meets, and what that leaves in the Mesh.
#include <algorithm>
#include <cstring>
#include <string>

#include "data/mesh_loader.h"
#include "fuzz/loader_checks.h"
#include "platform/fake/fake_platform.h"
#include "state/app_state.h"

namespace {

// Blocks beyond this size are refused as the system would refuse a block it has no room for, so
// that a large count costs no real memory.
constexpr DWORD kLargestBlock = 1 << 20;
constexpr int32_t kLargestCount = static_cast<int32_t>(0xFFFFFFFFu / sizeof(MeshTriangle));

// The Mesh before the load, so that a load that opens nothing can be seen to leave it alone.
MeshTriangle* const kUntouchedTriangles = reinterpret_cast<MeshTriangle*>(alignof(MeshTriangle) * 3);
constexpr int32_t kUntouchedCount = -7;

struct Expected {
    bool returned = true;
    bool result = false;
    int32_t run_error = 0;
    int32_t triangle_count = kUntouchedCount;
    bool null_triangles = false;
    std::string block;
};

bool Fails(const FaultPlan& plan, const char* function, int call) {
    return plan.failing_function != nullptr && std::strcmp(plan.failing_function, function) == 0 &&
           plan.failing_call == call;
}

Expected Fatal(int32_t number) {
    Expected expected;
    expected.returned = false;
    expected.run_error = number;
    return expected;
}

// How many bytes the n-th read delivers when it asks for `asked` and the file has `left`.
size_t Delivered(const FaultPlan& plan, int call, size_t asked, size_t left) {
    size_t delivered = std::min(asked, left);
    if (plan.short_read_call == call) delivered = std::min<size_t>(delivered, plan.short_read_bytes);
    return delivered;
}

Expected Model(std::string_view file, const FaultPlan& plan) {
    Expected expected;
    if (Fails(plan, "CreateFileA", 1)) return expected;

    if (Fails(plan, "ReadFile", 1)) return Fatal(static_cast<int32_t>(plan.error));
    if (Delivered(plan, 1, 4, file.size()) < 4) return Fatal(100);
    int32_t count = 0;
    std::memcpy(&count, file.data(), 4);

    if (count < 0 || count > kLargestCount) {
        if (Fails(plan, "CloseHandle", 1)) return Fatal(static_cast<int32_t>(plan.error));
        expected.triangle_count = 0;
        expected.null_triangles = true;
        return expected;
    }
    const DWORD size = static_cast<DWORD>(count) * static_cast<DWORD>(sizeof(MeshTriangle));
    if (size != 0 && (Fails(plan, "GlobalAlloc", 1) || size > kLargestBlock)) return Fatal(203);
    const size_t payload =
        Fails(plan, "ReadFile", 2) ? 0 : Delivered(plan, 2, size, file.size() - 4);
    if (Fails(plan, "CloseHandle", 1)) return Fatal(static_cast<int32_t>(plan.error));

    expected.result = true;
    expected.triangle_count = count;
    expected.null_triangles = size == 0;
    expected.block = std::string(file.substr(4, payload)) + std::string(size - payload, '\0');
    return expected;
}

bool LoadTheMesh(void*) { return LoadMesh(); }

}  // namespace

void CheckMeshLoad(std::string_view file, const FaultPlan& plan) {
    FaultPlan with_allocation_limit = plan;
    int32_t count = 0;
    if (file.size() >= 4) std::memcpy(&count, file.data(), 4);
    with_allocation_limit.refuse_first_allocation =
        count > 0 && count <= kLargestCount &&
        static_cast<DWORD>(count) * static_cast<DWORD>(sizeof(MeshTriangle)) > kLargestBlock;
    const Expected expected = Model(file, plan);

    mesh = {kUntouchedCount, kUntouchedTriangles};
    const LoadOutcome outcome = RunLoad("model.txt", file, with_allocation_limit, LoadTheMesh, nullptr);
    if (outcome.returned != expected.returned) Finding(expected.returned ? "an unexpected fatal run-time error"
                                                                         : "a load that returned instead of failing");
    if (!outcome.returned) {
        if (outcome.run_error != expected.run_error) Finding("the wrong run-time error number");
        return;
    }
    if (outcome.result != expected.result) Finding("the wrong load result");
    if (mesh.triangle_count != expected.triangle_count) Finding("the wrong triangle count");
    if (expected.triangle_count == kUntouchedCount) {
        if (mesh.triangles != kUntouchedTriangles) Finding("a Mesh changed by a load that opened nothing");
        return;
    }
    if ((mesh.triangles == nullptr) != expected.null_triangles) Finding("a block where none belongs, or none");
    if (!expected.block.empty() && std::memcmp(mesh.triangles, expected.block.data(), expected.block.size()) != 0)
        Finding("a block that differs from the payload followed by zeros");
}
