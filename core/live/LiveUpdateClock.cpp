#include "LiveUpdateClock.h"

#include <atomic>

namespace {
// Written by the GUI thread before a traversal hands work to the update pool; the pool's threads
// read it after that hand-over.
std::atomic<osg::Timer_t> scheduledTick{0};
std::atomic<bool> scheduled{false};
} // namespace

namespace LiveUpdateClock {

osg::Timer_t tick() {
    if (scheduled.load(std::memory_order_acquire))
        return scheduledTick.load(std::memory_order_relaxed);
    return osg::Timer::instance()->tick();
}

Scope::Scope(osg::Timer_t tick)
    : previous(scheduledTick.load(std::memory_order_relaxed)),
      previousSet(scheduled.load(std::memory_order_relaxed)) {
    scheduledTick.store(tick, std::memory_order_relaxed);
    scheduled.store(true, std::memory_order_release);
}

Scope::~Scope() {
    scheduledTick.store(previous, std::memory_order_relaxed);
    scheduled.store(previousSet, std::memory_order_release);
}

} // namespace LiveUpdateClock
