// Draws our images as PNG files: the tool-strip icons of the main view (rotate, translate, scale,
// follow the scene), light strokes on a transparent ground for the dark theme at twice the 30 x 24
// size the buttons show them; the status bar's link indicators of the charging dock and the
// receivers, at the 30 x 25 the indicators show, grey while not linked and coloured once linked;
// the node table's icons at 16 x 16, a node grey while not linked and green once linked, a magnet
// grey while the node reports no strong magnetic field and red while it does; the plot's play and
// stop marks and its slider handle; the window icon; the About box's banner, black on white like the
// label that shows it; the time line's buttons; and the calibration panel's pose pictures (standing
// at ease, the Z pose with the arms held out, the I pose with the arms straight down), light figures
// on a transparent ground, square like the label that shows them; the magnetic calibration's
// three node orientations seen from above (flat, upright facing its front, upright facing its side)
// with the turn they are given; the calibration notice's welcome mark and its two step pictures
// (nodes linked to the computer through the receiver, and the three turns of a node); and the take
// library's tool row; and the theme's tick inside a ticked check box, at the box's 13 x 13.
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
const QColor notLinked(128, 132, 138);
const QColor linked(72, 196, 116);
const QColor strongField(236, 92, 72);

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

// The indicators of a link: the same drawing in either colour, so only the colour tells the state.
QImage indicator(void (*draw)(QPainter&, const QColor&), const QColor& colour, QSize size = {30, 25}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, colour);
    return image;
}

// The charging dock: a tray with nodes standing in its slots.
void chargingDock(QPainter& p, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (qreal x : {5.0, 12.5, 20.0})
        p.drawRoundedRect(QRectF(x, 4, 5, 11), 1.5, 1.5);
    p.drawRoundedRect(QRectF(2, 13, 26, 9), 2.5, 2.5);
    // A slit between the nodes and the tray keeps them apart at this size.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, 1.5));
    p.drawLine(QPointF(3, 13.5), QPointF(27, 13.5));
}

// The receiver: a USB plug, the dongle and its radio waves.
void receiver(QPainter& p, const QColor& colour) {
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2, 9, 7, 7));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRect(QRectF(4, 11, 2, 1.5));
    p.drawRect(QRectF(4, 13.5, 2, 1.5));
    p.drawRoundedRect(QRectF(9, 7, 11, 11), 2, 2);
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(17, 7.5, 7, 10), -55 * 16, 110 * 16);
    p.drawArc(QRectF(16.5, 3.5, 12, 18), -50 * 16, 100 * 16);
}

// A sensor node and its radio waves, in 16 x 16.
void sensorNode(QPainter& p, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(1.5, 7.5, 8, 7), 2, 2);
    // Both waves start from the node's upper right corner.
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(5, 5, 7, 7), 10 * 16, 70 * 16);
    p.drawArc(QRectF(2, 2, 13, 13), 10 * 16, 70 * 16);
}

// A horseshoe magnet, in 16 x 16.
void magnet(QPainter& p, const QColor& colour) {
    QPainterPath shoe;
    shoe.moveTo(4.5, 2);
    shoe.lineTo(4.5, 8);
    shoe.arcTo(QRectF(4.5, 4.5, 7, 7), 180, 180);
    shoe.lineTo(11.5, 2);
    p.strokePath(shoe, QPen(colour, 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // A slit marks the poles.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(1, 5), QPointF(15, 5));
}

// A runner with nodes on the elbows and knees, in a 100 x 150 box: the mark of the window icon and
// the banner.
void motionFigure(QPainter& p, const QColor& ink, const QColor& ground) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(60, 16), 13, 13);
    p.setPen(QPen(ink, 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF shoulder(53, 40), hip(42, 84);
    const QPointF frontElbow(72, 58), backElbow(31, 56), frontKnee(68, 104), backKnee(28, 110);
    p.drawLine(shoulder, hip);
    p.drawPolyline(QPolygonF({shoulder, frontElbow, QPointF(88, 44)}));
    p.drawPolyline(QPolygonF({shoulder, backElbow, QPointF(14, 70)}));
    p.drawPolyline(QPolygonF({hip, frontKnee, QPointF(62, 140)}));
    p.drawPolyline(QPolygonF({hip, backKnee, QPointF(6, 122)}));
    p.setPen(QPen(ink, 4));
    p.setBrush(ground);
    for (const QPointF& node : {frontElbow, backElbow, frontKnee, backKnee})
        p.drawEllipse(node, 7, 7);
}

// The plot's pause/play button at the 30 x 30 it is shown: a play mark while paused, a stop mark
// while running; and the handle of its history slider, a disc over the groove.
QImage plotButton(bool play) {
    QImage image(30, 30, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    if (play)
        p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(25, 15), QPointF(8, 25)}));
    else
        p.drawRoundedRect(QRectF(7, 7, 16, 16), 2.5, 2.5);
    return image;
}

