/*
 * Turns a system error number into what the user or the log reads. Errors a user can act on get
 * fixed Chinese phrases, and any other error falls back on strerror's text, decoded with the local
 * 8-bit codec.
 */
#include "FileErrorText.h"

#include <cerrno>
#include <cstring>

QString systemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString fileErrorText(int error) {
    switch (error) {
    case ENOSPC:
        return QString::fromUtf8("磁盘空间不足");
    case EACCES:
    case EPERM:
        return QString::fromUtf8("没有写入权限");
    case EROFS:
        return QString::fromUtf8("文件系统是只读的");
    case EDQUOT:
        return QString::fromUtf8("超出磁盘配额");
    case ENAMETOOLONG:
        return QString::fromUtf8("文件名或路径过长");
    case ENOENT:
        return QString::fromUtf8("文件夹不存在");
    case EISDIR:
        return QString::fromUtf8("已有同名的文件夹");
    default:
        return systemErrorText(error);
    }
}

// A file that was there and has gone also reports ENOENT, so this branch keeps the missing-folder
// text for the failure to create.
QString existingFileErrorText(int error) {
    if (error == ENOENT)
        return QString::fromUtf8("文件已不存在");
    return fileErrorText(error);
}
