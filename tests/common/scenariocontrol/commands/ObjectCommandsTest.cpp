// The scene-object commands on the program's object manager: setters on one object and on type
// blocks, creation, key-frame motions and the waits, run frame by frame with the objects stepped
// after the machine as the frame's tasks would.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CommandsTestSupport.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/AdvObjectCommands.h"
#include "common/tasksystem/TaskControler.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace cmdtest {
namespace {

using namespace AdvObject;
using Values = std::vector<std::string>;

// Objects of the scripts: bg 1 (id 1), bustup 1 and 100 (ids 11 and 110), filter 1 (id 111).
const char kCreate[] = R"(
    object_create 1, 1, 1, 0, 0, 0, 800, 600, 0, 255, 0xFFFFFF, 1
    object_create 2, 1, 2, 10, 300, 200, 64, 64, 0, 100, 0xFFFFFF, 1
    object_create 2, 100, 2, 11, 0, 0, 64, 64, 0, 255, 0xFFFFFF, 1
    object_create 3, 1, 3, 12, 0, 0, 64, 64, 0, 255, 0xFFFFFF, 1
)";

class ObjectCommandsTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        ASSERT_EQ(g_AdvObjectManager.Init(800, 600, g_pTaskController, &g_Graphics, 10), S_OK);
    }
    void TearDown() override {
        g_AdvObjectManager.Release();
        CommandsTest::TearDown();
    }
    // Frames of the machine, each followed by a step of every object.
    void Run(CTaskInfo* task, int frames) {
        for (int i = 0; i < frames; ++i) {
            Records().push_back("|");
            if (!Frame(task)) {
                return;
            }
            for (CObject* o = g_AdvObjectManager.FirstObject(); o != nullptr;
                 o = g_AdvObjectManager.NextObject(o)) {
                o->Update(m_FrameMs);
            }
        }
    }
    CTaskInfo* Script(const std::string& body) {
        return Start(std::string("start:\n") + kCreate + body + "\n#600 1\nwait 100000, 0\n");
    }
    static CObject* Object(DWORD id) { return g_AdvObjectManager.FindObject(id); }
    bool Reached() const {
        return std::find(Records().begin(), Records().end(), "0:1") != Records().end();
    }
};

TEST_F(ObjectCommandsTest, SettersOnOneObject) {
    struct SCase {
        const char* command;
        INT16 alpha;
        float rotation;
        size_t notices;
    };
    const SCase cases[] = {
        {"object_opacity 2, 1, 0, -5", 0, 0.0f, 1},
        {"object_opacity 2, 1, 0, 300", 255, 0.0f, 1},
        {"object_opacity 2, 1, 1, 300", 255, 0.0f, 1}, // 100 + 256, clamped
        {"object_opacity 2, 1, 1, -30", 70, 0.0f, 0},
        {"object_opacity 2, 1, 2, 10", 100, 0.0f, 1}, // bad mode: nothing changes
        {"object_rotation 2, 1, 0, 3700", 100, 100.0f, 0},
        {"object_rotation 2, 1, 0, -100", 100, -100.0f, 0},
        {"object_rotation 2, 1, 0, 3500\nobject_rotation 2, 1, 1, 200", 100, 100.0f, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.command);
        gfxtest::LogLines log;
        CTaskInfo* task = Script(c.command);
        Run(task, 1);
        EXPECT_TRUE(Reached());
        EXPECT_FALSE(m_Failed);
        ASSERT_NE(Object(11), nullptr);
        EXPECT_EQ(Object(11)->GetAlpha(), c.alpha);
        EXPECT_FLOAT_EQ(Object(11)->GetRotation(), c.rotation);
        EXPECT_EQ(log.Count(u"不透明度の指定が不正です。") + log.Count(u"値の指定方法が不正です。"),
                  c.notices);
        g_AdvObjectManager.DeleteAllObjects();
    }
}

