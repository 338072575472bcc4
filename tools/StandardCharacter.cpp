/*
 * Builds a rigged, skinned mannequin as an FBX document and writes it as a binary file. A test
 * variant adds a texture, a visor with a blend shape and a two-second animation take. The joint
 * table is computed once from fixed body proportions. The mannequin's pieces are laid out from
 * those joint positions, lathed into rings of vertices and skinned by where each ring lies along
 * its piece's axis. A Writer hands out object ids, creates object records and the OO and OP
 * connections between them, and counts records per class for the Definitions section, which build
 * fills last; write saves the document and, for the variant, the PNG from texturePng beside it.
 */
#include "StandardCharacter.h"

#include "ReplacingFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <zlib.h>

namespace {

using fbx::Node;
using fbx::Property;
using Vec3 = std::array<double, 3>;

// Component-wise Vec3 arithmetic; operator* only scales by a scalar on the right, so every scaling
// in this file is written as v * s.
Vec3 operator+(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 operator-(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 operator*(const Vec3& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// Right-handed cross product, so cross(X, Y) = Z. addPiece uses it for e2 = dir x e1 and for face
// normals, so swapping the arguments would flip both.
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const Vec3& a) {
    return std::sqrt(dot(a, a));
}

constexpr double kPi = 3.14159265358979323846;
// Converts seconds to the integer key times and time spans, so the two-second take ends at
// 92372316000 ticks.
constexpr int64_t kTicksPerSecond = 46186158000LL;
// Total height in metres: HeadNub sits exactly at it and every body split in makeJoints scales
// from it.
constexpr double kHeight = 1.75;
// Each piece of the mannequin gets a tile of its own in this grid of the UV square.
constexpr int kTileColumns = 6, kTileRows = 5;

// ---------------------------------------------------------------------------------------------
// Skeleton. Lengths follow the body splits of the bone-length editor for a 175 cm body (crotch
// height, trunk, neck and head; ankle, shank and thigh; hand, forearm and upper arm of half the arm
// span), so that measuring this character gives the editor's own proportions. The shoulders are
// wider than the editor's split so that the hanging arms clear the chest.

// One finger of the left hand in units of the hand's length, from the wrist: where its first
// bone starts, the unit direction of the chain and the lengths of its three bones; the right hand
// mirrors x. Knuckles lie on an arc, the index and ring fingers a little shorter than the middle
// one and the little finger shortest; the thumb starts low on the palm's front edge.
struct FingerLayout {
    const char* name;
    Vec3 base;
    Vec3 dir;
    // Lengths are in hand lengths. For the middle finger, base 0.50 plus 0.24 + 0.15 + 0.11 puts
    // the tip 1.00 hand length below the wrist, which is what keeps the hand split.
    double segments[3];
};

// A function-local static builds this once on first call, and makeJoints and mannequinPieces share
// it, so both walk the fingers in the same order with the same names.
const std::vector<FingerLayout>& fingerLayouts() {
    static const std::vector<FingerLayout> layouts = [] {
        // The thumb's direction has length about 0.9955, so the stored unit vector is close to
        // these numbers but not equal to them.
        const Vec3 thumb{-0.15, -0.42, -0.89};
        return std::vector<FingerLayout>{
            {"Thumb", {-0.055, -0.117, -0.10}, thumb * (1.0 / length(thumb)), {0.22, 0.17, 0.13}},
            {"Index", {0, -0.128, -0.48}, {0, 0, -1}, {0.215, 0.13, 0.10}},
            {"Middle", {0, 0, -0.50}, {0, 0, -1}, {0.24, 0.15, 0.11}},
            {"Ring", {0, 0.112, -0.49}, {0, 0, -1}, {0.22, 0.14, 0.105}},
            {"Pinky", {0, 0.213, -0.455}, {0, 0, -1}, {0.17, 0.10, 0.09}},
        };
    }();
    return layouts;
}

// Positions are bind-pose world coordinates in metres (Z up, -Y front). Every joint is pushed
// after its parent; build looks up the parent's id while walking this table, and a child placed
// before its parent would make boneIds.at throw.
std::vector<StandardCharacter::Joint> makeJoints() {
    // With kHeight = 1.75, crotch is 0.9158, trunk 0.5424 and neck 0.0955, so the Neck joint sits
    // at 1.4582 and the Head joint at 1.5537.
    const double crotch = 0.5233 * kHeight;
    const double trunk = 0.30994 * kHeight;
    const double neck = 0.0546 * kHeight;
    // The ankle height (0.093 of the crotch height) is what remains below the shank.
    const double shank = 0.411 * crotch, thigh = 0.496 * crotch;
    // Arm splits are fractions of half the span (0.875): hand 0.1881, forearm 0.2234 and upper arm
    // 0.3088, which puts the wrist at about 0.898.
    const double halfSpan = 0.5 * kHeight;
    const double hand = 0.215 * halfSpan, forearm = 0.2553 * halfSpan, upperArm = 0.3529 * halfSpan;

    const double hipJointZ = crotch;
    const double neckZ = hipJointZ + trunk;
    const double headZ = neckZ + neck;
    // Spine1 sits 0.11 above the hip joint, and the stretch from Spine1 to Neck is cut into four
    // equal steps of about 0.108 for Spine2 to Spine4.
    const double spine1Z = hipJointZ + 0.11;
    const double spineStep = (neckZ - spine1Z) / 4.0;
    const double shoulderZ = neckZ - 0.028;
    // Distances of the arm joint and of the hip joint from the midline, before the side sign is
    // applied.
    const double armX = 0.20, hipX = 0.09;

    // Hips is the only root, with an empty parent. It sits 0.04 above the leg joints, which hang
    // from Spine1 instead.
    std::vector<StandardCharacter::Joint> j = {
        {"Hips", "", {0, 0, hipJointZ + 0.04}},
        {"Spine", "Hips", {0, 0, hipJointZ + 0.075}},
        {"Spine1", "Spine", {0, 0, spine1Z}},
        {"Spine2", "Spine1", {0, 0, spine1Z + spineStep}},
        {"Spine3", "Spine2", {0, 0, spine1Z + 2 * spineStep}},
        {"Spine4", "Spine3", {0, 0, spine1Z + 3 * spineStep}},
        {"Neck", "Spine4", {0, 0, neckZ}},
        {"Head", "Neck", {0, 0, headZ}},
        {"HeadNub", "Head", {0, 0, kHeight}},
    };
    for (const char* sideName : {"Left", "Right"}) {
        const std::string p(sideName);
        // Left joints go to +x because, facing -Y with Z up, the character's left is +x. The right
        // side reuses every formula with s = -1.
        const double s = p == "Left" ? 1.0 : -1.0;
        const double wristZ = shoulderZ - upperArm - forearm;
        j.push_back({p + "Shoulder", "Neck", {s * 0.035, 0, shoulderZ}});
        j.push_back({p + "Arm", p + "Shoulder", {s * armX, 0, shoulderZ}});
        j.push_back({p + "ForeArm", p + "Arm", {s * armX, 0, shoulderZ - upperArm}});
        const Vec3 wrist{s * armX, 0, wristZ};
        j.push_back({p + "Hand", p + "ForeArm", wrist});
        // Five chains of three bones and a tip. The palm faces the thigh and the thumb points
        // forward and down; the middle finger's knuckle, joints and tip keep the hand split.
        for (const FingerLayout& f : fingerLayouts()) {
            // The layout's x is mirrored by s and every offset is scaled by the hand length. The
            // left middle finger's base lands 0.50 x 0.1881 = 0.094 below the wrist, at about z
            // 0.804.
            const Vec3 base = wrist + Vec3{s * f.base[0], f.base[1], f.base[2]} * hand;
            const Vec3 dir{s * f.dir[0], f.dir[1], f.dir[2]};
            const std::string chain = p + "Hand" + f.name;
            double along = 0.0;
            // Passes k = 0 to 2 place the three bones and k = 3 places the Nub. Joint k sits at
            // the sum of the first k segments, so the middle finger's joints lie 0, 0.24, 0.39 and
            // 0.50 hand lengths from its base.
            for (int k = 0; k < 4; ++k) {
                // Joint 1 hangs from the hand; each later joint hangs from the one pushed on the
                // previous pass.
                const std::string parent = k == 0 ? p + "Hand" : chain + std::to_string(k);
                j.push_back({k == 3 ? chain + "Nub" : chain + std::to_string(k + 1), parent,
                             base + dir * (along * hand)});
                if (k < 3)
                    along += f.segments[k];
            }
        }
    }
    for (const char* sideName : {"Left", "Right"}) {
        const std::string p(sideName);
        const double s = p == "Left" ? 1.0 : -1.0;
        // The legs hang from Spine1, not from Hips, although their joint sits at the hip-joint
        // height below it.
        j.push_back({p + "UpLeg", "Spine1", {s * hipX, 0, hipJointZ}});
        j.push_back({p + "Leg", p + "UpLeg", {s * hipX, 0, hipJointZ - thigh}});
        // The foot joint lands at 0.9158 - 0.4542 - 0.3764 = 0.0852, the ankle height named above.
        j.push_back({p + "Foot", p + "Leg", {s * hipX, 0, hipJointZ - thigh - shank}});
        // Toe joints lie on the floor, ahead of the ankle because -y is the front.
        j.push_back({p + "ToeBase", p + "Foot", {s * hipX, -0.14, 0}});
        j.push_back({p + "ToeBaseNub", p + "ToeBase", {s * hipX, -0.20, 0}});
    }
    return j;
}

// Bind-pose world position of a named joint. Only names from the joint table are passed here;
// joint() returns null for any other name.
Vec3 at(const std::string& name) {
    return StandardCharacter::joint(name)->position;
}

// ---------------------------------------------------------------------------------------------
// Mannequin: one closed, smooth piece per body part (a lathe of elliptic rings along an axis,
// domed at both ends), merged into one mesh. Each piece lists the bones along its axis; a vertex
// belongs to the bone whose stretch of the axis holds it, blended with the neighbour across a band
// around each joint.

struct Ring {
    double a;      // distance along the axis from the piece's start
    double r1, r2; // radii along e1 and e2
    Vec3 shift;    // offset of the ring's centre
};

struct Piece {
    Vec3 start;
    Vec3 dir; // unit
    Vec3 e1;  // unit, across dir; e2 = dir x e1
    std::vector<Ring> profile;
    // Depths of the domes added beyond the first and last profile rings along the axis. In bones,
    // each joint name is paired with a point whose projection on the axis marks where that bone
    // takes over; the first bone's point is never read.
    double capStart, capEnd;
    // Bones along the axis: the first holds everything before the second's joint, and so on.
    std::vector<std::pair<std::string, Vec3>> bones;
};

struct Vertex {
    // Normals start at zero and are summed, then normalised, in addPiece; u and v address the
    // piece's own tile.
    Vec3 p, n;
    double u, v;
    std::vector<std::pair<int, double>> weights; // joint index, weight
};

struct MeshData {
    std::vector<Vertex> vertices;
    // Each polygon lists three or four indices into vertices, wound in the order addPiece emits
    // them.
    std::vector<std::vector<int>> polygons;
};

// Linear search over the joint table that returns the index, or -1 for an unknown name. Vertex
// weights and skin clusters index joints() with the result.
int jointIndex(const std::string& name) {
    const auto& js = StandardCharacter::joints();
    for (size_t i = 0; i < js.size(); ++i)
        if (js[i].name == name)
            return int(i);
    return -1;
}

// Builds every piece in world space from the joint positions. The push order is also the tile
// order: 4 central pieces, then 12 per side, use 28 of the 30 tiles. Each foot ring is lifted in z
// by its own r2, and e2 there is (0, 0, ±1), so every foot ring's lowest point lies on z = 0.
std::vector<Piece> mannequinPieces() {
    std::vector<Piece> pieces;
    // O also starts the torso at the floor, so the torso's axial distance equals world z and its
    // rings run from 0.86 to 1.43.
    const Vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1}, O{0, 0, 0};
    auto ring = [](double a, double r1, double r2, Vec3 shift = {0, 0, 0}) { return Ring{a, r1, r2, shift}; };

    // Torso from the crotch to the base of the neck, along +Z from the floor.
    pieces.push_back({O,
                      Z,
                      X,
                      {ring(0.86, 0.125, 0.095), ring(0.92, 0.152, 0.108), ring(0.97, 0.158, 0.11),
                       ring(1.04, 0.138, 0.098), ring(1.10, 0.128, 0.094), ring(1.20, 0.138, 0.104),
                       ring(1.30, 0.142, 0.106), ring(1.38, 0.138, 0.096), ring(1.43, 0.11, 0.08)},
                      0.06,
                      0.045,
                      {{"Spine", O},
                       {"Spine1", at("Spine1")},
                       {"Spine2", at("Spine2")},
                       {"Spine3", at("Spine3")},
                       {"Spine4", at("Spine4")},
                       {"Neck", at("Neck")}}});
    // The neck piece starts 0.03 below the Neck joint, and its last ring reaches the Head joint
    // (0.03 + 0.0955). Spine4 owns the part below Neck's height, and Head owns what lies past the
    // last ring.
    const double neckLength = at("Head")[2] - at("Neck")[2];
    pieces.push_back({at("Neck") - Vec3{0, 0, 0.03},
                      Z,
                      X,
                      {ring(0, 0.05, 0.05), ring(0.03 + neckLength, 0.045, 0.045)},
                      0.02,
                      0.02,
                      {{"Spine4", O}, {"Neck", at("Neck")}, {"Head", at("Head")}}});
    // The head spans z 1.50 to 1.75: rings from 1.55 to 1.70 plus domes of 0.05, so its crown
    // meets kHeight. Neck owns it only below the Head joint at 1.5537.
    pieces.push_back(
        {Vec3{0, -0.008, 1.50},
         Z,
         X,
         {ring(0.05, 0.066, 0.08), ring(0.10, 0.082, 0.096), ring(0.16, 0.085, 0.1), ring(0.20, 0.074, 0.09)},
         0.05,
         0.05,
         {{"Neck", O}, {"Head", at("Head")}}});
    // A nose, so the front reads at a glance.
    pieces.push_back({Vec3{0, -0.09, 1.625},
                      Vec3{0, -1, 0},
                      X,
                      {ring(0, 0.014, 0.02), ring(0.022, 0.01, 0.012)},
                      0.004,
                      0.01,
                      {{"Head", O}}});

    for (const char* sideName : {"Left", "Right"}) {
        const std::string p(sideName);
        const double s = p == "Left" ? 1.0 : -1.0;
        const Vec3 side{s, 0, 0};
        // The shoulder bar runs sideways from 0.02 off the midline to the arm joint, 0.18 long, so
        // the Arm boundary falls exactly on its end ring.
        const double shoulderSpan = std::fabs(at(p + "Arm")[0]) - 0.02;
        pieces.push_back({Vec3{s * 0.02, 0, at(p + "Arm")[2]},
                          side,
                          Y,
                          {ring(0, 0.05, 0.045), ring(shoulderSpan, 0.055, 0.05)},
                          0.02,
                          0.03,
                          {{p + "Shoulder", O}, {p + "Arm", at(p + "Arm")}}});
        // For the arm, palm and leg pieces the second bone's joint is the piece's start. The first
        // bone therefore weights only the start dome and the blend band around a = 0.
        const double upper = at(p + "Arm")[2] - at(p + "ForeArm")[2];
        pieces.push_back(
            {at(p + "Arm"),
             Vec3{0, 0, -1},
             side,
             {ring(0, 0.048, 0.05), ring(0.15, 0.044, 0.045), ring(upper, 0.037, 0.037)},
             0.03,
             0.025,
             {{p + "Shoulder", O}, {p + "Arm", at(p + "Arm")}, {p + "ForeArm", at(p + "ForeArm")}}});
        const double fore = at(p + "ForeArm")[2] - at(p + "Hand")[2];
        pieces.push_back(
            {at(p + "ForeArm"),
             Vec3{0, 0, -1},
             side,
             {ring(0, 0.037, 0.037), ring(0.08, 0.038, 0.036), ring(fore, 0.027, 0.024)},
             0.025,
             0.02,
             {{p + "Arm", O}, {p + "ForeArm", at(p + "ForeArm")}, {p + "Hand", at(p + "Hand")}}});
        // The palm, from the wrist to just past the knuckles, a little wider towards the little
        // finger; the fingers grow out of it.
        pieces.push_back({at(p + "Hand"),
                          Vec3{0, 0, -1},
                          side,
                          {ring(0, 0.02, 0.03), ring(0.05, 0.021, 0.042, {0, 0.005, 0}),
                           ring(0.085, 0.018, 0.042, {0, 0.007, 0})},
                          0.015,
                          0.014,
                          {{p + "ForeArm", O}, {p + "Hand", at(p + "Hand")}}});
        // Each finger a tapered rod along its chain, rooted inside the palm and domed at the tip.
        for (const FingerLayout& f : fingerLayouts()) {
            const std::string chain = p + "Hand" + f.name;
            const Vec3 first = at(chain + "1"), tip = at(chain + "Nub");
            // Unit direction from the first joint to the Nub. Chains are built as base + dir x
            // along, so every joint of a chain lies on this line.
            const Vec3 dir = (tip - first) * (1.0 / length(tip - first));
            // Across the chain, nearest to the side axis: the finger's thickness lies along it.
            const Vec3 across = side - dir * dot(side, dir);
            const bool thumb = std::string(f.name) == "Thumb";
            const bool little = std::string(f.name) == "Pinky";
            const double r1 = thumb ? 0.0095 : little ? 0.007 : 0.0085;
            const double r2 = thumb ? 0.0095 : little ? 0.0075 : 0.009;
            // The rod starts 0.012 before the first joint so that it roots inside the palm. Every
            // axial distance below carries this offset, which puts the chain1 boundary at a =
            // 0.012.
            const double root = 0.012;
            const double a2 = root + length(at(chain + "2") - first);
            const double a3 = root + length(at(chain + "3") - first);
            const double end = root + length(tip - first);
            // The end dome is 0.8 r1 deep on a last ring placed at end - cap, so the tip lands
            // exactly at the Nub.
            const double cap = 0.8 * r1;
            pieces.push_back({first - dir * root,
                              dir,
                              across * (1.0 / length(across)),
                              {ring(0, r1, r2), ring(a2, 0.95 * r1, 0.95 * r2),
                               ring(a3, 0.88 * r1, 0.88 * r2), ring(end - cap, 0.8 * r1, 0.8 * r2)},
                              r1,
                              cap,
                              {{p + "Hand", O},
                               {chain + "1", first},
                               {chain + "2", at(chain + "2")},
                               {chain + "3", at(chain + "3")}}});
        }
        // The thigh is 0.4542 long. Spine1 owns the start dome, UpLeg owns the length and Leg
        // takes over past the knee.
        const double thigh = at(p + "UpLeg")[2] - at(p + "Leg")[2];
        pieces.push_back({at(p + "UpLeg"),
                          Vec3{0, 0, -1},
                          side,
                          {ring(0, 0.085, 0.085), ring(0.2, 0.07, 0.072), ring(thigh, 0.052, 0.055)},
                          0.07,
                          0.03,
                          {{"Spine1", O}, {p + "UpLeg", at(p + "UpLeg")}, {p + "Leg", at(p + "Leg")}}});
        // The shank is 0.3764 long, from the knee to the ankle.
        const double shank = at(p + "Leg")[2] - at(p + "Foot")[2];
        pieces.push_back({at(p + "Leg"),
                          Vec3{0, 0, -1},
                          side,
                          {ring(0, 0.052, 0.055), ring(0.1, 0.055, 0.06), ring(shank, 0.038, 0.04)},
                          0.03,
                          0.03,
                          {{p + "UpLeg", O}, {p + "Leg", at(p + "Leg")}, {p + "Foot", at(p + "Foot")}}});
        // Foot from the heel to the toes, its sole on the floor.
        pieces.push_back({Vec3{s * std::fabs(at(p + "Foot")[0]), 0.065, 0},
                          Vec3{0, -1, 0},
                          side,
                          {ring(0, 0.035, 0.04, {0, 0, 0.04}), ring(0.08, 0.042, 0.045, {0, 0, 0.045}),
                           ring(0.20, 0.048, 0.035, {0, 0, 0.035}), ring(0.255, 0.04, 0.025, {0, 0, 0.025})},
                          0.02,
                          0.02,
                          {{p + "Foot", O}, {p + "ToeBase", at(p + "ToeBase")}}});
    }
    return pieces;
}

// Hermite easing 3x² - 2x³ on x clamped to [0, 1]. It maps 0 to 0, 0.5 to 0.5 and 1 to 1, with
// zero slope at both ends, so the weights change without a kink.
double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// Weights of a point at axial distance a on a piece whose bones change at the given distances.
std::vector<std::pair<int, double>> axialWeights(const Piece& piece, double a) {
    // With a single bone, bounds stays empty and that bone gets weight 1, as for the nose.
    const size_t n = piece.bones.size();
    std::vector<double> bounds; // bounds[k]: where bone k + 1 takes over
    for (size_t k = 1; k < n; ++k)
        bounds.push_back(dot(piece.bones[k].second - piece.start, piece.dir));
    // Half-width of each blend band: 0.04, shrunk to 0.45 of the closest pair of boundaries so
    // that neighbouring bands never overlap. For the middle finger, the gaps 0.045 and 0.028 give
    // a band of 0.0127.
    double band = 0.04;
    for (size_t k = 1; k < bounds.size(); ++k)
        band = std::min(band, 0.45 * std::fabs(bounds[k] - bounds[k - 1]));
    // s_k: how far past boundary k the point is (0 before the band, 1 after it).
    auto past = [&](size_t k) { return smoothstep((a - bounds[k] + band) / (2.0 * band)); };
    std::vector<std::pair<int, double>> w;
    double total = 0.0;
    // A bone's raw weight is how far the point is past its own joint times how far it still is
    // from the next one, so at a boundary both neighbours get 0.5. On the torso, 0.02 before
    // Spine1 at band 0.04, x = 0.25 gives Spine 0.844 and Spine1 0.156.
    for (size_t j = 0; j < n; ++j) {
        double m = 1.0;
        if (j > 0)
            m *= past(j - 1);
        if (j + 1 < n)
            m *= 1.0 - past(j);
        // Weights under 1e-4 are dropped. With separate bands the raw weights already sum to 1,
        // and the division below restores that sum after the drop.
        if (m > 1e-4) {
            w.push_back({jointIndex(piece.bones[j].first), m});
            total += m;
        }
    }
    for (auto& e : w)
        e.second /= total;
    return w;
}

// Lathes one piece into rings of 16 x detail columns and appends the vertices, with a repeated
// seam column, and the polygons to mesh. It then sets smooth normals for the new vertices only.
// tile picks the piece's cell of the UV grid.
void addPiece(MeshData& mesh, const Piece& piece, int tile, int detail) {
    const int around = 16 * detail;
    const Vec3 e2 = cross(piece.dir, piece.e1);
    // Rings along the axis: the start dome (pole first), the profile, the end dome (pole last).
    std::vector<Ring> rings;
    // Each dome gets 3 x detail rings. The outermost start ring and the outermost end ring have
    // radius 0: a pole where all columns coincide.
    const int capRings = 3 * detail;
    const Ring& first = piece.profile.front();
    const Ring& last = piece.profile.back();
    // i counts down so the rings run from the pole (phi = 90°, a = first.a - capStart) towards the
    // first profile ring. phi never reaches 0, because that ring is the profile's own.
    for (int i = capRings; i >= 1; --i) {
        const double phi = 0.5 * kPi * i / capRings;
        rings.push_back({first.a - piece.capStart * std::sin(phi), first.r1 * std::cos(phi),
                         first.r2 * std::cos(phi), first.shift});
    }
    for (size_t k = 0; k < piece.profile.size(); ++k) {
        const Ring& r = piece.profile[k];
        if (k > 0) {
            const Ring& q = piece.profile[k - 1];
            // Gaps are split into steps of about 0.035, times detail. The torso's first gap of
            // 0.06 rounds to 2 steps and gains one ring at its middle at detail 1. Radii, position
            // and shift are interpolated linearly.
            const int steps = std::max(1, int(std::lround((r.a - q.a) / 0.035))) * detail;
            for (int i = 1; i < steps; ++i) {
                const double t = double(i) / steps;
                rings.push_back({q.a + (r.a - q.a) * t, q.r1 + (r.r1 - q.r1) * t, q.r2 + (r.r2 - q.r2) * t,
                                 q.shift + (r.shift - q.shift) * t});
            }
        }
        rings.push_back(r);
    }
    // Mirrors the start dome and ends with the end pole at last.a + capEnd.
    for (int i = 1; i <= capRings; ++i) {
        const double phi = 0.5 * kPi * i / capRings;
        rings.push_back({last.a + piece.capEnd * std::sin(phi), last.r1 * std::cos(phi),
                         last.r2 * std::cos(phi), last.shift});
    }

    // This piece's indices start after all earlier pieces' vertices.
    const int base = int(mesh.vertices.size());
    const int columns = around + 1; // the seam column repeats the first with u = 1
    // Tile t sits in column t % 6 and row t / 6. Tile 8, for example, covers u from 1/3 to 1/2 and
    // v from 0.2 to 0.4.
    const double tileU = double(tile % kTileColumns) / kTileColumns,
                 tileV = double(tile / kTileColumns) / kTileRows;
    for (size_t i = 0; i < rings.size(); ++i) {
        const Ring& r = rings[i];
        const Vec3 centre = piece.start + piece.dir * r.a + r.shift;
        // Every vertex of a ring shares the weights of that ring's axial distance.
        const auto weights = axialWeights(piece, r.a);
        for (int c = 0; c < columns; ++c) {
            // c % around gives the seam column the angle and position of column 0, while its u
            // reaches the tile's right edge.
            const double theta = 2.0 * kPi * (c % around) / around;
            Vertex v;
            v.p = centre + piece.e1 * (r.r1 * std::cos(theta)) + e2 * (r.r2 * std::sin(theta));
            v.n = {0, 0, 0};
            v.u = tileU + (double(c) / around) / kTileColumns;
            // v runs from the start pole to the end pole across the tile's height.
            v.v = tileV + (double(i) / (rings.size() - 1)) / kTileRows;
            v.weights = weights;
            mesh.vertices.push_back(v);
        }
    }
    auto index = [&](size_t ringIndex, int c) { return base + int(ringIndex) * columns + c; };
    for (size_t i = 0; i + 1 < rings.size(); ++i) {
        for (int c = 0; c < around; ++c) {
            // a and b lie on ring i, and d and cc on ring i + 1. On the start pole a and b
            // coincide, so the quad shrinks to a triangle; on the last gap cc and d coincide at
            // the end pole.
            const int a = index(i, c), b = index(i, c + 1), cc = index(i + 1, c + 1), d = index(i + 1, c);
            if (i == 0)
                mesh.polygons.push_back({a, cc, d}); // the start pole
            else if (i + 2 == rings.size())
                mesh.polygons.push_back({a, b, d}); // the end pole
            else
                mesh.polygons.push_back({a, b, cc, d});
        }
    }
    // Smooth normals: area-weighted face normals, shared across the seam and at the poles.
    for (const auto& poly : mesh.polygons) {
        // Skips polygons of earlier pieces: their indices start below base, and their normals are
        // already final.
        if (poly.front() < base)
            continue;
        // Forms fan triangles from corner 0. The unnormalised cross product is twice the
        // triangle's area, so larger faces weigh more in the sum.
        for (size_t k = 1; k + 1 < poly.size(); ++k) {
            const Vec3 n = cross(mesh.vertices[poly[k]].p - mesh.vertices[poly[0]].p,
                                 mesh.vertices[poly[k + 1]].p - mesh.vertices[poly[0]].p);
            for (int corner : {poly[0], poly[k], poly[k + 1]})
                mesh.vertices[corner].n = mesh.vertices[corner].n + n;
        }
    }
    for (size_t i = 0; i < rings.size(); ++i) {
        const bool pole = i == 0 || i + 1 == rings.size();
        Vec3 sum{0, 0, 0};
        // At a pole all columns are one point, so each takes the sum over the whole ring and the
        // pole shades as one smooth point.
        if (pole)
            for (int c = 0; c < columns; ++c)
                sum = sum + mesh.vertices[index(i, c)].n;
        // Columns 0 and around are one point split for UVs. Both take their combined sum so that
        // the seam shows no crease.
        const Vec3 seam = mesh.vertices[index(i, 0)].n + mesh.vertices[index(i, around)].n;
        for (int c = 0; c < columns; ++c) {
            Vec3& n = mesh.vertices[index(i, c)].n;
            if (pole)
                n = sum;
            else if (c == 0 || c == around)
                n = seam;
            const double l = length(n);
            // A near-zero normal falls back to the axis: backwards on the start ring, forwards
            // everywhere else.
            n = l > 1e-12 ? n * (1.0 / l) : (i == 0 ? piece.dir * -1.0 : piece.dir);
        }
    }
}

// Concatenates all pieces into one mesh and numbers the tiles in piece order. detail must be at
// least 1, which both callers ensure.
MeshData mannequin(int detail) {
    MeshData mesh;
    int tile = 0;
    for (const Piece& piece : mannequinPieces())
        addPiece(mesh, piece, tile++, detail);
    return mesh;
}

// ---------------------------------------------------------------------------------------------
// Document writing helpers.

class Writer {
public:
    // Appends a record under objectsNode holding the id, the name and class joined by the bytes 00
    // 01, and the subclass. It counts the record under its class name for Definitions.
    Node& object(Node& objectsNode, const std::string& record, int64_t id, const std::string& name,
                 const std::string& nameClass, const std::string& subclass) {
        Node& n = objectsNode.addChild(record);
        n.properties.push_back(Property::fromInt64(id));
        // The explicit length keeps the leading NUL byte, which a plain C-string conversion would
        // cut off.
        n.properties.push_back(Property::fromString(name + std::string("\x00\x01", 2) + nameClass));
        n.properties.push_back(Property::fromString(subclass));
        ++counts[record];
        return n;
    }
    // Connects object src to object dst; build passes dst 0 for children of the scene root.
    void oo(int64_t src, int64_t dst) {
        Node& c = connections->addChild("C");
        c.properties.push_back(Property::fromString("OO"));
        c.properties.push_back(Property::fromInt64(src));
        c.properties.push_back(Property::fromInt64(dst));
    }
    // Connects src to the named property of dst; build uses this for curves, curve nodes and the
    // texture.
    void op(int64_t src, int64_t dst, const std::string& property) {
        Node& c = connections->addChild("C");
        c.properties.push_back(Property::fromString("OP"));
        c.properties.push_back(Property::fromInt64(src));
        c.properties.push_back(Property::fromInt64(dst));
        c.properties.push_back(Property::fromString(property));
    }
    // Ids advance by 7 before use, so the first is 1000007. They are unique within a Writer and
    // never 0, the id the scene root uses.
    int64_t newId() { return nextId += 7; }

    // build sets both pointers before any record or connection is made; modelRecord and the
    // connection helpers dereference them.
    Node* objects = nullptr;
    Node* connections = nullptr;
    // Records per class name. std::map keeps the names sorted, so Definitions lists the classes in
    // the same order on every run.
    std::map<std::string, int> counts;
    int64_t nextId = 1000000;
};

// Returns the owner's Properties70 block and creates it on first use, so all P records of one
// object share one block.
Node& p70(Node& owner) {
    Node* p = owner.child("Properties70");
    return p ? *p : owner.addChild("Properties70");
}

// A P record starts with four strings: name, type, label and flags. Callers append the value or
// values after them.
Node& pRecord(Node& owner, const std::string& name, const std::string& type, const std::string& label,
              const std::string& flags) {
    Node& p = p70(owner).addChild("P");
    for (const std::string* s : {&name, &type, &label, &flags})
        p.properties.push_back(Property::fromString(*s));
    return p;
}
void pInt(Node& o, const std::string& name, int v) {
    pRecord(o, name, "int", "Integer", "").properties.push_back(Property::fromInt32(v));
}
void pEnum(Node& o, const std::string& name, int v) {
    pRecord(o, name, "enum", "", "").properties.push_back(Property::fromInt32(v));
}
// Booleans are written as int32 0 or 1.
void pBool(Node& o, const std::string& name, bool v) {
    pRecord(o, name, "bool", "", "").properties.push_back(Property::fromInt32(v ? 1 : 0));
}
void pDouble(Node& o, const std::string& name, double v, const std::string& flags = "") {
    pRecord(o, name, "double", "Number", flags).properties.push_back(Property::fromDouble(v));
}
void pNumber(Node& o, const std::string& name, double v) {
    pRecord(o, name, "Number", "", "A").properties.push_back(Property::fromDouble(v));
}
void pVec(Node& o, const std::string& name, const std::string& type, const std::string& label, const Vec3& v,
          const std::string& flags = "A") {
    Node& p = pRecord(o, name, type, label, flags);
    for (double x : v)
        p.properties.push_back(Property::fromDouble(x));
}
void pString(Node& o, const std::string& name, const std::string& v) {
    pRecord(o, name, "KString", "", "").properties.push_back(Property::fromString(v));
}
void pTime(Node& o, const std::string& name, int64_t v) {
    pRecord(o, name, "KTime", "Time", "").properties.push_back(Property::fromInt64(v));
}
void child(Node& o, const std::string& name, Property v) {
    o.addChild(name).properties.push_back(std::move(v));
}

// Identity 4 x 4 matrix with the translation in elements 12 to 14. Cluster links and pose matrices
// here use this layout.
std::vector<double> translation(const Vec3& t) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t[0], t[1], t[2], 1};
}

