/*
 * Puts its own skinning on each osgAnimation rig mesh and runs it every update, either skinning
 * vertices on the CPU or handing a uniform of bone matrices to a generated vertex shader. install
 * gives each mesh a RigSkinning and a FirstDraw callback; the first draw stores in the atomic
 * drawDecision whether the context runs GLSL 1.20, and the next update reads it. Each update calls
 * prepareData once (the mesh's own arrays and weight sets), then bindBones once, then picks a path
 * and runs formBoneMatrices, followed by skinOnCpu on the CPU path. Every mesh shares the forced
 * path, the reported uniform room and the program cache, which is guarded by programsLock.
 */
#include "RigSkinning.h"

#include "MatrixProduct.h"
#include "Prefetch.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <osg/BufferObject>
#include <osg/GL>
#include <osg/GLExtensions>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/Program>
#include <osg/Shader>
#include <osg/State>
#include <osgAnimation/BoneMapVisitor>
#include <set>
#include <string>

#ifndef GL_MAX_VERTEX_UNIFORM_COMPONENTS
#define GL_MAX_VERTEX_UNIFORM_COMPONENTS 0x8B4A
#endif

namespace {

// Gathers every RigGeometry under a node, whatever the node masks, and passes over any other
// geometry.
class RigCollector : public osg::NodeVisitor {
public:
    RigCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geometry& geometry) override {
        if (auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(&geometry))
            rigs.push_back(rig);
    }
    std::vector<osgAnimation::RigGeometry*> rigs;
};

// One forced path for the whole process, read by each mesh on each update; Undecided lets each
// mesh follow its own draw decision.
std::atomic<int> forced{int(RigSkinning::Path::Undecided)};
// The vertex uniform room the first context reported (0: not known yet).
std::atomic<int> vertexUniformComponents{0};
// The same name is used in the generated shader source and for the osg::Uniform, so the two must
// stay equal.
const char* const BoneUniformName = "bwBones";

// The vertex shader for the given number of bone matrices and groups of of four slots and weights. The
// fragments are left to the fixed pipeline (texture, fog); the vertex lights itself as the fixed
// pipeline lights it with the view's one light.
std::string vertexShaderSource(unsigned matrices, unsigned groups) {
    // Trace: matrices 5 and groups 1 give "uniform mat4 bwBones[5];" and the attributes bwSlots0
    // and bwWeights0.
    std::string s = "#version 120\nuniform mat4 " + std::string(BoneUniformName) + "[" +
                    std::to_string(matrices) + "];\n";
    for (unsigned g = 0; g < groups; ++g)
        s += "attribute vec4 bwSlots" + std::to_string(g) + ";\nattribute vec4 bwWeights" +
             std::to_string(g) + ";\n";
    s += "void main() {\n    mat4 skin = mat4(0.0);\n";
    // The sum is unrolled over every component of every group: groups 2 gives eight terms, and a
    // component with weight 0 adds nothing whatever slot it names.
    for (unsigned g = 0; g < groups; ++g)
        for (const char* c : {"x", "y", "z", "w"}) {
            const std::string i = std::to_string(g);
            s += "    skin += " + std::string(BoneUniformName) + "[int(bwSlots" + i + "." + c +
                 ")] * bwWeights" + i + "." + c + ";\n";
        }
    // The normal is turned by the upper 3x3 of the skin matrix and normalised only after
    // gl_NormalMatrix; specular takes a half vector with the viewer on +z in eye space, and the
    // pow base is clamped to at least 1e-6.
    s += R"(    vec4 position = skin * gl_Vertex;
    vec3 normal = mat3(skin[0].xyz, skin[1].xyz, skin[2].xyz) * gl_Normal;
    vec4 eye = gl_ModelViewMatrix * position;
    gl_Position = gl_ProjectionMatrix * eye;
    gl_ClipVertex = eye;
    vec3 n = normalize(gl_NormalMatrix * normal);
    vec3 l = gl_LightSource[0].position.w == 0.0 ? normalize(gl_LightSource[0].position.xyz)
                                                  : normalize(gl_LightSource[0].position.xyz - eye.xyz / eye.w);
    float diffuse = max(dot(n, l), 0.0);
    vec4 color = gl_FrontLightModelProduct.sceneColor + gl_FrontLightProduct[0].ambient +
                 gl_FrontLightProduct[0].diffuse * diffuse;
    if (diffuse > 0.0 && gl_FrontMaterial.shininess > 0.0)
        color += gl_FrontLightProduct[0].specular *
                 pow(max(dot(n, normalize(l + vec3(0.0, 0.0, 1.0))), 1e-6), gl_FrontMaterial.shininess);
    gl_FrontColor = vec4(color.rgb, gl_FrontMaterial.diffuse.a);
    gl_BackColor = gl_FrontColor;
    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
    gl_FogFragCoord = abs(eye.z);
}
)";
    return s;
}

