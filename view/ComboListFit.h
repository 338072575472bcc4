#pragma once
// A combo box opens its list as wide as the box measures its widest entry in its own frame. Qt's
// menu-like rows for such a list draw with other margins (an icon column, a right border) and
// measure themselves by a menu's rules, so a list sized by its box cuts its widest entries short
// and nothing tells how wide it should be. Here every combo box of the application (the program's
// own and those of Qt's dialogs) draws its list's rows as the theme draws any list's rows, which
// measure what they draw, and its list opens as wide as those rows ask, kept on the screen.
// GUI thread.

#include <QObject>

class QApplication;

class ComboListFit : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Watches every combo box of the application; once per application.
void fitComboLists(QApplication& app);
