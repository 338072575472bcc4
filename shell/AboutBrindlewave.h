#pragma once
// The About box: banner, and the text of "readme.txt" from the working folder. Its opener creates
// it, fills it with loadReadme and shows it only when the file could be opened; being modal it
// blocks the main window until closed, and it deletes itself when closed. GUI thread only.

#include <QDialog>
#include <QString>

namespace Ui {
class AboutBrindlewave;
}

class AboutBrindlewave : public QDialog {
    Q_OBJECT
public:
    explicit AboutBrindlewave(QWidget* parent = nullptr);
    ~AboutBrindlewave() override;

    // The whole file decoded with the local 8-bit codec. False, and text untouched, when the
    // file cannot be opened for reading.
    static bool readReadme(const QString& path, QString* text);
    // Puts the file's text into the text area, as rich text when it looks like markup. False,
    // and the text area untouched, when the file cannot be opened.
    bool loadReadme(const QString& path = QStringLiteral("readme.txt"));

public slots:
    void onClose();

private:
    Ui::AboutBrindlewave* ui;
};
