/*
 * Draws every picture the program shows with QPainter and hands them out as QIcon and QPixmap
 * objects. Most Draw functions paint on a 16-pixel design grid, the entry marks on an 11-pixel
 * grid and the large program icon on a 64-pixel grid, and Render scales that grid onto an image of
 * the requested pixel size. The public lookups map an id or a name to a drawing through
 * IconDrawing, BitmapDrawing or a chain of name tests, render it on first request and keep the
 * result in one lazily created Cache. LogBitmap itself draws the logo afresh on every call; only
 * the "LOGO" name lookup caches it.
 */
#include "ui/widgets/icons.h"

#include "core/news/notify.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <functional>

namespace {

// One palette for every picture: a warm dark ink for outlines, cream paper, the
// logo's red, a blue, a gold and a green. No pure white or pure red anywhere, so
// the key colours of the small bitmaps never hit a drawn pixel.
const QColor Ink(0x3b, 0x33, 0x3d);
const QColor InkSoft(0x8a, 0x80, 0x88);
const QColor Paper(0xfc, 0xf9, 0xf0);
const QColor PaperShade(0xe6, 0xde, 0xcc);
const QColor Brand(0x93, 0x3d, 0x40);
const QColor BrandLight(0xc2, 0x5e, 0x61);
const QColor BrandDark(0x6e, 0x28, 0x2c);
const QColor Blue(0x3d, 0x72, 0xc4);
const QColor BlueLight(0x9c, 0xc2, 0xef);
const QColor Gold(0xf4, 0xc4, 0x4e);
const QColor GoldDark(0xc8, 0x8c, 0x1e);
const QColor Green(0x3f, 0x9a, 0x4a);
const QColor GreenLight(0x8e, 0xd0, 0x83);
const QColor Steel(0xb9, 0xc0, 0xcc);
const QColor SteelLight(0xe4, 0xe8, 0xef);
const QColor Alarm(0xd8, 0x45, 0x3b);
const QColor Highlight(0xfe, 0xfe, 0xfc);

using Drawing = std::function<void(QPainter&)>;

// Draws a picture designed on a grid of `units` pixels into a square image of `size`.
QImage Render(int size, qreal units, const Drawing& draw) {
    // Premultiplied ARGB is the format QPainter draws into fastest; the fill is needed because a
    // new QImage holds undefined pixels.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // One uniform scale maps the design grid to pixels: Render(32, 16, ...) scales by 2,
    // Render(256, 64, ...) by 4, and Render(22, 64, ...) by 0.34375, so one drawing serves every
    // size.
    p.scale(size / units, size / units);
    draw(p);
    return image;
}

// Round caps and joins keep thin outlines smooth when a drawing is scaled down to a few pixels.
QPen InkPen(qreal width = 1.0, const QColor& color = Ink) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The gradient runs in the painter's logical coordinates, so callers pass the top and bottom of
// the shape in grid units and it keeps to the shape at any Render size.
QLinearGradient Vertical(qreal top, qreal bottom, const QColor& from, const QColor& to) {
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
}

// A pen lying at `angle` degrees (0 = nib pointing left, clockwise positive),
// its nib at `tip`, on the 16-pixel grid.
void DrawPen(QPainter& p, QPointF tip, qreal angle, qreal length = 10.5) {
    // save and restore keep the translate and rotate from leaking into whatever the caller draws
    // next.
    p.save();
    p.translate(tip);
    p.rotate(angle);
    const qreal w = 1.5; // half the body's width
    QPainterPath nib;
    nib.moveTo(0, 0);
    nib.lineTo(3.2, -w);
    nib.lineTo(3.2, w);
    nib.closeSubpath();
    p.setPen(InkPen(0.9));
    p.setBrush(Gold);
    p.drawPath(nib);
    // The body starts where the nib ends, at 3.2, and stops at length - 1.0; the cap continues to
    // length + 0.6. With the default 10.5 the body spans 3.2..9.5 and the cap 9.5..11.1.
    QRectF body(3.2, -w, length - 4.2, 2 * w);
    QLinearGradient shade(0, -w, 0, w);
    shade.setColorAt(0, BrandLight);
    shade.setColorAt(1, BrandDark);
    p.setBrush(shade);
    p.drawRect(body);
    QRectF cap(length - 1.0, -w, 1.6, 2 * w);
    p.setBrush(Ink);
    p.drawRoundedRect(cap, 0.6, 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    // Drawn last with no pen, so this dot sits on top of the gold nib as its slit hole.
    p.drawEllipse(QPointF(0.7, 0), 0.55, 0.55);
    p.restore();
}

// The almond of the eye, shared by both eye pictures so the lid closes in place.
QPainterPath EyeShape() {
    QPainterPath eye;
    // Both curves meet at (0.8, 8) and (15.2, 8); DrawEyeClosed starts and ends its lid at the
    // same two corners.
    eye.moveTo(0.8, 8);
    eye.cubicTo(4.5, 2.2, 11.5, 2.2, 15.2, 8);
    eye.cubicTo(11.5, 13.8, 4.5, 13.8, 0.8, 8);
    return eye;
}

void DrawEyeOpen(QPainter& p) {
    const QPainterPath eye = EyeShape();
    p.setPen(Qt::NoPen);
    p.setBrush(Highlight);
    p.drawPath(eye);
    p.save();
    // The clip keeps the iris, which is wider than the almond is tall near the corners, from
    // spilling outside the white of the eye.
    p.setClipPath(eye);
    QRadialGradient iris(QPointF(7.3, 7.0), 3.6);
    iris.setColorAt(0, BlueLight);
    iris.setColorAt(1, Blue);
    p.setBrush(iris);
    p.setPen(InkPen(0.8, Blue.darker(150)));
    p.drawEllipse(QPointF(8, 8), 3.3, 3.3);
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    p.drawEllipse(QPointF(8, 8), 1.5, 1.5);
    p.setBrush(Highlight);
    p.drawEllipse(QPointF(9.1, 6.8), 0.8, 0.8);
    // Restoring before the outline removes the clip, so the full outline is drawn over the edges
    // of the clipped fill.
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(InkPen(1.1));
    p.drawPath(eye);
}

void DrawEyeClosed(QPainter& p) {
    // The upper lid has come down onto the lower one: a line bowed downwards, with lashes.
    QPainterPath lid;
    lid.moveTo(0.8, 8);
    // Control points at y 12.0 bow the lid below the corners' y 8, so it reads as closed rather
    // than as a line.
    lid.cubicTo(4.5, 12.0, 11.5, 12.0, 15.2, 8);
    p.setBrush(Qt::NoBrush);
    p.setPen(InkPen(1.3));
    p.drawPath(lid);
    p.setPen(InkPen(1.0));
    p.drawLine(QPointF(4.2, 10.4), QPointF(3.2, 12.6));
    p.drawLine(QPointF(8.0, 11.1), QPointF(8.0, 13.6));
    p.drawLine(QPointF(11.8, 10.4), QPointF(12.8, 12.6));
}

void DrawEnvelope(QPainter& p, const QRectF& r) {
    p.setPen(InkPen(1.0));
    p.setBrush(Vertical(r.top(), r.bottom(), Paper, PaperShade));
    p.drawRoundedRect(r, 0.8, 0.8);
    // The lower folds, faint, then the flap.
    p.setPen(InkPen(0.8, InkSoft));
    // The flap's point lies just past half the height: for DrawMail's rectangle (top 2.5, height
    // 9.5) it is at (7.0, about 7.44).
    const QPointF mid(r.center().x(), r.top() + r.height() * 0.52);
    // The folds stop 1.6 units short of the flap's point on each side, so they meet the flap's
    // lines only faintly.
    p.drawLine(r.bottomLeft() + QPointF(0.8, -0.6), mid + QPointF(-1.6, 0.9));
    p.drawLine(r.bottomRight() + QPointF(-0.8, -0.6), mid + QPointF(1.6, 0.9));
    QPainterPath flap;
    flap.moveTo(r.topLeft() + QPointF(0.4, 0.4));
    flap.lineTo(mid);
    flap.lineTo(r.topRight() + QPointF(-0.4, 0.4));
    p.setPen(InkPen(1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

void DrawMail(QPainter& p) {
    DrawEnvelope(p, QRectF(0.5, 2.5, 13, 9.5));
    // Drawn after the envelope, so the pen lies over it; at -42 degrees the nib points down to the
    // lower left.
    DrawPen(p, QPointF(7.0, 14.6), -42, 11.0);
}

void DrawComments(QPainter& p) {
    QPainterPath sheet;
    sheet.moveTo(1.5, 0.5);
    sheet.lineTo(9.5, 0.5);
    sheet.lineTo(12.5, 3.5);
    sheet.lineTo(12.5, 15.5);
    sheet.lineTo(1.5, 15.5);
    // The sheet's upper right corner is cut from (9.5, 0.5) to (12.5, 3.5), and the fold below
    // fills that cut with the darker paper.
    sheet.closeSubpath();
    p.setPen(InkPen(1.0));
    p.setBrush(Vertical(0, 16, Paper, PaperShade));
    p.drawPath(sheet);
    QPainterPath fold;
    fold.moveTo(9.5, 0.5);
    fold.lineTo(9.5, 3.5);
    fold.lineTo(12.5, 3.5);
    p.setBrush(PaperShade);
    p.drawPath(fold);
    // Flat caps end each line of writing exactly at its given x, unlike the round caps of InkPen.
    p.setPen(QPen(Blue, 1.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(3.5, 4.5), QPointF(8.0, 4.5));
    p.drawLine(QPointF(3.5, 6.5), QPointF(10.5, 6.5));
    p.drawLine(QPointF(3.5, 8.5), QPointF(10.5, 8.5));
    p.drawLine(QPointF(3.5, 10.5), QPointF(7.0, 10.5));
    DrawPen(p, QPointF(7.6, 14.2), -45, 10.5);
}

void DrawFace(QPainter& p) {
    // The gradient's centre lies up and to the left of the face's centre (8, 8), which gives the
    // face its light from that side.
    QRadialGradient skin(QPointF(6.3, 5.6), 8.5);
    skin.setColorAt(0, QColor(0xff, 0xe4, 0x8e));
    skin.setColorAt(1, Gold);
    p.setPen(InkPen(1.0, GoldDark.darker(140)));
    p.setBrush(skin);
    p.drawEllipse(QPointF(8, 8), 7.0, 7.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    p.drawEllipse(QPointF(5.6, 6.4), 1.0, 1.35);
    p.drawEllipse(QPointF(10.4, 6.4), 1.0, 1.35);
    QPainterPath smile;
    smile.moveTo(4.3, 9.4);
    smile.cubicTo(5.8, 12.6, 10.2, 12.6, 11.7, 9.4);
    p.setBrush(Qt::NoBrush);
    p.setPen(InkPen(1.2));
    p.drawPath(smile);
}

// The open tray of the inbox and the outbox.
void DrawTray(QPainter& p) {
    QPainterPath tray;
    // The outline dips from y 9.5 to 11.5 between x 5 and 11, making the notch the arrows point
    // into or out of.
    tray.moveTo(1.5, 9.5);
    tray.lineTo(5.0, 9.5);
    tray.lineTo(6.0, 11.5);
    tray.lineTo(10.0, 11.5);
    tray.lineTo(11.0, 9.5);
    tray.lineTo(14.5, 9.5);
    tray.lineTo(14.5, 14.5);
    tray.lineTo(1.5, 14.5);
    tray.closeSubpath();
    p.setPen(InkPen(1.0));
    p.setBrush(Vertical(9.5, 14.5, SteelLight, Steel));
    p.drawPath(tray);
}

// An arrow along the vertical axis x = 8, from y `from` to y `to` (head at `to`).
void DrawArrow(QPainter& p, qreal from, qreal to, const QColor& light, const QColor& dark) {
    // dir is +1 for an arrow pointing down and -1 for one pointing up; the head's base, neck, lies
    // 3.6 units back from the point. For the inbox (0.8 to 10.8) neck is 7.2, for the outbox (10.3
    // to 0.6) it is 4.2.
    const qreal dir = to > from ? 1 : -1;
    const qreal neck = to - dir * 3.6;
    QPainterPath arrow;
    arrow.moveTo(6.6, from);
    arrow.lineTo(9.4, from);
    arrow.lineTo(9.4, neck);
    arrow.lineTo(12.0, neck);
    arrow.lineTo(8.0, to);
    arrow.lineTo(4.0, neck);
    arrow.lineTo(6.6, neck);
    arrow.closeSubpath();
    p.setPen(InkPen(0.9, dark.darker(150)));
    // The gradient always runs from the top of the arrow to its bottom, light to dark, whichever
    // way the arrow points.
    p.setBrush(Vertical(std::min(from, to), std::max(from, to), light, dark));
    p.drawPath(arrow);
}

void DrawInbox(QPainter& p) {
    DrawTray(p);
    // Drawn after the tray, so the arrow's head lies over the tray's notch.
    DrawArrow(p, 0.8, 10.8, BlueLight, Blue);
}

void DrawOutbox(QPainter& p) {
    DrawTray(p);
    DrawArrow(p, 10.3, 0.6, GreenLight, Green);
}

void DrawDeleted(QPainter& p) {
    p.setPen(InkPen(1.0));
    // The can's fill runs from y 5 to 15, the same span as its outline below, so the shading
    // covers the whole can.
    p.setBrush(Vertical(5, 15, SteelLight, Steel));
    QPainterPath can;
    can.moveTo(3.5, 5.0);
    can.lineTo(12.5, 5.0);
    can.lineTo(11.5, 15.0);
    can.lineTo(4.5, 15.0);
    can.closeSubpath();
    p.drawPath(can);
    p.setPen(InkPen(0.9, InkSoft));
    p.drawLine(QPointF(6.3, 7.2), QPointF(6.6, 13.0));
    p.drawLine(QPointF(8.0, 7.2), QPointF(8.0, 13.0));
    p.drawLine(QPointF(9.7, 7.2), QPointF(9.4, 13.0));
    p.setPen(InkPen(1.0));
    p.setBrush(Steel);
    // The lid is drawn after the can so it covers the can's top edge, and the handle after the
    // lid.
    p.drawRoundedRect(QRectF(1.5, 2.8, 13, 2.2), 0.8, 0.8);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(5.8, 0.8, 4.4, 2.0), 0.6, 0.6);
}

void DrawSent(QPainter& p) {
    // The envelope sits one unit higher than in DrawMail, and the badge drawn after it covers its
    // lower right corner.
    DrawEnvelope(p, QRectF(0.5, 1.5, 13, 9.5));
    QRadialGradient badge(QPointF(10.4, 10.6), 5);
    badge.setColorAt(0, GreenLight);
    badge.setColorAt(1, Green);
    p.setPen(InkPen(0.9, Green.darker(160)));
    p.setBrush(badge);
    p.drawEllipse(QPointF(11.2, 11.4), 4.2, 4.2);
    QPainterPath tick;
    tick.moveTo(9.0, 11.4);
    tick.lineTo(10.6, 13.0);
    tick.lineTo(13.4, 9.9);
    p.setBrush(Qt::NoBrush);
    // The near-white Highlight keeps the tick off the pure white key colour.
    p.setPen(InkPen(1.3, Highlight));
    p.drawPath(tick);
}

// The three 11 x 11 marks of an entry's header band.
void DrawAttach(QPainter& p) {
    // A paper clip of three strands, upright so that every strand sits on a pixel column.
    QPainterPath clip;
    clip.moveTo(7.5, 3.0);
    clip.lineTo(7.5, 7.5);
    // A negative sweep turns clockwise on screen: the 4-unit arc turns the right strand at x 7.5
    // down and back up into the left strand at x 3.5, and the 2-unit arc at the top turns it back
    // down to x 5.5.
    clip.arcTo(QRectF(3.5, 5.5, 4.0, 4.0), 0, -180);
    clip.lineTo(3.5, 2.5);
    clip.arcTo(QRectF(3.5, 1.5, 2.0, 2.0), 180, -180);
    clip.lineTo(5.5, 6.5);
    p.setBrush(Qt::NoBrush);
    // At 1.0 width on the 1:1 grid of Render(11, 11, ...), a strand centred on x.5 fills exactly
    // one pixel column, e.g. x 7.5 covers column 7.
    p.setPen(QPen(QColor(0x46, 0x52, 0x66), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(clip);
}

void DrawNotSend(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Alarm, 1.6));
    p.drawEllipse(QPointF(5.5, 5.5), 4.1, 4.1);
    // Both ends lie on the ring: each is 2.9 units from the centre along x and y, and sqrt(2.9² +
    // 2.9²) is about 4.1, the radius.
    p.drawLine(QPointF(2.6, 8.4), QPointF(8.4, 2.6));
}

void DrawPrivate(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.setPen(InkPen(1.2, QColor(0x5d, 0x60, 0x6b)));
    QPainterPath shackle;
    shackle.moveTo(3.4, 5.2);
    shackle.lineTo(3.4, 3.4);
    // The arc's box gives centre (5.5, 3.4) and radius 2.1; sweeping -180 from 180 degrees it goes
    // over the top from the left leg at x 3.4 to the right leg at x 7.6.
    shackle.arcTo(QRectF(3.4, 1.3, 4.2, 4.2), 180, -180);
    shackle.lineTo(7.6, 5.2);
    p.drawPath(shackle);
    p.setPen(InkPen(0.9, GoldDark.darker(150)));
    p.setBrush(Vertical(4.5, 10.5, Gold, GoldDark));
    // The body is drawn after the shackle and starts at y 4.9, above the legs' ends at 5.2, so it
    // hides them.
    p.drawRoundedRect(QRectF(1.5, 4.9, 8, 5.6), 1.0, 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    p.drawEllipse(QPointF(5.5, 7.2), 0.9, 0.9);
    p.drawRect(QRectF(5.1, 7.4, 0.8, 1.8));
}

// The program icon: a red journal with a gold label and a quill across it.
// Designed on a 64-pixel grid.
void DrawQuill(QPainter& p, qreal scale) {
    // Feather from the nib at the lower left to the top right.
    p.save();
    // Scaling here lets the 64-grid feather be drawn at another scale; DrawAppIconLarge passes
    // 1.0.
    p.scale(scale, scale);
    QPainterPath vane;
    vane.moveTo(20, 50);
    vane.cubicTo(24, 36, 38, 14, 60, 3);
    vane.cubicTo(56, 16, 48, 26, 40, 32);
    vane.lineTo(43, 33);
    vane.cubicTo(36, 40, 28, 44, 22, 49);
    vane.closeSubpath();
    // The gradient runs along the vane from the nib end at (20, 50) to the tip at (60, 3), darker
    // near the nib.
    QLinearGradient feather(20, 50, 60, 3);
    feather.setColorAt(0, PaperShade);
    feather.setColorAt(1, Paper);
    p.setPen(InkPen(2.0));
    p.setBrush(feather);
    p.drawPath(vane);
    QPainterPath shaft;
    // The shaft starts at (15, 58), below the vane, and ends near the tip; the nib in
    // DrawAppIconLarge is drawn over its lower end.
    shaft.moveTo(15, 58);
    shaft.cubicTo(24, 40, 38, 22, 58, 5);
    p.setBrush(Qt::NoBrush);
    p.setPen(InkPen(2.0));
    p.drawPath(shaft);
    p.restore();
}

void DrawAppIconLarge(QPainter& p) {
    // Page block peeking out on the right and below.
    p.setPen(InkPen(2.0));
    p.setBrush(Vertical(6, 60, Paper, PaperShade));
    // The page block is drawn before the cover and is offset right and down from it (x 12..52, y
    // 7..60 against 8..46, 4..56), so the cover hides all but those edges.
    p.drawRoundedRect(QRectF(12, 7, 40, 53), 3, 3);
    p.setPen(InkPen(1.0, InkSoft));
    // Twelve page edge marks, at y 12, 16, ..., 56.
    for (qreal y = 12; y < 57; y += 4)
        p.drawLine(QPointF(47, y), QPointF(50.5, y));
    // Cover.
    QLinearGradient cover(8, 0, 48, 0);
    cover.setColorAt(0, BrandDark);
    cover.setColorAt(0.22, Brand);
    cover.setColorAt(1, BrandLight);
    p.setPen(InkPen(2.0));
    p.setBrush(cover);
    p.drawRoundedRect(QRectF(8, 4, 38, 52), 3, 3);
    // Spine band.
    p.setPen(InkPen(1.5, BrandDark.darker(130)));
    p.drawLine(QPointF(15, 5.5), QPointF(15, 54.5));
    // Gold label with two lines of writing.
    p.setPen(InkPen(1.5, GoldDark.darker(140)));
    p.setBrush(Vertical(12, 26, QColor(0xff, 0xe2, 0x8a), Gold));
    p.drawRoundedRect(QRectF(21, 12, 19, 13), 2, 2);
    p.setPen(InkPen(1.6, BrandDark));
    p.drawLine(QPointF(25, 17), QPointF(36, 17));
    p.drawLine(QPointF(25, 21), QPointF(32, 21));
    // Gold corners.
    p.setPen(Qt::NoPen);
    p.setBrush(Gold);
    QPainterPath corner;
    corner.moveTo(46, 47);
    corner.lineTo(46, 53);
    corner.quadTo(46, 56, 43, 56);
    corner.lineTo(37, 56);
    corner.closeSubpath();
    p.drawPath(corner);
    // The quill is drawn after the cover and label so it lies across them.
    DrawQuill(p, 1.0);
    // Nib.
    p.setPen(InkPen(1.5));
    p.setBrush(Ink);
    QPainterPath nib;
    nib.moveTo(11, 62);
    nib.lineTo(14, 55);
    nib.lineTo(18, 58);
    nib.closeSubpath();
    // The nib comes last so it covers the shaft's end at (15, 58).
    p.drawPath(nib);
}

// The same journal and quill with fewer details, on the 16-pixel grid.
void DrawAppIconSmall(QPainter& p) {
    p.setPen(InkPen(1.0));
    p.setBrush(Paper);
    // As in the large icon, the pages are drawn first and the cover, one unit up and left, over
    // them.
    p.drawRect(QRectF(2.5, 1.5, 10, 14));
    QLinearGradient cover(1, 0, 11, 0);
    cover.setColorAt(0, BrandDark);
    cover.setColorAt(0.25, Brand);
    cover.setColorAt(1, BrandLight);
    p.setBrush(cover);
    p.drawRect(QRectF(1.5, 0.5, 10, 13));
    p.setPen(QPen(BrandDark.darker(120), 1.0));
    p.drawLine(QPointF(3.5, 1), QPointF(3.5, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(Gold);
    p.drawRect(QRectF(5, 3, 4, 2));
    // Quill from the nib at the lower left to the top right corner.
    QPainterPath vane;
    vane.moveTo(6.2, 12.2);
    vane.cubicTo(5.4, 7.4, 9.2, 2.4, 15.6, 0.4);
    vane.cubicTo(15.2, 5.0, 11.8, 9.2, 6.2, 12.2);
    vane.closeSubpath();
    p.setPen(InkPen(0.8));
    p.setBrush(Vertical(0, 12, Paper, PaperShade));
    p.drawPath(vane);
    p.setPen(InkPen(0.7, InkSoft));
    p.drawLine(QPointF(7.2, 10.8), QPointF(14.4, 1.8));
    p.setPen(InkPen(1.2));
    // Drawn last so the dark nib line lies over the vane's lower end.
    p.drawLine(QPointF(4.0, 15.3), QPointF(7.0, 11.2));
}

// The logo: the journal's emblem in cream on the panel's red, the name beside it.
// The activity bar runs at x 64..222, y 36..37, under the name.
QPixmap DrawLogo(qreal ratio) {
    // Drawn at the screen's pixels, not scaled up from 224 by 46 (blurred at 200 %).
    QImage image(QSize(224, 46) * ratio, QImage::Format_ARGB32_Premultiplied);
    // The ratio makes the image report 224 by 46 logical pixels while holding ratio times as many
    // real ones, e.g. 448 by 92 at 2.0, so all later coordinates stay in the 224 by 46 design.
    image.setDevicePixelRatio(ratio);
    // The logo is filled with the panel colour, so it is opaque and matches the panel it is shown
    // on.
    image.fill(LogoPanelColor());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Emblem: an open book with a quill, line art in cream.
    const QColor cream(0xfb, 0xee, 0xdc);
    const QColor creamDim(0xe3, 0xb9, 0xb0);
    p.save();
    // The emblem's paths are designed at their own origin; this offset places them at (8, 5) in
    // the logo.
    p.translate(8, 5);
    QPainterPath leftPage;
    leftPage.moveTo(22, 30);
    leftPage.cubicTo(16, 26, 8, 26, 2, 28);
    leftPage.lineTo(2, 10);
    leftPage.cubicTo(8, 8, 16, 8, 22, 12);
    leftPage.closeSubpath();
    QPainterPath rightPage;
    rightPage.moveTo(22, 30);
    rightPage.cubicTo(28, 26, 36, 26, 42, 28);
    rightPage.lineTo(42, 10);
    rightPage.cubicTo(36, 8, 28, 8, 22, 12);
    rightPage.closeSubpath();
    p.setPen(QPen(cream, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xa6, 0x4d, 0x50));
    p.drawPath(leftPage);
    p.drawPath(rightPage);
    p.setPen(QPen(creamDim, 1.0, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        // Four ruled lines at y 15, 18.4, 21.8 and 25.2, each falling one pixel from x 6 to x 18.
        const qreal y = 15 + i * 3.4;
        p.drawLine(QPointF(6, y), QPointF(18, y + 1));
    }
    // Quill writing on the right page.
    QPainterPath vane;
    vane.moveTo(27, 24);
    vane.cubicTo(30, 15, 37, 6, 47, 0);
    vane.cubicTo(45, 7, 40, 13, 35, 17);
    vane.cubicTo(32, 20, 30, 22, 28, 24.5);
    vane.closeSubpath();
    p.setPen(QPen(cream, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xc9, 0x7a, 0x72));
    p.drawPath(vane);
    p.drawLine(QPointF(25, 28), QPointF(33, 16));
    p.restore();

    // The name. Serif italic, as written by hand with the quill.
    QFont name(QStringLiteral("DejaVu Serif"));
    name.setStyleHint(QFont::Serif);
    name.setPixelSize(25);
    name.setBold(true);
    name.setItalic(true);
    QPainterPath text;
    // Turning the text into a path lets the same outline be filled twice, once as a shadow and
    // once as the letters.
    text.addText(QPointF(64, 30), name, QStringLiteral("Quorvel"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5e, 0x1f, 0x23, 150));
    // The shadow, offset one pixel right and down with alpha 150, is painted first so the cream
    // letters cover all but its lower right edge.
    p.drawPath(text.translated(1, 1));
    p.setBrush(cream);
    p.drawPath(text);

    // A small caption at the right, over the hot spot that opens the home page.
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setStyleHint(QFont::SansSerif);
    small.setPixelSize(10);
    p.setFont(small);
    p.setPen(creamDim);
    // The caption is aligned to the bottom right of the rectangle x 142..222, y 16..30 in logo
    // coordinates.
    p.drawText(QRectF(142, 16, 80, 14), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("v.1"));
    p.end();
    return QPixmap::fromImage(image);
}

// App stays null until AppIcon fills it; Icons is keyed by TIconId value; Bitmaps holds both the
// id bitmaps, under the decimal text of their id, and the named ones under their name.
struct Cache {
    QIcon App;
    QHash<int, QIcon> Icons;
    QHash<QString, QPixmap> Bitmaps;
};

Cache* TheCache = nullptr;

// Pixmaps must go before the application does.
void DropCache() {
    delete TheCache;
    TheCache = nullptr;
}

Cache& GetCache() {
    if (!TheCache) {
        TheCache = new Cache;
        // Registered only when the cache is created, so DropCache is queued once per cache; it
        // runs while the application object is being destroyed.
        qAddPostRoutine(DropCache);
    }
    return *TheCache;
}

Drawing IconDrawing(int id) {
    switch (id) {
    case IconTransparent:
        // A drawing that paints nothing, so IconTransparent renders as a fully transparent image.
        return [](QPainter&) {};
    case IconEyeOpen:
        return DrawEyeOpen;
    case IconEyeClosed:
        return DrawEyeClosed;
    case IconMail:
        return DrawMail;
    case IconComments:
        return DrawComments;
    case IconFriends:
        return DrawFace;
    default:
        // Unknown ids give an empty function, which the lookups test and answer with a null
        // result.
        return nullptr;
    }
}

Drawing BitmapDrawing(int id) {
    switch (id) {
    case BitmapInbox:
        return DrawInbox;
    case BitmapOutbox:
        return DrawOutbox;
    case BitmapDeleted:
        return DrawDeleted;
    case BitmapSent:
        return DrawSent;
    default:
        return nullptr;
    }
}

} // namespace

QColor LogoPanelColor() {
    // The same red, green and blue as Brand.
    return QColor(147, 61, 64);
}

QIcon AppIcon() {
    Cache& cache = GetCache();
    // Built only on the first call; later calls return the cached icon.
    if (cache.App.isNull()) {
        QIcon icon;
        // 16 pixels uses the simplified drawing on its 16 grid; every larger size scales the
        // detailed 64-grid drawing, e.g. by 0.5 at 32 and by 2 at 128.
        icon.addPixmap(QPixmap::fromImage(Render(16, 16, DrawAppIconSmall)));
        for (int size : {22, 24, 32, 48, 64, 128, 256})
            icon.addPixmap(QPixmap::fromImage(Render(size, 64, DrawAppIconLarge)));
        cache.App = icon;
    }
    return cache.App;
}

QIcon SmallIcon() {
    return AppIcon();
}

int NewsIcon(TNewsKind kind) {
    switch (kind) {
    case TNewsKind::Mail:
        return IconMail;
    case TNewsKind::Comments:
        return IconComments;
    case TNewsKind::Friends:
        return IconFriends;
    case TNewsKind::None:
        break;
    }
    // Reached for TNewsKind::None and for any value the switch does not name.
    return 0;
}

QIcon ResourceIcon(int id) {
    Cache& cache = GetCache();
    auto found = cache.Icons.constFind(id);
    if (found != cache.Icons.constEnd())
        return *found;
    const Drawing draw = IconDrawing(id);
    // An unknown id is not cached, so each such request tests the switch again.
    if (!draw)
        return QIcon();
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(Render(16, 16, draw)));
    // The second pixmap scales the same 16-grid drawing by 2; QIcon chooses between the two by the
    // size asked for.
    icon.addPixmap(QPixmap::fromImage(Render(32, 16, draw)));
    cache.Icons.insert(id, icon);
    return icon;
}

QPixmap ResourceBitmap(int id) {
    const Drawing draw = BitmapDrawing(id);
    // Unlike ResourceIcon, the id is checked before the cache is touched, so an unknown id never
    // creates the cache.
    if (!draw)
        return QPixmap();
    Cache& cache = GetCache();
    // The decimal key, e.g. "1061" for BitmapInbox, cannot equal any of the names the name lookup
    // caches under.
    const QString key = QString::number(id);
    auto found = cache.Bitmaps.constFind(key);
    if (found != cache.Bitmaps.constEnd())
        return *found;
    const QPixmap bitmap = QPixmap::fromImage(Render(16, 16, draw));
    cache.Bitmaps.insert(key, bitmap);
    return bitmap;
}

QPixmap LogoBitmap(qreal ratio) {
    return DrawLogo(ratio);
}

QPixmap ResourceBitmap(const QString& name) {
    Cache& cache = GetCache();
    auto found = cache.Bitmaps.constFind(name);
    // Every known name is drawn once; "LOGO" keeps the ratio the application had on that first
    // request.
    if (found != cache.Bitmaps.constEnd())
        return *found;
    QPixmap bitmap;
    if (name == QLatin1String("ATTACH"))
        bitmap = QPixmap::fromImage(Render(11, 11, DrawAttach));
    else if (name == QLatin1String("NOTSEND"))
        bitmap = QPixmap::fromImage(Render(11, 11, DrawNotSend));
    else if (name == QLatin1String("PRIVATE"))
        bitmap = QPixmap::fromImage(Render(11, 11, DrawPrivate));
    else if (name == QLatin1String("LOGO"))
        bitmap = LogoBitmap(qApp ? qApp->devicePixelRatio() : 1.0);
    else
        return QPixmap();
    cache.Bitmaps.insert(name, bitmap);
    return bitmap;
}
