#include "MenuShortcuts.h"

#include "SharedDefs.h"

#include <QKeySequence>
#include <QSettings>

namespace {

QString groupOf(QSettings& settings, int menuIndex, bool defaults) {
    const QString map = QLatin1String(defaults ? "DefaultIndexMenuMap/" : "IndexMenuMap/");
    const QString group = settings.value(map + QString::number(menuIndex)).toString();
    return group.isEmpty() ? fallbackShortcutGroup(menuIndex, defaults) : group;
}

// Escape leaves dialogs and menus; a command on it would fire at a press meant for one of those.
bool isEscape(const QString& keyText) {
    const QKeySequence key(keyText, QKeySequence::PortableText);
    return key.count() == 1 && (key[0] & ~Qt::KeypadModifier) == Qt::Key_Escape;
}

QString readKey(int menuIndex, int actionIndex, bool defaults) {
    QSettings settings(ConfigFileName, QSettings::IniFormat);
    const QString keyText =
        settings
            .value(groupOf(settings, menuIndex, defaults) + QLatin1Char('/') + QString::number(actionIndex))
            .toString();
    return isEscape(keyText) ? QString() : keyText;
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

QString shortcutKeyText(Qt::KeyboardModifiers modifiers, int key) {
    switch (key) {
    case 0:
    case Qt::Key_unknown:
    // A modifier alone is no shortcut; Meta and AltGr would only make texts such as "Meta+Meta".
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return QString();
    default:
        break;
    }
    const int held = int(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                      Qt::MetaModifier | Qt::KeypadModifier));
    const QString keyText = QKeySequence(key).toString(QKeySequence::PortableText);
    if (keyText.isEmpty())
        return QString();
    return QKeySequence(held).toString(QKeySequence::PortableText) + keyText;
}

bool sameShortcutKey(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QKeySequence first(a, QKeySequence::PortableText);
    const QKeySequence second(b, QKeySequence::PortableText);
    // Texts that do not parse can still be told apart as texts.
    if (first.toString(QKeySequence::PortableText).isEmpty() ||
        second.toString(QKeySequence::PortableText).isEmpty())
        return a == b;
    return first == second;
}
