#include "ConfigureDialog.h"
#include "ui_ConfigureDialog.h"

#include "GlobalObjectManage.h"
#include "MenuKeyPriority.h"
#include "MenuShortcuts.h"
#include "ReaderLines.h"
#include "SharedDefs.h"
#include "Tarnwick.h"
#include "UdpSocket.h"

#include <QCursor>
#include <QHeaderView>
#include <QHostAddress>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTabBar>

#include <functional>

namespace {
bool isBareEscape(const QKeyEvent* event) {
    return event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier);
}

// The first rule the address field breaks, named by its group; empty when it is a destination.
QString addressProblem(const QString& address) {
    if (address.isEmpty())
        return QString::fromUtf8("请输入IP地址");
    const QStringList groups = address.split(QLatin1Char('.'));
    if (groups.size() != 4)
        return QString::fromUtf8(groups.size() < 4 ? "IP地址只有%1段，应为以点分隔的四段数字，如 192.168.1.10"
                                                   : "IP地址有%1段，应为以点分隔的四段数字，如 192.168.1.10")
            .arg(groups.size());
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    for (int g = 0; g < groups.size(); ++g) {
        const QString& group = groups[g];
        const QString which = QString::fromUtf8("IP地址的第%1段").arg(g + 1);
        if (group.isEmpty())
            return which + QString::fromUtf8("为空");
        if (!digits.match(group).hasMatch())
            return which + QString::fromUtf8(" %1 不是数字").arg(group);
        // Octal to some readers, and never the text the row would show.
        if (group.size() > 1 && group.startsWith(QLatin1Char('0')))
            return which + QString::fromUtf8(" %1 不能有前导零").arg(group);
        if (group.size() > 3 || group.toUInt() > 255)
            return which + QString::fromUtf8(" %1 超出 0–255").arg(group);
    }
    return UdpSocket::isDestination(QHostAddress(address)) ? QString() : UdpSocket::notReachableText();
}

// The rule the port field breaks; empty when it is a port. Leading zeros are taken ("05001").
QString portProblem(const QString& port) {
    if (port.isEmpty())
        return QString::fromUtf8("请输入端口（10–65535）");
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    if (!digits.match(port).hasMatch())
        return QString::fromUtf8("端口 %1 不是数字").arg(port);
    if (port.size() > 5)
        return ConfigureDialog::portRefusedText();
    const uint value = port.toUInt();
    return value < 10 || value > 65535 ? QString::fromUtf8("端口 %1 超出 10–65535").arg(port) : QString();
}

// Why the typed fields make no destination: per wrong field, on a line of its own, the rule it breaks
// and where. Empty when both fields are right.
QString destinationProblem(const QString& address, const QString& port) {
    if (address.isEmpty() && port.isEmpty())
        return QString::fromUtf8("请输入IP地址和端口（10–65535）");
    QStringList problems{addressProblem(address), portProblem(port)};
    problems.removeAll(QString());
    return problems.join(QLatin1Char('\n'));
}

const char KeyInUse[] =
    "\xB8\xC3\xBF\xEC\xBD\xDD\xBC\xFC\xD2\xD1\xBE\xAD\xB4\xE6\xD4\xDA\xA3\xA1"; // "该快捷键已经存在！"
const int ShortcutPage = 0;
const int UdpPage = 1;

// A field's own validator that reports what it refuses instead of dropping it unseen. On the address
// field a ":port" part, typed or pasted, is taken out of the address and handed to the port field.
class FieldValidator : public QRegularExpressionValidator {
public:
    FieldValidator(const QString& pattern, QObject* parent)
        : QRegularExpressionValidator(QRegularExpression(pattern), parent) {}
    std::function<void(const QString&)> refused;   // why an edit was not taken
    std::function<void(const QString&)> portGiven; // the text after ':' (address field only)

