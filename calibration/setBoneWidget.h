#pragma once
// The skeleton tab of the actor operations dock: the wearer's 15 body measurements for the current
// actor, derived from each other by body proportions as the user types, loaded and saved as
// bone-length files (16 presets by sex and height), applied to the actor's skeleton, and the skin
// and bone display switches. GUI thread only.

#include "BoneLengthRules.h"
#include "ReplacingFile.h"

#include <QMap>
#include <QString>
#include <QVector>
#include <QWidget>
#include <osg/ref_ptr>

class ActorModel;
class BoneLenListLineEdit;
class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace Ui {
class setBoneWidget;
}

class setBoneWidget : public QWidget {
    Q_OBJECT
public:
    explicit setBoneWidget(QWidget* parent = nullptr);
    ~setBoneWidget() override;

    // Binds the dock's current actor: measures it and shows its measurements.
    void setActorModel(ActorModel* model);

    // Folder and file names of the presets, in the order of the preset menu.
    static QString presetFolder();
    static const QVector<QString>& presetFiles();
    // Reads a bone-length file into the measurements and the cells, and reports.
    bool loadFile(const QString& path);

    QMap<int, float> measurements;
    osg::ref_ptr<ActorModel> actorModel;
    float footRatio = 1.0f;
    bool invalidInput = true;
    // The system calls under a saved file; tests put a disk here that fills up or fails.
    ReplacingFile::Disk saveDisk;

    // The form from setBoneWidget.ui; the members below point into it (the cells and the preset
    // menu are added in code).
    Ui::setBoneWidget* ui = nullptr;
    QLabel* noticeLabel = nullptr;
    QLabel* resultLabel = nullptr;
    QTableWidget* bonesDataTable = nullptr;
    QVector<BoneLenListLineEdit*> cells;
    QPushButton* loadSchemeBtn = nullptr;
    QPushButton* saveBtn = nullptr;
    QPushButton* applyBtn = nullptr;
    QPushButton* selectSchemeBtn = nullptr;
    QVector<QAction*> presetActions; // male195Action ... female150Action
    QCheckBox* CheckDrawSkin = nullptr;
    QCheckBox* CheckDrawBone = nullptr;

public slots:
    void onApply();
    void onSaveToFile();
    void onloadMale195Scheme();
    void onloadMale190Scheme();
    void onloadMale185Scheme();
    void onloadMale180Scheme();
    void onloadMale175Scheme();
    void onloadMale170Scheme();
    void onloadMale165Scheme();
    void onloadMale160Scheme();
    void onloadFemale185Scheme();
    void onloadFemale180Scheme();
    void onloadFemale175Scheme();
    void onloadFemale170Scheme();
    void onloadFemale165Scheme();
    void onloadFemale160Scheme();
    void onloadFemale155Scheme();
    void onloadFemale150Scheme();
    void onLoadConfigureFile();
    void cellEditingFinished();
    void onShowShinChecked(int state);
    void onShowBoneChecked(int state);
    int calculateBoneLen(int index, double value);
    void calculateBone_HIP_HEIGHT();
    void calculateBone_WINGSPAN();

protected:
    // The file dialogs and the refusal box; tests answer them without a user.
    virtual QString chooseSavePath();
    virtual QString chooseOpenPath();
    virtual void showInvalidInputBox();

private:
    void buildForm();
    void refreshCells();
    bool readCells();
    void loadPreset(int index);
    void showResult(const QString& text, const char* colour);
    void markCell(int row, bool rejected);
    QString refusalShown; // the result line's notice of a refused keystroke, while it shows
};
