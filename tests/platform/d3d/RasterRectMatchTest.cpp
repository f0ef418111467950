// Which pairs of triangles the rectangle paths take: two triangles over the four corners of an
// axis-aligned rectangle sharing a diagonal, the corners they share the same bytes in both, one
// colour, depth and rhw, and in every texture coordinate set u following x alone and v following
// y alone, compared as numbers.
#include "platform/d3d/RasterInternal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace rect_match {

using mirabu::d3d::SScreenVertex;
namespace raster = mirabu::d3d::raster;

enum ECorner { kTL, kTR, kBL, kBR };

struct SPair {
    SScreenVertex v[6];
    // The six places of a corner in the pair (each triangle's copy of it).
    void Each(ECorner c, const std::function<void(SScreenVertex&)>& f) {
        for (int i = 0; i < 6; ++i) {
            if (corner[i] == c) {
                f(v[i]);
            }
        }
    }
    ECorner corner[6];
};

// (TL, TR, BL) and (TR, BR, BL): every corner a copy of its own, as a sprite's six vertices are.
SPair Rectangle(const ECorner (&order)[6] = {kTL, kTR, kBL, kTR, kBR, kBL}) {
    SPair p;
    for (int i = 0; i < 6; ++i) {
        const ECorner c = order[i];
        p.corner[i] = c;
        SScreenVertex& o = p.v[i];
        std::memset(&o, 0, sizeof(o));
        const bool right = c == kTR || c == kBR, bottom = c == kBL || c == kBR;
        o.x = right ? 30.5f : 10.5f;
        o.y = bottom ? 45.5f : 20.5f;
        o.z = 0.25f;
        o.rhw = 1.0f;
        o.diffuse = 0x80FF4020u;
        o.specular = 0x11223344u;
        for (int s = 0; s < 8; ++s) {
            o.uv[s][0] = (right ? 0.75f : 0.125f) + static_cast<float>(s);
            o.uv[s][1] = (bottom ? 0.5f : -0.25f) - static_cast<float>(s);
        }
    }
    return p;
}

bool Match(SPair& p, raster::SRectQuad* q) {
    const SScreenVertex* six[6];
    for (int i = 0; i < 6; ++i) {
        six[i] = &p.v[i];
    }
    return raster::MatchRect(six, q);
}