    State validate(QString& input, int& pos) const override {
        const int colon = portGiven ? input.indexOf(QLatin1Char(':')) : -1;
        QString address = colon >= 0 ? input.left(colon) : input;
        int addressPos = qMin(pos, address.size());
        const State state = QRegularExpressionValidator::validate(address, addressPos);
        if (state == Invalid) {
            if (refused)
                refused(portGiven ? ConfigureDialog::addressRefusedText()
                                  : ConfigureDialog::portRefusedText());
            return Invalid;
        }
        if (colon < 0)
            return state;
        const QString port = input.mid(colon + 1);
        static const QRegularExpression digits(
            QRegularExpression::anchoredPattern(QStringLiteral("\\d{0,5}")));
        if (!digits.match(port).hasMatch()) {
            if (refused)
                refused(ConfigureDialog::portRefusedText());
            return Invalid;
        }
        input = address;
        pos = addressPos;
        portGiven(port);
        return state;
    }
};
} // namespace

ConfigureDialog::ConfigureDialog(QWidget* parent) : QDialog(parent), ui(new Ui::ConfigureDialog) {
    ui->setupUi(this);

    QTreeWidget* tree = ui->menuTree;
    tree->topLevelItem(0)->setData(0, Qt::UserRole, ShortcutPage);
    tree->topLevelItem(1)->setData(0, Qt::UserRole, -1);
    tree->topLevelItem(1)->child(0)->setData(0, Qt::UserRole, UdpPage);
    tree->expandAll();

    readMenuKeys(false);

    auto* addressValidator =
        new FieldValidator(QStringLiteral("\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}"), ui->ipLineEdit);
    auto* portValidator = new FieldValidator(QStringLiteral("\\d{2,5}"), ui->portLineEdit);
    addressValidator->refused =
        portValidator->refused = [this](const QString& why) { showAddressMessage(why, true); };
    // "address:port" fills both fields; the cursor goes on in the port field.
    addressValidator->portGiven = [this](const QString& port) {
        ui->portLineEdit->setFocus(Qt::OtherFocusReason);
        if (!port.isEmpty())
            ui->portLineEdit->setText(port);
        else
            ui->portLineEdit->selectAll(); // what is typed next replaces the old port
    };
    ui->ipLineEdit->setValidator(addressValidator);
    // Room for a pasted "address:port", which the validator splits: the address alone still fits
    // the form's 15 characters.
    ui->ipLineEdit->setMaxLength(15 + 1 + 5);
    ui->portLineEdit->setValidator(portValidator);
    // Changed fields (typed, pasted or taken from a row) are no longer what a message about them
    // said; a refused keystroke changes nothing, so its reason stays until the next taken one.
    for (QLineEdit* field : {ui->ipLineEdit, ui->portLineEdit})
        connect(field, &QLineEdit::textChanged, this, [this] {
            if (addressMessageAboutFields)
                showAddressMessage(QString(), false);
        });
    ui->optionTabWidget->tabBar()->hide();
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Two 225-pixel columns are wider than this page: the port column ends at the list's edge, and
    // no scroll bar shifts the short port numbers out of sight.
    ui->IPPortListWidget->setColumnWidth(0, 225);
    ui->IPPortListWidget->setColumnWidth(1, 225);
    ui->IPPortListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->shortcutKeyTableWidget->horizontalHeader()->setSectionsClickable(false);
    ui->shortcutKeyTableWidget->installEventFilter(this);
    // Tab leaves the table (and the key capture) instead of walking its cells, which would move the
    // current row behind the key field's back.
    ui->shortcutKeyTableWidget->setTabKeyNavigation(false);
    ui->shortKeyLineEdit->installEventFilter(this);
    keyFieldStyle = ui->shortKeyLineEdit->styleSheet();
    // The dialog opens with no capture waiting, so that Escape closes it at once.
    ui->menuTree->setFocus(Qt::OtherFocusReason);

    onCurMenuChanged(ui->menuComboBox->currentIndex());

    if (UdpSocket* udp = GlobalObjectManage::instance()->udpSocket) {
        for (const UdpEndpoint& endpoint : udp->destinations)
            ui->IPPortListWidget->addTopLevelItem(new QTreeWidgetItem(
                QStringList{UdpSocket::addressText(endpoint), UdpSocket::portText(endpoint)}));
        // What the program could not take from "config.ini" at its last load.
        showAddressMessage(udp->loadProblems.join(QLatin1Char('\n')), false);
    }
}