TEST_F(ObjectCommandsTest, BlocksCreationAndPictures) {
    gfxtest::LogLines log;
    Run(Script("object_position 2, 0, 0, 7, 8\nobject_offset 2, 1, 1, 3, 4\nobject_offset 2, 1, 1, "
               "3, 4\n"
               "object_image 2, 1, 2, 0, 0\nobject_align 9, 5, 1, 2\nobject_delete 2, 55\n"
               "object_create 2, 5, 0, 0, 0xFFFF, 0, 0, 0, 0, 255, 0, 1"),
        1);
    EXPECT_TRUE(Reached());
    EXPECT_EQ(Object(11)->GetPosition().x, 7);
    EXPECT_EQ(Object(110)->GetPosition().y, 8);
    EXPECT_EQ(Object(1)->GetPosition().x, 0);
    EXPECT_EQ(Object(111)->GetPosition().x, 0);
    EXPECT_EQ(Object(11)->GetOffset().x, 6);
    EXPECT_EQ(Object(11)->GetOffset().y, 8);
    // Picture 0 of a bank is refused and nothing changes.
    EXPECT_EQ(
        log.Count(
            u"画像バンク「bg」と「bustup」は画像インデックスに 0 を指定することはできません。"),
        1u);
    EXPECT_EQ(Object(11)->GetImageId(), -1);
    // A missing object is reported; deleting a missing one is silent.
    EXPECT_EQ(log.Count(u"AdvObject 14 ( type=unknown, id=5 ) は存在していません。"), 0u);
    EXPECT_EQ(log.Count(u"削除に失敗しました"), 0u);
    // Layer 0 counts as layer 2; x 0xFFFF is -1.
    ASSERT_NE(Object(15), nullptr);
    EXPECT_EQ(Object(15)->GetFlags() & OBJFLAG_LAYER_MASK, 0x10u);
    EXPECT_EQ(Object(15)->GetPosition().x, -1);
    EXPECT_EQ(Object(15)->GetName(), u"bustup-5");

    log.Clear();
    Run(Start("start:\nobject_align 2, 3, 1, 1\n#600 1\nwait 100000, 0\n"), 1);
    EXPECT_EQ(log.Count(u"AdvObject 13 ( type=bustup, id=3 ) は存在していません。"), 1u);
    EXPECT_TRUE(Reached());

    // Whole blocks: the setter of type 2 leaves the other blocks; an unknown type fails.
    Run(Start("start:\nobject_delete 2, 0\n#600 1\nwait 100000, 0\n"), 1);
    EXPECT_EQ(Object(11), nullptr);
    EXPECT_EQ(Object(110), nullptr);
    EXPECT_NE(Object(1), nullptr);
    EXPECT_NE(Object(111), nullptr);
    EXPECT_FALSE(m_Failed);
    Run(Start("start:\nobject_color 9, 0, 5\n#600 1\nwait 100000, 0\n"), 1);
    EXPECT_TRUE(m_Failed);
    m_Failed = false;
    Run(Start("start:\nobject_create 2, -1, 2, 0, 0, 0, 0, 0, 0, 255, 0, 1\n"), 1);
    EXPECT_TRUE(m_Failed);
}

