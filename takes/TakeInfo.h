#pragma once
// One entry of the take library: what the listing shows of a take file.

#include "TakeFileBuffer.h"

#include <QString>
#include <cstddef>

struct TakeInfo {
    QString name;        // the file's complete base name
    QString created;     // "yyyy-MM-dd hh:mm:ss"; empty when the file does not exist
    double duration = 0; // seconds: the trailer, or the last sound record of a take without one
    QString fileType = QStringLiteral("RAW"); // the file's suffix
    QString path;                             // absolute; the key of the take's row and play-list entry
    bool exists = false;
    TakeFileContents::Status status = TakeFileContents::Unreadable;
    size_t records = 0; // sound records

    // The longest take the library plays.
    static constexpr double LongestTake = TakeFileContents::LongestEndTime;

    // A finished take in which no record was written (stopped within its first frame, its suit
    // silent, or an actor of the take that sent nothing): whole, but with nothing to play. Its
    // length is 0, whatever its trailer says.
    bool empty() const { return status == TakeFileContents::Complete && records == 0; }
    // A finished take of a plausible length.
    bool sound() const { return status == TakeFileContents::Complete && playable(); }
    // Something can be played: a sound take, or one cut off or damaged after some sound records,
    // up to the last of them. A take without a sound record, empty or damaged, cannot be played.
    bool playable() const {
        return status != TakeFileContents::Unreadable && records > 0 && duration >= 0 &&
               duration <= LongestTake;
    }
};