ConfigureDialog::~ConfigureDialog() {
    delete ui;
}

void ConfigureDialog::readMenuKeys(bool defaults) {
    keys.clear();
    Tarnwick* window = GlobalObjectManage::instance()->mainWindow;
    if (!window)
        return;
    // Indexes as the main window applies them: the menu bar's position, separators not counted.
    QVector<QVector<QString>> texts;
    const QList<QAction*> menus = window->menuBar()->actions();
    for (int i = 0; i < menus.size(); ++i) {
        QVector<MenuKey> rows;
        texts.append(QVector<QString>());
        if (QMenu* menu = menus[i]->menu()) {
            for (QAction* action : menu->actions()) {
                if (action->isSeparator())
                    continue;
                const int j = rows.size();
                texts.last().append(defaults ? readDefaultShortcutKey(i, j) : readShortcutKey(i, j));
                rows.append({action->text(), QString()});
            }
        }
        keys.append(rows);
    }
    // A key stored twice is shown where the window binds it: on its first holder alone.
    texts = distinctShortcutKeys(texts);
    for (int i = 0; i < keys.size(); ++i)
        for (int j = 0; j < keys[i].size(); ++j)
            keys[i][j].keyText = texts[i][j];
}

void ConfigureDialog::onCurMenuChanged(int menu) {
    menuIndex = menu;
    showKeyRefusal(QString());
    QTableWidget* table = ui->shortcutKeyTableWidget;
    table->clearContents();
    const QVector<MenuKey> rows = menu >= 0 && menu < keys.size() ? keys[menu] : QVector<MenuKey>();
    table->setRowCount(rows.size());
    for (int k = 0; k < rows.size(); ++k) {
        // The texts end in their accelerator, "(&O)".
        QString command = rows[k].actionText;
        command.chop(4);
        table->setItem(k, 0, new QTableWidgetItem(command));
        table->setItem(k, 1, new QTableWidgetItem(rows[k].keyText));
    }
    if (!rows.isEmpty()) {
        table->setCurrentCell(0, 0);
        ui->shortKeyLineEdit->setText(rows[0].keyText);
        showKeyNotice(rows[0].keyText);
    } else {
        ui->shortKeyLineEdit->clear();
        showKeyNotice(QString());
    }
}

void ConfigureDialog::onCurCommond() {
    const int row = ui->shortcutKeyTableWidget->currentRow();
    showKeyRefusal(QString());
    if (menuIndex >= 0 && menuIndex < keys.size() && row >= 0 && row < keys[menuIndex].size()) {
        ui->shortKeyLineEdit->setText(keys[menuIndex][row].keyText);
        showKeyNotice(keys[menuIndex][row].keyText);
    }
}

void ConfigureDialog::showKeyNotice(const QString& keyText) {
    ui->keyNoticeLabel->setText(QString());
    ui->keyNoticeLabel->hide();
    Tarnwick* window = GlobalObjectManage::instance()->mainWindow;
    if (!window || keyText.isEmpty())
        return;
    // Where the key does something else, or needs something more, the user is told before the
    // key seems not to work.
    const QKeySequence key = QKeySequence::fromString(keyText, QKeySequence::PortableText);
    QStringList notices;
    // The window gives such a key to its command; the menu needs Alt first.
    const int menu = MenuKeyPriority::menuOfMnemonic(window->menuBar(), key);
    if (menu >= 0 && menu < ui->menuComboBox->count())
        notices << QString::fromUtf8(
                       "%1 也是菜单“%2”的按键：在主窗口按下时执行本命令，“%2”菜单可用鼠标或先按 Alt "
                       "再用方向键打开")
                       .arg(keyText, ui->menuComboBox->itemText(menu));
    // A keypad key that Num Lock turns into another key.
    if (const int numLock = MenuKeyPriority::numLockFor(key))
        notices << QString::fromUtf8(numLock > 0 ? "%1 是小键盘的键：Num Lock 开着时按下才执行本命令"
                                                 : "%1 是小键盘的键：Num Lock 关着时按下才执行本命令")
                       .arg(keyText);
    if (MenuKeyPriority::keptByFields(window, key))
        notices << QString::fromUtf8("光标在输入框里时，%1 用于输入框，不执行本命令").arg(keyText);
    if (notices.isEmpty())
        return;
    ui->keyNoticeLabel->show();
    setMessage(ui->keyNoticeLabel, notices.join(QLatin1Char('\n')));
}