// The programs below and their lists of state sets: the live update poses actors on several
// threads at once, and each mesh takes its program or gives it back from its own thread.
std::mutex programsLock;

// One program per shape of the data, shared by every actor's meshes (under programsLock).
osg::Program* skinningProgram(unsigned matrices, unsigned groups) {
    // Keyed by (matrices, groups) and kept for the life of the process; operator[] makes an empty
    // entry, which is filled on first use.
    static std::map<std::pair<unsigned, unsigned>, osg::ref_ptr<osg::Program>> programs;
    osg::ref_ptr<osg::Program>& program = programs[{matrices, groups}];
    if (!program) {
        program = new osg::Program;
        program->setName("bwRigSkinning");
        program->addShader(new osg::Shader(osg::Shader::VERTEX, vertexShaderSource(matrices, groups)));
        for (unsigned g = 0; g < groups; ++g) {
            // Binding the names fixes them to SlotAttribute + g and WeightAttribute + g, the
            // indices switchToGpu gives setVertexAttribArray.
            program->addBindAttribLocation("bwSlots" + std::to_string(g), RigSkinning::SlotAttribute + g);
            program->addBindAttribLocation("bwWeights" + std::to_string(g), RigSkinning::WeightAttribute + g);
        }
    }
    return program.get();
}

} // namespace

// At a mesh's first draw, whether its GL context runs the skinning shader; later, whether the
// shader linked there (the CPU path takes over from the next update when it did not).
class RigSkinning::FirstDraw : public osg::Drawable::DrawCallback {
public:
    explicit FirstDraw(RigSkinning* skin) : skin(skin) {}
    void drawImplementation(osg::RenderInfo& info, const osg::Drawable* drawable) const override {
        osg::ref_ptr<RigSkinning> s;
        // The observer lock fails once the RigSkinning is gone; the drawable is then just drawn.
        if (skin.lock(s) && info.getState()) {
            osg::State& state = *info.getState();
            if (s->drawDecision.load() == int(Path::Undecided)) {
                const osg::GLExtensions* gl = state.get<osg::GLExtensions>();
                // Version 1.20 is required because the generated shader declares #version 120.
                const bool glsl = gl && gl->isGlslSupported && gl->glslLanguageVersion >= 1.2f;
                // The limit is queried once per process, by whichever context draws first; max(1,
                // ...) lets a reported 0 still count as known.
                if (glsl && vertexUniformComponents.load() == 0) {
                    GLint components = 0;
                    glGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &components);
                    vertexUniformComponents = std::max(1, int(components));
                }
                // Atomic because the update that reads this may run on another thread than the
                // draw.
                s->drawDecision = int(glsl ? Path::Gpu : Path::Cpu);
            } else if (s->current == Path::Gpu && !s->gpuLinkChecked) {
                const osg::Program::PerContextProgram* applied = state.getLastAppliedProgramObject();
                s->gpuLinkChecked = true;
                if (!applied || !applied->isLinked())
                    s->drawDecision = int(Path::Cpu);
            }
        }
        // The mesh is always drawn, whatever was decided above.
        drawable->drawImplementation(info);
    }

