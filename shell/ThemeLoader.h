#pragma once
// The application's style sheet comes from a theme folder of "*.qss" files; a small process-wide
// table keeps each theme's text by name. GUI thread only.

#include <QByteArray>

class QApplication;

// Every "*.qss" file below folder (subfolders included, symbolic links skipped), concatenated in
// sorted path order so the theme reads the same on every file system. Each file contributes its
// bytes up to its first NUL. Empty when the folder is missing or holds no style sheet.
QByteArray loadThemeDir(const QByteArray& folder);

// Stores text under name unless the name already holds a non-empty text; true when it stored.
bool registerTheme(const QByteArray& name, const QByteArray& text);

// The stored text, or empty when the name was never registered.
QByteArray themeByName(const QByteArray& name);

// Empties and destroys the table; the next theme call starts a new one.
void clearThemes();

// The program's look as its start-up sets it: the faded-icon style, then the named theme of the
// run folder's theme folder (registered first) as the style sheet over it, and combo box lists as
// wide as their rows.
void applyProgramLook(QApplication& app, const QByteArray& themeName);
