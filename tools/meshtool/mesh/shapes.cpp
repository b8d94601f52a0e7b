#include "tools/meshtool/mesh/shapes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "tools/meshtool/support/angles.h"

namespace meshtool {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

Vec3d Normalized(Vec3d a) { return (1.0 / Length(a)) * a; }

// Adds the two triangles of each cell of a grid of `columns` x `rows` cells. `index(i, j)` is
// the vertex at grid point (i, j) for i in [0, columns] and j in [0, rows]; callers wrap i (and
// j for closed tubes) so seam points reuse the same vertex. Each triangle is wound so that it
// faces along d/di x d/dj. Where two corners of a cell are one vertex (at a pole) the collapsed
// triangle is left out.
void AddGrid(ShapeMesh& mesh, int columns, int rows, const std::function<std::uint32_t(int, int)>& index) {
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            const std::uint32_t a = index(i, j);
            const std::uint32_t b = index(i + 1, j);
            const std::uint32_t c = index(i + 1, j + 1);
            const std::uint32_t d = index(i, j + 1);
            if (a != b && b != c) {
                mesh.triangles.push_back({a, b, c});
            }
            if (a != d && c != d) {
                mesh.triangles.push_back({a, c, d});
            }
        }
    }
}

struct KnotPoint {
    Vec3d position;
    Vec3d velocity;
};

KnotPoint KnotPointAt(int p, int q, double t) {
    const double a = kKnotTorusMinor;
    const double cq = Cosine(q * t);
    const double sq = Sine(q * t);
    const double cp = Cosine(p * t);
    const double sp = Sine(p * t);
    const double r = 1.0 + a * cq;
    const double dr = -a * q * sq;
    return {{r * cp, r * sp, a * sq}, {dr * cp - r * p * sp, dr * sp + r * p * cp, a * q * cq}};
}

// Rotates v about the unit axis by `angle` (Rodrigues).
Vec3d Rotated(Vec3d v, Vec3d axis, double angle) {
    const double c = Cosine(angle);
    const double s = Sine(angle);
    return c * v + s * Cross(axis, v) + ((1.0 - c) * Dot(axis, v)) * axis;
}

// Any unit vector perpendicular to the unit vector t.
Vec3d Perpendicular(Vec3d t) {
    const Vec3d axis = std::abs(t.x) < 0.5 ? Vec3d{1.0, 0.0, 0.0} : Vec3d{0.0, 1.0, 0.0};
    return Normalized(Cross(t, axis));
}

// Normals of a rotation-minimising frame along the closed curve sampled at `points` (by double
// reflection). Carried once around, the frame comes back turned about the tangent; that angle is
// spread evenly along the curve so the frame closes without a jump and the tube shows no twist.
std::vector<Vec3d> ClosedRotationMinimisingNormals(const std::vector<Vec3d>& points,
                                                   const std::vector<Vec3d>& tangents) {
    const std::size_t n = points.size();
    std::vector<Vec3d> normals(n + 1);
    normals[0] = Perpendicular(tangents[0]);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t next = (i + 1) % n;
        const Vec3d v1 = points[next] - points[i];
        const double c1 = Dot(v1, v1);
        const Vec3d r_left = normals[i] - (2.0 / c1 * Dot(v1, normals[i])) * v1;
        const Vec3d t_left = tangents[i] - (2.0 / c1 * Dot(v1, tangents[i])) * v1;
        const Vec3d v2 = tangents[next] - t_left;
        const double c2 = Dot(v2, v2);
        const Vec3d r_next = c2 > 0.0 ? r_left - (2.0 / c2 * Dot(v2, r_left)) * v2 : r_left;
        normals[i + 1] = Normalized(r_next - Dot(r_next, tangents[next]) * tangents[next]);
    }
    const Vec3d t0 = tangents[0];
    const double closing = ArcTangent2(Dot(Cross(normals[n], normals[0]), t0), Dot(normals[n], normals[0]));
    normals.pop_back();
    for (std::size_t i = 0; i < n; ++i) {
        const double angle = closing * static_cast<double>(i) / static_cast<double>(n);
        normals[i] = Normalized(Rotated(normals[i], tangents[i], angle));
    }
    return normals;
}

}  // namespace

ShapeMesh MakeSphere(const SphereOptions& options) {
    const int segments = options.segments;
    const int rings = options.rings;
    ShapeMesh mesh;
    mesh.vertices.push_back({{0.0, 1.0, 0.0}, {0.0, 1.0, 0.0}});
    for (int j = 1; j < rings; ++j) {
        const double v = std::numbers::pi * j / rings;
        for (int i = 0; i < segments; ++i) {
            const double u = kTwoPi * i / segments;
            const Vec3d direction{Sine(v) * Cosine(u), Cosine(v), Sine(v) * Sine(u)};
            mesh.vertices.push_back({direction, Normalized(direction)});
        }
    }
    mesh.vertices.push_back({{0.0, -1.0, 0.0}, {0.0, -1.0, 0.0}});
    const auto south = static_cast<std::uint32_t>(mesh.vertices.size() - 1);

    AddGrid(mesh, segments, rings, [&](int i, int j) -> std::uint32_t {
        if (j == 0) {
            return 0;
        }
        if (j == rings) {
            return south;
        }
        return static_cast<std::uint32_t>(1 + (j - 1) * segments + i % segments);
    });
    return mesh;
}