private:
    osg::observer_ptr<RigSkinning> skin;
};

// Only the base is copied, so the copy starts unprepared and builds its own data at its first
// update.
RigSkinning::RigSkinning(const RigSkinning& other, const osg::CopyOp& copyop)
    : osgAnimation::RigTransform(other, copyop) {}

void RigSkinning::forcePath(Path path) {
    forced = int(path);
}

RigSkinning::Path RigSkinning::forcedPath() {
    return Path(forced.load());
}

// A null node gives 0.
int RigSkinning::install(osg::Node* node) {
    if (!node)
        return 0;
    RigCollector collector;
    node->accept(collector);
    for (osgAnimation::RigGeometry* rig : collector.rigs) {
        // One RigSkinning per mesh, because the weight sets, arrays and uniform are the mesh's
        // own.
        osg::ref_ptr<RigSkinning> skin = new RigSkinning;
        rig->setRigTransformImplementation(skin.get());
        // A mesh that draws through a callback of its own keeps the CPU path.
        if (!rig->getDrawCallback())
            rig->setDrawCallback(new FirstDraw(skin.get()));
        else
            skin->drawDecision = int(Path::Cpu);
    }
    return int(collector.rigs.size());
}

// Everything is reset so a repeated prepare rebuilds from the source; a GPU mesh first takes its
// program and uniform off its state set. prepared is set before the checks, so a failed prepare is
// not tried again: operator() then stops at the empty sets.
bool RigSkinning::prepareData(osgAnimation::RigGeometry& rig) {
    if (current == Path::Gpu)
        leaveGpu(rig);
    current = Path::Undecided;
    gpuRefused = false;
    prepared = true;
    bonesBound = false;
    sets.clear();
    boneNames.clear();
    vertexCount = 0;
    osg::Geometry* source = rig.getSourceGeometry();
    if (!source)
        return false;
    rig.copyFrom(*source);
    // copyFrom hands the mesh the source's state set, and new arrays would join the source's buffer
    // object. The source is shared by every copy of the character: each mesh takes a state set and
    // a buffer object of its own, so that the GPU path's program and bone matrices stay with the
    // mesh they belong to, and no two actors' updates write one object.
    if (const osg::StateSet* shared = source->getStateSet())
        if (rig.getStateSet() == shared)
            rig.setStateSet(new osg::StateSet(*shared, osg::CopyOp::SHALLOW_COPY));
    // Only Vec3Array positions and normals are handled; any other array type makes prepare return
    // false.
    const auto* positions = dynamic_cast<const osg::Vec3Array*>(source->getVertexArray());
    const auto* normals = dynamic_cast<const osg::Vec3Array*>(source->getNormalArray());
    if (!positions || positions->empty() || (normals && normals->size() != positions->size()))
        return false;
    vertexCount = positions->size();
    // The mesh's own arrays, rewritten every frame; the source keeps the bind pose.
    osg::ref_ptr<osg::Vec3Array> ownPositions = new osg::Vec3Array(*positions);
    ownPositions->setDataVariance(osg::Object::DYNAMIC);
    ownPositions->setBufferObject(new osg::VertexBufferObject);
    rig.setVertexArray(ownPositions.get());
    if (normals) {
        osg::ref_ptr<osg::Vec3Array> ownNormals = new osg::Vec3Array(*normals);
        ownNormals->setDataVariance(osg::Object::DYNAMIC);
        rig.setNormalArray(ownNormals.get(), osg::Array::BIND_PER_VERTEX);
    }

    // Per vertex its bones and weights, normalised unless they add up to (almost) nothing.
    std::vector<std::vector<std::pair<unsigned, float>>> perVertex(positions->size());
    if (const osgAnimation::VertexInfluenceMap* influences = rig.getInfluenceMap()) {
        for (const auto& [bone, list] : *influences) {
            // A bone's slot is its place in the influence map's order; boneNames keeps that order,
            // and bindBones resolves the bones in the same order.
            const unsigned slot = unsigned(boneNames.size());
            boneNames.push_back(bone);
            for (const osgAnimation::VertexIndexWeight& iw : list)
                if (iw.first < perVertex.size())
                    perVertex[iw.first].emplace_back(slot, iw.second);
        }
    }
    std::map<std::vector<std::pair<unsigned, float>>, size_t> setOf;
    for (unsigned v = 0; v < perVertex.size(); ++v) {
        auto& weights = perVertex[v];
        // A vertex no bone weighs on keeps its bind position.
        if (weights.empty())
            continue;
        float sum = 0.0f;
        for (const auto& w : weights)
            sum += w.second;
        // Example: weights 0.2 and 0.6 add to 0.8 and become 0.25 and 0.75; a sum below 1e-4 is
        // left as it is.
        if (sum >= 1e-4f) {
            const float mult = float(1.0 / sum);
            for (auto& w : weights)
                w.second *= mult;
        }
        // Sorting by slot lets equal sets compare equal whatever the map order: {(3,0.5),(1,0.5)}
        // and {(1,0.5),(3,0.5)} both become one key, and their vertices share one WeightSet.
        std::sort(weights.begin(), weights.end());
        const auto found = setOf.emplace(weights, sets.size());
        if (found.second)
            sets.push_back(WeightSet{weights, {}});
        sets[found.first->second].vertices.push_back(v);
    }
    return true;
}