TEST(RasterRectMatch, TakesRectanglesWhoseAttributesFollowTheAxes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct SCase {
        const char* name;
        std::function<void(SPair&)> change;
        bool rectangle;
    };
    std::vector<SCase> cases = {
        {"as made", [](SPair&) {}, true},
        {"z, u and v of -0 beside 0",
         [](SPair& p) {
             for (SScreenVertex& v : p.v) {
                 v.z = 0.0f;
                 v.uv[3][0] = 0.0f;
                 v.uv[3][1] = 0.0f;
             }
             p.Each(kTR, [](SScreenVertex& v) {
                 v.z = -0.0f;
                 v.uv[3][1] = -0.0f;
             });
             p.Each(kBL, [](SScreenVertex& v) { v.uv[3][0] = -0.0f; });
             p.Each(kBR, [](SScreenVertex& v) {
                 v.uv[3][0] = -0.0f;
                 v.uv[3][1] = -0.0f;
             });
         },
         true},
        {"a NaN v at every corner of a set",
         [&](SPair& p) {
             for (SScreenVertex& v : p.v) {
                 v.uv[6][1] = nan;
             }
         },
         false},
        {"a NaN z at every corner",
         [&](SPair& p) {
             for (SScreenVertex& v : p.v) {
                 v.z = nan;
             }
         },
         false},
        {"a NaN u at every corner of the last set",
         [&](SPair& p) {
             for (SScreenVertex& v : p.v) {
                 v.uv[7][0] = nan;
             }
         },
         false},
        {"another diffuse at one corner",
         [](SPair& p) { p.Each(kBR, [](SScreenVertex& v) { v.diffuse ^= 1; }); }, false},
        {"another specular at one corner",
         [](SPair& p) { p.Each(kTR, [](SScreenVertex& v) { v.specular ^= 0x100; }); }, false},
        {"another rhw at one corner",
         [](SPair& p) { p.Each(kBL, [](SScreenVertex& v) { v.rhw = 0.5f; }); }, false},
        {"a third column", [](SPair& p) { p.v[4].x += 1.0f; }, false},
        {"a triangle repeating a corner", [](SPair& p) { p.v[1] = p.v[0]; }, false},
    };
    for (int s = 0; s < 8; ++s) {
        // Per set, u moved along a side (x alike) and v along an edge: still a rectangle; u moved
        // at one bottom corner or v at one right corner: not; one copy of a shared corner
        // changed in the set: not.
        cases.push_back({"u of the right side moved",
                         [s](SPair& p) {
                             p.Each(kTR, [s](SScreenVertex& v) { v.uv[s][0] += 2.0f; });
                             p.Each(kBR, [s](SScreenVertex& v) { v.uv[s][0] += 2.0f; });
                         },
                         true});
        cases.push_back({"v of the bottom edge moved",
                         [s](SPair& p) {
                             p.Each(kBL, [s](SScreenVertex& v) { v.uv[s][1] = 9.0f; });
                             p.Each(kBR, [s](SScreenVertex& v) { v.uv[s][1] = 9.0f; });
                         },
                         true});
        cases.push_back(
            {"u of one bottom corner moved",
             [s](SPair& p) { p.Each(kBL, [s](SScreenVertex& v) { v.uv[s][0] += 0.5f; }); }, false});
        cases.push_back(
            {"u of the other bottom corner moved",
             [s](SPair& p) { p.Each(kBR, [s](SScreenVertex& v) { v.uv[s][0] += 0.5f; }); }, false});
        cases.push_back(
            {"v of one right corner moved",
             [s](SPair& p) { p.Each(kTR, [s](SScreenVertex& v) { v.uv[s][1] += 0.5f; }); }, false});
        cases.push_back(
            {"v of the other right corner moved",
             [s](SPair& p) { p.Each(kBR, [s](SScreenVertex& v) { v.uv[s][1] += 0.5f; }); }, false});
        cases.push_back({"one copy of a shared corner's v changed",
                         [s](SPair& p) { p.v[5].uv[s][1] = 7.0f; }, false});
        cases.push_back({"one copy of a shared corner: u of -0 against 0",
                         [s](SPair& p) {
                             p.v[1].uv[s][0] = 0.0f;
                             p.v[3].uv[s][0] = -0.0f;
                         },
                         false});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const SCase& c = cases[i];
        SCOPED_TRACE(testing::Message() << c.name << " (case " << i << ")");
        SPair p = Rectangle();
        c.change(p);
        raster::SRectQuad q;
        ASSERT_EQ(Match(p, &q), c.rectangle);
        if (c.rectangle) {
            EXPECT_LT(q.fx0, q.fx1);
            EXPECT_LT(q.fy0, q.fy1);
            EXPECT_EQ(q.tl->x, 10.5f);
            EXPECT_EQ(q.tl->y, 20.5f);
            EXPECT_EQ(q.br->x, 30.5f);
            EXPECT_EQ(q.br->y, 45.5f);
        }
    }
}

TEST(RasterRectMatch, TheTwoTrianglesShareADiagonal) {
    struct SCase {
        ECorner order[6];
        bool rectangle;
    };
    const SCase cases[] = {
        {{kTL, kTR, kBL, kTR, kBR, kBL}, true},  // the diagonal TR-BL
        {{kBL, kTL, kBR, kTL, kTR, kBR}, true},  // the diagonal TL-BR
        {{kBR, kBL, kTR, kTL, kTR, kBL}, true},  // either winding
        {{kTL, kTR, kBL, kTL, kTR, kBR}, false}, // an edge shared
        {{kTL, kTR, kBR, kTL, kTR, kBR}, false}, // the same triangle twice
    };
    for (const SCase& c : cases) {
        SPair p = Rectangle(c.order);
        raster::SRectQuad q;
        EXPECT_EQ(Match(p, &q), c.rectangle) << c.order[0] << c.order[1] << c.order[2] << " "
                                             << c.order[3] << c.order[4] << c.order[5];
    }
}

} // namespace rect_match
