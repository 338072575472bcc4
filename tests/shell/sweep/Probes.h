#pragma once
// The options a view, a tab bar, a menu and a slider paint with, as they fill them in themselves:
// protected measures, read through a subclass.

#include "Slider.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QStyleOptionMenuItem>
#include <QStyleOptionSlider>
#include <QStyleOptionTab>
#include <QTabBar>

namespace sweep {

// A protected measure of the view: the option its delegate paints a cell with.
struct ViewProbe : QAbstractItemView {
    static QStyleOptionViewItem options(const QAbstractItemView* view) {
        return (view->*&ViewProbe::viewOptions)();
    }
};

// The options a tab bar, a menu and a slider paint with, as they fill them in themselves.
struct TabProbe : QTabBar {
    static QStyleOptionTab option(const QTabBar* bar, int tab) {
        QStyleOptionTab option;
        (bar->*&TabProbe::initStyleOption)(&option, tab);
        return option;
    }
};
struct MenuProbe : QMenu {
    static QStyleOptionMenuItem option(const QMenu* menu, QAction* action) {
        QStyleOptionMenuItem option;
        (menu->*&MenuProbe::initStyleOption)(&option, action);
        return option;
    }
};
struct SliderProbe : QSlider {
    static QStyleOptionSlider option(const QSlider* slider) {
        QStyleOptionSlider option;
        (slider->*&SliderProbe::initStyleOption)(&option);
        return option;
    }
};

} // namespace sweep
