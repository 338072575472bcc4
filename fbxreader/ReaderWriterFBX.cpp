#include "ReaderWriterFBX.h"

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {
// A thread inflating arrays ahead of the conversion pays for its start-up with about this many
// bytes; small files get few threads, large ones one per core.
constexpr uint64_t InflateBytesPerThread = 128u << 10;
// Real files inflate to a few times their size; arrays past this many times are left to be
// inflated, or not, as the conversion asks for them.
constexpr uint64_t InflateAheadRatio = 64;
// Arrays at least this large start inflating as soon as they are parsed (mesh arrays, the
// first the conversion needs), so that their threads are under way before the parse ends.
constexpr uint64_t InflateWhileReadingBytes = 64u << 10;
} // namespace

#include "FbxScene.h"
#include "ThreadCores.h"

#include <osg/MatrixTransform>
#include <osg/Notify>
#include <osg/PositionAttitudeTransform>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/Registry>

#include <string_view>
#include <unordered_set>

#ifndef GL_RESCALE_NORMAL
#define GL_RESCALE_NORMAL 0x803A
#endif

ReaderWriterFBX::ReaderWriterFBX() {
    supportsExtension("fbx", "FBX format");
    // A file that is read although it is malformed is said so where OpenSceneGraph's readers say
    // such things, not only on the document library's default stderr.
    fbx::setWarningHandler([](const fbx::Error& warning) {
        osg::notify(osg::WARN) << "FBX: " << warning.message << " (byte offset " << warning.offset << ")"
                               << std::endl;
    });
    supportsOption("UseFbxRoot",
                   "(Read/write option) If the source OSG root node is a simple group with no "
                   "stateset, the writer will put its children directly under the FBX root, and "
                   "vice-versa for reading");
    supportsOption("LightmapTextures",
                   "(Read option) Interpret texture maps as overriding the lighting. 3D Studio "
                   "Max may export files that should be interpreted in this way.");
    supportsOption(
        "TessellatePolygons",
        "(Read option) Tessellate mesh polygons. If the model contains concave polygons this may be "
        "necessary, however tessellating can be very slow and may erroneously produce triangle shards.");
}

ReaderWriterFBX::~ReaderWriterFBX() = default;

