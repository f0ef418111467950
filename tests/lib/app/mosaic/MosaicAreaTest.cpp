/*
 * Exercises three pieces: the loader of packed shape files, the linked list of shapes on a canvas,
 * and the parser of text shape lists. Loader tests build a file in memory with mozpack, damage
 * chosen bytes and check both the returned code and the set left behind. Canvas tests call Create
 * first, since adding is refused before it, then read the list back through Areas. Kind 0 is a
 * centre with half sizes and kind 1 a corner with full sizes; the edge and scale cases depend on
 * this.
 */
#include <functional>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "lib/app/MosaicAreaVx.h"
#include "tools/mozpack/MozPack.h"

namespace {

// The list is circular and its head holds no shape, so the walk starts at head->next and an empty
// list ends at once. The copies stay valid after the set changes.
std::vector<SVxMosaicArea> Areas(const CVxMosaicArea& set) {
    std::vector<SVxMosaicArea> out;
    for (const SVxMosaicNode* n = set.GetHead()->next; n != set.GetHead(); n = n->next) {
        out.push_back(n->area);
    }
    return out;
}

// Order counts, and the angle is left out: tests that care about it compare it separately with a
// float tolerance.
bool SameShapes(const std::vector<SVxMosaicArea>& a, const std::vector<SVxMosaicArea>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].x != b[i].x || a[i].y != b[i].y || a[i].w != b[i].w ||
            a[i].h != b[i].h) {
            return false;
        }
    }
    return true;
}

// Overwrites four bytes in place, low byte first: 1025 (0x401) becomes 01 04 00 00. The vector
// must already reach at + 4, because operator[] does not grow it.
void PutLe32(std::vector<BYTE>* data, DWORD at, DWORD v) {
    for (int i = 0; i < 4; ++i) {
        (*data)[at + i] = static_cast<BYTE>(v >> (8 * i));
    }
}

const std::vector<mozpack::SShape> kShapes = {
    {0, 100, 120, 10, 20}, {1, 5, 6, 7, 8}, {0, -3, 4, 1, 1}};

} // namespace

TEST(MosaicAreaLoad, ReadsWhatTheWriterWrites) {
    CMosaicArea set;
    const std::vector<BYTE> data = mozpack::BuildMoz0(kShapes);
    ASSERT_EQ(set.LoadFromMemory(data.data(), static_cast<DWORD>(data.size())), MOSAIC_OK);
    ASSERT_EQ(set.GetAreas().size(), kShapes.size());
    for (size_t i = 0; i < kShapes.size(); ++i) {
        const auto& [kind, rect] = set.GetAreas()[i];
        EXPECT_EQ(kind, kShapes[i].kind);
        EXPECT_EQ(rect->x, kShapes[i].x);
        EXPECT_EQ(rect->y, kShapes[i].y);
        EXPECT_EQ(rect->w, kShapes[i].w);
        EXPECT_EQ(rect->h, kShapes[i].h);
    }
    const std::vector<BYTE> empty = mozpack::BuildMoz0({});
    // Loaded over the three shapes above: a file with no shapes is valid and replaces what was
    // there.
    EXPECT_EQ(set.LoadFromMemory(empty.data(), static_cast<DWORD>(empty.size())), MOSAIC_OK);
    EXPECT_TRUE(set.GetAreas().empty());
}

