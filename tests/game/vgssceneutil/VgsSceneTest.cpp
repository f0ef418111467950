/*
 * Checks how a scene picks cameras, sorts its draw list and limits repeat counts, and how a camera
 * turns world points into pixels. The first test builds a scene, turns it into bytes and loads it
 * through ReadBytes; its repeat limits take effect only after PrepareMeshes. The second needs no
 * scene, but it must fill the camera's view and projection matrices itself before it calls
 * ProjectToScreen.
 */
#include <gtest/gtest.h>

#include "game/vgssceneutil/VGScene.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"

using vgstest::ReadBytes;

TEST(VgsSceneTest, SelectionByKeyOrderAndDrawOrder) {
    vgsbuild::SScene s = vgstest::BoxScene();
    // "b" is added before "a", so index 1 gives 0.5 only if cameras are sorted by key; in the
    // order added it would give 0.25.
    s.cameras.push_back({{1, 0, u"b"}, 0.5f});
    s.cameras.push_back({{1, 0, u"a"}, 0.25f});
    s.objects.clear();
    for (auto [name, order] : {std::pair{u"A", 5u}, std::pair{u"B", 1u}, std::pair{u"C", 5u}}) {
        vgsbuild::SObject o;
        o.h.name = name;
        o.mesh = u"box";
        // B has the lowest order and is drawn first although added second. A and C share order 5,
        // and A must stay ahead of C.
        o.drawOrder = order;
        s.objects.push_back(o);
    }
    CVGScene scene;
    ASSERT_EQ(S_OK, ReadBytes(&scene, vgsbuild::BuildScene(s)));
    EXPECT_EQ(0.5f, scene.GetCamera(1)->fov); // key order "a", "b"
    EXPECT_EQ(nullptr, scene.GetCamera(-1));  // none marked
    EXPECT_EQ(S_OK, scene.SelectCamera(-1));
    ASSERT_EQ(3u, scene.GetDrawListCount());
    EXPECT_EQ(std::u16string(u"B"), scene.GetDrawListAt(0)->GetName());
    EXPECT_EQ(std::u16string(u"A"), scene.GetDrawListAt(1)->GetName());
    EXPECT_EQ(std::u16string(u"C"), scene.GetDrawListAt(2)->GetName());

    INT16 x, y, z;
    scene.SetRepeat(0, -5, 2);
    scene.GetRepeat(&x, &y, &z);
    EXPECT_EQ((std::vector<INT16>{1, 1, 1}), (std::vector<INT16>{x, y, z})); // bounds not yet known
    ASSERT_EQ(S_OK, scene.PrepareMeshes());
    // The same call as before now keeps the 2, while 0 and -5 are raised to 1.
    scene.SetRepeat(0, -5, 2);
    scene.GetRepeat(&x, &y, &z);
    EXPECT_EQ((std::vector<INT16>{1, 1, 2}), (std::vector<INT16>{x, y, z}));
    float minX = 1, maxX = 1;
    scene.GetExtentX(&minX, &maxX);
    EXPECT_EQ(-1.0f, minX);
    EXPECT_EQ(1.0f, maxX);
}

TEST(VgsSceneTest, CameraRollAndProjection) {
    CVGSCamera camera;
    camera.SetRoll(90);
    const D3DXVECTOR3 up = camera.GetUp();
    EXPECT_NEAR(1.0f, up.x, 1e-6f);
    EXPECT_NEAR(0.0f, up.y, 1e-6f);

    camera.SetRoll(0);
    camera.SetEye(0, 0, -10);
    camera.SetTarget(0, 0, 0);
    camera.SetOffset(0, 1, 0);
    D3DXVECTOR3 eye;
    // True leaves the offset out (y = 0), false adds it (y = 0 + 1).
    camera.GetEye(&eye, true);
    EXPECT_EQ(0.0f, eye.y);
    camera.GetEye(&eye, false);
    EXPECT_EQ(1.0f, eye.y);
    camera.SetOffset(0, 0, 0);
    EXPECT_EQ(10.0f, camera.distance);
    D3DXMatrixPerspectiveFovLH(&camera.projection, camera.fov, camera.aspect, camera.nearClip,
                               camera.farClip);
    const D3DXVECTOR3 from(0, 0, -10), to(0, 0, 0), upY(0, 1, 0);
    D3DXMatrixLookAtLH(&camera.view, &from, &to, &upY);

    POINT p;
    INT32 inFront = -1;
    float distance = 0;
    const SVGSViewportSize vp = {800, 600};
    EXPECT_EQ(1, camera.ProjectToScreen(&p, &inFront, &distance, nullptr, 0, 0, 0, vp, nullptr));
    EXPECT_EQ(400, p.x);
    EXPECT_EQ(300, p.y);
    EXPECT_EQ(1, inFront);
    EXPECT_EQ(10.0f, distance);
    camera.ProjectToScreen(&p, &inFront, nullptr, nullptr, 0, 0, -20, vp, nullptr);
    EXPECT_EQ(0, inFront); // behind the eye
    // Far enough left to land just outside: negative x counts as outside.
    float x = 0;
    // Going on to pixel -3 keeps clear of rounding at the edge. The limit of -20 ends the loop if
    // the point never leaves the screen.
    for (; camera.ProjectToScreen(&p, nullptr, nullptr, nullptr, x, 0, 0, vp, nullptr) == 1 ||
           p.x > -3;) {
        x -= 0.001f;
        if (x < -20) {
            break;
        }
    }
    EXPECT_LE(p.x, -3);
    EXPECT_EQ(0, camera.ProjectToScreen(&p, nullptr, nullptr, nullptr, x, 0, 0, vp, nullptr));
}
