#include "AnimationRename.h"
#include "ui_AnimationRename.h"

#include "FileErrorText.h"
#include "FileNameRule.h"
#include "FirstOpening.h"
#include "ReaderLines.h"
#include "SharedDefs.h"
#include "TakeFileChange.h"

#include <QFileInfo>

#include <QRegularExpression>
#include <cerrno>

namespace {

const char DuplicateName[] = "\xd6\xd8\xb8\xb4\xc3\xfc\xc3\xfb\xa3\xa1"; // "重复命名！"
const char IllegalName[] =
    "\xb2\xbb\xca\xc7\xba\xcf\xb7\xa8\xb5\xc4\xce\xc4\xbc\xfe\xc3\xfb\xa3\xa1"; // "不是合法的文件名！"

} // namespace

const QString AnimationRename::NamePattern = FileNameRule::pattern();

AnimationRename::AnimationRename() : QDialog(nullptr), ui(new Ui::AnimationRename) {
    ui->setupUi(this);
    setFixedSize(350, 140);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(ui->_confirm, &QPushButton::clicked, this, &AnimationRename::confirm);
    connect(ui->_cancle, &QPushButton::clicked, this, &AnimationRename::cancle);
    // A refused keystroke, input method text or paste is said at once in the notice line; the
    // next accepted edit takes it back, as it takes back a refused name's notice.
    // The 129th character is refused as it is typed, composed or pasted, with the limit named.
    InputRuleValidator* rule = FileNameRule::guard(ui->_lineEdit);
    rule->setLongest(LongestName, FileNameRule::lengthRuleText(LongestName));
    connect(rule, &InputRuleValidator::refused, this, [this](const QString& notice) { showNotice(notice); });
    connect(ui->_lineEdit, &QLineEdit::textEdited, this, [this] { showNotice(QString()); });
    // The name comes selected, so that typing replaces it, and Return confirms the typed one.
    openEachTimeAsFirst(this, ui->_confirm);
}

void AnimationRename::showNotice(const QString& text) {
    ui->legalCheckLabel->setStyleSheet(QStringLiteral("QLabel#legalCheckLabel {color: red;}"));
    setReaderText(ui->legalCheckLabel, text);
}

AnimationRename::~AnimationRename() {
    delete ui;
}

QLabel* AnimationRename::promptLabel() const {
    return ui->label;
}

QLineEdit* AnimationRename::nameEdit() const {
    return ui->_lineEdit;
}

QLabel* AnimationRename::noticeLabel() const {
    return ui->legalCheckLabel;
}

QPushButton* AnimationRename::confirmButton() const {
    return ui->_confirm;
}

QPushButton* AnimationRename::cancelButton() const {
    return ui->_cancle;
}

void AnimationRename::setFilePath(QString path) {
    givenPath = path;
    currentPath = path;
    const QString fileName = QFileInfo(path).fileName();
    // The folder the file is in, whatever names the folders along the path carry.
    folder = path.left(path.size() - fileName.size());
    ui->_lineEdit->setText(fileName.section(QLatin1Char('.'), 0, 0));
}

QString AnimationRename::tooLongText() {
    return fromGbk(IllegalName) + QString::fromUtf8("最多%1个字符！").arg(LongestName);
}

QString AnimationRename::takenNameText() {
    return fromGbk(DuplicateName);
}

QString AnimationRename::filePath() {
    return currentPath;
}

void AnimationRename::confirm() {
    const QString text = ui->_lineEdit->text();
    if (text.isEmpty()) {
        close();
        return;
    }
    // The validator only guards typing: a text set otherwise (a path, a separator) is refused here.
    if (!QRegularExpression(NamePattern).match(text).hasMatch()) {
        showNotice(fromGbk(IllegalName));
        return;
    }
    if (text.size() > LongestName) {
        showNotice(tooLongText());
        return;
    }
    const QString suffix = QFileInfo(givenPath).suffix();
    const QString newPath = folder + text + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    if (QFileInfo::exists(newPath)) {
        showNotice(fromGbk(DuplicateName));
        return;
    }
    // A rename that did not happen (a read-only folder, the take gone) is told here as a taken name
    // is: closing would look like success.
    const int error = TakeFileChange::rename(currentPath, newPath);
    if (error == EEXIST) {
        showNotice(fromGbk(DuplicateName));
        return;
    }
    if (error) {
        showNotice(QString::fromUtf8("重命名失败：%1").arg(existingFileErrorText(error)));
        return;
    }
    currentPath = newPath;
    close();
}

void AnimationRename::cancle() {
    currentPath = givenPath;
    close();
}