TEST(MosaicAreaLoad, DamagedDataIsRefusedAndLeavesTheSetEmpty) {
    const DWORD n = static_cast<DWORD>(kShapes.size());
    struct Case {
        const char* what;
        std::function<void(std::vector<BYTE>*)> damage;
        DWORD code;
    } cases[] = {
        {"wrong magic", [](auto* d) { (*d)[3] = '1'; }, MOSAIC_BAD_MAGIC},
        {"count 1025",
         [](auto* d) {
             // The data also grows by 7 + 16 bytes for each of the 1025 claimed shapes, 23575 in
             // all, so the load is not refused for being too short, which has a different code.
             PutLe32(d, 4, 1025);
             d->resize(d->size() + 7 * 1025 + 16 * 1025);
         },
         MOSAIC_DAMAGED},
        {"header CRC", [n](auto* d) { (*d)[mozpack::HeaderCrcOffset(n)] ^= 1; }, MOSAIC_DAMAGED},
        {"index byte without restamping",
         [](auto* d) { (*d)[mozpack::IndexEntryOffset(1) + 1] ^= 1; }, MOSAIC_DAMAGED},
        {"kind 2 in the index",
         [](auto* d) {
             (*d)[mozpack::IndexEntryOffset(0)] = 2;
             // With the header CRC matching again, the load gets as far as the kind check.
             // Unstamped, the CRC would fail with the same code and the kind would go untested.
             mozpack::RestampHeaderCrc(d);
         },
         MOSAIC_DAMAGED},
        {"record CRC", [n](auto* d) { (*d)[mozpack::RecordOffset(n, 2) + 5] ^= 0x40; },
         MOSAIC_DAMAGED},
        {"record offset at the end",
         [](auto* d) {
             PutLe32(d, mozpack::IndexEntryOffset(2) + 1, static_cast<DWORD>(d->size()));
             mozpack::RestampHeaderCrc(d);
         },
         MOSAIC_BAD_POSITION},
        {"record offset past the end",
         [](auto* d) {
             // Near the top of the 32-bit range: adding 16 to 0xFFFFFFF0 wraps to 0, so a bounds
             // check done with a 32-bit sum would let this pass.
             PutLe32(d, mozpack::IndexEntryOffset(0) + 1, 0xFFFFFFF0u);
             mozpack::RestampHeaderCrc(d);
         },
         MOSAIC_BAD_POSITION},
        {"record running past the end",
         [](auto* d) {
             // The start lies inside the data but just 8 bytes remain there, too few for a record,
             // hence the read code and not the position code.
             PutLe32(d, mozpack::IndexEntryOffset(2) + 1, static_cast<DWORD>(d->size() - 8));
             mozpack::RestampHeaderCrc(d);
         },
         MOSAIC_READ_PAST_END},
        {"cut inside the index", [](auto* d) { d->resize(mozpack::IndexEntryOffset(1) + 3); },
         MOSAIC_READ_PAST_END},
        {"cut inside the magic", [](auto* d) { d->resize(2); }, MOSAIC_READ_PAST_END},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> data = mozpack::BuildMoz0(kShapes);
        c.damage(&data);
        CMosaicArea set;
        const std::vector<BYTE> good = mozpack::BuildMoz0(kShapes);
        // Filling the set first gives the emptiness check below its meaning: a refused load must
        // also discard the shapes loaded earlier.
        ASSERT_EQ(set.LoadFromMemory(good.data(), static_cast<DWORD>(good.size())), MOSAIC_OK);
        EXPECT_EQ(set.LoadFromMemory(data.data(), static_cast<DWORD>(data.size())), c.code)
            << c.what;
        EXPECT_TRUE(set.GetAreas().empty()) << c.what;
    }
}

TEST(MosaicAreaLoad, ShapeSizesAndLimits) {
    // A shape without area is damaged data to the loader, a bad argument to Add.
    const std::vector<BYTE> zeroWidth = mozpack::BuildMoz0({{0, 1, 1, 0, 5}});
    CMosaicArea set;
    EXPECT_EQ(set.LoadFromMemory(zeroWidth.data(), static_cast<DWORD>(zeroWidth.size())),
              MOSAIC_DAMAGED);
    const SMosaicRect flat = {1, 1, 4, 0};
    EXPECT_EQ(set.Add(0, &flat), MOSAIC_INVALID_ARG);
    const SMosaicRect ok = {1, 1, 4, 4};
    EXPECT_EQ(set.Add(2, &ok), MOSAIC_INVALID_ARG);
    EXPECT_EQ(set.Add(0, nullptr), MOSAIC_INVALID_ARG);
    EXPECT_EQ(set.LoadFromMemory(nullptr, 0), MOSAIC_INVALID_ARG);
    EXPECT_EQ(set.Load(nullptr, nullptr, nullptr, nullptr), MOSAIC_INVALID_ARG);

    for (DWORD i = 0; i < MOSAIC_MAX_SHAPES; ++i) {
        ASSERT_EQ(set.Add(static_cast<INT32>(i & 1), &ok), MOSAIC_OK);
    }
    EXPECT_EQ(set.Add(0, &ok), MOSAIC_TOO_MANY);

    // The set is full at this point, so the load can succeed because it replaces the old shapes;
    // appending would exceed the limit.
    std::vector<mozpack::SShape> many(MOSAIC_MAX_SHAPES, mozpack::SShape{1, 0, 0, 2, 2});
    const std::vector<BYTE> full = mozpack::BuildMoz0(many);
    EXPECT_EQ(set.LoadFromMemory(full.data(), static_cast<DWORD>(full.size())), MOSAIC_OK);
    EXPECT_EQ(set.GetAreas().size(), MOSAIC_MAX_SHAPES);
}

