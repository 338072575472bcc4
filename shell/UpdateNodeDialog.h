#pragma once
// The firmware update dialog: while it is open and the charging dock is present it polls the dock
// every 2000 ms, lists the 17 slots with each docked node's id and firmware version, offers the
// versions the update service has for the lowest docked version, and starts the download and
// update. It also takes the version each suit reports live: the first report asks the service
// for a newer firmware (a sliding notice announces one), a differing later report warns, once
// per suit. GUI thread; dock queries block it while the dock answers.

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <cstdint>

class NetworkAssistant;
class SeriousWarnDialog;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTextBrowser;
struct NodeLinkInfo;

namespace Ui {
class UpdateNodeDialog;
}

class UpdateNodeDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int RefreshMs = 2000;

    explicit UpdateNodeDialog(QWidget* parent = nullptr);
    ~UpdateNodeDialog() override;

    // "major.minor.patch" from bytes 2, 1 and 0.
    static QString versionText(uint32_t version);

    Ui::UpdateNodeDialog* ui;
    // The form's parts: status text, start button, offered versions, the two slot tables (slots
    // 0 to 8 and 9 to 16) and the versions' caption.
    QTextBrowser* resultLabel() const;
    QPushButton* updateButton() const;
    QComboBox* versionBox() const;
    QTableWidget* nodeSlotTable() const;
    QTableWidget* nodeSlotTable2() const;
    QLabel* noticeLabel() const;
    bool chargeLinked = false;
    bool detecting = false;
    int dockedCount = 0;
    uint32_t suitPackage = 0;
    uint32_t lowestVersion = 0; // 0: none seen yet
    bool sameSuit = true;
    // The last look at the dock found its nodes and the tables list them. Not while the dock is
    // busy (it flashes for a while after an update) or holds none: only a listing enables a start.
    bool nodesListed = false;
    QTimer refreshTimer;
    NetworkAssistant* assistant;
    QMap<uint32_t, uint32_t> reportedVersions; // package -> first version it reported live
    QMap<QString, QString> versionChoices;
    // An update the user started whose outcome has not been told: the start button stays disabled.
    bool updating = false;
    QSet<uint32_t> warnedPackages; // suits already warned about this run
    QPointer<SeriousWarnDialog> warning;

signals:
    void updateNodeDialogOpen(bool open);

public slots:
    void onDeviceStatusChanged(int device, int status);
    void onCheckNodesStatus();
    void onStartUpdate();
    void onRefreshDialog();
    void onNewVersionNotice();
    void onChargeLinked(bool linked);
    void onStartDetectNode(bool open);
    void onSelectVersion(QString version);
    void onReciveNodeVersion(uint package, uint32_t version);
    void onShowUpdateStatus(QString text, QString styleSheet);

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshTables();
    static void fitSlotColumns(QTableWidget* table);
    void noteNode(const NodeLinkInfo& record);
    void updateChoices();
    void setRow(int slot, const NodeLinkInfo* record);
    void setStatus(const QString& text, const char* styleSheet);
    // The start button grey: the status box says why, unless it tells an outcome that still holds.
    void sayWhyNoStart();
    // Why the start button is grey, as its tip says while it is: what holds now, whatever the
    // status box still tells.
    QString whyNoUpdate() const;
    void sayReading();
    // The dock busy or silent: it is being read again, said below what the box told (the
    // update's outcome stays the result).
    void sayReadingAgain(bool ownReason);
    QString reasonShown; // the status box's text when sayWhyNoStart last put its reason there
    QString keptOutcome; // what the box told before "being read again" went below it
    QString keptStyle;
};
