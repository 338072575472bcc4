#include "AboutBrindlewave.h"

#include "ui_AboutBrindlewave.h"

#include <QFile>
#include <QTextCodec>

AboutBrindlewave::AboutBrindlewave(QWidget* parent) : QDialog(parent), ui(new Ui::AboutBrindlewave) {
    ui->setupUi(this);
    connect(ui->about_closeBtn, &QPushButton::clicked, this, &AboutBrindlewave::onClose);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

AboutBrindlewave::~AboutBrindlewave() {
    delete ui;
}

bool AboutBrindlewave::readReadme(const QString& path, QString* text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The readme is written in the system's own code page, not in UTF-8.
    *text = QTextCodec::codecForLocale()->toUnicode(file.readAll());
    return true;
}

bool AboutBrindlewave::loadReadme(const QString& path) {
    QString text;
    if (!readReadme(path, &text))
        return false;
    // setText picks rich or plain text by Qt::mightBeRichText.
    ui->showTextEdit->setText(text);
    return true;
}

void AboutBrindlewave::onClose() {
    close();
}