ShapeMesh MakeTorus(const TorusOptions& options) {
    const int segments = options.segments;
    const int sides = options.sides;
    ShapeMesh mesh;
    for (int i = 0; i < segments; ++i) {
        const double u = kTwoPi * i / segments;
        for (int j = 0; j < sides; ++j) {
            const double v = kTwoPi * j / sides;
            const Vec3d normal{Cosine(v) * Cosine(u), Cosine(v) * Sine(u), Sine(v)};
            const Vec3d centre{Cosine(u), Sine(u), 0.0};
            mesh.vertices.push_back({centre + options.minor * normal, normal});
        }
    }
    AddGrid(mesh, segments, sides,
            [&](int i, int j) { return static_cast<std::uint32_t>((i % segments) * sides + j % sides); });
    return mesh;
}

ShapeMesh MakeKnot(const KnotOptions& options) {
    const int segments = options.segments;
    const int sides = options.sides;
    std::vector<Vec3d> points;
    std::vector<Vec3d> tangents;
    for (int i = 0; i < segments; ++i) {
        const KnotPoint point = KnotPointAt(options.p, options.q, kTwoPi * i / segments);
        points.push_back(point.position);
        tangents.push_back(Normalized(point.velocity));
    }
    const std::vector<Vec3d> normals = ClosedRotationMinimisingNormals(points, tangents);

    ShapeMesh mesh;
    for (int i = 0; i < segments; ++i) {
        const Vec3d binormal = Normalized(Cross(tangents[i], normals[i]));
        for (int j = 0; j < sides; ++j) {
            // Going around the tube clockwise when looking along the knot makes the grid's
            // winding face outward.
            const double angle = -kTwoPi * j / sides;
            const Vec3d normal = Normalized(Cosine(angle) * normals[i] + Sine(angle) * binormal);
            mesh.vertices.push_back({points[i] + options.tube * normal, normal});
        }
    }
    AddGrid(mesh, segments, sides,
            [&](int i, int j) { return static_cast<std::uint32_t>((i % segments) * sides + j % sides); });
    return mesh;
}

bool KnotTubeFits(int p, int q, double tube) {
    constexpr int kSamples = 2048;
    std::vector<Vec3d> points(kSamples);
    std::vector<double> arc(kSamples, 0.0);
    for (int i = 0; i < kSamples; ++i) {
        points[i] = KnotPointAt(p, q, kTwoPi * i / kSamples).position;
        if (i > 0) {
            arc[i] = arc[i - 1] + Length(points[i] - points[i - 1]);
        }
    }
    const double total = arc[kSamples - 1] + Length(points[0] - points[kSamples - 1]);

    // Points closer than a tube diameter must be near each other along the knot, within half a
    // turn around a circle of the tube's radius. Any other such pair means the tube runs into
    // another strand, or folds over a bend tighter than itself.
    const double neighbourhood = std::numbers::pi * tube;
    for (int i = 0; i < kSamples; ++i) {
        for (int j = i + 1; j < kSamples; ++j) {
            const double along = std::min(arc[j] - arc[i], total - (arc[j] - arc[i]));
            if (along > neighbourhood && Length(points[j] - points[i]) < 2.0 * tube) {
                return false;
            }
        }
    }
    return true;
}

void FitToRadius(ShapeMesh& mesh, double radius) {
    if (mesh.vertices.empty()) {
        return;
    }
    Vec3d low = mesh.vertices.front().position;
    Vec3d high = low;
    for (const ShapeVertex& vertex : mesh.vertices) {
        low = {std::min(low.x, vertex.position.x), std::min(low.y, vertex.position.y),
               std::min(low.z, vertex.position.z)};
        high = {std::max(high.x, vertex.position.x), std::max(high.y, vertex.position.y),
                std::max(high.z, vertex.position.z)};
    }
    const Vec3d centre = 0.5 * (low + high);
    double farthest = 0.0;
    for (const ShapeVertex& vertex : mesh.vertices) {
        farthest = std::max(farthest, Length(vertex.position - centre));
    }
    const double scale = radius / farthest;
    for (ShapeVertex& vertex : mesh.vertices) {
        vertex.position = scale * (vertex.position - centre);
    }
}

TriangleList ToTriangles(const ShapeMesh& mesh) {
    const auto to_float = [](Vec3d v) {
        return Vec3f{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    };
    TriangleList triangles;
    triangles.reserve(mesh.triangles.size());
    for (const auto& indices : mesh.triangles) {
        Triangle triangle;
        for (int k = 0; k < 3; ++k) {
            const ShapeVertex& vertex = mesh.vertices[indices[k]];
            triangle.vertices[k] = {to_float(Normalized(vertex.normal)), to_float(vertex.position)};
        }
        triangles.push_back(triangle);
    }
    return triangles;
}

}  // namespace meshtool
