#pragma once
// One cell of the bone-length editor's table. A press on an editable cell takes back the red of a
// rejected value; the press is not passed on, so it does not move the cursor.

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

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