TEST_F(ObjectCommandsTest, MotionsAndTheirWait) {
    gfxtest::LogLines log;
    // Time 0 runs 3 ms; motion id 10 lives in slot 20; id 11 and a missing object are skipped.
    CTaskInfo* task = Script("object_move 2, 1, 10, 0, 0, 40, 50, 0, 0\n"
                             "object_move 2, 1, 11, 100, 0, 1, 1, 0, 0\n"
                             "object_move 2, 7, 1, 100, 0, 1, 1, 0, 0\n");
    Frame(task);
    EXPECT_TRUE(Reached());
    ASSERT_NE(Object(11)->FindModule(20), nullptr);
    EXPECT_EQ(log.Count(u"MotionID の指定が不正です。"), 1u);
    EXPECT_EQ(log.Count(u"id=17 (type=2, local-id=7) の AdvObject は存在していません。"), 1u);
    Object(11)->Update(16);
    EXPECT_EQ(Object(11)->GetPosition().x, 40);
    EXPECT_EQ(Object(11)->FindModule(20), nullptr);
    EXPECT_FALSE(m_Failed);
    g_AdvObjectManager.DeleteAllObjects();

    // Eased zoom, spin and fade over 96 ms; the wait holds the script until the move ends.
    task = Script("object_zoom 2, 1, 1, 96, 0, 200, 150, 50, 50\n"
                  "object_spin 2, 1, 2, 96, 1, 900, 0, 100\n"
                  "object_fade 2, 1, 3, 96, 0, 20\n"
                  "object_move 2, 1, 4, 96, 1, 100, 50, 30, 0\n"
                  "object_move_wait 2, 1, 4, 0\n"
                  "object_move_wait 2, 1, 5, 0\n");
    Records().clear();
    Run(task, 6);
    EXPECT_FALSE(Reached());
    Run(task, 1);
    EXPECT_TRUE(Reached());
    CObject* o = Object(11);
    EXPECT_EQ(o->GetPosition().x, 400);
    EXPECT_EQ(o->GetPosition().y, 250);
    EXPECT_FLOAT_EQ(o->GetScale().x, 200.0f);
    EXPECT_FLOAT_EQ(o->GetScale().y, 150.0f);
    EXPECT_FLOAT_EQ(o->GetRotation(), 900.0f);
    EXPECT_EQ(o->GetAlpha(), 20);
    EXPECT_EQ(o->GetModuleCount(), 0u);
    g_AdvObjectManager.DeleteAllObjects();

    // With screen effects off the wait ends the motion in the frame it starts.
    g_SystemInf.SetScreenEffectFlags(0);
    task = Script("object_move 2, 1, 1, 5000, 0, 600, 10, 0, 0\nobject_move_wait 2, 1, 1, 0\n");
    Records().clear();
    Frame(task);
    EXPECT_TRUE(Reached());
    EXPECT_EQ(Object(11)->GetPosition().x, 600);
}

TEST_F(ObjectCommandsTest, MidMotionValuesFollowTheKeys) {
    // A linear move of 160 ms: each 16 ms frame moves a tenth of the way (the 16.16 fraction
    // of the segment truncates, so a hair under 10 pixels).
    CTaskInfo* task = Script("object_move 2, 1, 1, 160, 0, 400, 200, 0, 0\n");
    Values xs;
    for (int frame = 0; frame < 4; ++frame) {
        Run(task, 1);
        xs.push_back(std::to_string(Object(11)->GetPosition().x));
    }
    EXPECT_EQ(xs, (Values{"309", "319", "329", "339"}));
}

// An eased motion of 1 or 2 ms has no room for its four keys one after another: it runs as the
// shortest motion (3 ms, as for no time) instead of being refused and ending the script.
TEST_F(ObjectCommandsTest, VeryShortEasedMotionsRunAsTheShortest) {
    const char* const scripts[] = {
        "object_move 2, 1, 1, 1, 0, 40, 50, 30, 0\n",
        "object_move 2, 1, 1, 2, 0, 40, 50, 0, 100\n",
        "object_zoom 2, 1, 1, 2, 0, 40, 50, 50, 50\n",
        "object_spin 2, 1, 1, 1, 0, 40, 0, 100\n",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        gfxtest::LogLines log;
        CTaskInfo* task = Script(script);
        Run(task, 1);
        EXPECT_TRUE(Reached());
        EXPECT_FALSE(m_Failed);
        EXPECT_EQ(log.Errors(), 0u);
        // The frame's 16 ms have run the whole motion.
        ASSERT_NE(Object(11), nullptr);
        EXPECT_EQ(Object(11)->FindModule(11), nullptr);
        const bool moved = Object(11)->GetPosition().x == 40 && Object(11)->GetPosition().y == 50;
        const bool zoomed = Object(11)->GetScale().x == 40.0f && Object(11)->GetScale().y == 50.0f;
        EXPECT_TRUE(moved || zoomed || Object(11)->GetRotation() == 40.0f);
        m_Failed = false;
        g_AdvObjectManager.DeleteAllObjects();
    }
}

TEST_F(ObjectCommandsTest, ExampleScriptAssembles) {
    std::ifstream in(std::filesystem::path(MIRABU_SOURCE_DIR) /
                     "tools/tavoasm/examples/objects.txt");
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty());
    std::string binary, errors;
    EXPECT_TRUE(tavoasm::Assemble(text.str(), "objects", &binary, &errors)) << errors;
}

} // namespace
} // namespace cmdtest