bool RigSkinning::bindBones(osgAnimation::RigGeometry& rig) {
    if (!rig.getSkeleton())
        return false;
    osgAnimation::BoneMapVisitor mapVisitor;
    rig.getSkeleton()->accept(mapVisitor);
    const osgAnimation::BoneMap& boneMap = mapVisitor.getBoneMap();
    bones.clear();
    heldBones.clear();
    // Every node on a path from a root down to the mesh; a bone among them is not added to
    // heldBones.
    std::set<const osg::Node*> above;
    for (const osg::NodePath& path : rig.getParentalNodePaths())
        above.insert(path.begin(), path.end());
    // A bone the skeleton lacks adds nothing to its vertices (the others keep their weights).
    for (const std::string& name : boneNames) {
        const auto it = boneMap.find(name);
        osgAnimation::Bone* bone = it == boneMap.end() ? nullptr : it->second.get();
        // A missing bone stays as null so that the slots keep matching boneNames.
        bones.push_back(bone);
        if (bone && !above.count(bone))
            heldBones.emplace_back(bone);
    }
    slotLines.clear();
    slotLinesEnd.clear();
    // slotLinesEnd[slot] is taken after that slot's two matrices are noted, so a missing bone adds
    // no lines but still gets an end.
    for (const osgAnimation::Bone* bone : bones) {
        if (bone) {
            Prefetch::note(slotLines, &bone->getInvBindMatrixInSkeletonSpace(), sizeof(osg::Matrixd));
            Prefetch::note(slotLines, &bone->getMatrixInSkeletonSpace(), sizeof(osg::Matrixd));
        }
        slotLinesEnd.push_back(uint32_t(slotLines.size()));
    }
    boneMatrices.assign(bones.size() * 12, 0.0f);
    gpuBones = nullptr;
    bonesBound = true;
    return true;
}