void ConfigureDialog::setCurrentKey(const QString& keyText) {
    const int row = ui->shortcutKeyTableWidget->currentRow();
    if (menuIndex < 0 || menuIndex >= keys.size() || row < 0 || row >= keys[menuIndex].size())
        return;
    keys[menuIndex][row].keyText = keyText;
    showKeyRefusal(QString());
    ui->shortcutKeyTableWidget->item(row, 1)->setText(keyText);
    ui->shortKeyLineEdit->setText(keyText);
    showKeyNotice(keyText);
}

QPair<int, int> ConfigureDialog::keyHolder(const QString& keyText) const {
    // A key stored in another spelling of the same press holds it too.
    const KeyboardMap keyboard = KeyboardMap::current();
    for (int i = 0; i < keys.size(); ++i)
        for (int j = 0; j < keys[i].size(); ++j)
            if (sameShortcutKey(keys[i][j].keyText, keyText, keyboard))
                return {i, j};
    return {-1, -1};
}

void ConfigureDialog::showKeyRefusal(const QString& message) {
    ui->keyMessageLabel->setVisible(!message.isEmpty());
    setMessage(ui->keyMessageLabel, message);
}

void ConfigureDialog::setMessage(QLabel* label, const QString& message) {
    // The width the label has, or gets once shown: its layout's, as wide as the table above it.
    QLayout* layout = label->parentWidget() ? label->parentWidget()->layout() : nullptr;
    const int width = layout ? layout->contentsRect().width() : label->width();
    setReaderText(label, message, width);
}

void ConfigureDialog::showWaiting(bool waiting) {
    // The theme's border of a focused field: the key field looks as if it took the keys itself.
    ui->shortKeyLineEdit->setStyleSheet(waiting ? QStringLiteral("border: 1px solid #3f82b8;")
                                                : keyFieldStyle);
}

void ConfigureDialog::endWaiting() {
    showKeyRefusal(QString());
    // Where the dialog opens: the next Escape cancels it.
    ui->menuTree->setFocus(Qt::OtherFocusReason);
}

bool ConfigureDialog::waitsForKey() const {
    return ui->optionTabWidget->currentIndex() == ShortcutPage && ui->shortcutKeyTableWidget->hasFocus();
}

void ConfigureDialog::captureKey(QKeyEvent* event) {
    const QString text = shortcutKeyText(event->modifiers(), event->key());
    if (text.isEmpty())
        return;
    // Two commands on one key would leave the key triggering neither; the user is told which
    // command has it, so it can be freed there first.
    const QPair<int, int> holder = keyHolder(text);
    if (holder.first < 0) {
        setCurrentKey(text);
        return;
    }
    QString where;
    if (holder == qMakePair(menuIndex, ui->shortcutKeyTableWidget->currentRow())) {
        where = QString::fromUtf8("%1 就是当前命令的快捷键").arg(text);
    } else {
        const QString menu = holder.first < ui->menuComboBox->count()
                                 ? ui->menuComboBox->itemText(holder.first)
                                 : QString::number(holder.first + 1);
        // The command as its menu shows it, without the accelerator: "打开(&O)" is "打开".
        const QString command = plainMenuText(keys[holder.first][holder.second].actionText);
        where = QString::fromUtf8("%1 已用于“%2”菜单的“%3”").arg(text, menu, command);
    }
    showKeyRefusal(fromGbk(KeyInUse) + QString::fromUtf8("（%1）").arg(where));
}

