/*
 * Checks the transforms, colours, links, quads and drawing of CTest3DObject. Setters only store
 * values; Update or UpdateTree turns them into matrices and effective colours, so the tests call
 * one of these before reading results. Drawing walks a separate tree made of m_drawLink, and a
 * recorder on the device captures the calls it makes. The object pool and the draw pass are shared
 * by all tests, so whoever sets them has to put them back. The last test compares a transform
 * updated many times with one built afresh.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "game/vxo/Test3DObject.h"
#include "platform/d3d/SoftD3D.h"
#include "tests/platform/d3d/D3DTestUtil.h"
#include "tests/support/StrictRun.h"

namespace {

// Treats v as a point with w = 1, so the matrix's translation counts too.
D3DXVECTOR3 Apply(const D3DXMATRIX& m, D3DXVECTOR3 v) {
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

void ExpectNear(D3DXVECTOR3 got, D3DXVECTOR3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

} // namespace

TEST(Test3DMatrix, RotationsPivotAndBase) {
    // Angles are in degrees. A quarter turn about x takes +y to +z, and one about z takes +x to
    // +y.
    ExpectNear(Apply(CTest3DMatrix::RotationMatrix(90, 0, 0), {0, 1, 0}), {0, 0, 1});
    ExpectNear(Apply(CTest3DMatrix::RotationMatrix(0, 0, 90), {1, 0, 0}), {0, 1, 0});

    CTest3DObject object;
    object.m_matrix.SetPosition(5, 6, 7);
    object.m_matrix.SetPivot(10, 0, 0);
    object.m_matrix.SetRotation(0, 0, 90);
    object.UpdateTree(false);
    // The pivot is the point that lands on the position: (10, 0, 0) minus the pivot is 0, the turn
    // leaves it at 0, and the position is added last.
    ExpectNear(Apply(object.m_matrix.m_world, {10, 0, 0}), {5, 6, 7});

    CTest3DMatrix m;
    m.SetRotation(10, 0, 0);
    m.SetBaseRotation(30, 0, 0);
    // m_rotation holds the sum of both, 10 + 30, while GetRotation takes the base off again and
    // returns 10.
    EXPECT_FLOAT_EQ(m.m_rotation.x, 40.0f);
    D3DXVECTOR3 relative;
    m.GetRotation(&relative);
    EXPECT_FLOAT_EQ(relative.x, 10.0f);
}

TEST(Test3DObject, ColourShadowAndTree) {
    // Each channel is multiplied as a fraction of 255, for example 255 * 128 / 255 = 128.
    EXPECT_EQ(VxoColorModulate({255, 128, 0, 255}, {128, 255, 255, 128}),
              (SVxoColor{128, 128, 0, 128}));

    std::vector<CTest3DObject> pool(4);
    // Indices such as m_shadowIndex are looked up in this pool, so it has to be set before
    // UpdateTree runs.
    SetVxoObjectPool(pool.data(), 4);
    CTest3DObject& parent = pool[0];
    CTest3DObject& child = pool[1];
    CTest3DObject& shadow = pool[2];
    parent.SetColor(128, 255, 255, 128);
    child.SetColor(255, 128, 0, 255);
    child.SetBaseObject(&parent, 0, false);
    child.m_matrix.SetPosition(0, 342, 0);
    child.m_shadowIndex = 2;
    // One call on the parent also updates the child and the child's shadow. The child's effective
    // colour is its own times the parent's.
    parent.UpdateTree(false);
    EXPECT_EQ(child.m_effective, (SVxoColor{128, 128, 0, 128}));
    EXPECT_TRUE(child.m_colorChanged);
    // World y 342: half of the object's alpha 128.
    EXPECT_EQ(shadow.m_color.a, 64);
    // _42 is the y translation. The shadow stays at -127 and does not rise with the child at 342.
    EXPECT_FLOAT_EQ(shadow.m_matrix.m_world._42, -127.0f);
    EXPECT_FLOAT_EQ(VxoShadowHeightFactor(100), 1.0f);
    EXPECT_FLOAT_EQ(VxoShadowHeightFactor(500), 0.0f);

    // A link to itself is refused; a released parent leaves its children without a parent.
    {
        // The block ends the guard right after the refused link, so it covers no later call.
        testsupport::CExpectedErrors refused;
        parent.SetBaseObject(&parent, 5, false);
    }
    EXPECT_EQ(parent.m_parent, nullptr);
    // True puts the new child at the head of the list, in front of the one already there.
    pool[3].SetBaseObject(&parent, 1, true);
    EXPECT_EQ(parent.m_firstChild, &pool[3]);
    EXPECT_EQ(pool[3].m_next, &child);
    parent.Release();
    EXPECT_EQ(child.m_parent, nullptr);
    EXPECT_EQ(pool[3].m_parent, nullptr);
    EXPECT_EQ(parent.m_firstChild, nullptr);
    // The pool vector dies with this test, so the shared pointer to it has to be cleared first.
    SetVxoObjectPool(nullptr, 0);
}

TEST(Test3DObject, TwoDimensionalObjectsMapPixelsToTheScreen) {
    CTest3DObject object;
    object.m_is2D = true;
    // x = 400 maps to 1, so the scale is 1/400 across. Down the screen 300 * 0.0033334 gives
    // 1.00002, and the sign turns because y grows downwards in pixels.
    object.m_matrix.SetPosition(400, 300, 0);
    object.UpdateTree(false);
    // Pixels, y downwards, scaled into -1..1.
    ExpectNear(Apply(object.m_matrix.m_world, {0, 0, 0}), {1.0f, -300 * 0.0033334f, 0});
}

TEST(VxoQuad, SetSizeCornersAndTextureCoordinates) {
    VxoQuad quad;
    // The quad is centred on the origin, so a width of 64 runs from -32 to 32. The texture
    // coordinates are set in by half a texel: 0.5 / 64 = 1/128 across and 0.5 / 32 = 1/64 down.
    quad.SetSize(64, 32, 64, 32, false);
    const SVxoVertex* v = quad.m_work;
    EXPECT_FLOAT_EQ(v[0].x, -32);
    EXPECT_FLOAT_EQ(v[0].y, 16);
    EXPECT_FLOAT_EQ(v[3].x, 32);
    EXPECT_FLOAT_EQ(v[3].y, -16);
    EXPECT_FLOAT_EQ(v[0].u, 1.0f / 128);
    EXPECT_FLOAT_EQ(v[0].v, 1.0f / 64);
    EXPECT_FLOAT_EQ(v[3].u, 1.0f - 1.0f / 128);
    EXPECT_FLOAT_EQ(v[3].v, 1.0f - 1.0f / 64);
    EXPECT_EQ(v[1].color, 0xFFFFFFFFu);

    // The arguments are left, top, right and bottom. Unlike after SetSize, the top left corner now
    // has v = 1, with no half texel taken off.
    quad.SetPlane(-50, 25, 50, -25); // a 100 x 50 plane
    EXPECT_FLOAT_EQ(quad.m_work[0].v, 1.0f);
    EXPECT_FLOAT_EQ(quad.m_work[3].x, 50);
    EXPECT_FLOAT_EQ(quad.m_work[3].y, -25);
    quad.SetColour(0x80FF0000);
    EXPECT_EQ(quad.m_template[2].color, 0x80FF0000u);
}

namespace {

// Points the shared draw pass at a test device and records its calls. It does not set firstPass,
// so each test has to choose the pass before DrawTree.
struct DrawFixture {
    mirabu::test::DeviceFixture fx;
    mirabu::CD3DRecorder rec;
    DrawFixture() {
        GetVxoDrawPass().device = fx.dev.get();
        // Cleared here because a test may leave it set, as the blend state test below does.
        GetVxoDrawPass().transforms2D = false;
        mirabu::AttachRecorder(fx.dev.get(), &rec, false);
    }
    ~DrawFixture() {
        // Runs before the members are destroyed, so neither the device nor the draw pass is left
        // with a pointer to something gone.
        mirabu::AttachRecorder(fx.dev.get(), nullptr);
        GetVxoDrawPass().device = nullptr;
    }
};

// Makes an object ready to draw, with the marker as its colour, so that a recorded draw can be
// traced back to it: 0x030000 gives red 3. UpdateTree comes last because it works out the colour
// from what was set before.
void Show(CTest3DObject& object, bool firstPass, D3DCOLOR marker) {
    object.m_shown = object.m_visible = true;
    object.m_firstPass = firstPass;
    object.m_quad.SetSize(2, 2, 2, 2, false);
    object.SetColor(static_cast<BYTE>(marker >> 16), static_cast<BYTE>(marker >> 8),
                    static_cast<BYTE>(marker), 255);
    object.UpdateTree(false);
}

// The red channel of each draw's colour, in order.
std::vector<int> DrawOrder(const mirabu::CD3DRecorder& rec) {
    std::vector<int> order;
    // The first vertex is enough, since Show gives the whole quad one colour.
    for (const mirabu::SD3DCall* call : rec.Find(mirabu::ED3DCall::Draw))
        order.push_back(static_cast<int>((call->Vertices()[0].diffuse >> 16) & 0xFF));
    return order;
}

} // namespace

TEST(Test3DObjectDraw, WalkOrderHiddenSubtreesAndPasses) {
    DrawFixture d;
    CTest3DObject root, a, b, c, childOfB, hidden, underHidden;
    for (auto* o : {&root, &a, &b, &c, &childOfB, &hidden, &underHidden})
        Show(*o, true, 0);
    // An object that is not shown is left out itself, but its children are still drawn; m_hidden
    // below cuts off the whole subtree.
    root.m_shown = false;
    Show(a, true, 0x010000);
    Show(b, true, 0x020000);
    Show(c, true, 0x030000);
    Show(childOfB, true, 0x040000);
    Show(hidden, true, 0x050000);
    Show(underHidden, true, 0x060000);
    for (auto* o : {&a, &b, &c})
        o->m_drawLink.SetBaseObject(&root.m_drawLink, false);
    childOfB.m_drawLink.SetBaseObject(&b.m_drawLink, false);
    hidden.m_drawLink.SetBaseObject(&root.m_drawLink, true);
    underHidden.m_drawLink.SetBaseObject(&hidden.m_drawLink, false);
    hidden.m_hidden = true;

    GetVxoDrawPass().firstPass = true;
    root.DrawTree();
    // The child linked last is drawn first and children come before their parent: c, then b's
    // child, b and a. Root would show up as 0, and the hidden branch as 5 and 6.
    EXPECT_EQ(DrawOrder(d.rec), (std::vector<int>{3, 4, 2, 1}));
    d.rec.Clear();
    // Every object was shown with firstPass true, so the other pass draws nothing.
    GetVxoDrawPass().firstPass = false;
    root.DrawTree();
    EXPECT_TRUE(DrawOrder(d.rec).empty());
}

TEST(Test3DObjectDraw, BlendStatesAndTransformSwitch) {
    DrawFixture d;
    CTest3DObject root, flat, deep;
    Show(root, true, 0x010000);
    Show(flat, true, 0x020000);
    Show(deep, true, 0x030000);
    root.m_blendMode = 3;
    flat.m_is2D = true;
    root.m_is2D = true;
    // Drawn: deep, then flat, then root: 3D, 2D, 2D.
    flat.m_drawLink.SetBaseObject(&root.m_drawLink, false);
    deep.m_drawLink.SetBaseObject(&root.m_drawLink, false);
    // A view with x translation 1 can be told from the 2D one when the recorded transforms are
    // searched below.
    D3DXMatrixTranslation(&GetVxoDrawPass().view, 1, 2, 3);
    // Starts as if something 2D had just been drawn, so the first object, which is 3D, has to
    // switch back.
    GetVxoDrawPass().transforms2D = true;
    GetVxoDrawPass().firstPass = true;
    root.DrawTree();
    const auto draws = d.rec.Find(mirabu::ED3DCall::Draw);
    // Has to be an ASSERT, as the lines below index up to draws[2].
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0]->states->renderStates[D3DRS_ALPHAREF], 0u);
    EXPECT_EQ(draws[2]->states->renderStates[D3DRS_ALPHAREF], 24u);
    EXPECT_EQ(draws[2]->states->renderStates[D3DRS_DESTBLEND],
              static_cast<DWORD>(D3DBLEND_SRCCOLOR));
    EXPECT_EQ(draws[0]->states->fvf, 0x142u);
    // The 3D object came after the 2D transforms: the camera's view is restored first.
    const auto transforms = d.rec.Find(mirabu::ED3DCall::SetTransform);
    bool viewRestored = false;
    for (const mirabu::SD3DCall* t : transforms)
        if (t->index == D3DTS_VIEW && t->matrix._41 == 1.0f)
            viewRestored = true;
    EXPECT_TRUE(viewRestored);
    // The last two draws were 2D, so the flag is set again at the end.
    EXPECT_TRUE(GetVxoDrawPass().transforms2D);
    // The view belongs to the shared draw pass and would otherwise carry over into later tests.
    D3DXMatrixIdentity(&GetVxoDrawPass().view);
}

namespace {

// Compares bits, not values: 0.0f == -0.0f holds, but their bytes differ, and such a difference
// has to be found here.
bool SameBytes(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// One transform updated step after step (values kept, changed one at a time, a zero's sign
// flipped, a 2D update in between, the base or the parent's size moved under unchanged values)
// ends each step with the matrices a new transform makes from the same values in one update.
TEST(Test3DMatrix, RepeatedUpdatesSameAsAFreshUpdate) {
    struct SStep {
        const char* name;
        void (*change)(CTest3DObject& object, CTest3DObject& parent);
        bool twoD;
    };
    // The steps build on each other, so their order matters. Minus zero follows zero because the
    // two compare equal with ==, and "back in 3D" changes no value, so anything left over from the
    // 2D update would show.
    const SStep steps[] = {
        {"first", [](CTest3DObject& o, CTest3DObject&) { o.m_matrix.SetRotation(10, 20, 30); },
         false},
        {"nothing changed", [](CTest3DObject&, CTest3DObject&) {}, false},
        {"rotation", [](CTest3DObject& o, CTest3DObject&) { o.m_matrix.SetRotation(10, 25, 30); },
         false},
        {"rotation zero", [](CTest3DObject& o, CTest3DObject&) { o.m_matrix.SetRotation(0, 0, 0); },
         false},
        {"rotation minus zero",
         [](CTest3DObject& o, CTest3DObject&) { o.m_matrix.m_rotation.x = -0.0f; }, false},
        {"position", [](CTest3DObject& o, CTest3DObject&) { o.m_matrix.SetPosition(1, 2, 3); },
         false},
        {"scale", [](CTest3DObject& o, CTest3DObject&) { o.m_matrix.SetScale(2, 1, 0.5f); },
         false},
        {"pivot", [](CTest3DObject& o, CTest3DObject&) { o.m_matrix.SetPivot(4, -4, 1); }, false},
        {"in 2D", [](CTest3DObject&, CTest3DObject&) {}, true},
        {"back in 3D", [](CTest3DObject&, CTest3DObject&) {}, false},
        {"base moved",
         [](CTest3DObject&, CTest3DObject& p) {
             // The parent's own matrix is updated as well, so the base changes while the object's
             // values stay the same.
             p.m_matrix.SetPosition(7, 8, 9);
             p.m_matrix.Update(nullptr);
         },
         false},
        {"parent's size", [](CTest3DObject&, CTest3DObject& p) { p.m_halfWidth = 16; }, false},
        {"parent's size again", [](CTest3DObject&, CTest3DObject& p) { p.m_halfHeight = 12; },
         false},
        {"reset", [](CTest3DObject& o, CTest3DObject&) { o.m_matrix.Reset(); }, false},
    };
    CTest3DObject parent, object;
    parent.m_matrix.SetRotation(0, 90, 0);
    parent.m_matrix.Update(nullptr);
    object.SetBaseObject(&parent, 0, false);
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(object, parent);
        // Picked by name: renaming the steps that start with "parent" would switch this off. The
        // two fields stay set for the reset step that follows.
        if (std::string_view(step.name).starts_with("parent")) {
            object.m_poolIndex = 0;
            object.m_hasParent = true;
        }
        CTest3DMatrix& m = object.m_matrix;
        CTest3DMatrix fresh;
        // Copied directly and not through the setters, so m_rotation arrives as it stands, with a
        // minus zero or a base rotation already in it.
        fresh.m_position = m.m_position;
        fresh.m_rotation = m.m_rotation;
        fresh.m_scale = m.m_scale;
        fresh.m_pivot = m.m_pivot;
        // Asked anew in each step, so the fresh transform has a base exactly when the old one has.
        if (m.m_hasBase) {
            fresh.SetBaseMatrix(m.m_base, m.m_baseIndex);
        }
        if (step.twoD) {
            // Both get the same object, so whatever they read from it or its parent is equal, and
            // only the history of m can make a difference.
            m.Update2D(&object, false);
            fresh.Update2D(&object, false);
        } else {
            m.Update(&object);
            fresh.Update(&object);
        }
        EXPECT_TRUE(SameBytes(m.m_world, fresh.m_world));
        EXPECT_TRUE(SameBytes(m.m_translation, fresh.m_translation));
        EXPECT_TRUE(SameBytes(m.m_rotationMatrix, fresh.m_rotationMatrix));
        EXPECT_TRUE(SameBytes(m.m_scaling, fresh.m_scaling));
        EXPECT_TRUE(SameBytes(m.m_pivotMatrix, fresh.m_pivotMatrix));
        // m_local is compared only while there is a base.
        if (m.m_hasBase) {
            EXPECT_TRUE(SameBytes(m.m_local, fresh.m_local));
        }
    }
}
