#pragma once
// The bones of a live actor's skeleton posed in one pass over a flat table, in place of
// osgAnimation's chain of UpdateBone callbacks, which costs a visit, a callback, a type check and a
// copy of the parent list per bone and frame. Nested after the skeleton's own update callback, it
// takes over the traversal of the skeleton's children while the actor's per-frame update has it
// active (GUI thread), and leaves every other traversal to osgAnimation.
//
// What the pass gives is what UpdateBone gives, bit for bit: each bone's stacked transform updated,
// its matrix set from it, and its matrix in skeleton space the product with its parent bone's (its
// own matrix for a bone under no bone), parents before children, at the place of the bone tree
// among the skeleton's children. The other children of bones (labels, markers, bone shapes) are
// visited after the pass, on their full node path.
//
// The table (the bones parent before child, each with its UpdateBone and its children) is built
// when the pass first runs and again whenever the skeleton's or a bone's children or a bone's update
// callback changed. A bone the pass cannot stand in for (another update callback, a nested callback,
// a state set that wants update traversal, more than one parent) leaves that frame to osgAnimation.
// So does a stack whose elements are no longer those of the table (the table is built again).
//
// A bone's local matrix is formed from its stacked elements as StackedTransform::update forms it,
// with the same operations in the same order; the elements osgAnimation makes (translation,
// rotation, matrix) are read and applied without their virtual calls, other kinds through them.
//
// The pass is bound by memory: twenty actors' bones, callbacks, stacks, elements and targets do not
// stay in the caches between frames, and each is reached through the one before. The table notes
// the cache lines the pass reads and writes for each bone, and the pass prefetches them as one stream
// a fixed number of lines ahead of the bone it poses, so that their misses overlap.

#include <cstdint>
#include <osg/CopyOp>
#include <osg/NodeCallback>
#include <osgAnimation/Bone>
#include <osgAnimation/UpdateBone>
#include <typeinfo>
#include <vector>

namespace osgAnimation {
class Skeleton;
}

class LiveSkeletonUpdate : public osg::NodeCallback {
public:
    LiveSkeletonUpdate() = default;
    // A copy starts without a table and inactive: it never uses the original's bones.
    LiveSkeletonUpdate(const LiveSkeletonUpdate& other, const osg::CopyOp& copyop);
    META_Object(bw, LiveSkeletonUpdate)

        // Nests a new pass after the skeleton's update callback (or makes it that callback) and returns it.
        static LiveSkeletonUpdate* install(osgAnimation::Skeleton* skeleton);

    void operator()(osg::Node* node, osg::NodeVisitor* nv) override;

    // On while the actor's per-frame update traverses the actor; off, osgAnimation poses the bones.
    void setActive(bool on) { active = on; }
    // Whether the last traversal of the skeleton posed its bones through the table.
    bool lastPassUsedTable() const { return usedTable; }
    // Asks for one line the pass touches on each memory page the bones' objects lie on, so that
    // the addresses of those pages are found while the actor's update does other work first (about
    // a hundred pages per actor; twenty actors' pages do not stay in the address caches).
    void askForPages() const;

protected:
    ~LiveSkeletonUpdate() override = default;

private:
    struct Entry {
        osgAnimation::Bone* bone = nullptr;
        osgAnimation::UpdateBone* update = nullptr; // null: the bone keeps its matrices
        int parent = -1;                            // its parent bone's entry, -1 under the skeleton
        uint32_t firstChild = 0, endChild = 0;      // its children in `children`
        uint32_t firstElement = 0, endElement = 0;  // its stacked elements in `elements`
        uint32_t firstLine = 0, endLine = 0;        // the lines the pass touches, in `lines`
    };
    // A stacked element as the table found it: the kinds osgAnimation makes are read directly.
    enum class Kind : unsigned char { Absent, Translate, Quaternion, Matrix, Other };
    struct Element {
        osgAnimation::StackedTransformElement* element = nullptr;
        const std::type_info* type = nullptr;
        Kind kind = Kind::Absent;
    };
    // The children that are not bones, in the order a traversal meets them, with their parent entry.
    struct Visit {
        osg::Node* node = nullptr;
        int parent = -1;
    };
    // A child of the skeleton; a bone stands for its subtree's entries and other children.
    struct Top {
        osg::Node* node = nullptr;
        bool bone = false;
        size_t firstEntry = 0, endEntry = 0;
        size_t firstOther = 0, endOther = 0;
    };

    bool skeletonValid(const osg::Group& skeleton) const;
    bool entryValid(const Entry& entry) const;
    // StackedTransform::update of the entry's stack; false when its elements are not the table's.
    bool updateStack(const Entry& entry);
    void noteLines(const osgAnimation::Bone& bone, const osgAnimation::UpdateBone* update);
    bool buildTable(osg::Group& skeleton);
    bool addBone(osgAnimation::Bone* bone, int parent);
    // False, having posed some bones as osgAnimation would, when a bone no longer matches its entry.
    bool poseBones(const Top& top, osg::NodeVisitor& nv);
    void visitOthers(const Top& top, osg::NodeVisitor& nv);

    bool active = false;
    bool usedTable = false;
    bool eligible = false; // the table stands in for every bone
    const osg::Node* tableSkeleton = nullptr;
    std::vector<Top> tops;
    std::vector<Entry> entries;
    std::vector<osg::Node*> children; // every bone's children as they were when the table was built
    std::vector<Element> elements;    // every bone's stacked elements as they were then
    // Per entry, the cache lines the pass reads or writes, noted with the table: a bone that left
    // the tree since may have been freed, and a prefetch reads nothing.
    std::vector<uintptr_t> lines;
    std::vector<uintptr_t> pages; // the first of `lines` on each page they lie on
    std::vector<Visit> others;
    std::vector<char> skipped;        // per entry and frame: outside the visitor's mask
    std::vector<osg::Node*> bonePath; // reused: a child's bones from the top
    osg::Matrixd inSkeleton;          // reused: a bone's matrix in skeleton space
};
