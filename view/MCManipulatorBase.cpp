/*
 * Keeps the two latest pointer events. The normalized pointer difference between them becomes one
 * motion step for the subclass's processMotion. A button press, a button release and the space key
 * empty that pair, so a step never spans two presses.
 */
#include "MCManipulatorBase.h"

#include "ViewerWidget.h"

MCManipulatorBase::MCManipulatorBase(ViewerWidget* owner) : owner_(owner) {}

MCManipulatorBase::~MCManipulatorBase() = default;

void MCManipulatorBase::pushEvent(const osgGA::GUIEventAdapter& event) {
    previousEvent_ = currentEvent_;
    currentEvent_ = &event;
}

void MCManipulatorBase::clearEvents() {
    previousEvent_ = nullptr;
    currentEvent_ = nullptr;
}

unsigned int MCManipulatorBase::previousModifiers() const {
    return previousEvent_ ? previousEvent_->getModKeyMask() : 0u;
}

// A single stored event or an unmoved pointer gives no step. The buttons are read from the earlier
// event of the pair.
bool MCManipulatorBase::motionStep() {
    if (!previousEvent_ || !currentEvent_)
        return false;
    const float dx = currentEvent_->getXnormalized() - previousEvent_->getXnormalized();
    const float dy = currentEvent_->getYnormalized() - previousEvent_->getYnormalized();
    if (dx == 0.0f && dy == 0.0f)
        return false;
    return processMotion(dx, dy, previousEvent_->getButtonMask());
}

bool MCManipulatorBase::handlePointerAndKeys(const osgGA::GUIEventAdapter& event,
                                             osgGA::GUIActionAdapter& actionAdapter) {
    using E = osgGA::GUIEventAdapter;
    switch (event.getEventType()) {
    case E::PUSH:
    case E::RELEASE:
        clearEvents();
        // After clearing, the push or release is the only stored event, so it moves nothing and
        // starts the pair for the next drag.
        [[fallthrough]];
    case E::DRAG:
        pushEvent(event);
        if (motionStep())
            actionAdapter.requestRedraw();
        // Continuous updating is switched off after every handled pointer event.
        actionAdapter.requestContinuousUpdate(false);
        return true;
    case E::KEYDOWN:
        if (event.getKey() == E::KEY_Space) {
            clearEvents();
            home(event, actionAdapter);
            actionAdapter.requestRedraw();
            actionAdapter.requestContinuousUpdate(false);
            return true;
        }
        // 's' is reported as handled, with nothing done.
        if (event.getKey() == 's')
            return true;
        if (event.getKey() == E::KEY_Escape) {
            if (owner_)
                emit owner_->ExitFullWindowWidget();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void MCManipulatorBase::init(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) {
    clearEvents();
}
