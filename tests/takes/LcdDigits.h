#pragma once
// What a QLCDNumber shows, read from its picture: the text whose drawing on a display of the same
// size, digits and style gives the same pixels. QLCDNumber keeps no text of its own; value() is
// the same for "3" and "03".
#include <QImage>
#include <QLCDNumber>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <string>

// grab() lays out a display not shown yet before it takes its size.
inline QImage lcdPicture(QLCDNumber* display) {
    return display->grab().toImage();
}

// The picture a display like `like` draws for `text`.
inline QImage lcdPictureOf(QLCDNumber* like, const QString& text) {
    QLCDNumber twin(like->digitCount(), like->parentWidget());
    twin.setFrameShape(like->frameShape());
    twin.setSegmentStyle(like->segmentStyle());
    twin.setStyleSheet(like->styleSheet());
    twin.setFixedSize(like->size());
    twin.display(text);
    twin.ensurePolished();
    return lcdPicture(&twin);
}

// The value as the display draws it: plain ("3") or with a leading zero ("03"); "?" for neither.
inline std::string lcdShownText(QLCDNumber* display) {
    const int v = display->intValue();
    const QImage shown = lcdPicture(display);
    for (const QString& text : {QString::number(v), QString::asprintf("%02d", v)})
        if (lcdPictureOf(display, text) == shown)
            return text.toStdString();
    return "?";
}
