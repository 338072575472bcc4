#pragma once
// The options dialog: the main window's menu shortcut keys and the UDP forwarding destinations.
// Keys are edited in a working copy and reach "config.ini" and the menus on apply or confirm; a
// destination is added or deleted in the running list and in "config.ini" at once, so the two never
// disagree. Modal, deletes itself when closed, GUI thread only.

#include <QDialog>
#include <QPair>
#include <QString>
#include <QVector>

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class ConfigureDialog;
}

class ConfigureDialog : public QDialog {
    Q_OBJECT
public:
    // One non-separator action of a menu: its text as the menu shows it and its key text.
    struct MenuKey {
        QString actionText;
        QString keyText;
    };

    // Reads the menus through the registry's main window and the destinations through its UDP
    // object; the main window passes itself as parent.
    explicit ConfigureDialog(QWidget* parent = nullptr);
    ~ConfigureDialog() override;

    // The working copy of the keys: one list per menu, one row per action, in menu order.
    const QVector<QVector<MenuKey>>& menuKeys() const { return keys; }
    int currentMenu() const { return menuIndex; }

    // Why a field refused what was typed or pasted into it, shown in the address message.
    static QString addressRefusedText();
    static QString portRefusedText();
    // Why "添 加" added nothing: the destination is listed already.
    static QString alreadyListedText(const QString& address, const QString& port);

    // Whether a key pressed now becomes the current command's key: the command table has the
    // keyboard focus (a command or the key field was clicked, or Tab led there). Escape then ends
    // the wait; else it cancels the dialog as in every other dialog.
    bool waitsForKey() const;

    QTreeWidget* pageTree() const;
    QTabWidget* pages() const;
    QComboBox* menuBox() const;
    QTableWidget* keyTable() const;
    QLineEdit* keyField() const;
    // Why the last key pressed was not taken, naming the command that holds it; empty else.
    QLabel* keyMessage() const;
    QPushButton* clearButton() const;
    QPushButton* resetButton() const;
    QLineEdit* addressField() const;
    QLineEdit* portField() const;
    QPushButton* addButton() const;
    QTreeWidget* addressList() const;
    // Why the last destination was not added, or what the stored list could not hold; empty else.
    QLabel* addressMessage() const;
    QAction* deleteAction() const;
    QPushButton* applyButton() const;
    QPushButton* confirmButton() const;
    QPushButton* quitButton() const;
    // Why "应 用" or "确 定" stored nothing; hidden else.
    QLabel* saveMessage() const;

public slots:
    void onCurMenuChanged(int menu);
    void onQuitBtnClicked();
    void onApplyBtnClicked();
    void onConfirmBtnClicked();
    void onAddAddressBtnClicked();
    void onDeleteSelectAddrItem();
    void onIPRightClicked(QPoint position);
    void onIPItemClicked(QTreeWidgetItem* item, int column);
    void onCurCommond();
    void onItemClicked(QTreeWidgetItem* item, int column);
    void onClearShortCutKey();
    void onResetShortCutKeys();

protected:
    // Keys that no widget took and that no key capture waits for: Escape cancels as "取 消" does,
    // the rest goes to QDialog.
    void keyPressEvent(QKeyEvent* event) override;
    // The key capture: the key table would take letters for its own search and arrows for moving;
    // every key pressed there is a key for the current command, Enter included; Escape ends the
    // wait instead. A click on the (disabled) key field hands the focus to the table, so the
    // capture waits.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readMenuKeys(bool defaults);
    void captureKey(QKeyEvent* event);
    void setCurrentKey(const QString& keyText);
    void showKeyRefusal(const QString& message);
    // A message label's text, broken into lines where a reader pauses at the label's width.
    void setMessage(QLabel* label, const QString& message);
    // Writes every key to "config.ini" and binds them; false, and the dialog says why, when the
    // file could not be written.
    bool applyKeys();
    // The key field's border says whether a key pressed now is captured.
    void showWaiting(bool waiting);
    // Escape while the capture waits: the current command keeps its key.
    void endWaiting();
    // Under the key field: a key that is also a menu's Alt+letter goes to the command.
    void showKeyNotice(const QString& keyText);
    // The command that holds the key, as (menu, row); (-1, -1) when none does.
    QPair<int, int> keyHolder(const QString& keyText) const;
    // An address message about the fields goes when they change; one about the list (full, or
    // what the stored list could not hold) stays until an addition or deletion.
    void showAddressMessage(const QString& message, bool aboutFields);

    Ui::ConfigureDialog* ui;
    int menuIndex = 0;
    QTreeWidgetItem* clickedAddressItem = nullptr; // the row under the last right click
    QVector<QVector<MenuKey>> keys;
    bool addressMessageAboutFields = false;
    QString keyFieldStyle; // the form's, shown while no capture waits
};