// The order matters: bindBones uses boneNames from prepareData, and skinOnCpu uses the matrices
// formBoneMatrices just wrote.
void RigSkinning::operator()(osgAnimation::RigGeometry& rig) {
    if (!prepared && !prepareData(rig))
        return;
    if (!bonesBound && !bindBones(rig))
        return;
    if (sets.empty() || !rig.getSourceGeometry())
        return;
    const Path forcedNow = forcedPath();
    // A forced path overrides this mesh's draw decision.
    const Path wanted = forcedNow != Path::Undecided ? forcedNow : Path(drawDecision.load());
    // Once switchToGpu refuses, this mesh does not try again until prepareData resets gpuRefused.
    if (wanted == Path::Gpu && current != Path::Gpu && !gpuRefused) {
        if (!switchToGpu(rig))
            gpuRefused = true;
    } else if (wanted != Path::Gpu && current == Path::Gpu) {
        leaveGpu(rig);
    }
    // With no decision yet, current stays Undecided, but the mesh is still skinned on the CPU
    // below, because current is not Gpu.
    if (current != Path::Gpu)
        current = wanted == Path::Undecided ? Path::Undecided : Path::Cpu;
    formBoneMatrices(rig);
    if (current != Path::Gpu)
        skinOnCpu(rig);
}

void RigSkinning::formBoneMatrices(osgAnimation::RigGeometry& rig) {
    // Each bone's skinning matrix in the mesh's frame, once for the frame. A mesh placed at the
    // skeleton's own frame (the usual case) skips the two products with the identity.
    const osg::Matrix& toMesh = rig.getMatrixFromSkeletonToGeometry();
    const osg::Matrix& fromMesh = rig.getInvMatrixFromSkeletonToGeometry();
    const bool toIdentity = toMesh.isIdentity();
    const bool fromIdentity = fromMesh.isIdentity();
    osg::FloatArray* uniformData =
        current == Path::Gpu && gpuBones.valid() ? gpuBones->getFloatArray() : nullptr;
    // A uniform shorter than the bones would be written past its end, so it is not written at all.
    if (uniformData && uniformData->size() < bones.size() * 16)
        uniformData = nullptr;
    osg::Matrix skin;
    // The prefetch runs 24 cache lines past the end of the current slot's lines; ahead carries
    // over between slots, so each line is prefetched once. Example: slot 0 prefetches up to line
    // slotLinesEnd[0] + 24.
    constexpr size_t LinesAhead = 24;
    size_t ahead = 0;
    for (size_t slot = 0; slot < bones.size(); ++slot) {
        for (const size_t until = std::min(slotLines.size(), size_t(slotLinesEnd[slot]) + LinesAhead);
             ahead < until; ++ahead)
            Prefetch::line(slotLines[ahead]);
        const osgAnimation::Bone* bone = bones[slot];
        if (bone) {
            // skin becomes the product of the inverse bind matrix and the bone's skeleton-space
            // matrix; then skeleton-to-mesh is applied on the left and its inverse on the right.
            multiplyMatrices(bone->getInvBindMatrixInSkeletonSpace(), bone->getMatrixInSkeletonSpace(), skin);
            if (!toIdentity)
                skin = toMesh * skin;
            if (!fromIdentity)
                skin = skin * fromMesh;
        }
        if (current == Path::Gpu) {
            if (!uniformData)
                continue;
            // The uniform's floats are written in place; one dirty for the array below.
            float* m = &(*uniformData)[slot * 16];
            const double* d = skin.ptr();
            // A slot whose bone is missing gets a zero matrix, so it adds nothing to its vertices
            // and the skin left from an earlier slot is not used.
            for (int i = 0; i < 16; ++i)
                m[i] = bone ? float(d[i]) : 0.0f;
            continue;
        }
        // Row-vector OSG matrices keep the translation in row 3; column 3, which is always
        // (0,0,0,1) here, is dropped. For example, m[9] to m[11] hold the translation.
        float* m = &boneMatrices[slot * 12];
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                m[row * 3 + column] = bone ? float(skin(row, column)) : 0.0f;
    }
    if (uniformData)
        gpuBones->dirty();
}

