#pragma once
// The live actors' update on several cores: the update callback of the group that holds the actors
// (the 3D view installs it there). At each update traversal it hands the pose phase of every live
// actor among the group's children to a small pool of threads and walks the group's children itself:
// each actor met in its usual order, once its pose phase is done (the GUI thread poses actors no
// thread has taken yet meanwhile), runs only its outputs, which reach shared things (socket, take
// rings, camera) in the order they always did, while the pool poses the later actors. The step ends
// with the group's traversal, every pose phase done. Actors that cannot pose ahead (paused or replaying,
// without a binding, in their first frame, whose manager must link a new animation first, under
// another manager) are updated inline as before; so is everything with fewer actors due than pay
// for the threads' wake-ups, or on a machine with one hardware thread. The pool's threads each keep a core of
// their own.
//
// Waking a sleeping thread, and waiting for it, costs far more CPU than it saves while the actors'
// pose phases are short: with a budget, the step wakes only as many threads as it takes to pose the
// due actors within it, judged by how long the GUI thread took per pose phase lately, and poses
// them all on the GUI thread while they fit (the outputs and results are the same either way).
//
// The pose phase of an actor touches its own subtree only. Each thread traverses with its own
// update visitor that carries the frame's stamp and settings and the node path the traversal reaches
// the group by; every actor's root is marked dirty (bound) on the GUI thread first, so the bound
// invalidations of the actors' poses stop at their roots instead of walking up into the shared
// groups above.

#include "LiveUpdatePool.h"

#include <memory>
#include <osg/NodeCallback>
#include <osg/ref_ptr>
#include <osgUtil/UpdateVisitor>
#include <vector>

class ActorModelCallback;

class LiveActorsUpdate : public osg::NodeCallback {
public:
    // Fewer actors due than this are updated inline: below it, waking the pool's threads (each wake
    // costs about one actor's pose phase) costs what they save.
    static constexpr size_t ProgramMinimumDue = 8;

    // The program's budget: a fifth of the update's 10 ms tick, the rest left to drawing.
    static constexpr double ProgramBudgetUs = 2000.0;

    // workers: the pool's threads at most (LiveUpdatePool::machineWorkers() for the program);
    // fewestDue: the fewest actors due for which the step runs (at least 2); budgetUs: the time
    // the pose phases may take on the GUI thread before threads are woken for them (0: every
    // actor due past the first wakes a thread, up to workers).
    explicit LiveActorsUpdate(unsigned workers = LiveUpdatePool::machineWorkers(),
                              size_t fewestDue = ProgramMinimumDue, double budgetUs = 0.0);
    LiveActorsUpdate(const LiveActorsUpdate& other, const osg::CopyOp& copyop);
    META_Object(bw, LiveActorsUpdate)

        void
        operator()(osg::Node* node, osg::NodeVisitor* nv) override;

    // The pool, for benchmarks (its threads' CPU clocks); null while no step needed one.
    const LiveUpdatePool* pool() const { return threads.get(); }
    // Actors whose pose phase ran ahead in the last traversal.
    size_t lastPosedAhead() const { return lastAhead; }
    // The pool's threads woken for the last traversal's step.
    unsigned lastWorkersWoken() const { return lastWoken; }

protected:
    ~LiveActorsUpdate() override;

private:
    struct Job {
        osg::Node* root = nullptr;
        ActorModelCallback* update = nullptr;
    };
    static void runJob(void* self, size_t index, unsigned participant);
    // The pool's threads the step's jobs need within the budget.
    unsigned workersWanted() const;

    unsigned maxWorkers = 0;
    size_t minimumDue = 2;
    double budgetUs = 0.0;
    // The times of the GUI thread's pose phases in the step, and per phase lately (negative: none
    // seen yet).
    std::vector<double> ownUs;
    double usPerJob = -1.0;
    unsigned lastWoken = 0;
    std::unique_ptr<LiveUpdatePool> threads;
    std::vector<Job> jobs;
    std::vector<osg::ref_ptr<osgUtil::UpdateVisitor>> visitors; // per participant of the pool
    size_t lastAhead = 0;
};