QImage sliderHandle() {
    QImage image(22, 22, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(stroke, 2));
    p.setBrush(accent);
    p.drawEllipse(QPointF(11, 11), 8, 8);
    return image;
}

QImage logo() {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 12, 12);
    p.translate(32 - 0.36 * 50, 5);
    p.scale(0.36, 0.36);
    motionFigure(p, Qt::white, accent);
    return image;
}

// The program's name as round-capped strokes of even width, baseline at 0, x-height 62 and
// ascender 92; returns the advance. Drawn from geometry rather than a font, so it is the same
// on every machine.
qreal wordmark(QPainterPath& strokes, QPainterPath& dots) {
    const qreal h = 62, a = 92, r = h / 2, gap = 22;
    qreal x = 0;
    auto bowl = [&](qreal left) { strokes.addEllipse(QRectF(left, -h, 2 * r, h)); };
    // B
    strokes.moveTo(x, 0);
    strokes.lineTo(x, -a);
    strokes.lineTo(x + 22, -a);
    strokes.arcTo(QRectF(x + 22 - a / 4, -a, a / 2, a / 2), 90, -180);
    strokes.lineTo(x, -a / 2);
    strokes.moveTo(x, -a / 2);
    strokes.lineTo(x + 26, -a / 2);
    strokes.arcTo(QRectF(x + 26 - a / 4, -a / 2, a / 2, a / 2), 90, -180);
    strokes.lineTo(x, 0);
    x += 26 + a / 4 + gap;
    // r
    strokes.moveTo(x, 0);
    strokes.lineTo(x, -h);
    strokes.moveTo(x, -h + 26);
    strokes.arcTo(QRectF(x, -h, 52, 52), 180, -110);
    x += 34 + gap;
    // i
    strokes.moveTo(x, 0);
    strokes.lineTo(x, -h);
    dots.addEllipse(QPointF(x, -h - 20), 8, 8);
    x += gap;
    // n
    strokes.moveTo(x, 0);
    strokes.lineTo(x, -h);
    strokes.moveTo(x, -h + 26);
    strokes.arcTo(QRectF(x, -h, 52, 52), 180, -180);
    strokes.lineTo(x + 52, 0);
    x += 52 + gap;
    // d
    bowl(x);
    strokes.moveTo(x + 2 * r, -a);
    strokes.lineTo(x + 2 * r, 0);
    x += 2 * r + gap;
    // l
    strokes.moveTo(x, -a);
    strokes.lineTo(x, 0);
    x += gap;
    // e, twice
    auto e = [&] {
        strokes.moveTo(x, -r);
        strokes.lineTo(x + 2 * r, -r);
        strokes.arcTo(QRectF(x, -h, 2 * r, h), 0, 300);
        x += 2 * r + gap;
    };
    e();
    // w
    strokes.moveTo(x, -h);
    strokes.lineTo(x + 19, 0);
    strokes.lineTo(x + 38, -h);
    strokes.lineTo(x + 57, 0);
    strokes.lineTo(x + 76, -h);
    x += 76 + gap;
    // a
    bowl(x);
    strokes.moveTo(x + 2 * r, -h);
    strokes.lineTo(x + 2 * r, 0);
    x += 2 * r + gap;
    // v
    strokes.moveTo(x, -h);
    strokes.lineTo(x + 28, 0);
    strokes.lineTo(x + 56, -h);
    x += 56 + gap;
    e();
    return x - gap;
}