bool RigSkinning::switchToGpu(osgAnimation::RigGeometry& rig) {
    osg::Geometry* source = rig.getSourceGeometry();
    auto* positionsOut = dynamic_cast<osg::Vec3Array*>(rig.getVertexArray());
    const auto* positionsIn = dynamic_cast<const osg::Vec3Array*>(source->getVertexArray());
    // The arrays must still have the size prepareData recorded.
    if (!positionsOut || !positionsIn || positionsOut->size() != vertexCount ||
        positionsIn->size() != vertexCount)
        return false;
    size_t most = 0;
    for (const WeightSet& set : sets)
        most = std::max(most, set.weights.size());
    // A vertex with more than eight influences keeps the whole mesh on the CPU path.
    if (most > MaxGpuInfluences)
        return false;
    const unsigned matrices = unsigned(bones.size()) + 1;
    const int room = vertexUniformComponents.load();
    // The bone matrices and what the shader's built-in state takes besides.
    if (room > 0 && int(matrices) * 16 + 256 > room)
        return false;
    // One to four influences take one group; five to eight take two.
    const unsigned groups = most > 4 ? 2 : 1;

    // Per vertex its slots and weights; a vertex no bone weighs on takes the identity behind the bones.
    const unsigned identity = matrices - 1;
    std::vector<osg::ref_ptr<osg::Vec4Array>> slotArrays, weightArrays;
    for (unsigned g = 0; g < groups; ++g) {
        slotArrays.push_back(new osg::Vec4Array(osg::Array::BIND_PER_VERTEX, unsigned(vertexCount)));
        weightArrays.push_back(new osg::Vec4Array(osg::Array::BIND_PER_VERTEX, unsigned(vertexCount)));
        // These defaults stay for vertices in no set: the identity slot with weight 1 in group 0,
        // and weight 0 in group 1.
        std::fill(slotArrays[g]->begin(), slotArrays[g]->end(), osg::Vec4(float(identity), 0, 0, 0));
        std::fill(weightArrays[g]->begin(), weightArrays[g]->end(), osg::Vec4(g == 0 ? 1.0f : 0.0f, 0, 0, 0));
    }
    for (const WeightSet& set : sets) {
        for (unsigned v : set.vertices) {
            if (v >= vertexCount)
                continue;
            // Cleared first, so unused components name slot 0 with weight 0.
            for (unsigned g = 0; g < groups; ++g) {
                (*slotArrays[g])[v] = osg::Vec4();
                (*weightArrays[g])[v] = osg::Vec4();
            }
            // Example: k = 5 goes to group 1, component 1.
            for (size_t k = 0; k < set.weights.size(); ++k) {
                (*slotArrays[k / 4])[v][int(k % 4)] = float(set.weights[k].first);
                (*weightArrays[k / 4])[v][int(k % 4)] = set.weights[k].second;
            }
        }
    }
    for (unsigned g = 0; g < groups; ++g) {
        rig.setVertexAttribArray(SlotAttribute + g, slotArrays[g].get(), osg::Array::BIND_PER_VERTEX);
        rig.setVertexAttribArray(WeightAttribute + g, weightArrays[g].get(), osg::Array::BIND_PER_VERTEX);
    }

    // The bind pose back in the mesh's own arrays: the shader turns it.
    *positionsOut = *positionsIn;
    positionsOut->dirty();
    const auto* normalsIn = dynamic_cast<const osg::Vec3Array*>(source->getNormalArray());
    auto* normalsOut = dynamic_cast<osg::Vec3Array*>(rig.getNormalArray());
    if (normalsIn && normalsOut && normalsOut->size() == normalsIn->size()) {
        *normalsOut = *normalsIn;
        normalsOut->dirty();
    }

    // matrices elements long; formBoneMatrices fills the first bones.size() each frame, and the
    // last is set to identity once, here.
    gpuBones = new osg::Uniform(osg::Uniform::FLOAT_MAT4, BoneUniformName, int(matrices));
    gpuBones->setDataVariance(osg::Object::DYNAMIC);
    gpuBones->setElement(identity, osg::Matrixf());
    osg::StateSet* state = rig.getOrCreateStateSet();
    state->setDataVariance(osg::Object::DYNAMIC);
    {
        std::lock_guard<std::mutex> lock(programsLock);
        // Held under the lock because the program is shared across meshes that other threads
        // update at the same time.
        state->setAttributeAndModes(skinningProgram(matrices, groups));
    }
    state->addUniform(gpuBones.get());
    // Makes the next draw check whether the program linked.
    gpuLinkChecked = false;
    current = Path::Gpu;
    return true;
}

