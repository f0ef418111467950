// The VXO file layout shared by the game's reader and the vxobuild writer: header offsets, and
// for every command id the payload shape with the file order of its 32-bit values.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"

namespace VxoFormat {

constexpr DWORD kPreambleBytes = 33;
constexpr DWORD kHeaderWords =
    4; // header word 3 (index 2) must be non-zero; the motion count follows
constexpr DWORD kMotionCountOffset = 53;
constexpr DWORD kMotionRecordBytes = 100;
constexpr DWORD kMotionNameBytes = 64;
constexpr DWORD kMotionWords = 9;
constexpr DWORD kCommandHeaderBytes = 16;
constexpr DWORD kPayloadWords = 130;
constexpr DWORD kNameBytes = 260;
constexpr DWORD kObjectNameBytes = 64;
constexpr DWORD kObjectNameWord = 12; // p12..p43
constexpr DWORD kCommandIds = 63;     // ids 1..62 carry payloads
constexpr DWORD kRenumberEntries = 8000;

constexpr BYTE kMagicV0[4] = {'V', 'X', 'O', 0};
constexpr BYTE kMagicV1[4] = {'V', 'X', '3', 0};

enum class Shape {
    None,
    Vector,
    Curve,
    Scalar,
    Double,
    Paired,
    Wide,
    Name,
    Pair,
    TwoWords,
    OneWord,
    SixWords,
    FiveWords,
    Object,
};

// One run of values in file order: `count` words into p[word], p[word + 1], ...; word -1 reads
// and drops them.
struct SRun {
    int word;
    int count;
};

struct SShapeLayout {
    Shape shape;
    const SRun* runs;
    int runCount;
};

inline constexpr SRun kVectorRuns[] = {{0, 16}, {16, 2}};
inline constexpr SRun kCurveRuns[] = {{0, 16}, {18, 6}, {16, 2}};
inline constexpr SRun kScalarRuns[] = {{0, 12}, {12, 2}};
// Two pairs of values change places on their way into the words.
inline constexpr SRun kDoubleRuns[] = {{0, 2},  {3, 1},  {2, 1},  {4, 7},
                                       {12, 1}, {11, 1}, {13, 5}, {18, 2}};
inline constexpr SRun kPairedRuns[] = {{0, 14}};
inline constexpr SRun kWideRuns[] = {{0, 14}, {14, 2}};
inline constexpr SRun kPairRuns[] = {{-1, 1}, {1, 2}};
inline constexpr SRun kTwoRuns[] = {{0, 2}};
inline constexpr SRun kOneRuns[] = {{0, 1}};
inline constexpr SRun kSixRuns[] = {{0, 6}};
inline constexpr SRun kFiveRuns[] = {{0, 5}};
// The object command: before its 64-byte name, then after it; version 1 adds the last run.
inline constexpr SRun kObjectHeadRuns[] = {{0, 9}};
inline constexpr SRun kObjectTailRuns[] = {{44, 3}, {48, 1}, {47, 1}, {49, 1}};
inline constexpr SRun kObjectV1Runs[] = {{9, 3}};

constexpr Shape ShapeOf(DWORD id) {
    switch (id) {
        case 3:
        case 5:
        case 10:
        case 11:
        case 13:
        case 18:
        case 34:
        case 36:
        case 38:
        case 40:
        case 42:
        case 47:
        case 50:
        case 58:
            return Shape::Vector;
        case 4:
        case 12:
        case 14:
        case 35:
        case 37:
        case 39:
        case 41:
        case 43:
        case 51:
        case 59:
            return Shape::Curve;
        case 6:
        case 7:
        case 8:
        case 9:
        case 15:
        case 16:
        case 17:
        case 19:
        case 20:
        case 21:
        case 26:
        case 27:
        case 28:
        case 29:
        case 44:
        case 45:
        case 46:
        case 48:
        case 49:
        case 52:
            return Shape::Scalar;
        case 30:
        case 31:
        case 32:
        case 33:
            return Shape::Double;
        case 53:
        case 54:
        case 55:
        case 56:
            return Shape::Paired;
        case 24:
            return Shape::Wide;
        case 2:
        case 25:
            return Shape::Name;
        case 22:
        case 23:
            return Shape::Pair;
        case 57:
            return Shape::TwoWords;
        case 60:
            return Shape::OneWord;
        case 61:
            return Shape::SixWords;
        case 62:
            return Shape::FiveWords;
        case 1:
            return Shape::Object;
        default:
            return Shape::None;
    }
}

// The word runs of the plain shapes (not Name, Object or None).
constexpr SShapeLayout LayoutOf(Shape shape) {
    switch (shape) {
        case Shape::Vector:
            return {shape, kVectorRuns, 2};
        case Shape::Curve:
            return {shape, kCurveRuns, 3};
        case Shape::Scalar:
            return {shape, kScalarRuns, 2};
        case Shape::Double:
            return {shape, kDoubleRuns, 8};
        case Shape::Paired:
            return {shape, kPairedRuns, 1};
        case Shape::Wide:
            return {shape, kWideRuns, 2};
        case Shape::Pair:
            return {shape, kPairRuns, 2};
        case Shape::TwoWords:
            return {shape, kTwoRuns, 1};
        case Shape::OneWord:
            return {shape, kOneRuns, 1};
        case Shape::SixWords:
            return {shape, kSixRuns, 1};
        case Shape::FiveWords:
            return {shape, kFiveRuns, 1};
        default:
            return {shape, nullptr, 0};
    }
}

// Bytes of a command's payload in the file.
constexpr DWORD PayloadBytes(DWORD id, int version) {
    const Shape shape = ShapeOf(id);
    if (shape == Shape::Name)
        return kNameBytes;
    if (shape == Shape::Object)
        return version == 0 ? 124 : 136;
    const SShapeLayout layout = LayoutOf(shape);
    DWORD words = 0;
    for (int i = 0; i < layout.runCount; ++i)
        words += layout.runs[i].count;
    return words * 4;
}

} // namespace VxoFormat