void ConfigureDialog::keyPressEvent(QKeyEvent* event) {
    // Only keys that no capture took arrive here.
    if (event->matches(QKeySequence::Cancel)) {
        onQuitBtnClicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ConfigureDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->shortcutKeyTableWidget) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (ui->optionTabWidget->currentIndex() == ShortcutPage) {
                auto* key = static_cast<QKeyEvent*>(event);
                // Escape leaves the capture with the key as it was, as key editors do: as a command's
                // key it would, in the main window, fire at a press meant to leave a dialog.
                if (isBareEscape(key)) {
                    endWaiting();
                    return true;
                }
                // Tab still moves the focus out of the table, and the capture with it.
                if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) {
                    captureKey(key);
                    return true;
                }
            }
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            showWaiting(ui->shortcutKeyTableWidget->hasFocus());
            break;
        default:
            break;
        }
    } else if (watched == ui->shortKeyLineEdit && event->type() == QEvent::MouseButtonPress) {
        ui->shortcutKeyTableWidget->setFocus(Qt::MouseFocusReason);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ConfigureDialog::onClearShortCutKey() {
    setCurrentKey(QString());
}

void ConfigureDialog::onResetShortCutKeys() {
    readMenuKeys(true);
    onCurMenuChanged(ui->menuComboBox->currentIndex());
}

bool ConfigureDialog::applyKeys() {
    QVector<QVector<QString>> texts;
    for (const QVector<MenuKey>& menu : keys) {
        texts.append(QVector<QString>());
        for (const MenuKey& key : menu)
            texts.last().append(key.keyText);
    }
    const QString failure = writeShortcutKeys(texts);
    // Not written, not bound: the menus keep the keys "config.ini" still holds, and the dialog
    // keeps the edited ones for another try.
    ui->saveMessageLabel->setVisible(!failure.isEmpty());
    setMessage(ui->saveMessageLabel,
               failure.isEmpty() ? QString() : QString::fromUtf8("快捷键未保存：") + failure);
    if (failure.isEmpty())
        if (Tarnwick* window = GlobalObjectManage::instance()->mainWindow)
            window->applyMenuShortcuts();
    return failure.isEmpty();
}

void ConfigureDialog::onApplyBtnClicked() {
    applyKeys();
}

void ConfigureDialog::onConfirmBtnClicked() {
    if (applyKeys())
        done(0);
}

void ConfigureDialog::onQuitBtnClicked() {
    done(0);
}

void ConfigureDialog::onItemClicked(QTreeWidgetItem* item, int) {
    const int page = item ? item->data(0, Qt::UserRole).toInt() : -1;
    if (page >= 0)
        ui->optionTabWidget->setCurrentIndex(page);
}

void ConfigureDialog::onAddAddressBtnClicked() {
    UdpEndpoint endpoint;
    QString problem = destinationProblem(ui->ipLineEdit->text(), ui->portLineEdit->text());
    // Incomplete or invalid fields add nothing: the entry would be dropped at the next load.
    if (!problem.isEmpty() || !UdpSocket::endpointFromFields(ui->ipLineEdit->text(), ui->portLineEdit->text(),
                                                             &endpoint, &problem)) {
        showAddressMessage(problem, true);
        return;
    }
    UdpSocket* udp = GlobalObjectManage::instance()->udpSocket;
    if (!udp)
        return;
    // Rows carry the canonical texts, so a typed "05001" is the row "5001" and deletes its own
    // destination.
    const QString address = UdpSocket::addressText(endpoint);
    const QString port = UdpSocket::portText(endpoint);
    QTreeWidget* list = ui->IPPortListWidget;
    // Listed already: the list stays as it is, and the user sees why and where.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == address && list->topLevelItem(i)->text(1) == port) {
            list->scrollToItem(list->topLevelItem(i));
            showAddressMessage(alreadyListedText(address, port), true);
            return;
        }
    if (udp->destinations.size() >= UdpSocket::MaxDestinations) {
        showAddressMessage(UdpSocket::listFullText(), false);
        return;
    }
    udp->destinations.append(endpoint);
    const QString failure = udp->saveAddressList();
    if (!failure.isEmpty()) {
        // The running list stays what the file holds.
        udp->destinations.removeLast();
        showAddressMessage(QString::fromUtf8("转发地址未添加：") + failure, false);
        return;
    }
    showAddressMessage(QString(), false);
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{address, port}));
}

