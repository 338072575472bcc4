/*
 * Builds the BVH writer with the owner and deletes it with the owner.
 */
#include "exportFileToBVH.h"

exportFileToBVH::exportFileToBVH(QObject* parent) : QObject(parent), bvhWriter(new BvhWriter) {}

exportFileToBVH::~exportFileToBVH() {
    delete bvhWriter;
}
