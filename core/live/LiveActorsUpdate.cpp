#include "LiveActorsUpdate.h"

#include "ActorModelCallback.h"
#include "MotionCoreLinks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <osg/Group>
#include <osgAnimation/AnimationManagerBase>
#include <typeinfo>

namespace {

// The per-frame update of a child that is a live actor's root: its manager's nested callback.
ActorModelCallback* actorUpdateOf(osg::Node& child) {
    auto* manager = dynamic_cast<osgAnimation::AnimationManagerBase*>(child.getUpdateCallback());
    return manager ? dynamic_cast<ActorModelCallback*>(manager->getNestedCallback()) : nullptr;
}

} // namespace

LiveActorsUpdate::LiveActorsUpdate(unsigned workers, size_t fewestDue, double budget)
    : maxWorkers(workers), minimumDue(std::max<size_t>(fewestDue, 2)), budgetUs(std::max(budget, 0.0)) {}

LiveActorsUpdate::LiveActorsUpdate(const LiveActorsUpdate& other, const osg::CopyOp& copyop)
    : osg::Object(other, copyop), osg::Callback(other, copyop), osg::NodeCallback(other, copyop),
      maxWorkers(other.maxWorkers), minimumDue(other.minimumDue), budgetUs(other.budgetUs) {}

LiveActorsUpdate::~LiveActorsUpdate() = default;

unsigned LiveActorsUpdate::workersWanted() const {
    if (budgetUs <= 0.0)
        return maxWorkers;
    // Until the GUI thread has timed a pose phase, it poses them all.
    if (usPerJob < 0.0)
        return 0;
    const double participants = std::ceil(double(jobs.size()) * usPerJob / budgetUs);
    return unsigned(std::min(std::max(participants, 1.0) - 1.0, double(maxWorkers)));
}

void LiveActorsUpdate::operator()(osg::Node* node, osg::NodeVisitor* nv) {
    lastAhead = 0;
    lastWoken = 0;
    // The actors' pose datagrams of the traversal leave together when it ends.
    struct HeldSends {
        PoseDatagramSink* sink = MotionCoreLinks::instance().poseSink;
        HeldSends() {
            if (sink)
                sink->holdSends();
        }
        ~HeldSends() {
            if (sink)
                sink->releaseSends();
        }
    } held;
    osg::Group* group = node ? node->asGroup() : nullptr;
    if (maxWorkers == 0 || !group || !nv || nv->getVisitorType() != osg::NodeVisitor::UPDATE_VISITOR ||
        !nv->getFrameStamp() || group->getNumChildren() < minimumDue) {
        traverse(node, nv);
        return;
    }
    // The actors the traversal will meet, each once.
    jobs.clear();
    for (unsigned i = 0; i < group->getNumChildren(); ++i) {
        osg::Node* child = group->getChild(i);
        if (!nv->validNodeMask(*child))
            continue;
        ActorModelCallback* update = actorUpdateOf(*child);
        if (update && update->claimPoseAhead(child))
            jobs.push_back(Job{child, update});
    }
    if (jobs.size() >= minimumDue) {
        if (!threads)
            threads = std::make_unique<LiveUpdatePool>(maxWorkers);
        // The bound invalidations of the poses stop at the roots: the groups above them are shared.
        for (const Job& job : jobs)
            job.root->dirtyBound();
        lastWoken = unsigned(std::min<size_t>(workersWanted(), jobs.size()));
        const size_t participants = size_t(lastWoken) + 1;
        while (visitors.size() < participants)
            visitors.push_back(new osgUtil::UpdateVisitor);
        for (size_t p = 0; p < participants; ++p) {
            osgUtil::UpdateVisitor& v = *visitors[p];
            v.setFrameStamp(const_cast<osg::FrameStamp*>(nv->getFrameStamp()));
            v.setTraversalNumber(nv->getTraversalNumber());
            v.setTraversalMode(nv->getTraversalMode());
            v.setTraversalMask(nv->getTraversalMask());
            v.setNodeMaskOverride(nv->getNodeMaskOverride());
            v.setDatabaseRequestHandler(nv->getDatabaseRequestHandler());
            v.setImageRequestHandler(nv->getImageRequestHandler());
            v.getNodePath() = nv->getNodePath();
        }
        lastAhead = jobs.size();
        // The group's traversal is done here only where it is a plain walk over every child.
        if (getNestedCallback() || jobs.size() > LiveUpdatePool::MaxBatch ||
            typeid(*group) != typeid(osg::Group) ||
            nv->getTraversalMode() != osg::NodeVisitor::TRAVERSE_ALL_CHILDREN) {
            threads->run(jobs.size(), &LiveActorsUpdate::runJob, this, lastWoken);
            traverse(node, nv);
        } else {
            // The group's own traversal, each actor met once its pose phase is done: the outputs
            // of the first actors are written while the pool still poses the later ones.
            threads->begin(jobs.size(), &LiveActorsUpdate::runJob, this, lastWoken);
            size_t next = 0;
            for (unsigned i = 0; i < group->getNumChildren(); ++i) {
                osg::Node* child = group->getChild(i);
                if (next < jobs.size() && jobs[next].root == child)
                    threads->await(next++);
                child->accept(*nv);
            }
            threads->finish();
        }
        // The median: a pose phase the system interrupted for a while says nothing of the others.
        if (!ownUs.empty()) {
            std::nth_element(ownUs.begin(), ownUs.begin() + std::ptrdiff_t(ownUs.size() / 2), ownUs.end());
            const double perJob = ownUs[ownUs.size() / 2];
            usPerJob = usPerJob < 0.0 ? perJob : 0.75 * usPerJob + 0.25 * perJob;
        }
        ownUs.clear();
    } else {
        traverse(node, nv);
    }
    // Every claim ends with the traversal.
    for (const Job& job : jobs)
        job.update->dropAhead();
    jobs.clear();
    for (const osg::ref_ptr<osgUtil::UpdateVisitor>& v : visitors)
        v->setFrameStamp(nullptr);
}

// Any participant of the pool, one actor each.
void LiveActorsUpdate::runJob(void* self, size_t index, unsigned participant) {
    auto* fanOut = static_cast<LiveActorsUpdate*>(self);
    const Job& job = fanOut->jobs[index];
    osgUtil::UpdateVisitor& visitor = *fanOut->visitors[participant];
    const bool timed = participant == 0 && fanOut->budgetUs > 0.0;
    const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    visitor.pushOntoNodePath(job.root);
    job.update->poseAhead(job.root, &visitor);
    visitor.popFromNodePath();
    if (timed) {
        fanOut->ownUs.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
}
