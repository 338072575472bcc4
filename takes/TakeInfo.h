#pragma once
// One entry of the take library: what the listing shows of a take file.

#include "TakeFileBuffer.h"

#include <QString>

struct TakeInfo {
    QString name;        // the file's complete base name
    QString created;     // "yyyy-MM-dd hh:mm:ss"; empty when the file does not exist
    double duration = 0; // seconds: the trailer, or the last record of an unfinished take
    QString fileType = QStringLiteral("RAW"); // the file's suffix
    QString path;                             // absolute; the key of the take's row and play-list entry
    bool exists = false;
    TakeFileContents::Status status = TakeFileContents::Unreadable;

    // The longest take the library plays.
    static constexpr double LongestTake = 3600.0;

    // A finished take of a plausible length.
    bool sound() const {
        return status == TakeFileContents::Complete && duration > 0 && duration <= LongestTake;
    }
    // Something can be played: a sound take, or an unfinished one up to its last flush.
    bool playable() const {
        return (status == TakeFileContents::Complete || status == TakeFileContents::Unfinished) &&
               duration > 0 && duration <= LongestTake;
    }
};
