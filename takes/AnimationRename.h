#pragma once
// The small modal dialog that renames a take file. The owner gives it the take's path, runs it and
// asks filePath() afterwards: a different path means the file was renamed. Only the base name
// changes; the file stays in its own folder and keeps its suffix. A name refused or a rename that
// failed keeps the dialog open with the reason in its notice line. It opens with the name selected
// in its field, and Return confirms what was typed. GUI thread only.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class AnimationRename;
}

class AnimationRename : public QDialog {
    Q_OBJECT
public:
    AnimationRename();
    ~AnimationRename();

    // The name edit's pattern: ASCII letters, digits and underscores, or nothing.
    static const QString NamePattern;
    // The longest name the field takes and the dialog accepts.
    static constexpr int LongestName = 128;
    // What the notice says of a name longer than that, and of a name another file has.
    static QString tooLongText();
    static QString takenNameText();

    void setFilePath(QString path);
    QString filePath();

    // The dialog's own widgets, for code that drives or reads them as the user would.
    QLabel* promptLabel() const;
    QLineEdit* nameEdit() const;
    QLabel* noticeLabel() const;
    QPushButton* confirmButton() const;
    QPushButton* cancelButton() const;

    Ui::AnimationRename* ui;

public slots:
    void confirm();
    void cancle();

private:
    // The notice line above the name, red; an empty text takes it back.
    void showNotice(const QString& text);
    QString currentPath; // the take's path after the dialog: the new one after a rename
    QString givenPath;
    QString folder; // the file's own folder, with its trailing separator
};
