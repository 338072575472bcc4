#include "MenuShortcuts.h"

#include "SharedDefs.h"

#include <QSettings>

namespace {

QString groupOf(QSettings& settings, int menuIndex, bool defaults) {
    const QString map = QLatin1String(defaults ? "DefaultIndexMenuMap/" : "IndexMenuMap/");
    const QString group = settings.value(map + QString::number(menuIndex)).toString();
    return group.isEmpty() ? fallbackShortcutGroup(menuIndex, defaults) : group;
}

QString readKey(int menuIndex, int actionIndex, bool defaults) {
    QSettings settings(ConfigFileName, QSettings::IniFormat);
    return settings
        .value(groupOf(settings, menuIndex, defaults) + QLatin1Char('/') + QString::number(actionIndex))
        .toString();
}

} // namespace

QString fallbackShortcutGroup(int menuIndex, bool defaults) {
    return QLatin1String(defaults ? "DefaultMenuKeys" : "MenuKeys") + QString::number(menuIndex);
}

QString readShortcutKey(int menuIndex, int actionIndex) {
    return readKey(menuIndex, actionIndex, false);
}

QString readDefaultShortcutKey(int menuIndex, int actionIndex) {
    return readKey(menuIndex, actionIndex, true);
}

void writeShortcutKey(int menuIndex, int actionIndex, const QString& keyText) {
    QSettings settings(ConfigFileName, QSettings::IniFormat);
    settings.setValue(groupOf(settings, menuIndex, false) + QLatin1Char('/') + QString::number(actionIndex),
                      keyText);
}
