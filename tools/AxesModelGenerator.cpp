// Writes the orientation-axes model that the axis overlay of every 3D view draws: three arrows
// along +X (red), +Y (green) and +Z (blue) of length 1 from a small grey hub, unlit, with shading
// baked into the vertex colours so the arrows read as solid at 80 x 80 pixels.
// usage: bw_make_axes <output .osgt>

#include <cmath>
#include <cstdio>
#include <osg/Geode>
#include <osg/Geometry>
#include <osgDB/WriteFile>

namespace {

// segments is the number of sides of each shaft and cone.
const float pi = 3.14159265358979f;
const int segments = 16;

// Bakes a fixed light into the colour: lit = 0.6 + 0.4 * max(0, normal · light). A face turned
// away from the light keeps 60% of its colour, and a unit normal equal to the light gives 100%.
osg::Vec4 shade(const osg::Vec4& colour, const osg::Vec3& normal) {
    osg::Vec3 light(0.35f, -0.45f, 0.82f);
    light.normalize();
    const float lit = 0.6f + 0.4f * std::max(0.0f, normal * light);
    return osg::Vec4(colour.r() * lit, colour.g() * lit, colour.b() * lit, 1.0f);
}

// Frame of an axis: direction d and two unit vectors across it.
struct Frame {
    osg::Vec3 d, u, v;
};

// The two cross vectors follow the axis cyclically. For example, axis 2 gives d = Z, u = X and v =
// Y, so (u, v, d) is right-handed for every axis.
Frame frameFor(int axis) {
    const osg::Vec3 e[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return {e[axis], e[(axis + 1) % 3], e[(axis + 2) % 3]};
}

// All three vertices get the same shaded colour, so each triangle draws flat under per-vertex
// binding.
void addTriangle(osg::Vec3Array* vertices, osg::Vec4Array* colours, const osg::Vec4& colour,
                 const osg::Vec3& a, const osg::Vec3& b, const osg::Vec3& c, const osg::Vec3& normal) {
    vertices->push_back(a);
    vertices->push_back(b);
    vertices->push_back(c);
    const osg::Vec4 shaded = shade(colour, normal);
    colours->push_back(shaded);
    colours->push_back(shaded);
    colours->push_back(shaded);
}

// Each of the 16 segments adds four triangles: two for the shaft side from 0 to 0.72, one for the
// cone side from the head ring to the tip at 1.0, and one closing the head base. That gives 192
// vertices per arrow.
osg::Geometry* arrow(int axis, const osg::Vec4& colour, const char* name) {
    const Frame f = frameFor(axis);
    const float shaftRadius = 0.035f, shaftEnd = 0.72f, headRadius = 0.09f, tip = 1.0f;
    auto* vertices = new osg::Vec3Array;
    auto* colours = new osg::Vec4Array(osg::Array::BIND_PER_VERTEX);
    for (int i = 0; i < segments; ++i) {
        const float a0 = 2.0f * pi * i / segments, a1 = 2.0f * pi * (i + 1) / segments;
        const osg::Vec3 r0 = f.u * std::cos(a0) + f.v * std::sin(a0);
        const osg::Vec3 r1 = f.u * std::cos(a1) + f.v * std::sin(a1);
        // The chord midpoint stands in as the outward normal for the segment's shaft faces and as
        // the radial part of the cone normal.
        const osg::Vec3 mid = (r0 + r1) * 0.5f;
        // Shaft side.
        const osg::Vec3 s00 = r0 * shaftRadius, s01 = r1 * shaftRadius;
        const osg::Vec3 s10 = f.d * shaftEnd + r0 * shaftRadius, s11 = f.d * shaftEnd + r1 * shaftRadius;
        addTriangle(vertices, colours, colour, s00, s01, s11, mid);
        addTriangle(vertices, colours, colour, s00, s11, s10, mid);
        // Head: cone side and the ring that closes it at its base.
        const osg::Vec3 h0 = f.d * shaftEnd + r0 * headRadius, h1 = f.d * shaftEnd + r1 * headRadius;
        // The slant of the cone runs -0.09 radially and +0.28 along d. The vector (0.28 radial,
        // 0.09 along d) has a zero dot product with it, so it is perpendicular to the cone's
        // surface.
        osg::Vec3 coneNormal = mid * (tip - shaftEnd) + f.d * headRadius;
        coneNormal.normalize();
        addTriangle(vertices, colours, colour, h0, h1, f.d * tip, coneNormal);
        // The winding is reversed (h1 before h0), so this base triangle faces -d, back toward the
        // shaft, matching its normal.
        addTriangle(vertices, colours, colour, h1, h0, f.d * shaftEnd, -f.d);
    }
    auto* geometry = new osg::Geometry;
    geometry->setName(name);
    geometry->setVertexArray(vertices);
    geometry->setColorArray(colours, osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices->size())));
    return geometry;
}

// The hub's radius of 0.07 is larger than the shaft radius of 0.035, so it covers the shafts' open
// ends at the origin. The faces wind counterclockwise seen from outside; for face {0,2,4}, for
// example, the cross product points to (+,+,+).
osg::Geometry* hub() {
    const float r = 0.07f;
    const osg::Vec4 grey(0.75f, 0.75f, 0.75f, 1.0f);
    auto* vertices = new osg::Vec3Array;
    auto* colours = new osg::Vec4Array(osg::Array::BIND_PER_VERTEX);
    // An octahedron is round enough at this size.
    const osg::Vec3 p[6] = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
    const int faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                             {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (const auto& face : faces) {
        // The sum of a face's three vertices points straight out through that face's centre.
        osg::Vec3 normal = p[face[0]] + p[face[1]] + p[face[2]];
        normal.normalize();
        addTriangle(vertices, colours, grey, p[face[0]], p[face[1]], p[face[2]], normal);
    }
    auto* geometry = new osg::Geometry;
    geometry->setName("AxesHub");
    geometry->setVertexArray(vertices);
    geometry->setColorArray(colours, osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices->size())));
    return geometry;
}

} // namespace

// The program returns 2 for a wrong argument count and 1 when writing fails. osgDB picks the
// output format from the file's extension.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output .osgt>\n", argv[0]);
        return 2;
    }
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName("Axes");
    // Lighting is turned off so that the baked vertex colours show exactly as computed.
    geode->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    geode->addDrawable(arrow(0, osg::Vec4(0.92f, 0.22f, 0.2f, 1.0f), "AxisX"));
    geode->addDrawable(arrow(1, osg::Vec4(0.3f, 0.82f, 0.25f, 1.0f), "AxisY"));
    geode->addDrawable(arrow(2, osg::Vec4(0.25f, 0.45f, 1.0f, 1.0f), "AxisZ"));
    geode->addDrawable(hub());
    if (!osgDB::writeNodeFile(*geode, argv[1])) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
