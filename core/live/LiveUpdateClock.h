#pragma once
// The moment the live update poses its actors at. The 3D view runs the update traversal on a fixed
// 10 ms schedule and, when a slow draw held the GUI thread, runs the updates it owes one after
// another, each at its own scheduled tick: so the take rows and pose datagrams keep the suit's rate
// whatever drawing costs. Outside such an update (tests, tools) the moment is now.

#include <osg/Timer>

namespace LiveUpdateClock {

// The tick of the update in progress, or the timer's present tick when none is set. Any thread.
osg::Timer_t tick();

// Sets the update's tick for its lifetime (GUI thread, around one update traversal).
class Scope {
public:
    explicit Scope(osg::Timer_t tick);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    osg::Timer_t previous;
    bool previousSet;
};

} // namespace LiveUpdateClock