// The mesh's arrays are left holding the bind pose; the next skinOnCpu rewrites them from the
// source. Both possible attribute groups are cleared, whatever number were set.
void RigSkinning::leaveGpu(osgAnimation::RigGeometry& rig) {
    if (osg::StateSet* state = rig.getStateSet()) {
        {
            std::lock_guard<std::mutex> lock(programsLock);
            state->removeAttribute(osg::StateAttribute::PROGRAM);
        }
        if (gpuBones)
            state->removeUniform(gpuBones.get());
    }
    for (unsigned g = 0; g < MaxGpuInfluences / 4; ++g) {
        rig.setVertexAttribArray(SlotAttribute + g, nullptr);
        rig.setVertexAttribArray(WeightAttribute + g, nullptr);
    }
    gpuBones = nullptr;
    current = Path::Cpu;
}

void RigSkinning::skinOnCpu(osgAnimation::RigGeometry& rig) {
    osg::Geometry* source = rig.getSourceGeometry();
    // The source keeps the bind pose; only the mesh's own arrays are written.
    const auto* positionsIn = dynamic_cast<const osg::Vec3Array*>(source->getVertexArray());
    auto* positionsOut = dynamic_cast<osg::Vec3Array*>(rig.getVertexArray());
    const auto* normalsIn = dynamic_cast<const osg::Vec3Array*>(source->getNormalArray());
    auto* normalsOut = dynamic_cast<osg::Vec3Array*>(rig.getNormalArray());
    if (!positionsIn || !positionsOut || positionsOut->size() != positionsIn->size())
        return;
    const bool withNormals = normalsIn && normalsOut && normalsOut->size() == normalsIn->size() &&
                             normalsIn->size() == positionsIn->size();

    const osg::Vec3f* pIn = &positionsIn->front();
    osg::Vec3f* pOut = &positionsOut->front();
    const osg::Vec3f* nIn = withNormals ? &normalsIn->front() : nullptr;
    osg::Vec3f* nOut = withNormals ? &normalsOut->front() : nullptr;
    for (const WeightSet& set : sets) {
        // The weighted sum of the set's matrices is formed once, then applied to every vertex in
        // the set.
        float m[12] = {};
        for (const auto& [slot, weight] : set.weights) {
            const float* b = &boneMatrices[size_t(slot) * 12];
            for (int i = 0; i < 12; ++i)
                m[i] += b[i] * weight;
        }
        for (unsigned v : set.vertices) {
            const osg::Vec3f& p = pIn[v];
            // Row-vector product: p' = p * R + t, with R in m[0..8] and t in m[9..11].
            pOut[v].set(p.x() * m[0] + p.y() * m[3] + p.z() * m[6] + m[9],
                        p.x() * m[1] + p.y() * m[4] + p.z() * m[7] + m[10],
                        p.x() * m[2] + p.y() * m[5] + p.z() * m[8] + m[11]);
            if (nOut) {
                const osg::Vec3f& n = nIn[v];
                // Normals take R alone, without the translation, and are not renormalised here.
                nOut[v].set(n.x() * m[0] + n.y() * m[3] + n.z() * m[6],
                            n.x() * m[1] + n.y() * m[4] + n.z() * m[7],
                            n.x() * m[2] + n.y() * m[5] + n.z() * m[8]);
            }
        }
    }
    positionsOut->dirty();
    if (nOut)
        normalsOut->dirty();
}
