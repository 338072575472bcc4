// Draws the tool-strip icons of the main view (rotate, translate, scale, follow the scene) as PNG
// files: light strokes on a transparent ground for the dark theme, at twice the 30 x 24 size the
// buttons show them.
// usage: bw_make_icons <output folder>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>

namespace {

const QColor stroke(225, 228, 232);
const QColor accent(88, 170, 255);

QImage canvas() {
    QImage image(60, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

void arrowHead(QPainter& p, QPointF tip, qreal angleDegrees, qreal size) {
    const qreal a = qDegreesToRadians(angleDegrees);
    const QPointF back(tip.x() - size * qCos(a), tip.y() - size * qSin(a));
    const QPointF side(-size * 0.55 * qSin(a), size * 0.55 * qCos(a));
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(back + side);
    head.lineTo(back - side);
    head.closeSubpath();
    p.fillPath(head, p.pen().color());
}

QImage rotate() {
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(stroke, 4, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(12, 6, 36, 36);
    p.drawArc(ring, 40 * 16, 280 * 16);
    // The arc ends at 320 degrees; the head continues it anticlockwise.
    const qreal end = qDegreesToRadians(320.0);
    const QPointF tip(30 + 18 * qCos(end), 24 - 18 * qSin(end));
    arrowHead(p, tip + QPointF(3, 3), 60, 11);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QPointF(30, 24), 4.5, 4.5);
    return image;
}

QImage translate() {
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(stroke, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 24), QPointF(46, 24));
    p.drawLine(QPointF(30, 8), QPointF(30, 40));
    arrowHead(p, QPointF(52, 24), 0, 10);
    arrowHead(p, QPointF(8, 24), 180, 10);
    arrowHead(p, QPointF(30, 46), 90, 10);
    arrowHead(p, QPointF(30, 2), 270, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QPointF(30, 24), 4.5, 4.5);
    return image;
}

QImage scale() {
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(stroke, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QPointF(26, 21), 13, 13);
    p.setPen(QPen(stroke, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(36, 31), QPointF(47, 42));
    p.setPen(QPen(accent, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 21), QPointF(32, 21));
    p.drawLine(QPointF(26, 15), QPointF(26, 27));
    return image;
}

QImage sceneFollowing() {
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A figure inside a view frame's corners: the camera keeps the actor in the picture.
    p.setPen(QPen(stroke, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal l = 10, r = 50, t = 4, b = 44, c = 9;
    p.drawPolyline(QPolygonF({QPointF(l, t + c), QPointF(l, t), QPointF(l + c, t)}));
    p.drawPolyline(QPolygonF({QPointF(r - c, t), QPointF(r, t), QPointF(r, t + c)}));
    p.drawPolyline(QPolygonF({QPointF(l, b - c), QPointF(l, b), QPointF(l + c, b)}));
    p.drawPolyline(QPolygonF({QPointF(r - c, b), QPointF(r, b), QPointF(r, b - c)}));
    p.setPen(QPen(accent, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(accent);
    p.drawEllipse(QPointF(30, 13), 4, 4);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(30, 18), QPointF(30, 30));
    p.drawLine(QPointF(22, 24), QPointF(38, 22));
    p.drawPolyline(QPolygonF({QPointF(24, 39), QPointF(30, 30), QPointF(36, 39)}));
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const struct {
        const char* file;
        QImage image;
    } icons[] = {{"rotate.png", rotate()},
                 {"translate.png", translate()},
                 {"scale.png", scale()},
                 {"sceneFollowing.png", sceneFollowing()}};
    for (const auto& icon : icons) {
        if (!icon.image.save(folder.filePath(icon.file), "PNG")) {
            std::fprintf(stderr, "could not write %s\n", icon.file);
            return 1;
        }
    }
    return 0;
}