// Refers the Layer record to the layer element of this type at index 0.
void layerEntry(Node& layer, const std::string& type) {
    Node& e = layer.addChild("LayerElement");
    child(e, "Type", Property::fromString(type));
    child(e, "TypedIndex", Property::fromInt32(0));
}

// Layer-element record with index 0 and its header children. The caller adds the data array as a
// further child.
Node& layerElement(Node& geometry, const std::string& record, int version, const std::string& name,
                   const std::string& mapping, const std::string& reference) {
    Node& e = geometry.addChild(record);
    e.properties.push_back(Property::fromInt32(0));
    child(e, "Version", Property::fromInt32(version));
    child(e, "Name", Property::fromString(name));
    child(e, "MappingInformationType", Property::fromString(mapping));
    child(e, "ReferenceInformationType", Property::fromString(reference));
    return e;
}

// Model record with zero rotation, unit scale and the given local translation. Callers attach it
// with oo.
Node& modelRecord(Writer& w, int64_t id, const std::string& name, const std::string& subclass,
                  const Vec3& translationValue) {
    Node& m = w.object(*w.objects, "Model", id, name, "Model", subclass);
    child(m, "Version", Property::fromInt32(232));
    pBool(m, "RotationActive", true);
    pEnum(m, "InheritType", 1);
    pVec(m, "ScalingMax", "Vector3D", "Vector", {0, 0, 0}, "");
    pInt(m, "DefaultAttributeIndex", 0);
    pVec(m, "Lcl Translation", "Lcl Translation", "", translationValue);
    pVec(m, "Lcl Rotation", "Lcl Rotation", "", {0, 0, 0});
    pVec(m, "Lcl Scaling", "Lcl Scaling", "", {1, 1, 1});
    child(m, "Shading", Property::fromBool(true));
    child(m, "Culling", Property::fromString("CullingOff"));
    return m;
}