// A box that merely touches the left or top edge of the canvas from outside is dropped, while one
// touching the right edge is kept. With x = -10, half width 10 ends at 0 and goes, half width 11
// ends at 1 and stays. A dropped shape is no error: Add still answers MOSAIC_OK and the count
// shows the outcome.
TEST(VxMosaicArea, AddDropsShapesOffTheCanvas) {
    CVxMosaicArea set;
    const SVxMosaicArea any = {0, 1, 1, 1, 1, 0};
    EXPECT_EQ(set.Add(&any), MOSAIC_NOT_CREATED);
    ASSERT_EQ(set.Create(2, 800, 600), MOSAIC_OK);
    EXPECT_EQ(set.Add(nullptr), MOSAIC_INVALID_ARG);
    struct Case {
        SVxMosaicArea area;
        bool kept;
    } cases[] = {
        {{0, -10, 300, 10, 10, 0}, false}, // right edge 0
        {{0, -10, 300, 11, 10, 0}, true},
        {{1, 800, 10, 5, 5, 0}, true}, // left edge on the canvas width
        {{1, 801, 10, 5, 5, 0}, false},
        {{1, 10, 601, 5, 5, 0}, false},
        {{1, 10, -5, 5, 5, 0}, false},         // bottom edge 0
        {{0, 0x7FFFFFFF, 0, 10, 5, 0}, false}, // no overflow in the box
        {{7, 10, 10, 5, 5, 0}, false},         // unknown kind: empty box
    };
    for (const Case& c : cases) {
        ASSERT_EQ(set.Clear(), MOSAIC_OK);
        EXPECT_EQ(set.Add(&c.area), MOSAIC_OK);
        EXPECT_EQ(set.GetCount(), c.kept ? 1u : 0u) << c.area.x << "," << c.area.y;
    }
    EXPECT_EQ(set.Create(1, -1, 600), MOSAIC_INVALID_ARG);
}

// Create(3) sets aside three spare nodes. Five adds use those up and need two more; Clear empties
// the list but keeps three nodes spare, not five.
TEST(VxMosaicArea, ClearKeepsSpareNodesUpToTheCapacity) {
    CVxMosaicArea set;
    ASSERT_EQ(set.Create(3, 800, 600), MOSAIC_OK);
    EXPECT_EQ(set.GetCachedCount(), 3u);
    const SVxMosaicArea a = {1, 10, 10, 5, 5, 0};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(set.Add(&a), MOSAIC_OK);
    }
    EXPECT_EQ(set.GetCachedCount(), 0u);
    EXPECT_EQ(set.GetCount(), 5u);
    set.Clear();
    EXPECT_EQ(set.GetCount(), 0u);
    EXPECT_EQ(set.GetCachedCount(), 3u);
}

TEST(VxMosaicArea, CopiesClipAndRefuseThemselves) {
    CVxMosaicArea source, target, uncreated;
    ASSERT_EQ(source.Create(4, 800, 600), MOSAIC_OK);
    ASSERT_EQ(target.Create(4, 800, 600), MOSAIC_OK);
    const SVxMosaicArea left = {1, 10, 10, 20, 20, 0};
    const SVxMosaicArea right = {0, 700, 300, 10, 10, 0.5f};
    source.Add(&left);
    source.Add(&right);

    const RECT clip = {400, 0, 800, 600};
    EXPECT_EQ(target.CopyFrom(&source, &clip), MOSAIC_OK);
    EXPECT_TRUE(SameShapes(Areas(target), {right}));
    EXPECT_FLOAT_EQ(Areas(target)[0].angle, 0.5f);
    // Two shapes rather than three: CopyFrom empties the target before it adds.
    EXPECT_EQ(target.CopyFrom(&source, nullptr), MOSAIC_OK);
    EXPECT_TRUE(SameShapes(Areas(target), {left, right}));

    EXPECT_EQ(target.CopyFrom(&target, nullptr), MOSAIC_INVALID_ARG);
    EXPECT_EQ(target.GetCount(), 2u);
    EXPECT_EQ(target.AddFrom(&uncreated, nullptr), MOSAIC_NOT_CREATED);
    EXPECT_EQ(target.AddFrom(nullptr, nullptr), MOSAIC_INVALID_ARG);
    // Adding a set to itself doubles it once.
    EXPECT_EQ(target.AddFrom(&target, nullptr), MOSAIC_OK);
    // Two plus two: the walk has to stop at the shapes present when the call began, since one that
    // followed its own additions would not end.
    EXPECT_EQ(target.GetCount(), 4u);

    // Shapes of a picture come in with angle 0, clipped the same way.
    CMosaicArea picture;
    const std::vector<BYTE> data = mozpack::BuildMoz0(kShapes);
    ASSERT_EQ(picture.LoadFromMemory(data.data(), static_cast<DWORD>(data.size())), MOSAIC_OK);
    // Of the picture's shapes just the second lies here: the first has its left edge at 100 - 10 =
    // 90, the third its right edge at -3 + 1 = -2. Assign also drops the four shapes held before.
    const RECT topLeft = {0, 0, 50, 50};
    EXPECT_EQ(target.Assign(&picture, &topLeft), MOSAIC_OK);
    EXPECT_TRUE(SameShapes(Areas(target), {{1, 5, 6, 7, 8, 0}}));
    EXPECT_EQ(uncreated.AddFromMosaic(&picture, nullptr), MOSAIC_NOT_CREATED);
}

