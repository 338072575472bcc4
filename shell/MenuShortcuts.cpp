#include "MenuShortcuts.h"

#include "ConfigFile.h"
#include "SharedDefs.h"

#include <QKeySequence>
#include <QRegularExpression>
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

// Keys that only change what another key does: pressed alone they wait for that key. Caps Lock,
// Num Lock and Scroll Lock have names, but as a command's key they would also switch their lock.
bool onlyModifies(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr: // also what ISO Level 3 Shift arrives as
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
    case Qt::Key_Multi_key:
    case Qt::Key_Kana_Lock:
    case Qt::Key_Kana_Shift:
    case Qt::Key_Eisu_Shift:
    case Qt::Key_Eisu_toggle:
        return true;
    default:
        // Dead keys wait for the letter they accent.
        return key >= Qt::Key_Dead_Grave && key <= Qt::Key_Dead_Longsolidusoverlay;
    }
}

QString readKey(int menuIndex, int actionIndex, bool defaults) {
    QSettings settings(ConfigFileName, QSettings::IniFormat);
    const QString keyText = shortcutKeySequenceText(
        settings
            .value(groupOf(settings, menuIndex, defaults) + QLatin1Char('/') + QString::number(actionIndex))
            .toString());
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

QString writeShortcutKey(int menuIndex, int actionIndex, const QString& keyText) {
    QString key;
    {
        QSettings settings(ConfigFileName, QSettings::IniFormat);
        key = groupOf(settings, menuIndex, false) + QLatin1Char('/') + QString::number(actionIndex);
    }
    return writeConfigValues(ConfigFileName, {{key, keyText}});
}

QString writeShortcutKeys(const QVector<QVector<QString>>& keys) {
    QVector<QPair<QString, QVariant>> values;
    {
        QSettings settings(ConfigFileName, QSettings::IniFormat);
        for (int i = 0; i < keys.size(); ++i) {
            const QString group = groupOf(settings, i, false) + QLatin1Char('/');
            for (int j = 0; j < keys[i].size(); ++j)
                values.append({group + QString::number(j), keys[i][j]});
        }
    }
    return writeConfigValues(ConfigFileName, values);
}

QString shortcutKeySequenceText(const QString& stored) {
    if (stored.isEmpty())
        return QString();
    const QKeySequence sequence(stored, QKeySequence::PortableText);
    if (sequence.isEmpty())
        return QString();
    for (int i = 0; i < sequence.count(); ++i) {
        const int key = sequence[i] & ~int(Qt::KeyboardModifierMask);
        if (key == 0 || key == Qt::Key_unknown || onlyModifies(key))
            return QString();
    }
    // Qt makes a text even of codes it has no name for (a lone surrogate for Super, say), which
    // then reads back as no key: only a text that reads back as itself names a key.
    const QString text = sequence.toString(QKeySequence::PortableText);
    if (text.isEmpty() ||
        QKeySequence(text, QKeySequence::PortableText).toString(QKeySequence::PortableText) != text)
        return QString();
    for (const QChar c : text)
        if (!c.isPrint() || c.isSurrogate())
            return QString();
    return text;
}

QString shortcutKeyText(Qt::KeyboardModifiers modifiers, int key) {
    if (key == 0 || key == Qt::Key_unknown || onlyModifies(key))
        return QString();
    const int held = int(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                      Qt::MetaModifier | Qt::KeypadModifier));
    const QString keyText = QKeySequence(key).toString(QKeySequence::PortableText);
    if (keyText.isEmpty())
        return QString();
    const QString text = QKeySequence(held).toString(QKeySequence::PortableText) + keyText;
    // The text must name this very key when it is read back from "config.ini".
    return shortcutKeySequenceText(text) == text ? text : QString();
}

bool sameShortcutKey(const QString& a, const QString& b, const KeyboardMap& keyboard) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QKeySequence first(keyboard.delivered(a), QKeySequence::PortableText);
    const QKeySequence second(keyboard.delivered(b), QKeySequence::PortableText);
    // Texts that do not parse can still be told apart as texts.
    if (first.toString(QKeySequence::PortableText).isEmpty() ||
        second.toString(QKeySequence::PortableText).isEmpty())
        return a == b;
    return first == second;
}

QVector<QVector<QString>> distinctShortcutKeys(QVector<QVector<QString>> keys,
                                               QVector<ShortcutClash>* clashes, const KeyboardMap& keyboard) {
    for (int i = 0; i < keys.size(); ++i)
        for (int j = 0; j < keys[i].size(); ++j) {
            if (keys[i][j].isEmpty())
                continue;
            // The first earlier holder of the same key keeps it.
            for (int m = 0; m <= i; ++m)
                for (int a = 0; a < (m == i ? j : keys[m].size()); ++a)
                    if (sameShortcutKey(keys[m][a], keys[i][j], keyboard)) {
                        if (clashes)
                            clashes->append({i, j, m, a});
                        keys[i][j].clear();
                        m = i + 1; // done with this key
                        break;
                    }
        }
    return keys;
}

QString plainMenuText(QString text) {
    static const QRegularExpression accelerator(QStringLiteral("\\(&.\\)$"));
    text.remove(accelerator);
    text.remove(QLatin1Char('&'));
    return text;
}