// Mesh geometry record with normals and UVs per control point and one material for all polygons.
Node& meshRecord(Writer& w, int64_t id, const std::string& name, const MeshData& mesh) {
    // Normal and UV arrays follow vertex order one entry per control point, which matches the
    // ByVertice and Direct mapping declared below.
    Node& g = w.object(*w.objects, "Geometry", id, name, "Geometry", "Mesh");
    std::vector<double> points, normals, uvs;
    points.reserve(mesh.vertices.size() * 3);
    normals.reserve(mesh.vertices.size() * 3);
    uvs.reserve(mesh.vertices.size() * 2);
    for (const Vertex& v : mesh.vertices) {
        points.insert(points.end(), v.p.begin(), v.p.end());
        normals.insert(normals.end(), v.n.begin(), v.n.end());
        uvs.push_back(v.u);
        uvs.push_back(v.v);
    }
    std::vector<int32_t> polygonIndex;
    // The last index of each polygon is stored as its bitwise complement to mark the polygon's
    // end, so {5, 9, 7} becomes 5, 9, -8.
    for (const auto& poly : mesh.polygons)
        for (size_t k = 0; k < poly.size(); ++k)
            polygonIndex.push_back(k + 1 == poly.size() ? ~poly[k] : poly[k]);
    child(g, "Vertices", Property::fromDoubleArray(std::move(points)));
    child(g, "PolygonVertexIndex", Property::fromInt32Array(std::move(polygonIndex)));
    child(g, "GeometryVersion", Property::fromInt32(124));
    child(layerElement(g, "LayerElementNormal", 101, "", "ByVertice", "Direct"), "Normals",
          Property::fromDoubleArray(std::move(normals)));
    child(layerElement(g, "LayerElementUV", 101, "UVMap", "ByVertice", "Direct"), "UV",
          Property::fromDoubleArray(std::move(uvs)));
    // AllSame with the single index 0 puts every polygon on the first material connected to the
    // model.
    child(layerElement(g, "LayerElementMaterial", 101, "", "AllSame", "IndexToDirect"), "Materials",
          Property::fromInt32Array({0}));
    // The layer ties the three elements above together by their type names.
    Node& layer = g.addChild("Layer");
    layer.properties.push_back(Property::fromInt32(0));
    child(layer, "Version", Property::fromInt32(100));
    layerEntry(layer, "LayerElementNormal");
    layerEntry(layer, "LayerElementMaterial");
    layerEntry(layer, "LayerElementUV");
    return g;
}