FbxReadOptions parseFbxReadOptions(const osgDB::Options* options) {
    FbxReadOptions o;
    if (!options)
        return o;
    // Words split at white space, without a string stream (made on every read).
    const std::string& text = options->getOptionString();
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    for (size_t i = 0; i < text.size();) {
        if (space(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !space(text[end]))
            ++end;
        const std::string_view w(text.data() + i, end - i);
        i = end;
        if (w == "UseFbxRoot")
            o.useFbxRoot = true;
        else if (w == "LightmapTextures")
            o.lightmapTextures = true;
        else if (w == "TessellatePolygons")
            o.tessellatePolygons = true;
        else if (w == "ZUp")
            o.zUp = true;
    }
    return o;
}

void collectSkinLinkedNodes(const fbx::Model* node, std::set<const fbx::Model*>& nodes) {
    // Iterative, with each node visited once, so deep or cyclic hierarchies cannot exhaust the stack.
    std::vector<const fbx::Model*> todo{node};
    std::unordered_set<const fbx::Model*> seen; // only asked, never walked in order
    while (!todo.empty()) {
        const fbx::Model* n = todo.back();
        todo.pop_back();
        if (!n || !seen.insert(n).second)
            continue;
        if (auto* g = dynamic_cast<const fbx::Geometry*>(n->attribute()))
            for (const fbx::Skin* skin : g->skins())
                for (const fbx::Cluster* c : skin->clusters())
                    if (const fbx::Model* link = c->link())
                        nodes.insert(link);
        auto children = n->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            todo.push_back(*it);
    }
}

void applyBindMatrices(const BindMatrixMap& bindMatrices, const BoneNodeMap& boneNodes) {
    // The names taken, gathered only when a bone needs an extra one (rarely).
    std::set<std::string> usedNames;
    bool namesGathered = false;

    const fbx::Model* current = nullptr;
    osgAnimation::Bone* bone = nullptr;
    osg::Matrixd m0;
    for (const auto& [key, matrix] : bindMatrices) {
        const auto& [fbxNode, rig] = key;
        if (fbxNode != current) {
            current = fbxNode;
            bone = nullptr;
            auto found = boneNodes.find(fbxNode);
            if (found == boneNodes.end()) {
                osg::notify(osg::WARN) << "No bone found for \"" << fbxNode->name() << "\"" << std::endl;
                continue;
            }
            bone = &dynamic_cast<osgAnimation::Bone&>(*found->second); // throws for a non-bone
            bone->setInvBindMatrixInSkeletonSpace(matrix);
            m0 = matrix;
            continue;
        }
        if (!bone || matrix == m0)
            continue;
        if (!namesGathered) {
            for (const auto& entry : boneNodes)
                usedNames.insert(entry.second->getName());
            namesGathered = true;
        }
        std::string name;
        for (int i = 0;; ++i) {
            name = bone->getName() + "_" + std::to_string(i);
            if (!usedNames.count(name))
                break;
        }
        usedNames.insert(name);
        osg::ref_ptr<osgAnimation::Bone> extra = new osgAnimation::Bone(name);
        extra->setDefaultUpdateCallback("");
        extra->setInvBindMatrixInSkeletonSpace(matrix);
        bone->addChild(extra.get());

        osgAnimation::VertexInfluenceMap* map = rig ? rig->getInfluenceMap() : nullptr;
        auto inf = map ? map->find(bone->getName()) : osgAnimation::VertexInfluenceMap::iterator();
        if (map && inf != map->end()) {
            osgAnimation::VertexInfluence influence = inf->second;
            map->erase(inf);
            influence.setName(name);
            (*map)[name] = influence;
        } else {
            osg::notify(osg::WARN) << "No vertex influences found for \"" << bone->getName() << "\""
                                   << std::endl;
        }
    }
}

bool isPlainRootGroup(const osg::Node* node) {
    const osg::Group* group = node ? node->asGroup() : nullptr;
    if (!group || node->asGeode())
        return false;
    // A root that carries an update callback (the animation manager) is not dropped.
    if (node->getUpdateCallback())
        return false;
    if (const osg::Transform* t = group->asTransform()) {
        if (const osg::MatrixTransform* mt = t->asMatrixTransform()) {
            if (!mt->getMatrix().isIdentity())
                return false;
        } else if (const osg::PositionAttitudeTransform* pat = t->asPositionAttitudeTransform()) {
            if (pat->getPosition() != osg::Vec3d() || pat->getAttitude() != osg::Quat() ||
                pat->getScale() != osg::Vec3d(1, 1, 1) || pat->getPivotPoint() != osg::Vec3d())
                return false;
        } else {
            return false;
        }
    }
    const osg::StateSet* ss = node->getStateSet();
    if (!ss)
        return true;
    osg::ref_ptr<osg::StateSet> empty = new osg::StateSet;
    return ss->compare(*empty, true) == 0;
}

osg::Matrixd fbxAxisConversion(const fbx::AxisSystem& axes, bool zUp, bool& convert) {
    convert = zUp || !(axes == fbx::AxisSystem::openGL());
    const int up = axes.upAxis == 0 ? 0 : (axes.upAxis == 2 ? 2 : 1);
    const double s = axes.upAxisSign < 0 ? 1.0 : -1.0;
    const double h = axes.rightHanded() ? 1.0 : -1.0;
    osg::Vec3d r0, r1, r2;
    if (up == 0) {
        r0.set(0, s, 0);
        r1.set(-s, 0, 0);
        r2.set(0, 0, h);
    } else if ((up == 1) == zUp) { // Z-up with Y up, or default with Z up
        r0.set(1, 0, 0);
        r1.set(0, 0, -s * h);
        r2.set(0, s, 0);
    } else {
        r0.set(1, 0, 0);
        r1.set(0, s, 0);
        r2.set(0, 0, s * h);
    }
    return osg::Matrixd(r0.x(), r0.y(), r0.z(), 0, r1.x(), r1.y(), r1.z(), 0, r2.x(), r2.y(), r2.z(), 0, 0, 0,
                        0, 1);
}

osg::ref_ptr<osg::Node> applyAxisConversion(osg::Node* root, const osg::Matrixd& m, bool useFbxRoot) {
    osg::ref_ptr<osg::Node> keep = root;
    if (osg::Transform* t = root->asTransform()) {
        if (osg::MatrixTransform* mt = t->asMatrixTransform()) {
            mt->setMatrix(mt->getMatrix() * m);
            return keep;
        }
    }
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(m);
    if (useFbxRoot && isPlainRootGroup(root)) {
        osg::Group* group = root->asGroup();
        for (unsigned i = 0; i < group->getNumChildren(); ++i)
            transform->addChild(group->getChild(i));
    } else {
        transform->addChild(root);
    }
    return transform;
}

osg::ref_ptr<osg::Node> installAnimationManager(osg::Node* root,
                                                osgAnimation::BasicAnimationManager* manager) {
    osg::ref_ptr<osg::Node> top = root;
    if (!manager)
        return top;
    if (root->getUpdateCallback()) {
        osg::ref_ptr<osg::Group> group = new osg::Group;
        group->addChild(root);
        top = group;
    }
    manager->buildTargetReference();
    top->setUpdateCallback(manager);
    return top;
}

osgDB::ReaderWriter::ReadResult ReaderWriterFBX::readNode(const std::string& file,
                                                          const osgDB::Options* options) const {
    try {
        const std::string ext = osgDB::getLowerCaseFileExtension(file);
        if (!acceptsExtension(ext))
            return ReadResult::FILE_NOT_HANDLED;
        const std::string path = osgDB::findDataFile(file, options, osgDB::CASE_SENSITIVE);
        if (path.empty())
            return ReadResult::FILE_NOT_FOUND;

        fbx::Scene scene;
        fbx::Document document;
        fbx::Error err;
        // Inflating the arrays is most of a read; other cores do it while this thread parses,
        // builds the scene and converts, taking each array when it is needed (ready, or
        // inflated here). The cores the program is given, not the machine's: on a single one a
        // thread of the pool would only take turns with this one, each hand-over costing a
        // switch, so this thread inflates each array itself when it is first needed.
        const unsigned cores = bw::coreCountOfThisThread();
        uint64_t aheadLimit = 0;
        if (cores > 1) {
            std::error_code sizeError;
            const std::uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
            aheadLimit = sizeError ? 0 : InflateAheadRatio * uint64_t(fileSize);
            document.inflateWhileReading(InflateWhileReadingBytes, aheadLimit);
        }
        if (!document.readFile(path, err))
            return ReadResult(err.message);
        // The rest (smaller arrays) largest first; those under way already are passed over.
        const std::unique_ptr<fbx::ArrayInflation> inflation =
            cores > 1 ? document.inflateAhead(cores, InflateBytesPerThread, aheadLimit) : nullptr;
        if (!scene.build(std::move(document), err))
            return ReadResult(err.message);
        const fbx::Model* fbxRoot = scene.rootNode();
        if (!fbxRoot)
            return ReadResult::ERROR_IN_READING_FILE;

        const FbxReadOptions flags = parseFbxReadOptions(options);
        osg::ref_ptr<osgDB::Options> localOptions =
            options ? static_cast<osgDB::Options*>(options->clone(osg::CopyOp())) : new osgDB::Options;
        localOptions->setObjectCacheHint(osgDB::ReaderWriter::Options::CACHE_IMAGES);

        FbxMaterialConverter materials(osgDB::getFilePath(path), localOptions.get(), flags.lightmapTextures);
        std::set<const fbx::Model*> skinLinked;
        collectSkinLinkedNodes(fbxRoot, skinLinked);
        FbxSceneConverter converter(scene, materials, skinLinked, localOptions.get(), flags.lightmapTextures,
                                    flags.tessellatePolygons);

        converter.prepareTransforms(fbxRoot);

        bool rootIsBone = false;
        int lightCounter = 0;
        ReadResult res = converter.convertNode(fbxRoot, rootIsBone, lightCounter);
        if (res.status() != ReadResult::FILE_LOADED && res.status() != ReadResult::FILE_LOADED_FROM_CACHE)
            return ReadResult::ERROR_IN_READING_FILE;
        osg::ref_ptr<osg::Node> root = res.getNode();
        if (!root)
            return ReadResult::ERROR_IN_READING_FILE;
        // An array that could not be read (damaged, or past the document's memory budget) left
        // part of the scene out: no model rather than an incomplete one.
        const fbx::Error arrayError = scene.document().arrayError();
        if (arrayError)
            return ReadResult("FBX array " + arrayError.message + " (byte offset " +
                              std::to_string(arrayError.offset) + ")");

        materials.fixInvertedTransparency();
        applyBindMatrices(converter.bindMatrices, converter.boneNodes);

        osg::StateSet* ss = root->getOrCreateStateSet();
        ss->setMode(GL_RESCALE_NORMAL, osg::StateAttribute::ON);
        ss->setMode(GL_NORMALIZE, osg::StateAttribute::ON);

        root = installAnimationManager(root.get(), converter.animationManager.get());

        bool convert = false;
        const osg::Matrixd m = fbxAxisConversion(scene.axisSystem(), flags.zUp, convert);
        if (convert)
            root = applyAxisConversion(root.get(), m, flags.useFbxRoot);

        root->setName(file);
        return ReadResult(root.get());
    } catch (...) {
        osg::notify(osg::WARN) << "Exception thrown while importing \"" << file << "\"" << std::endl;
    }
    return ReadResult::ERROR_IN_READING_FILE;
}

namespace {
osg::ref_ptr<ReaderWriterFBX>& registeredReader() {
    static osg::ref_ptr<ReaderWriterFBX> instance;
    return instance;
}

// Registers the reader before main and removes it at exit.
struct FbxReaderRegistration {
    FbxReaderRegistration() { registerFbxReaderWriter(); }
    ~FbxReaderRegistration() { unregisterFbxReaderWriter(); }
} s_fbxReaderRegistration;
} // namespace

void registerFbxReaderWriter() {
    osgDB::Registry* registry = osgDB::Registry::instance();
    if (!registry || registeredReader())
        return;
    registeredReader() = new ReaderWriterFBX;
    registry->addReaderWriter(registeredReader().get());
}

void unregisterFbxReaderWriter() {
    osgDB::Registry* registry = osgDB::Registry::instance();
    if (registry && registeredReader())
        registry->removeReaderWriter(registeredReader().get());
    registeredReader() = nullptr;
}
