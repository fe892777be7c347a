// SPDX-License-Identifier: GPL-3.0-or-later
#include "responders/PictureDrawing.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace service {

namespace {

// The coordinates below are fixed pixels laid out for this size; they do not scale with it.
constexpr int side = 256;

bool mentions(const QString& prompt, const char* pattern) {
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption)
        .match(prompt)
        .hasMatch();
}

// Later shapes cover earlier ones, so the order counts: the beams lie behind the tower, the bands
// on top of it, and the roof comes last.
void drawLighthouse(QPainter& p, bool night) {
    const QPointF lamp(172, 92);
    if (night) {
        // Two beams fading from the lamp.
        for (const int direction : {-1, 1}) {
            // The gradient is fully transparent at 110 pixels while the path reaches 120, so a
            // beam fades out before its outer edge and shows no hard end.
            QLinearGradient beam(lamp, lamp + QPointF(direction * 110, 0));
            beam.setColorAt(0, QColor(255, 240, 170, 200));
            beam.setColorAt(1, QColor(255, 240, 170, 0));
            QPainterPath path(lamp);
            path.lineTo(lamp + QPointF(direction * 120, -34));
            path.lineTo(lamp + QPointF(direction * 120, 24));
            path.closeSubpath();
            p.fillPath(path, beam);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 70));
    p.drawRect(QRectF(146, 176, 52, 14)); // the rock
    QPainterPath tower;
    tower.moveTo(158, 178);
    tower.lineTo(164, 104);
    tower.lineTo(180, 104);
    tower.lineTo(186, 178);
    tower.closeSubpath();
    p.fillPath(tower, QColor(236, 236, 236));
    // The tower is 28 wide at y 178 and 16 wide at y 104: it loses 12 over 74 pixels, 6 on each
    // side. The band at 146 thus starts near x 159.8 and is about 22.8 wide; the one at 120 is
    // about 18.6 wide.
    for (const qreal y : {120.0, 146.0}) // red bands, narrowing with the tower
        p.fillRect(QRectF(158 + (178 - y - 10) / 74.0 * 6, y, 28 - (178 - y) / 74.0 * 12, 10),
                   QColor(200, 40, 40));
    p.setBrush(night ? QColor(255, 236, 150) : QColor(220, 230, 240));
    p.drawRect(QRectF(164, 86, 16, 18)); // the lamp room
    p.setBrush(QColor(40, 40, 50));
    QPainterPath roof;
    roof.moveTo(160, 86);
    roof.lineTo(172, 72);
    roof.lineTo(184, 86);
    roof.closeSubpath();
    p.drawPath(roof);
}

} // namespace

QByteArray drawPicture(const QString& prompt) {
    const QByteArray hash = QCryptographicHash::hash(prompt.toUtf8(), QCryptographicHash::Sha256);
    // The hash has 32 bytes and the index wraps around them. The cast to quint8 keeps values in 0
    // to 255; a negative char would put shapes outside the picture.
    const auto byte = [&hash](int at) { return int(quint8(hash[at % hash.size()])); };
    const bool night = mentions(prompt, R"(\b(night|dark|moon|stars?)\b)");

    // A new QImage has undefined pixels. The sky down to y 170 and the sea from there to the
    // bottom cover all of it, so both fills are needed.
    QImage image(side, side, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 170);
    sky.setColorAt(0, night ? QColor(8, 12, 40) : QColor(70, 140, 220));
    sky.setColorAt(1, night ? QColor(30, 40, 90) : QColor(190, 220, 250));
    p.fillRect(0, 0, side, 170, sky);
    p.setPen(Qt::NoPen);
    if (night) {
        p.setBrush(QColor(255, 255, 230));
        // Star heights stay below 150, which keeps them above the horizon at 170.
        for (int i = 0; i < 24; ++i)
            p.drawEllipse(QPointF(byte(i) % side, byte(i + 7) % 150), 1.1, 1.1);
        // Drawn after the stars so that it hides those behind it.
        p.drawEllipse(QPointF(48 + byte(1) % 40, 40 + byte(2) % 20), 16, 16); // the moon
    } else {
        p.setBrush(QColor(255, 214, 90));
        p.drawEllipse(QPointF(48 + byte(1) % 40, 44 + byte(2) % 20), 20, 20); // the sun
    }
    QLinearGradient sea(0, 170, 0, side);
    sea.setColorAt(0, night ? QColor(16, 30, 70) : QColor(30, 110, 170));
    sea.setColorAt(1, night ? QColor(4, 10, 30) : QColor(10, 60, 110));
    p.fillRect(0, 170, side, side - 170, sea);
    if (mentions(prompt, R"(\blighthouses?\b)")) {
        drawLighthouse(p, night);
    } else {
        const QColor land = QColor::fromHsv(byte(3) % 360, 120, night ? 70 : 150);
        // The centres lie below the horizon at y 190 with a half height of 36, so each hill rises
        // to y 154, 16 pixels above the waterline. Each next one is narrower and darker: half
        // widths 70, 58 and 46.
        for (int hill = 0; hill < 3; ++hill) {
            p.setBrush(land.darker(100 + 20 * hill));
            p.drawEllipse(QPointF(40 + byte(4 + hill) % 180, 190), 70 - 12 * hill, 36);
        }
    }
    // The painter must let go of the image before it is saved, so that all drawing is finished.
    p.end();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace service