// The visor of the test variant: a curved plate in front of the face, in the head's local space,
// and the target of its blend shape (the plate raised and tilted up).
MeshData visor(bool open) {
    // Both calls build the same 9 x 4 grid in the same order, so closed and open vertices pair up
    // by index for the blend shape.
    MeshData mesh;
    const int columns = 9, rows = 4;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Columns spread over ±0.45 x 90°, about ±81° around the face, on a circle of radius
            // 0.105 centred 0.01 in front of the head joint.
            const double angle = (-0.45 + 0.9 * c / (columns - 1)) * kPi / 2;
            const double radius = 0.105;
            // Rows climb from z 0.05 to 0.085 above the head joint.
            const double z = 0.05 + 0.035 * r / (rows - 1);
            Vertex v;
            v.p = {radius * std::sin(angle), -radius * std::cos(angle) - 0.01, z};
            v.n = {std::sin(angle), -std::cos(angle), 0};
            if (open) {
                // The open plate rises 0.08 at the bottom row and 0.0905 at the top (0.06 + 0.02 +
                // 0.3 x 0.035); the extra lift at the top tilts it upwards.
                const double lift = 0.02 + 0.3 * (z - 0.05);
                v.p = {v.p[0], v.p[1] * 0.92, v.p[2] + 0.06 + lift};
                // Normals gain an upward 0.43 and are renormalised; the closed normals are already
                // unit length and horizontal.
                v.n = {v.n[0], v.n[1] * 0.9, 0.43};
                v.n = v.n * (1.0 / length(v.n));
            }
            // The visor's UVs span the whole unit square rather than a tile.
            v.u = double(c) / (columns - 1);
            v.v = double(r) / (rows - 1);
            mesh.vertices.push_back(v);
        }
    }
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c)
            mesh.polygons.push_back(
                {r * columns + c, r * columns + c + 1, (r + 1) * columns + c + 1, (r + 1) * columns + c});
    return mesh;
}

