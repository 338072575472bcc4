#pragma once
// Owner of the program's one BVH writer; the export driver owns it.

#include "BvhWriter.h"

#include <QObject>

class exportFileToBVH : public QObject {
    Q_OBJECT
public:
    explicit exportFileToBVH(QObject* parent = nullptr);
    ~exportFileToBVH() override;
    BvhWriter* writer() const { return bvhWriter; }

private:
    BvhWriter* bvhWriter;
};
