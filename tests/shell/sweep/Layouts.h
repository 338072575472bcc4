#pragma once
// The layouts pass: every layout of the docks a user can make, and in each every control of every
// dock's page within reach (Layouts.cpp).

#include <QStringList>

#include <string>

namespace sweep {

struct LayoutSweep {
    std::string name;
    bool plotOpen;
};

// Every fault of every layout, with the angle plot closed or open.
QStringList sweepLayouts(bool plotOpen);

} // namespace sweep