// One animation curve with linear keys on a channel of a curve node.
void addCurve(Writer& w, int64_t curveNode, const std::string& channel, const std::vector<double>& seconds,
              const std::vector<float>& values) {
    // values must be non-empty and match seconds key for key; its first value becomes the curve's
    // default.
    const int64_t id = w.newId();
    Node& c = w.object(*w.objects, "AnimationCurve", id, "", "AnimCurve", "");
    child(c, "Default", Property::fromDouble(values.front()));
    child(c, "KeyVer", Property::fromInt32(4009));
    std::vector<int64_t> ticks;
    for (double s : seconds)
        ticks.push_back(static_cast<int64_t>(std::llround(s * double(kTicksPerSecond))));
    child(c, "KeyTime", Property::fromInt64Array(std::move(ticks)));
    child(c, "KeyValueFloat", Property::fromFloatArray(values));
    child(c, "KeyAttrFlags", Property::fromInt32Array({4})); // linear
    child(c, "KeyAttrDataFloat", Property::fromFloatArray({0, 0, 0, 0}));
    // All keys share one attribute set: its reference count equals the number of keys.
    child(c, "KeyAttrRefCount", Property::fromInt32Array({static_cast<int32_t>(values.size())}));
    // The curve drives the channel d|<channel> of the curve node, such as d|Z.
    w.op(id, curveNode, "d|" + channel);
}

