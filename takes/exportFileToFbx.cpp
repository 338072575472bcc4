/*
 * Builds the FBX writer with the owner and deletes it with the owner.
 */
#include "exportFileToFbx.h"

exportFileToFbx::exportFileToFbx(QObject* parent) : QObject(parent), fbx(new fbxWriter) {}

exportFileToFbx::~exportFileToFbx() {
    delete fbx;
}
