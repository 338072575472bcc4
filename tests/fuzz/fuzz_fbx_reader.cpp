// Feeds arbitrary bytes through the read the program does: the reader for "fbx" with a
// combination of its option words, then two update traversals of what it returns, so the
// skeleton, the skins, the morphs and the animation run on what was read. Whatever the input,
// nothing may read out of bounds, loop or crash.
//
// The reader reads files only (its stream entry is the base class's "not implemented").
#include "FuzzInputFile.h"
#include "ReaderWriterFBX.h"

#include <cstddef>
#include <cstdint>
#include <osg/FrameStamp>
#include <osg/Node>
#include <osg/Notify>
#include <osgDB/Options>
#include <osgUtil/UpdateVisitor>
#include <string>

namespace {

const char* const OptionWords[] = {"UseFbxRoot", "LightmapTextures", "TessellatePolygons", "ZUp"};
constexpr unsigned WordCount = sizeof(OptionWords) / sizeof(OptionWords[0]);

// Two frames a third of a second apart, as the viewer's update traversal would run them.
void updateTwice(osg::Node* root) {
    osgUtil::UpdateVisitor update;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    update.setFrameStamp(stamp.get());
    for (int frame = 1; frame <= 2; ++frame) {
        stamp->setFrameNumber(frame);
        stamp->setReferenceTime(frame / 3.0);
        stamp->setSimulationTime(frame / 3.0);
        root->accept(update);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const osg::ref_ptr<ReaderWriterFBX> reader = [] {
        osg::setNotifyLevel(osg::FATAL); // the reader's warnings about odd files are expected here
        return osg::ref_ptr<ReaderWriterFBX>(new ReaderWriterFBX);
    }();
    static const FuzzInputFile input("fuzz_fbx_reader", ".fbx");
    if (!input.write(data, size))
        return 0;
    // One read per input: half of the inputs with the program's own words, the others with the
    // combination of the four words that their bytes pick, so that the corpus reaches every
    // combination while each input costs one read.
    // The pick hashes the size and the first bytes only: hashing all of a 50 KB input cost more
    // than many reads, every byte a traced comparison.
    uint32_t hash = (2166136261u ^ uint32_t(size)) * 16777619u;
    for (size_t i = 0; i < size && i < 64; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    const unsigned programWords = 0x1 | 0x8; // "UseFbxRoot ZUp"
    const unsigned set = (hash >> 16) & 1 ? programWords : hash % (1u << WordCount);
    osg::ref_ptr<osgDB::Options> options;
    if (set != 0) {
        std::string words;
        for (unsigned w = 0; w < WordCount; ++w)
            if (set & (1u << w))
                words += std::string(words.empty() ? "" : " ") + OptionWords[w];
        options = new osgDB::Options(words);
    }
    osgDB::ReaderWriter::ReadResult result = reader->readNode(input.path(), options.get());
    if (osg::ref_ptr<osg::Node> root = result.getNode())
        updateTwice(root.get());
    return 0;
}