void ConfigureDialog::onIPItemClicked(QTreeWidgetItem* item, int) {
    if (!item)
        return;
    ui->ipLineEdit->setText(item->text(0));
    ui->portLineEdit->setText(item->text(1));
}

void ConfigureDialog::onIPRightClicked(QPoint position) {
    clickedAddressItem = ui->IPPortListWidget->itemAt(position);
    if (!clickedAddressItem)
        return;
    QMenu menu(this);
    menu.addAction(ui->deleteAddrAction);
    menu.exec(QCursor::pos());
}

void ConfigureDialog::onDeleteSelectAddrItem() {
    if (!clickedAddressItem)
        return;
    // Saved at once like an addition: a cancel afterwards must not leave the file holding a
    // destination the running list no longer has.
    if (UdpSocket* udp = GlobalObjectManage::instance()->udpSocket) {
        const QList<UdpEndpoint> before = udp->destinations;
        udp->removeEndpoint(clickedAddressItem->text(0), clickedAddressItem->text(1));
        const QString failure = udp->saveAddressList();
        if (!failure.isEmpty()) {
            udp->destinations = before;
            clickedAddressItem = nullptr;
            showAddressMessage(QString::fromUtf8("转发地址未删除：") + failure, false);
            return;
        }
    }
    delete clickedAddressItem;
    clickedAddressItem = nullptr;
    showAddressMessage(QString(), false);
}

void ConfigureDialog::showAddressMessage(const QString& message, bool aboutFields) {
    setMessage(ui->addressMessageLabel, message);
    addressMessageAboutFields = aboutFields && !message.isEmpty();
}

QString ConfigureDialog::addressRefusedText() {
    return QString::fromUtf8("IP地址只能是以点分隔的四段数字（每段最多3位），如 192.168.1.10");
}

QString ConfigureDialog::portRefusedText() {
    return QString::fromUtf8("端口只能是2到5位数字（10–65535）");
}

QString ConfigureDialog::alreadyListedText(const QString& address, const QString& port) {
    return QString::fromUtf8("%1 端口 %2 已在转发地址列表中，无需重复添加").arg(address, port);
}

QTreeWidget* ConfigureDialog::pageTree() const {
    return ui->menuTree;
}
QTabWidget* ConfigureDialog::pages() const {
    return ui->optionTabWidget;
}
QComboBox* ConfigureDialog::menuBox() const {
    return ui->menuComboBox;
}
QTableWidget* ConfigureDialog::keyTable() const {
    return ui->shortcutKeyTableWidget;
}
QLineEdit* ConfigureDialog::keyField() const {
    return ui->shortKeyLineEdit;
}
QLabel* ConfigureDialog::keyMessage() const {
    return ui->keyMessageLabel;
}
QPushButton* ConfigureDialog::clearButton() const {
    return ui->clearBtn;
}
QPushButton* ConfigureDialog::resetButton() const {
    return ui->resetBtn;
}
QLineEdit* ConfigureDialog::addressField() const {
    return ui->ipLineEdit;
}
QLineEdit* ConfigureDialog::portField() const {
    return ui->portLineEdit;
}
QPushButton* ConfigureDialog::addButton() const {
    return ui->addAddrBtn;
}
QTreeWidget* ConfigureDialog::addressList() const {
    return ui->IPPortListWidget;
}
QLabel* ConfigureDialog::addressMessage() const {
    return ui->addressMessageLabel;
}
QAction* ConfigureDialog::deleteAction() const {
    return ui->deleteAddrAction;
}
QPushButton* ConfigureDialog::applyButton() const {
    return ui->ApplyBtn;
}
QPushButton* ConfigureDialog::confirmButton() const {
    return ui->confirmBtn;
}
QPushButton* ConfigureDialog::quitButton() const {
    return ui->quitBtn;
}
QLabel* ConfigureDialog::saveMessage() const {
    return ui->saveMessageLabel;
}
