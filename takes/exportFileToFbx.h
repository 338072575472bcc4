#pragma once
// Owner of the program's one FBX motion writer; the export driver owns it.

#include "fbxWriter.h"

#include <QObject>

class exportFileToFbx : public QObject {
    Q_OBJECT
public:
    explicit exportFileToFbx(QObject* parent = nullptr);
    ~exportFileToFbx() override;
    fbxWriter* writer() const { return fbx; }

private:
    fbxWriter* fbx;
};