// A curve node on a property of target in layer, its channels holding the given defaults.
int64_t addCurveNode(Writer& w, int64_t layer, int64_t target, const std::string& property,
                     const std::string& shortName,
                     const std::vector<std::pair<std::string, double>>& channels) {
    // Each channel's default is written as a Number property named d|<channel>. The node hangs
    // under the animation layer and drives the named property of target.
    const int64_t id = w.newId();
    Node& n = w.object(*w.objects, "AnimationCurveNode", id, shortName, "AnimCurveNode", "");
    for (const auto& [name, value] : channels)
        pNumber(n, "d|" + name, value);
    w.oo(id, layer);
    w.op(id, target, property);
    return id;
}

// Writes the most significant byte first, as PNG requires, so 13 becomes 00 00 00 0D.
void putBigEndian(std::vector<char>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<char>((v >> s) & 0xff));
}

// A chunk is the length of its data alone, the four-byte type, the data, and the CRC-32 of type
// and data. start marks where the type begins, so the CRC skips the length.
void pngChunk(std::vector<char>& out, const char* type, const std::vector<unsigned char>& data) {
    putBigEndian(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + start), uInt(out.size() - start));
    putBigEndian(out, uint32_t(crc));
}

} // namespace

// ---------------------------------------------------------------------------------------------

const std::vector<StandardCharacter::Joint>& StandardCharacter::joints() {
    // Built on first use and never changed afterwards, so pointers returned by joint() stay valid
    // for the rest of the program.
    static const std::vector<Joint> table = makeJoints();
    return table;
}

// Linear search by exact name; returns null for an unknown name.
const StandardCharacter::Joint* StandardCharacter::joint(const std::string& name) {
    for (const Joint& j : joints())
        if (j.name == name)
            return &j;
    return nullptr;
}

// Builds the whole mannequin with the same detail clamp as build, then counts fan triangles: 2 per
// quad and 1 per pole triangle.
size_t StandardCharacter::triangleCount(int detail) {
    const MeshData mesh = mannequin(std::max(1, detail));
    size_t n = 0;
    for (const auto& p : mesh.polygons)
        n += p.size() - 2;
    return n;
}

std::vector<char> StandardCharacter::texturePng() {
    // 64 x 64 RGB: a two-tone check per body-part tile of the mesh's UV layout, with a darker
    // band along each tile's bottom so the orientation of the mapping shows.
    const int size = 64;
    // Each raw scanline is 1 + 64 x 3 = 193 bytes, 12352 bytes in all: a filter byte, then the RGB
    // triples, as PNG's deflate stream expects.
    std::vector<unsigned char> raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < size; ++x) {
            const bool check = ((x / 4) + (y / 4)) % 2 == 0;
            // Tile rows are 64 / 5 = 12.8 pixels high. y x 5 mod 64 below 10 picks the first two
            // pixel rows of each tile row, such as rows 0, 1, 13, 14, 26 and 27.
            const bool band = (y * kTileRows) % size < 2 * kTileRows;
            const unsigned char r = band ? 60 : (check ? 200 : 150);
            const unsigned char g = band ? 70 : (check ? 170 : 120);
            const unsigned char b = band ? 120 : (check ? 90 : 60);
            raw.insert(raw.end(), {r, g, b});
        }
    }
    // compressBound gives room for the worst case. packedSize comes back as the real length, and
    // the buffer is then cut to it.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9);
    packed.resize(packedSize);

    std::vector<char> out = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    std::vector<unsigned char> header;
    // IHDR starts with width and height, each written as four bytes, most significant first.
    for (uint32_t v : {uint32_t(size), uint32_t(size)})
        for (int s = 24; s >= 0; s -= 8)
            header.push_back(static_cast<unsigned char>((v >> s) & 0xff));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, deflate, no filter, no interlace
    pngChunk(out, "IHDR", header);
    pngChunk(out, "IDAT", packed);
    pngChunk(out, "IEND", {});
    return out;
}