QImage softwareName() {
    QImage image(737, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.save();
    p.translate(50, 25);
    motionFigure(p, Qt::black, Qt::white);
    p.restore();
    QPainterPath strokes, dots;
    const qreal width = wordmark(strokes, dots);
    const qreal scale = 480 / width;
    p.translate(205, 136);
    p.scale(scale, scale);
    p.strokePath(strokes, QPen(Qt::black, 13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(dots, Qt::black);
    p.end();
    // Black on white only: grey levels keep the file small.
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// The time line's buttons at twice their 24 x 24: transport triangles and bars, the record dot and
// its stop square in red, the loop ring (in the accent colour while looping is off), and the range
// bar's arrows at twice their 30 x 24.
QImage square() {
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

void triangle(QPainter& p, qreal x, bool pointsRight) {
    QPainterPath t;
    const qreal tip = pointsRight ? x + 14 : x - 14;
    t.moveTo(x, 10);
    t.lineTo(tip, 24);
    t.lineTo(x, 38);
    t.closeSubpath();
    p.fillPath(t, stroke);
}

// triangles side by side, pointing right or left, with a bar at the end they point to.
QImage transport(bool right, int triangles, bool bar) {
    QImage image = square();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal width = 14.0 * triangles + (bar ? 6 : 0);
    qreal x = 24 - width / 2;
    if (!right) {
        if (bar) {
            p.fillRect(QRectF(x, 10, 5, 28), stroke);
            x += 6;
        }
        for (int i = 0; i < triangles; ++i, x += 14)
            triangle(p, x + 14, false);
    } else {
        for (int i = 0; i < triangles; ++i, x += 14)
            triangle(p, x, true);
        if (bar)
            p.fillRect(QRectF(x + 1, 10, 5, 28), stroke);
    }
    return image;
}

QImage pauseBars() {
    QImage image = square();
    QPainter p(&image);
    p.fillRect(QRectF(13, 10, 8, 28), stroke);
    p.fillRect(QRectF(27, 10, 8, 28), stroke);
    return image;
}

QImage recordMark(bool recording) {
    QImage image = square();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(strongField);
    if (recording)
        p.drawRoundedRect(QRectF(12, 12, 24, 24), 3, 3);
    else
        p.drawEllipse(QPointF(24, 24), 13, 13);
    return image;
}

QImage loopRing(const QColor& colour) {
    QImage image = square();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(9, 9, 30, 30), 60 * 16, 300 * 16);
    arrowHead(p, QPointF(36, 10), 300, 11);
    return image;
}

QImage rangeArrow(bool right) {
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(stroke, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal d = right ? 1 : -1;
    p.drawPolyline(QPolygonF({QPointF(30 - 7 * d, 10), QPointF(30 + 7 * d, 24), QPointF(30 - 7 * d, 38)}));
    return image;
}

// A front view of the wearer; arm angles in degrees from hanging straight down, outwards.
QImage poseFigure(qreal armDegrees, qreal elbowDegrees, const QColor& limbs) {
    QImage image(240, 240, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(stroke, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(stroke);
    p.drawEllipse(QPointF(120, 38), 18, 18);
    const QPointF neck(120, 66), hips(120, 140);
    p.drawLine(neck, hips);
    p.setPen(QPen(limbs, 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (int side : {-1, 1}) {
        const QPointF shoulder(120 + side * 22, 74);
        const qreal a = qDegreesToRadians(armDegrees);
        const QPointF elbow = shoulder + QPointF(side * 40 * qSin(a), 40 * qCos(a));
        const qreal b = qDegreesToRadians(armDegrees + elbowDegrees);
        const QPointF hand = elbow + QPointF(side * 38 * qSin(b), 38 * qCos(b));
        p.drawLine(neck, shoulder);
        p.drawPolyline(QPolygonF({shoulder, elbow, hand}));
        const QPointF hip(120 + side * 16, 140);
        p.drawPolyline(QPolygonF({hips, hip, QPointF(120 + side * 20, 184), QPointF(120 + side * 22, 226)}));
    }
    p.end();
    return image;
}

// A node seen from above as a w x h box centred at c, with the arrow of the turn around it.
void turnedNode(QPainter& p, QPointF c, qreal w, qreal h, qreal radius) {
    p.setPen(QPen(stroke, 5));
    p.setBrush(QColor(60, 66, 74));
    p.drawRoundedRect(QRectF(c.x() - w / 2, c.y() - h / 2, w, h), 8, 8);
    // The node's front: a light on the lower edge.
    p.setPen(Qt::NoPen);
    p.setBrush(linked);
    p.drawEllipse(QPointF(c.x(), c.y() + h / 2 - qMin(h / 4, qreal(8))), 4, 4);
    p.setPen(QPen(accent, 7, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius), 30 * 16, 300 * 16);
    const qreal a = qDegreesToRadians(30.0);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    arrowHead(p, QPointF(c.x() + radius * qCos(a), c.y() - radius * qSin(a)), 120, 22);
}

QImage nodePose(int pose) {
    QImage image(230, 230, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(115, 115);
    if (pose == 1)
        turnedNode(p, c, 110, 80, 95);
    else if (pose == 2)
        turnedNode(p, c, 110, 28, 95);
    else
        turnedNode(p, c, 28, 110, 95);
    p.end();
    return image;
}

QImage welcome() {
    QImage image(420, 240, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(80, 45);
    motionFigure(p, stroke, QColor(40, 44, 50));
    p.resetTransform();
    p.setPen(QPen(accent, 8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i)
        p.drawArc(QRectF(200 + i * 30, 60 + i * 0, 60 + i * 40, 120), -50 * 16, 100 * 16);
    p.end();
    return image;
}

QImage nodesLinked() {
    QImage image(401, 321, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The computer, the receiver on its cable, and nodes sending to it.
    p.setPen(QPen(stroke, 6));
    p.setBrush(QColor(40, 44, 50));
    p.drawRoundedRect(QRectF(240, 60, 130, 90), 6, 6);
    p.drawLine(QPointF(305, 150), QPointF(305, 180));
    p.drawLine(QPointF(270, 182), QPointF(340, 182));
    p.setPen(QPen(stroke, 4));
    p.drawLine(QPointF(240, 140), QPointF(180, 220));
    p.setBrush(QColor(60, 66, 74));
    p.drawRoundedRect(QRectF(140, 215, 60, 34), 6, 6);
    for (int i = 0; i < 5; ++i) {
        const QPointF node(40 + (i % 3) * 45, 60 + i * 45);
        p.setPen(QPen(stroke, 4));
        p.setBrush(QColor(60, 66, 74));
        p.drawRoundedRect(QRectF(node.x() - 16, node.y() - 12, 32, 24), 5, 5);
        p.setPen(QPen(linked, 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(node.x() + 8, node.y() - 20, 24, 24), -40 * 16, 80 * 16);
        p.drawArc(QRectF(node.x() + 2, node.y() - 28, 40, 40), -40 * 16, 80 * 16);
    }
    p.end();
    return image;
}

QImage nodeTurns() {
    QImage image(411, 321, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int pose = 1; pose <= 3; ++pose) {
        const QImage small = nodePose(pose).scaled(125, 125, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawImage(QPointF(10 + (pose - 1) * 135, 98), small);
    }
    p.end();
    return image;
}

} // namespace

// The take library's tool row at twice its 24 x 24 buttons: open (a folder), delete (a bin),
// add to and take from the play list (list lines with a plus or a minus in the accent colour),
// rename (a pencil over a line) and refresh (a ring with its arrow).
QImage openFolder() {
    QImage image = square();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(stroke, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(8, 36), QPointF(8, 12), QPointF(19, 12), QPointF(23, 16),
                              QPointF(38, 16), QPointF(38, 21)}));
    QPainterPath lid;
    lid.moveTo(8, 36);
    lid.lineTo(14, 22);
    lid.lineTo(42, 22);
    lid.lineTo(36, 36);
    lid.closeSubpath();
    p.drawPath(lid);
    return image;
}

QImage bin() {
    QImage image = square();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(stroke, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(9, 13), QPointF(39, 13));
    p.drawLine(QPointF(19, 8), QPointF(29, 8));
    p.drawPolyline(QPolygonF({QPointF(13, 13), QPointF(15, 40), QPointF(33, 40), QPointF(35, 13)}));
    p.drawLine(QPointF(21, 19), QPointF(21, 34));
    p.drawLine(QPointF(27, 19), QPointF(27, 34));
    return image;
}

QImage playListChange(bool add) {
    QImage image = square();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(stroke, 4, Qt::SolidLine, Qt::RoundCap));
    for (qreal y : {11.0, 21.0, 31.0})
        p.drawLine(QPointF(7, y), QPointF(y < 30 ? 33 : 21, y));
    p.setPen(QPen(accent, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(26, 35), QPointF(42, 35));
    if (add)
        p.drawLine(QPointF(34, 27), QPointF(34, 43));
    return image;
}

QImage pencil() {
    QImage image = square();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(stroke, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath body;
    body.moveTo(12, 32);
    body.lineTo(32, 12);
    body.lineTo(38, 18);
    body.lineTo(18, 38);
    body.lineTo(10, 40);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(QPen(accent, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(24, 42), QPointF(42, 42));
    return image;
}

QImage refreshRing() {
    QImage image = square();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(stroke, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(10, 10, 28, 28), 100 * 16, 290 * 16);
    arrowHead(p, QPointF(30, 8), 200, 11);
    return image;
}

QImage tick() {
    QImage image(13, 13, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(2.5, 6.5), QPointF(5.5, 9.5), QPointF(10.5, 3.5)}));
    return image;
}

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
                 {"sceneFollowing.png", sceneFollowing()},
                 {"chargeNotLinked.png", indicator(chargingDock, notLinked)},
                 {"chargeLinked.png", indicator(chargingDock, linked)},
                 {"routerNotLinked.png", indicator(receiver, notLinked)},
                 {"routerLinked.png", indicator(receiver, linked)},
                 {"nodeNotLinked.png", indicator(sensorNode, notLinked, {16, 16})},
                 {"nodeLinked.png", indicator(sensorNode, linked, {16, 16})},
                 {"notInMagnetic.png", indicator(magnet, notLinked, {16, 16})},
                 {"inMagnetic.png", indicator(magnet, strongField, {16, 16})},
                 {"play.png", plotButton(true)},
                 {"stop.png", plotButton(false)},
                 {"slider.png", sliderHandle()},
                 {"BrindlewaveLogo.png", logo()},
                 {"softwareName.png", softwareName()},
                 {"record.png", recordMark(false)},
                 {"stopRecord.png", recordMark(true)},
                 {"leftMax.png", transport(false, 2, true)},
                 {"toLeft.png", transport(false, 1, true)},
                 {"left.png", transport(false, 1, false)},
                 {"pause.png", pauseBars()},
                 {"right.png", transport(true, 1, false)},
                 {"toRight.png", transport(true, 1, true)},
                 {"rightMax.png", transport(true, 2, true)},
                 {"loop.png", loopRing(stroke)},
                 {"stopLoop.png", loopRing(accent)},
                 {"left_lArrow.png", rangeArrow(false)},
                 {"right_lArrow.png", rangeArrow(true)},
                 {"actor1.png", poseFigure(14, 6, stroke)},
                 {"actor2.png", poseFigure(90, 0, accent)},
                 {"actor3.png", poseFigure(0, 0, accent)},
                 {"pose1.png", nodePose(1)},
                 {"pose2.png", nodePose(2)},
                 {"pose3.png", nodePose(3)},
                 {"welcome.png", welcome()},
                 {"nodeLinked_Notice.png", nodesLinked()},
                 {"NodeCalibration_Notice.png", nodeTurns()},
                 {"open.png", openFolder()},
                 {"delete.png", bin()},
                 {"addToList.png", playListChange(true)},
                 {"takeFromList.png", playListChange(false)},
                 {"rename.png", pencil()},
                 {"refresh.png", refreshRing()},
                 {"checked.png", tick()}};
    for (const auto& icon : icons) {
        if (!icon.image.save(folder.filePath(icon.file), "PNG")) {
            std::fprintf(stderr, "could not write %s\n", icon.file);
            return 1;
        }
    }
    return 0;
}
