#pragma once

#include "MascotState.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The mascot at one instant: a pure function of its state and the clock (seconds since
// 2001-01-01 UTC). Lengths are design units of a 400 x 400 square, angles degrees clockwise.
namespace MascotScene {

// Position of t + delay within a cycle of `period` seconds, in [0, 1), also for negative t.
double cyc(double t, double period, double delay = 0);
// 0 at the start of a cycle, 1 at its middle, 0 at its end.
double wave(double t, double period);

// Height factor of one eye; delay 0 is the left eye, 0.05 the right.
double eyeSquash(MascotState state, double t, double delay);

struct Spark {
    double side = 0;
    double scale = 1;
    double opacity = 1;
    QPointF centre;
};

struct SleepMark {
    double opacity = 0;
    double scale = 1;
    QPointF offset;
};

struct Frame {
    MascotState state = MascotState::idle;
    double time = 0;

    double bob = 0; // units up, whole stack

    QSizeF folderPulse { 1, 1 }; // both folder layers, about their bottom
    double folderRotation = 0;   // front folder only
    double folderShiftX = 0;

    bool hasFlap = false;
    double flapScaleY = 0.03;
    double flapRotation = 45;

    double cardRotation = -12;
    QSizeF cardSquash { 1, 1 };
    double cardOffset = 0; // units down
    double cardSink = 0;   // units down, failed only
    double leftEye = 1;
    double rightEye = 1;
    double eyeShiftX = 0; // card units

    QList<Spark> sparks;
    bool hasMark = false;
    bool markIsError = false;
    bool hasBubble = false;
    double bubbleCentreY = 75;
    QList<SleepMark> sleepMarks;
};

Frame frame(MascotState state, double time);

// Fixed placements of the scene.
inline constexpr double side = 400;
inline constexpr double cardUnit = 1.32;
inline const QSizeF cardBox { 140 * cardUnit, 178 * cardUnit };
inline const QPointF cardCentre { 156.7, 146.5 };
inline const QSizeF backFolderBox { 220 * 1.32, 203 * 0.90 };
inline const QPointF backFolderCentre { 174.2, 218.85 };
inline const QSizeF frontFolderBox { 220 * 1.36, 203 * 0.93 };
inline const QPointF frontFolderCentre { 188.6, 231.545 };
inline const QRectF shadowEllipse { 200 - 95, 358 - 14, 190, 28 };
inline constexpr double sparkSides[4] = { 18, 13, 20, 15 };

// Outlines, each for a given rectangle.
QPainterPath cardShape(const QRectF& r);
QPainterPath foldShape(const QRectF& r);
QPainterPath folderShape(const QRectF& r);
QPainterPath folderMarkShape(const QRectF& r, bool isError);

} // namespace MascotScene
