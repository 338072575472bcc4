#pragma once
// One cell of the bone-length editor's table. A press on an editable cell takes back the red of a
// rejected value; the press is not passed on, so it does not move the cursor. A key that would
// change a read-only (computed) cell is reported, so the user can be told why nothing changes.

#include <QLineEdit>
#include <QObjectUserData>

// The row a cell shows, under user-data id BoneLenListUserData::Id.
class BoneLenListUserData : public QObjectUserData {
public:
    static constexpr uint Id = 257;
    explicit BoneLenListUserData(int row) : row(row) {}
    int row;
};

class BoneLenListLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit BoneLenListLineEdit(QWidget* parent = nullptr);
    int row() const;

signals:
    void readOnlyEditTried();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