// Assembles the document top-down: header and settings; Definitions, Objects and Connections
// created empty; skeleton, body, material, skin and bind pose; the variant's texture, visor and
// take. Definitions is filled last from the Writer's counts. A detail below 1 is raised to 1.
fbx::Document StandardCharacter::build(const Options& options) {
    const int detail = std::max(1, options.detail);
    const bool variant = options.testVariant;
    fbx::Document doc;
    Node& top = doc.root();
    Writer w;

    // Header, with fixed stamps: the same input gives the same file.
    const std::string creator = "brindlewave bw_make_character";
    Node& header = top.addChild("FBXHeaderExtension");
    child(header, "FBXHeaderVersion", Property::fromInt32(1003));
    child(header, "FBXVersion", Property::fromInt32(7400));
    child(header, "EncryptionType", Property::fromInt32(0));
    Node& stamp = header.addChild("CreationTimeStamp");
    child(stamp, "Version", Property::fromInt32(1000));
    for (auto [name, v] : std::vector<std::pair<const char*, int>>{{"Year", 2026},
                                                                   {"Month", 1},
                                                                   {"Day", 1},
                                                                   {"Hour", 0},
                                                                   {"Minute", 0},
                                                                   {"Second", 0},
                                                                   {"Millisecond", 0}})
        child(stamp, name, Property::fromInt32(v));
    child(header, "Creator", Property::fromString(creator));
    child(top, "FileId", Property::fromRaw(std::string("brindlewave-std1", 16)));
    child(top, "CreationTime", Property::fromString("2026-01-01 00:00:00:000"));
    child(top, "Creator", Property::fromString(creator));

    // Z up, -Y front (right-handed), metres.
    const double seconds = 2.0;
    Node& settings = top.addChild("GlobalSettings");
    child(settings, "Version", Property::fromInt32(1000));
    // Axis indices count 0 = X, 1 = Y, 2 = Z, so up is +Z, front is -Y and the coordinate axis is
    // +X.
    pInt(settings, "UpAxis", 2);
    pInt(settings, "UpAxisSign", 1);
    pInt(settings, "FrontAxis", 1);
    pInt(settings, "FrontAxisSign", -1);
    pInt(settings, "CoordAxis", 0);
    pInt(settings, "CoordAxisSign", 1);
    pInt(settings, "OriginalUpAxis", 2);
    pInt(settings, "OriginalUpAxisSign", 1);
    // 100 centimetres per unit, so positions given in metres keep their scale.
    pDouble(settings, "UnitScaleFactor", 100.0);
    pDouble(settings, "OriginalUnitScaleFactor", 100.0);
    pVec(settings, "AmbientColor", "ColorRGB", "Color", {0, 0, 0}, "");
    pString(settings, "DefaultCamera", "Producer Perspective");
    pEnum(settings, "TimeMode", 6); // 30 frames per second
    pTime(settings, "TimeSpanStart", 0);
    // The variant's span covers the two-second take; the plain file spans one second.
    pTime(settings, "TimeSpanStop", variant ? int64_t(seconds * kTicksPerSecond) : kTicksPerSecond);
    pDouble(settings, "CustomFrameRate", -1.0);

    const std::string takeName = "Wave";
    Node& documents = top.addChild("Documents");
    child(documents, "Count", Property::fromInt32(1));
    Node& document = documents.addChild("Document");
    document.properties.push_back(Property::fromInt64(999999));
    document.properties.push_back(Property::fromString("Scene"));
    document.properties.push_back(Property::fromString("Scene"));
    pRecord(document, "SourceObject", "object", "", "");
    pString(document, "ActiveAnimStackName", variant ? takeName : "");
    // RootNode 0 is the id that oo(…, 0) attaches the top-level models to.
    child(document, "RootNode", Property::fromInt64(0));
    top.addChild("References");

    // These three sections are created now so that they come before Takes; Definitions stays empty
    // until the counts are known at the end.
    Node& definitions = top.addChild("Definitions");
    Node& objects = top.addChild("Objects");
    Node& connections = top.addChild("Connections");
    w.objects = &objects;
    w.connections = &connections;

    // Skeleton: one limb node per joint, translated from its parent, with its skeleton attribute.
    std::map<std::string, int64_t> boneIds;
    // Each joint becomes a Model and a NodeAttribute, two ids apiece, in table order.
    for (const Joint& j : joints()) {
        const int64_t id = w.newId();
        boneIds[j.name] = id;
        // The local translation is the joint's offset from its parent, such as (0, 0, 0.035) for
        // Spine under Hips. The root keeps its world position.
        const Vec3 parentPosition = j.parent.empty() ? Vec3{0, 0, 0} : joint(j.parent)->position;
        modelRecord(w, id, j.name, "LimbNode", j.position - parentPosition);
        const int64_t attribute = w.newId();
        Node& a = w.object(objects, "NodeAttribute", attribute, j.name, "NodeAttribute", "LimbNode");
        pDouble(a, "Size", 10.0);
        child(a, "TypeFlags", Property::fromString("Skeleton"));
        w.oo(attribute, id);
        // The parent's id already exists because makeJoints pushes every parent before its
        // children.
        w.oo(id, j.parent.empty() ? 0 : boneIds.at(j.parent));
    }

    // The mannequin: mesh node, geometry, material.
    const MeshData body = mannequin(detail);
    const int64_t bodyModel = w.newId();
    modelRecord(w, bodyModel, "Body", "Mesh", {0, 0, 0});
    w.oo(bodyModel, 0);
    const int64_t bodyGeometry = w.newId();
    meshRecord(w, bodyGeometry, "Body", body);
    w.oo(bodyGeometry, bodyModel);

    const int64_t material = w.newId();
    Node& m = w.object(objects, "Material", material, "Mannequin", "Material", "");
    child(m, "Version", Property::fromInt32(102));
    child(m, "ShadingModel", Property::fromString("phong"));
    child(m, "MultiLayer", Property::fromInt32(0));
    pVec(m, "DiffuseColor", "Color", "", {0.62, 0.66, 0.72});
    pDouble(m, "DiffuseFactor", 1.0, "A");
    pVec(m, "AmbientColor", "Color", "", {0.2, 0.2, 0.2});
    pVec(m, "SpecularColor", "Color", "", {0.3, 0.3, 0.3});
    pDouble(m, "SpecularFactor", 1.0, "A");
    pDouble(m, "ShininessExponent", 24.0, "A");
    pVec(m, "EmissiveColor", "Color", "", {0, 0, 0});
    w.oo(material, bodyModel);

    // The texture feeds the material's DiffuseColor and names the file given in options, which
    // write produces next to the document.
    if (variant) {
        const int64_t texture = w.newId();
        Node& t = w.object(objects, "Texture", texture, "MannequinTexture", "Texture", "");
        child(t, "Type", Property::fromString("TextureVideoClip"));
        child(t, "Version", Property::fromInt32(202));
        // The explicit lengths keep the embedded NUL bytes: 16 + 2 + 7 = 25 and 14 + 2 + 5 = 21.
        child(t, "TextureName", Property::fromString(std::string("MannequinTexture\x00\x01Texture", 25)));
        pString(t, "UVSet", "UVMap");
        child(t, "Media", Property::fromString(std::string("MannequinImage\x00\x01Video", 21)));
        child(t, "FileName", Property::fromString(options.textureFile));
        child(t, "RelativeFilename", Property::fromString(options.textureFile));
        const int64_t video = w.newId();
        Node& v = w.object(objects, "Video", video, "MannequinImage", "Video", "Clip");
        child(v, "Type", Property::fromString("Clip"));
        pString(v, "Path", options.textureFile);
        child(v, "UseMipMap", Property::fromInt32(0));
        child(v, "Filename", Property::fromString(options.textureFile));
        child(v, "RelativeFilename", Property::fromString(options.textureFile));
        w.oo(video, texture);
        w.op(texture, material, "DiffuseColor");
    }

    // Skin: one cluster per bone that holds vertices, bind pose with every bone and the mesh.
    const int64_t skin = w.newId();
    Node& s = w.object(objects, "Deformer", skin, "Skin", "Deformer", "Skin");
    child(s, "Version", Property::fromInt32(101));
    child(s, "Link_DeformAcuracy", Property::fromDouble(50.0));
    w.oo(skin, bodyGeometry);
    // Regroups the per-vertex weights into per-joint lists of vertex indices and weights, indexed
    // like joints().
    std::vector<std::vector<int32_t>> indices(joints().size());
    std::vector<std::vector<double>> weights(joints().size());
    for (size_t v = 0; v < body.vertices.size(); ++v)
        for (const auto& [bone, weight] : body.vertices[v].weights) {
            indices[bone].push_back(int32_t(v));
            weights[bone].push_back(weight);
        }
    for (size_t b = 0; b < joints().size(); ++b) {
        // Joints that no piece lists, such as Hips and every Nub, hold no vertices and get no
        // cluster.
        if (indices[b].empty())
            continue;
        const Joint& j = joints()[b];
        const int64_t cluster = w.newId();
        Node& c = w.object(objects, "Deformer", cluster, j.name, "SubDeformer", "Cluster");
        child(c, "Version", Property::fromInt32(100));
        Node& userData = c.addChild("UserData");
        userData.properties.push_back(Property::fromString(""));
        userData.properties.push_back(Property::fromString(""));
        child(c, "Indexes", Property::fromInt32Array(indices[b]));
        child(c, "Weights", Property::fromDoubleArray(weights[b]));
        // The mesh sits at the origin, so Transform is identity. TransformLink is the bone's bind
        // position alone because no joint is rotated in the bind pose.
        child(c, "Transform", Property::fromDoubleArray(translation({0, 0, 0})));
        child(c, "TransformLink", Property::fromDoubleArray(translation(j.position)));
        w.oo(cluster, skin);
        // The bone links to its cluster, the cluster to the skin, and the skin to the body
        // geometry.
        w.oo(boneIds.at(j.name), cluster);
    }
    const int64_t pose = w.newId();
    Node& bindPose = w.object(objects, "Pose", pose, "BindPose", "Pose", "BindPose");
    child(bindPose, "Type", Property::fromString("BindPose"));
    child(bindPose, "Version", Property::fromInt32(100));
    // The pose holds the body plus every joint; the variant's visor is not added to it.
    child(bindPose, "NbPoseNodes", Property::fromInt32(int32_t(joints().size() + 1)));
    auto poseNode = [&](int64_t node, const Vec3& position) {
        Node& p = bindPose.addChild("PoseNode");
        child(p, "Node", Property::fromInt64(node));
        child(p, "Matrix", Property::fromDoubleArray(translation(position)));
    };
    poseNode(bodyModel, {0, 0, 0});
    for (const Joint& j : joints())
        poseNode(boneIds.at(j.name), j.position);

    if (variant) {
        // The visor: a static mesh on the head with a blend shape that opens it.
        const MeshData closed = visor(false), open = visor(true);
        const int64_t visorModel = w.newId();
        modelRecord(w, visorModel, "Visor", "Mesh", {0, 0, 0});
        // Parented to the Head bone with zero translation, so the visor's vertices are in head
        // space and follow the head without skinning.
        w.oo(visorModel, boneIds.at("Head"));
        const int64_t visorGeometry = w.newId();
        meshRecord(w, visorGeometry, "Visor", closed);
        w.oo(visorGeometry, visorModel);
        w.oo(material, visorModel);
        const int64_t blendShape = w.newId();
        child(w.object(objects, "Deformer", blendShape, "Visor", "Deformer", "BlendShape"), "Version",
              Property::fromInt32(100));
        const int64_t channel = w.newId();
        Node& ch = w.object(objects, "Deformer", channel, "VisorOpen", "SubDeformer", "BlendShapeChannel");
        child(ch, "Version", Property::fromInt32(100));
        child(ch, "DeformPercent", Property::fromDouble(0.0));
        // The single target is reached at 100 percent; a DeformPercent of 0 leaves the visor
        // closed at rest.
        child(ch, "FullWeights", Property::fromDoubleArray({100.0}));
        const int64_t shape = w.newId();
        Node& sh = w.object(objects, "Geometry", shape, "VisorOpen", "Geometry", "Shape");
        child(sh, "Version", Property::fromInt32(100));
        std::vector<int32_t> shapeIndices;
        std::vector<double> offsets, normalOffsets;
        // The shape stores each vertex's move and normal change from closed to open, not absolute
        // positions.
        for (size_t i = 0; i < open.vertices.size(); ++i) {
            shapeIndices.push_back(int32_t(i));
            const Vec3 d = open.vertices[i].p - closed.vertices[i].p;
            const Vec3 dn = open.vertices[i].n - closed.vertices[i].n;
            offsets.insert(offsets.end(), d.begin(), d.end());
            normalOffsets.insert(normalOffsets.end(), dn.begin(), dn.end());
        }
        child(sh, "Indexes", Property::fromInt32Array(std::move(shapeIndices)));
        child(sh, "Vertices", Property::fromDoubleArray(std::move(offsets)));
        child(sh, "Normals", Property::fromDoubleArray(std::move(normalOffsets)));
        // The shape links to the channel, the channel to the blend shape, and the blend shape to
        // the visor geometry.
        w.oo(blendShape, visorGeometry);
        w.oo(channel, blendShape);
        w.oo(shape, channel);

        // The take: the hips bob, the spine leans, the head turns, the left arm waves, the visor opens.
        const int64_t stack = w.newId();
        Node& st = w.object(objects, "AnimationStack", stack, takeName, "AnimStack", "");
        pTime(st, "LocalStart", 0);
        pTime(st, "LocalStop", int64_t(seconds * kTicksPerSecond));
        pTime(st, "ReferenceStart", 0);
        pTime(st, "ReferenceStop", int64_t(seconds * kTicksPerSecond));
        const int64_t layer = w.newId();
        // A layer weight of 100 applies its curves in full.
        pNumber(w.object(objects, "AnimationLayer", layer, "BaseLayer", "AnimLayer", ""), "Weight", 100.0);
        w.oo(layer, stack);
        const Vec3 hips = joint("Hips")->position;
        // The node's defaults are the hips' bind position, so the unkeyed X and Y stay put while Z
        // dips 3 cm at 0.5 s and at 1.5 s.
        const int64_t hipsT = addCurveNode(w, layer, boneIds.at("Hips"), "Lcl Translation", "T",
                                           {{"X", hips[0]}, {"Y", hips[1]}, {"Z", hips[2]}});
        addCurve(
            w, hipsT, "Z", {0, 0.5, 1, 1.5, 2},
            {float(hips[2]), float(hips[2] - 0.03), float(hips[2]), float(hips[2] - 0.03), float(hips[2])});
        const int64_t spineR =
            addCurveNode(w, layer, boneIds.at("Spine3"), "Lcl Rotation", "R", {{"X", 0}, {"Y", 0}, {"Z", 0}});
        // Rotation values are in degrees: Spine3 leans to 12° about X at 1 s and back.
        addCurve(w, spineR, "X", {0, 1, 2}, {0, 12, 0});
        const int64_t headR =
            addCurveNode(w, layer, boneIds.at("Head"), "Lcl Rotation", "R", {{"X", 0}, {"Y", 0}, {"Z", 0}});
        addCurve(w, headR, "Z", {0, 0.5, 1.5, 2}, {0, 30, -30, 0});
        const int64_t armR = addCurveNode(w, layer, boneIds.at("LeftArm"), "Lcl Rotation", "R",
                                          {{"X", 0}, {"Y", 0}, {"Z", 0}});
        // The left arm swings 150° about Y by 0.5 s, holds until 1.5 s and returns; meanwhile X
        // rocks to 20° at 1 s.
        addCurve(w, armR, "Y", {0, 0.5, 1.5, 2}, {0, -150, -150, 0});
        addCurve(w, armR, "X", {0, 1, 2}, {0, 20, 0});
        // This node targets the blend channel's DeformPercent, opening the visor fully at 1 s and
        // closing it by 2 s.
        const int64_t visorWeight =
            addCurveNode(w, layer, channel, "DeformPercent", "DeformPercent", {{"DeformPercent", 0}});
        addCurve(w, visorWeight, "DeformPercent", {0, 1, 2}, {0, 100, 0});
    }

    // Definitions: how many objects of each record class the file holds.
    child(definitions, "Version", Property::fromInt32(100));
    // Starts at 1 for GlobalSettings, which is not created through the Writer and so is not in its
    // counts.
    int total = 1;
    for (const auto& [record, count] : w.counts)
        total += count;
    child(definitions, "Count", Property::fromInt32(total));
    Node& globalType = definitions.addChild("ObjectType");
    globalType.properties.push_back(Property::fromString("GlobalSettings"));
    child(globalType, "Count", Property::fromInt32(1));
    // One ObjectType per record class, in sorted order.
    for (const auto& [record, count] : w.counts) {
        Node& type = definitions.addChild("ObjectType");
        type.properties.push_back(Property::fromString(record));
        child(type, "Count", Property::fromInt32(count));
    }

    // Current is empty and no Take record is written unless the variant adds its single take.
    Node& takes = top.addChild("Takes");
    child(takes, "Current", Property::fromString(variant ? takeName : ""));
    if (variant) {
        Node& take = takes.addChild("Take");
        take.properties.push_back(Property::fromString(takeName));
        child(take, "FileName", Property::fromString(takeName + ".tak"));
        for (const char* name : {"LocalTime", "ReferenceTime"}) {
            Node& t = take.addChild(name);
            t.properties.push_back(Property::fromInt64(0));
            t.properties.push_back(Property::fromInt64(int64_t(seconds * kTicksPerSecond)));
        }
    }
    return doc;
}

// Writes the document as binary version 7400, then, for the variant, writes the PNG into the
// folder of path. Returns false with a message in error at the first failure; a PNG failure leaves
// the FBX already written.
bool StandardCharacter::write(const std::string& path, const Options& options, std::string& error) {
    fbx::Error err;
    if (!build(options).writeFile(path, fbx::Format::Binary, err, 7400)) {
        error = "cannot write " + path + ": " + err.message;
        return false;
    }
    if (options.testVariant) {
        // Only '/' counts as a separator. Without one, the folder is empty and the PNG goes to
        // textureFile exactly as given.
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::vector<char> png = texturePng();
        ReplacingFile out(folder + options.textureFile);
        // Stops at the first of open, write and commit that fails. out.error() is passed to
        // strerror, so it holds an errno value.
        if (!out.open() || !out.write(png.data(), png.size()) || !out.commit()) {
            error = "cannot write " + folder + options.textureFile + ": " + std::strerror(out.error());
            return false;
        }
    }
    return true;
}