TEST(VxMosaicArea, MovedAndTransformedShapes) {
    CVxMosaicArea source;
    ASSERT_EQ(source.Create(4, 1024, 1024), MOSAIC_OK);
    const std::vector<SVxMosaicArea> shapes = {
        {0, 100, 200, 10, 20, 0}, {1, 50, 50, 5, 5, 0}, {0, 300, 40, 6, 8, 0.25f}};
    for (const auto& s : shapes) {
        ASSERT_EQ(source.Add(&s), MOSAIC_OK);
    }
    CVxMosaicArea moved, transformed;
    ASSERT_EQ(moved.Create(4, 800, 600), MOSAIC_OK);
    ASSERT_EQ(transformed.Create(4, 800, 600), MOSAIC_OK);

    // Corner rectangles are not moved.
    ASSERT_TRUE(CVxMosaicArea::AddMoved(&moved, &source, nullptr, 15, -5));
    // Two of three come through: the kind 1 shape is left out of the result, not copied unmoved.
    // The first goes from 100, 200 to 115, 195.
    EXPECT_TRUE(SameShapes(Areas(moved), {{0, 115, 195, 10, 20, 0}, {0, 315, 35, 6, 8, 0}}));
    // No rotation, no scale and a whole centre: the same as a move.
    ASSERT_TRUE(CVxMosaicArea::AddTransformed(&transformed, &source, nullptr, 15, -5, 64.0f, 32.0f,
                                              1.0f, 1.0f, 0.0f));
    EXPECT_TRUE(SameShapes(Areas(transformed), Areas(moved)));

    // First row: 100 * 2 = 200, 200 * 0.5 = 100, and sizes 10 and 20 both double. Second row: y is
    // 100 + (200 - 100) * 2 = 300. Third row: the offset (0, 100) from the centre turns into
    // (-100, 0), which gives 0, 100; the sizes stay as they were and the turn is kept in the
    // angle.
    struct Case {
        float centreX, centreY, scaleX, scaleY, rotation;
        SVxMosaicArea first; // the transformed first shape
    } cases[] = {
        // Half sizes grow by the larger scale; positions by each axis's own.
        {0.0f, 0.0f, 2.0f, 0.5f, 0.0f, {0, 200, 100, 20, 40, 0}},
        {100.0f, 100.0f, 1.0f, 2.0f, 0.0f, {0, 100, 300, 20, 40, 0}},
        // A quarter turn clockwise on the screen about the centre.
        {100.0f, 100.0f, 1.0f, 1.0f, std::numbers::pi_v<float> / 2, {0, 0, 100, 10, 20, 0}},
    };
    for (const Case& c : cases) {
        transformed.Clear();
        ASSERT_TRUE(CVxMosaicArea::AddTransformed(&transformed, &source, nullptr, 0, 0, c.centreX,
                                                  c.centreY, c.scaleX, c.scaleY, c.rotation));
        const SVxMosaicArea got = Areas(transformed)[0];
        EXPECT_TRUE(SameShapes({got}, {c.first}))
            << got.x << "," << got.y << " " << got.w << "x" << got.h;
        EXPECT_FLOAT_EQ(got.angle, c.rotation);
    }
    EXPECT_FALSE(CVxMosaicArea::AddTransformed(nullptr, &source, nullptr, 0, 0, 0, 0, 1, 1, 0));
}

TEST(MozPack, ParsesShapeListsAndNamesBadLines) {
    std::vector<mozpack::SShape> shapes;
    std::string error;
    ASSERT_TRUE(mozpack::ParseShapeList("# face\n0 400 300 20 10\n\n1 -5 6 7 8 # hand\r\n", &shapes,
                                        &error));
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[1].x, -5);
    // In order: unknown kind, too few numbers, too many, not a number, and a value beyond 32 bits.
    for (const char* bad :
         {"2 1 1 1 1", "0 1 1 1", "0 1 1 1 1 1", "0 a 1 1 1", "0 1 1 1 9999999999"}) {
        EXPECT_FALSE(mozpack::ParseShapeList(std::string("0 1 1 1 1\n") + bad, &shapes, &error))
            << bad;
        // rfind with position 0 is a prefix test. The valid first line makes a correct line count
        // give 2.
        EXPECT_EQ(error.rfind("line 2", 0), 0u) << bad;
    }
}
