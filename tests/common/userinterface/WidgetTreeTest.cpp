/*
 * Builds small item trees under a control's root, drives them with direct calls or with single
 * input frames, and compares the results with exact values. Order is checked through the recorder:
 * it writes down messages and notifications as short strings, and a test clears it after its
 * preparations so that only the step under test remains. The strings name items by id alone, so
 * ids that repeat in different lists look the same there. TreeTest starts from an empty root,
 * while GroupTest adds a fixed tree for the group and sibling searches.
 */
#include <string>
#include <vector>

#include "common/userinterface/RadioButtonForm.h"
#include "common/userinterface/ScrollBarForm.h"
#include "tests/common/userinterface/WidgetTestSupport.h"

namespace {

using namespace widgettest;
using Strings = std::vector<std::string>;

SItemDesc Desc(WORD id, DWORD flags) {
    SItemDesc desc{};
    desc.id = id;
    desc.flags = flags;
    desc.width = 10;
    desc.height = 10;
    return desc;
}

using TreeTest = WidgetTest;

TEST_F(TreeTest, FormClassesAreFoundByExactName) {
    const std::pair<const WCHAR*, bool> cases[] = {
        {u"root", true},  {u"Item", true},   {u"Button", true}, {u"ScrollBar", true},
        {u"Radio", true}, {u"Edit", true},   {u"item", false},  {u"", false},
        {nullptr, false}, {u"Edit ", false},
    };
    for (const auto& [name, found] : cases) {
        EXPECT_EQ(FindFormClass(name) != nullptr, found);
    }
    EXPECT_EQ(FindFormClass(FORMCLASS_SCROLLBAR)->procedure, &ScrollBarProc);
}

// Each refused creation must leave three things as they were: the caller's pointer, the number of
// children under the root, and the child that already holds id 1.
TEST_F(TreeTest, RefusedCreationsLeaveNothing) {
    MakeItem(root, 1, ITEM_FOCUSABLE);
    const SItemDesc duplicate = Desc(1, ITEM_FOCUSABLE);
    const SItemDesc fresh = Desc(2, ITEM_FOCUSABLE);
    const SScrollBarParam badBar{0, -1, 0};
    const SRadioParam oneButton{0, 1, nullptr};
    CControl other;
    ASSERT_TRUE(other.Initialize());

    struct Case {
        const char* what;
        CItem* parent;
        const WCHAR* formClass;
        const SItemDesc* desc;
        void* param;
        HRESULT expected;
    };
    // A null parent means the root here, which is why id 1 clashes with the item made above. The
    // parent of another control is refused even though it is a valid item. In the last two cases
    // the class exists and its own creation step turns the parameter down.
    const Case cases[] = {
        {"duplicate id", nullptr, FORMCLASS_ITEM, &duplicate, nullptr, HR_ITEM_ID_EXISTS},
        {"unknown class", nullptr, u"Slider", &fresh, nullptr, HR_NOT_FOUND},
        {"no description", nullptr, FORMCLASS_ITEM, nullptr, nullptr, E_INVALIDARG},
        {"parent of another control", other.GetRootItem(), FORMCLASS_ITEM, &fresh, nullptr,
         E_INVALIDARG},
        {"creation answered 0 (scroll bar)", nullptr, FORMCLASS_SCROLLBAR, &fresh,
         const_cast<SScrollBarParam*>(&badBar), E_FAIL},
        {"creation answered 0 (radio)", nullptr, FORMCLASS_RADIO, &fresh,
         const_cast<SRadioParam*>(&oneButton), E_FAIL},
    };
    for (const Case& c : cases) {
        testsupport::CCapturedLog log;
        // A marker that is never dereferenced; finding it unchanged shows that a refused creation
        // does not write to the out pointer.
        CItem* out = reinterpret_cast<CItem*>(0x1);
        EXPECT_EQ(control.CreateItem(&out, c.parent, c.formClass, c.desc, c.param), c.expected)
            << c.what;
        EXPECT_EQ(out, reinterpret_cast<CItem*>(0x1)) << c.what;
        EXPECT_EQ(root->GetChildren().size(), 1u) << c.what;
        EXPECT_EQ(root->FindChildById(1)->GetFormClass(), FindFormClass(u"Item")) << c.what;
        if (c.expected != E_INVALIDARG) {
            EXPECT_TRUE(log.Contains(u"error")) << c.what;
        }
    }
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(control.CreateItem(nullptr, nullptr, FORMCLASS_ITEM, &fresh, nullptr), E_INVALIDARG);
    CControl uninitialised;
    CItem* out = nullptr;
    EXPECT_EQ(uninitialised.CreateItem(&out, nullptr, FORMCLASS_ITEM, &fresh, nullptr),
              E_INVALIDARG);
}

// A new item takes the level its parent has, so the parent gets its 7 before the child is made.
// Absolute positions add up along the ancestors: 100 + 10 + 1 = 111 and 50 + 5 + 2 = 57.
TEST_F(TreeTest, ItemsTakeTheirParentsLevelAndPosition) {
    CItem* parent = MakeItem(root, 100, 0, 100, 50, 200, 200);
    parent->SetInputLevel(7);
    CItem* child = MakeItem(parent, 1, ITEM_FOCUSABLE, 10, 5);
    CItem* grandChild = MakeItem(child, 1, ITEM_FOCUSABLE, 1, 2);
    EXPECT_EQ(child->GetInputLevel(), 7u);
    EXPECT_EQ(MakeItem(root, 101, 0)->GetInputLevel(), control.GetInputLevel(false));
    EXPECT_EQ(grandChild->GetAbsX(), 111);
    EXPECT_EQ(grandChild->GetAbsY(), 57);
    parent->SetPosition(300, 400);
    EXPECT_EQ(child->GetAbsX(), 310);
    EXPECT_EQ(grandChild->GetAbsY(), 407);
    testsupport::CCapturedLog log;
    EXPECT_FALSE(child->SetSize(-1, 5));
    EXPECT_TRUE(log.Contains(u"error"));
    EXPECT_EQ(child->GetWidth(), 10);
    EXPECT_FALSE(child->SetAppFlag1(true));
    EXPECT_TRUE(child->SetAppFlag1(false));
    EXPECT_EQ(child->GetFlags(), ITEM_FOCUSABLE);
}

TEST_F(TreeTest, PlainItemsCoverTheScreenAtEveryLevel) {
    const ItemProc proc = [](CItem*, DWORD, void*, UINT_PTR) -> DWORD { return 0; };
    CItem* plain = nullptr;
    ASSERT_EQ(CreatePlainItem(&plain, &control, nullptr, 9, 11, 22, proc, 33, ITEM_FOCUSABLE),
              S_OK);
    EXPECT_EQ(plain->GetWidth(), 800);
    EXPECT_EQ(plain->GetHeight(), 600);
    EXPECT_EQ(plain->GetInputLevel(), 0xFFFFFFFFu);
    EXPECT_EQ(plain->GetProcedure(), proc);
    EXPECT_EQ(plain->GetUserData(), 33u);
    EXPECT_EQ(plain->GetDesc().user2, 22u);
    EXPECT_EQ(plain->GetDesc().navDown, NAV_NEXT);
    EXPECT_EQ(plain->GetDesc().navLeft, NAV_PREVIOUS);
    // A null procedure is replaced by the default one, so the item does not end up without a
    // procedure.
    plain->SetProcedure(nullptr);
    EXPECT_EQ(plain->GetProcedure(), &DefaultItemProc);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(CreatePlainItem(&plain, nullptr, nullptr, 10, 0, 0, nullptr, 0, 0), E_INVALIDARG);
    }
    // The inner cast picks the CDebugHierarchy base first; a base can lie at another address than
    // the whole object, so casting the control's address directly could compare a different
    // number.
    EXPECT_EQ(root->GetDesc().user2,
              reinterpret_cast<UINT_PTR>(static_cast<CDebugHierarchy*>(&control)));
}

// Giving the focus to an item that cannot take it is not a failure: the call answers true and the
// focus ends on nothing. The losing item is told null as the next one, not item 2.
TEST_F(TreeTest, FocusOnAnItemThatCannotTakeItClearsTheFocus) {
    struct Case {
        const char* what;
        DWORD flags;
        DWORD level;
    };
    const Case cases[] = {
        {"disabled", ITEM_FOCUSABLE | ITEM_DISABLED, 0xFFFFFFFF},
        {"without flag 0x1", 0, 0xFFFFFFFF},
        {"inactive level", ITEM_FOCUSABLE, 3},
    };
    CItem* parent = MakeItem(root, 100, 0, 0, 0, 800, 600);
    CItem* a = MakeItem(parent, 1, ITEM_FOCUSABLE);
    for (const Case& c : cases) {
        CItem* b = MakeItem(parent, 2, c.flags);
        // The first two cases use the level 0xFFFFFFFF so that the flags alone decide; the third
        // has the right flags and a level that is not the current one.
        b->SetInputLevel(c.level);
        ASSERT_TRUE(a->SetFocus(false));
        recorder.Clear();
        EXPECT_TRUE(control.SetFocus(b, false)) << c.what;
        EXPECT_EQ(control.GetFocusItem(), nullptr) << c.what;
        EXPECT_EQ(recorder.Events(), (Strings{"n9@1>null", "kill@1>null"})) << c.what;
        control.DestroyItem(b);
    }
}

// The parent is asked twice on a focus change, first whether the old item may lose the focus, then
// whether the new one may take it. An answer of 1 refuses.
TEST_F(TreeTest, ParentsRefuseByCodesNineAndEight) {
    CItem* parent = MakeItem(root, 100, 0, 0, 0, 800, 600);
    CItem* a = MakeItem(parent, 1, ITEM_FOCUSABLE);
    CItem* b = MakeItem(parent, 2, ITEM_FOCUSABLE);
    ASSERT_TRUE(a->SetFocus(false));
    recorder.Clear();

    recorder.Answer(100, NOTIFY_FOCUS_GOING, 1);
    EXPECT_FALSE(b->SetFocus(true));
    EXPECT_EQ(control.GetFocusItem(), a);
    EXPECT_EQ(recorder.Events(), (Strings{"n9@1>2"}));

    recorder.Answer(100, NOTIFY_FOCUS_GOING, 0);
    recorder.Answer(100, NOTIFY_FOCUS_COMING, 1);
    recorder.Clear();
    EXPECT_FALSE(b->SetFocus(true));
    // The second question comes after a has already lost the focus, so a refusal there leaves the
    // focus on nothing and does not give it back.
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    EXPECT_EQ(recorder.Events(), (Strings{"n9@1>2", "kill@1>2", "n8@2<1:1"}));
}

// ITEM_OWN_STATE keeps an item from being locked by its parent's disabling, but the focus is still
// taken from it on the way.
TEST_F(TreeTest, DisablingAParentTakesTheFocusEvenFromAnItemOfItsOwnState) {
    CItem* parent = MakeItem(root, 100, 0, 0, 0, 800, 600);
    CItem* own = MakeItem(parent, 1, ITEM_FOCUSABLE | ITEM_OWN_STATE);
    CItem* plain = MakeItem(parent, 2, ITEM_FOCUSABLE);
    CItem* below = MakeItem(own, 1, ITEM_FOCUSABLE);
    ASSERT_TRUE(own->SetFocus(false));
    recorder.Clear();

    parent->Enable(false);
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    EXPECT_EQ(recorder.Events(), (Strings{"n9@1>null", "kill@1>null"}));
    EXPECT_FALSE(own->IsLocked());
    EXPECT_TRUE(plain->IsLocked());
    // The item of its own state passes an enabled state on to its subtree.
    EXPECT_FALSE(below->IsLocked());

    parent->Enable(true);
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    EXPECT_FALSE(plain->IsLocked());

    parent->Enable(false);
    EXPECT_TRUE(own->SetFocus(false));
    // SetFocus may answer true and just clear the focus, so only a true answer together with the
    // focus on plain would be wrong.
    EXPECT_FALSE(plain->SetFocus(false) && control.GetFocusItem() == plain);
    // A child added under a disabled parent starts locked.
    EXPECT_TRUE(MakeItem(parent, 3, ITEM_FOCUSABLE)->IsLocked());
}

// While the modal token is held, only items made modal and items at level 0xFFFFFFFF take part;
// normal items get neither keys nor focus. The token is also what the caller must show to move the
// modal level and to release the modal state.
TEST_F(TreeTest, TheModalTokenGatesInputAndFocus) {
    CItem* normal = MakeItem(root, 1, ITEM_FOCUSABLE);
    CItem* everyLevel = MakeItem(root, 2, ITEM_FOCUSABLE);
    everyLevel->SetInputLevel(0xFFFFFFFF);
    CItem* modal = Make(root, FORMCLASS_ITEM, 3, ITEM_FOCUSABLE, 0, 0, 10, 10, nullptr, 1);
    ASSERT_TRUE(normal->SetFocus(false));

    void* token = nullptr;
    ASSERT_EQ(control.AcquireModalToken(&token), S_OK);
    void* second = nullptr;
    {
        testsupport::CCapturedLog log;
        EXPECT_EQ(control.AcquireModalToken(&second), E_PENDING);
        EXPECT_TRUE(log.Contains(u"error"));
    }
    EXPECT_EQ(control.AcquireModalToken(nullptr), E_INVALIDARG);
    recorder.Clear();
    Frame(KeyPress(kDecide));
    EXPECT_TRUE(recorder.Filter("input@").empty());

    EXPECT_TRUE(control.SetFocus(normal, false));
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    EXPECT_TRUE(everyLevel->SetFocus(false));
    EXPECT_EQ(control.GetFocusItem(), everyLevel);
    EXPECT_TRUE(modal->SetFocus(false));
    EXPECT_EQ(control.GetFocusItem(), modal);
    recorder.Clear();
    Frame(KeyPress(kDecide));
    EXPECT_EQ(recorder.Filter("input@"), (Strings{"input@3"}));

    // A wrong token moves nothing; the right one raises the modal level past the item.
    int wrong = 0;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(control.PushInputLevel(&wrong));
    }
    EXPECT_EQ(control.GetInputLevel(true), 0u);
    // Raising the modal level from 0 to 1 leaves the modal item below the active level, so it
    // loses the focus.
    EXPECT_TRUE(control.PushInputLevel(token));
    EXPECT_EQ(control.GetInputLevel(true), 1u);
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    EXPECT_TRUE(control.PopInputLevel(token));

    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(control.ReleaseModalToken(&wrong), E_INVALIDARG);
    }
    EXPECT_EQ(control.ReleaseModalToken(nullptr), S_FALSE);
    EXPECT_EQ(control.ReleaseModalToken(token), S_OK);
    EXPECT_TRUE(normal->SetFocus(false));
    EXPECT_EQ(control.GetFocusItem(), normal);
    EXPECT_FALSE(modal->IsInputActive());
}

// A null token moves the normal level. Raising it takes the focus from an item at the level below,
// and lowering it does the same to an item made at the upper level.
TEST_F(TreeTest, RaisingTheNormalLevelDropsTheFocusOfItemsBelow) {
    CItem* item = MakeItem(root, 1, ITEM_FOCUSABLE);
    ASSERT_TRUE(item->SetFocus(false));
    EXPECT_TRUE(control.PushInputLevel(nullptr));
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    // Without a parent a new item takes the current normal level.
    CItem* upper = MakeItem(nullptr, 2, ITEM_FOCUSABLE);
    EXPECT_EQ(MakeItem(root, 3, ITEM_FOCUSABLE)->GetInputLevel(), 0u);
    EXPECT_EQ(upper->GetInputLevel(), 1u);
    EXPECT_TRUE(upper->SetFocus(false));
    EXPECT_TRUE(control.PopInputLevel(nullptr));
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    testsupport::CCapturedLog log;
    EXPECT_FALSE(control.PopInputLevel(nullptr));
    EXPECT_TRUE(log.Contains(u"error"));
    EXPECT_EQ(control.GetInputLevel(false), 0u);
}

// An arrow first goes to the focused item as input, then becomes a move request at its parent with
// the direction and the target found. A rule that names an id is followed from item to item until
// one can take the focus.
TEST_F(TreeTest, ArrowsFollowTheNavigationRules) {
    // A right rule naming a missing id clears the focus.
    CItem* a = MakeItem(root, 1, ITEM_FOCUSABLE);
    a->SetNavigationRight(7);
    ASSERT_TRUE(a->SetFocus(false));
    recorder.Clear();
    Frame(KeyPress(kRight));
    EXPECT_EQ(recorder.Events(),
              (Strings{"input@1", "move@0:768>null", "n9@1>null", "kill@1>null"}));
    EXPECT_EQ(control.GetFocusItem(), nullptr);

    // A chain over items that cannot take the focus, back to the start, keeps it there.
    CItem* b = MakeItem(root, 2, ITEM_FOCUSABLE | ITEM_DISABLED);
    CItem* c = MakeItem(root, 3, 0);
    // The chain runs 1, 2, 3 and back to 1: item 2 is disabled and item 3 lacks the focus flag.
    // The request then names the start itself, so no focus message follows.
    a->SetNavigationRight(2);
    b->SetNavigationRight(3);
    c->SetNavigationRight(1);
    ASSERT_TRUE(a->SetFocus(false));
    recorder.Clear();
    Frame(KeyPress(kRight));
    EXPECT_EQ(recorder.Events(), (Strings{"input@1", "move@0:768>1"}));
    EXPECT_EQ(control.GetFocusItem(), a);

    // A chain ending in a relative rule falls back to the item (or nothing without wrapping).
    c->SetNavigationRight(NAV_NEXT);
    // The chain 1, 2, 3 now ends in a rule without an id, so the search gives up on it;
    // FIND_NO_WRAP decides between the item itself and null.
    EXPECT_EQ(a->FindNavigationTarget(FIND_RIGHT | 7), a);
    EXPECT_EQ(a->FindNavigationTarget(FIND_RIGHT | 7 | FIND_NO_WRAP), nullptr);
    // A chain into an item that takes the focus stops there.
    c->SetNavigationRight(4);
    CItem* d = MakeItem(root, 4, ITEM_FOCUSABLE);
    EXPECT_EQ(a->FindNavigationTarget(FIND_RIGHT | 7), d);
    // Stay, none and the reserved kind.
    a->SetNavigationUp(NAV_STAY);
    EXPECT_EQ(a->FindNavigationTarget(FIND_UP | 7), a);
    a->SetNavigationUp(NAV_NONE);
    EXPECT_EQ(a->FindNavigationTarget(FIND_UP | 7), nullptr);
    testsupport::CCapturedLog log;
    a->SetNavigationUp(0x10001);
    EXPECT_EQ(a->FindNavigationTarget(FIND_UP | 7), nullptr);
    a->SetNavigationUp(0x20002);
    EXPECT_EQ(a->FindNavigationTarget(FIND_UP | 7), nullptr);
    EXPECT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(root->FindNavigationTarget(FIND_NEXT), nullptr);
}

// The steps build on each other, because a frame counts as moved only against the position before
// it. A held click repeats the hit test without movement, and a request lasts for one frame.
TEST_F(TreeTest, TheHitTestRunsOnlyOnMovementAHeldClickOrARequest) {
    MakeItem(root, 1, ITEM_FOCUSABLE, 10, 10, 20, 20);
    recorder.RecordHitTests(true);
    struct Step {
        const char* what;
        SFrame frame;
        bool request;
        bool hitTest;
    };
    SFrame skipped = MouseAt(40, 40);
    skipped.skipMouse = true;
    const Step steps[] = {
        {"still", SFrame{}, false, false},
        {"moved", MouseAt(15, 15), false, true},
        {"still again", SFrame{}, false, false},
        {"click held", SFrame{kLeftClick}, false, true},
        {"right click held", SFrame{kRightClick}, false, true},
        {"requested", SFrame{}, true, true},
        {"request used up", SFrame{}, false, false},
        {"moved while the cursor moves itself", skipped, false, false},
        {"other actions", KeyPress(kDecide), false, false},
    };
    for (const Step& step : steps) {
        recorder.Clear();
        if (step.request) {
            control.RequestHitTest();
        }
        Frame(step.frame);
        EXPECT_EQ(!recorder.Filter("hit@").empty(), step.hitTest) << step.what;
    }
}

TEST_F(TreeTest, AnEmptyAreaClearsTheFocusUnlessCapturedAndArrowsBringItBack) {
    CItem* a = MakeItem(root, 1, ITEM_FOCUSABLE, 10, 10, 20, 20);
    MakeItem(root, 2, ITEM_FOCUSABLE, 50, 10, 20, 20);
    CItem* last = MakeItem(root, 3, ITEM_FOCUSABLE, 90, 10, 20, 20);
    Frame(MouseAt(15, 15));
    EXPECT_EQ(control.GetFocusItem(), a);
    Frame(MouseAt(200, 200));
    EXPECT_EQ(control.GetFocusItem(), nullptr);

    Frame(MouseAt(15, 15));
    // With capture the item gets the pointer positions even outside its rectangle and keeps the
    // focus; the last number in the event tells inside (1) from outside (0).
    ASSERT_TRUE(a->SetCapture());
    recorder.Clear();
    Frame(MouseAt(200, 200));
    EXPECT_EQ(control.GetFocusItem(), a);
    EXPECT_EQ(recorder.Events(), (Strings{"mouse@1:200,200,0"}));
    Frame(MouseAt(16, 16));
    EXPECT_EQ(recorder.Filter("mouse@"), (Strings{"mouse@1:200,200,0", "mouse@1:16,16,1"}));
    ASSERT_TRUE(a->ReleaseCapture());
    Frame(MouseAt(300, 300));
    EXPECT_EQ(control.GetFocusItem(), nullptr);

    recorder.Clear();
    // With no focus item, an arrow picks an entry point among the root's children: down takes the
    // first and left the last. The focus is cleared in between because an arrow on a focused item
    // would follow that item's rules.
    Frame(KeyPress(kDown));
    EXPECT_EQ(recorder.Filter("navigate@"), (Strings{"navigate@1"}));
    EXPECT_EQ(control.GetFocusItem(), a);
    control.SetFocus(nullptr, false);
    Frame(KeyPress(kLeft));
    EXPECT_EQ(control.GetFocusItem(), last);
}

// Overlapping siblings are settled by id, not by the order they were made: 30,30 lies in both and
// goes to 3, while 15,15 lies only in 5.
TEST_F(TreeTest, TheOutermostHittableItemAndTheLowerIdWin) {
    CItem* high = MakeItem(root, 5, ITEM_FOCUSABLE, 10, 10, 50, 50);
    CItem* low = MakeItem(root, 3, ITEM_FOCUSABLE, 20, 20, 50, 50);
    Frame(MouseAt(30, 30));
    EXPECT_EQ(control.GetFocusItem(), low);
    Frame(MouseAt(15, 15));
    EXPECT_EQ(control.GetFocusItem(), high);

    CItem* outer = MakeItem(root, 10, ITEM_FOCUSABLE, 200, 200, 100, 100);
    CItem* inner = MakeItem(outer, 1, ITEM_FOCUSABLE, 10, 10, 20, 20);
    Frame(MouseAt(215, 215));
    EXPECT_EQ(control.GetFocusItem(), outer);
    outer->Enable(false);
    inner->SetAppFlag2(true);
    CItem* deep = MakeItem(root, 11, 0, 400, 400, 100, 100);
    CItem* leaf = MakeItem(deep, 1, ITEM_FOCUSABLE, 10, 10, 20, 20);
    Frame(MouseAt(415, 415));
    EXPECT_EQ(control.GetFocusItem(), leaf);
    // A finer hit test inside the rectangle.
    leaf->SetHitTestProc([](CItem*, INT32 x, INT32) { return x >= 420; });
    Frame(MouseAt(416, 416));
    EXPECT_EQ(control.GetFocusItem(), nullptr);
}

TEST_F(TreeTest, ARootWithoutChildrenIgnoresArrows) {
    recorder.Clear();
    Frames({KeyPress(kDown), KeyPress(kUp), KeyPress(kRight)});
    EXPECT_EQ(recorder.Events(), (Strings{"input@0", "input@0", "input@0"}));
    EXPECT_EQ(control.GetFocusItem(), nullptr);
}

// Under a parent P: 1 plain, 2 head by 0x4, 3 head by 0x2, 4 a list (41 head by 0x4 as first
// child, 42 plain), 5 head by 0x4 but skipped (0x8), 6 head by 0x4.
class GroupTest : public WidgetTest {
protected:
    // The base SetUp must run first because it provides the root. The map keys are labels: 41 and
    // 42 are the children of item 4 and carry the ids 1 and 2 there.
    void SetUp() override {
        WidgetTest::SetUp();
        parent = MakeItem(root, 100, 0, 0, 0, 800, 600);
        constexpr DWORD f = ITEM_FOCUSABLE;
        item[1] = MakeItem(parent, 1, f);
        item[2] = MakeItem(parent, 2, f | ITEM_GROUP_LATER);
        item[3] = MakeItem(parent, 3, f | ITEM_GROUP);
        item[4] = MakeItem(parent, 4, 0);
        item[41] = MakeItem(item[4], 1, f | ITEM_GROUP_LATER);
        item[42] = MakeItem(item[4], 2, f);
        item[5] = MakeItem(parent, 5, f | ITEM_GROUP_LATER | ITEM_SKIPPED);
        item[6] = MakeItem(parent, 6, f | ITEM_GROUP_LATER);
    }
    // Gives the label of the item found, so a failed case prints something readable. The start
    // must be a label that SetUp filled, because indexing the map with a new one would add a null
    // item.
    std::string Find(int from, DWORD mode) {
        const CItem* found = item[from]->FindNavigationTarget(mode);
        for (const auto& [key, value] : item) {
            if (value == found) {
                return std::to_string(key);
            }
        }
        return found == nullptr ? "null" : "other";
    }

    CItem* parent = nullptr;
    std::map<int, CItem*> item;
};

// ITEM_GROUP makes a head wherever the search meets the item. ITEM_GROUP_LATER makes one when the
// item is the first child of its parent, and going forward also when it is not the first item
// examined. That is why 6 is found from 41 but not from 5.
TEST_F(GroupTest, NextAndPreviousGroup) {
    struct Case {
        int from;
        DWORD mode;
        const char* expected;
    };
    const Case cases[] = {
        // 2 is examined first after the start: not a head by 0x4.
        {1, FIND_NEXT_GROUP | 7, "3"},
        {2, FIND_NEXT_GROUP | 7, "3"},
        // Into 4's list: its first child heads by 0x4.
        {3, FIND_NEXT_GROUP | 7, "41"},
        // Out of 4's list the first examined (5) is no head; 6 after it is.
        {41, FIND_NEXT_GROUP | 7, "6"},
        {5, FIND_NEXT_GROUP | 7, "null"},
        {6, FIND_NEXT_GROUP | 7, "null"},
        // Backward: 5 is skipped, 42 remembered, 41 heads as first child.
        {6, FIND_PREVIOUS_GROUP | 7, "41"},
        {42, FIND_PREVIOUS_GROUP | 7, "41"},
        // From a first child the parent is examined (not a head), then 3.
        {41, FIND_PREVIOUS_GROUP | 7, "3"},
        // Climbing past the root gives nothing although 2 and 1 were remembered.
        {3, FIND_PREVIOUS_GROUP | 7, "null"},
        {1, FIND_PREVIOUS_GROUP | 7, "null"},
        // Reached backwards 5 is no head (not a first child), even without the 0x8 filter.
        {6, FIND_PREVIOUS_GROUP | 3, "41"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Find(c.from, c.mode), c.expected) << c.from << " mode " << std::hex << c.mode;
    }
    // 5 is examined after 6's start, is not a first child: no head.
    EXPECT_EQ(Find(4, FIND_NEXT_GROUP | 3), "41");

    // A head that fails the filters gives the remembered candidate.
    item[41]->Enable(false);
    EXPECT_EQ(Find(6, FIND_PREVIOUS_GROUP | 7), "42");
    // The rule for next group searches the same way.
    item[1]->SetNavigationDown(NAV_NEXT_GROUP);
    EXPECT_EQ(Find(1, FIND_DOWN | 7), "3");
}

// Sibling searches stay in one list and do not enter the children of item 4. At either end they
// wrap unless FIND_NO_WRAP is given, and the mode bit 4, present in 7 but not in 3, is what passes
// over item 5.
TEST_F(GroupTest, SiblingSearches) {
    struct Case {
        int from;
        DWORD mode;
        const char* expected;
    };
    const Case cases[] = {
        {6, FIND_NEXT | 7, "1"},
        {6, FIND_NEXT | 7 | FIND_NO_WRAP, "null"},
        {1, FIND_PREVIOUS | 7, "6"},
        {1, FIND_PREVIOUS | 7 | FIND_NO_WRAP, "null"},
        // 4 cannot take the focus, 5 is skipped.
        {3, FIND_NEXT | 7, "6"},
        {3, FIND_NEXT | 3, "5"},
        {6, FIND_PREVIOUS | 7 | FIND_NO_WRAP, "3"},
        {6, FIND_PREVIOUS | 2, "5"},
        // Alone in a list that passes nothing: the item itself, or nothing without wrapping.
        {42, FIND_NEXT | 7, "41"},
        {41, FIND_PREVIOUS | 7, "42"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Find(c.from, c.mode), c.expected) << c.from << " mode " << std::hex << c.mode;
    }
    item[42]->Enable(false);
    EXPECT_EQ(Find(41, FIND_NEXT | 7), "41");
    EXPECT_EQ(Find(41, FIND_NEXT | 7 | FIND_NO_WRAP), "null");
}

// The item is told before its subtree, and a child that holds the focus loses it before its own
// destroy message. No n9 question appears, since the parent that would record it no longer has the
// recorder's procedure.
TEST_F(TreeTest, DestroyingTakesTheSubtreeAndTheFocus) {
    CItem* parent = MakeItem(root, 100, 0, 0, 0, 800, 600);
    CItem* a = MakeItem(parent, 1, ITEM_FOCUSABLE);
    MakeItem(a, 1, 0);
    MakeItem(parent, 2, 0);
    ASSERT_TRUE(a->SetFocus(false));
    recorder.Clear();
    EXPECT_TRUE(control.DestroyItem(parent));
    // The parent was told first and has its default procedure by then.
    EXPECT_EQ(recorder.Events(),
              (Strings{"destroy@100", "kill@1>null", "destroy@1", "destroy@1", "destroy@2"}));
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    EXPECT_TRUE(root->GetChildren().empty());

    CControl other;
    ASSERT_TRUE(other.Initialize());
    CItem* foreign = nullptr;
    const SItemDesc desc = Desc(1, 0);
    ASSERT_EQ(other.CreateItem(&foreign, nullptr, FORMCLASS_ITEM, &desc, nullptr), S_OK);
    testsupport::CCapturedLog log;
    EXPECT_FALSE(control.DestroyItem(nullptr));
    EXPECT_FALSE(control.DestroyItem(root));
    EXPECT_FALSE(control.DestroyItem(foreign));
    EXPECT_EQ(log.Lines().size(), 3u);

    CItem* list = MakeItem(root, 7, 0);
    MakeItem(list, 1, 0);
    MakeItem(list, 2, 0);
    EXPECT_TRUE(list->DeleteChildren());
    EXPECT_TRUE(list->GetChildren().empty());
}

// Callbacks here destroy items that the control is working on, and the running operation must
// still end in a consistent state: no focus on a destroyed item and no destroyed item left in its
// list.
TEST_F(TreeTest, ProceduresMayDestroyItemsWhileTheyRun) {
    CItem* parent = MakeItem(root, 100, 0, 0, 0, 800, 600);
    CItem* a = MakeItem(parent, 1, ITEM_FOCUSABLE, 0, 0, 50, 50);
    CItem* b = MakeItem(parent, 2, ITEM_FOCUSABLE, 100, 0, 50, 50);

    // The losing item goes while it is told so; the focus still moves on.
    recorder.OnNotify(NOTIFY_FOCUS_GOING, [&](const SNotify& n) {
        if (n.item == a) {
            control.DestroyItem(a);
        }
    });
    ASSERT_TRUE(a->SetFocus(false));
    {
        // Told again while it goes, the item asks for its own end twice: the second is refused.
        testsupport::CExpectedErrors refused;
        EXPECT_TRUE(b->SetFocus(false));
    }
    EXPECT_EQ(control.GetFocusItem(), b);
    EXPECT_EQ(parent->FindChildById(1), nullptr);

    // The focus item goes while it refuses to lose the focus: the focus is not left on it.
    recorder.OnNotify(NOTIFY_FOCUS_GOING, [&](const SNotify&) {});
    recorder.Answer(100, NOTIFY_FOCUS_GOING, 1);
    EXPECT_TRUE(control.DestroyItem(b));
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    recorder.Answer(100, NOTIFY_FOCUS_GOING, 0);

    // A hit test that removes a sibling and then the parent itself.
    CItem* c = MakeItem(parent, 3, ITEM_FOCUSABLE, 0, 100, 50, 50);
    CItem* d = MakeItem(parent, 4, ITEM_FOCUSABLE, 0, 100, 50, 50);
    // A hit test procedure is a plain function pointer, so its lambda cannot capture and reaches
    // the control and the victim through statics.
    static CControl* s_control;
    static CItem* s_victim;
    s_control = &control;
    s_victim = d;
    c->SetHitTestProc([](CItem*, INT32, INT32) {
        s_control->DestroyItem(s_victim);
        return false;
    });
    // Item 3 is tested before item 4 because of its lower id, so the victim goes before its own
    // turn comes.
    Frame(MouseAt(10, 110));
    EXPECT_EQ(parent->FindChildById(4), nullptr);
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    // The old victim is gone, so the pointer must be changed before the next hit test runs. The
    // new position differs by one pixel because an unmoved pointer would start no hit test.
    s_victim = parent;
    Frame(MouseAt(11, 110));
    EXPECT_TRUE(root->GetChildren().empty());

    // Disabling a parent whose focused child goes away with the parent on the way.
    CItem* group = MakeItem(root, 200, 0, 0, 0, 800, 600);
    CItem* e = MakeItem(group, 1, ITEM_FOCUSABLE);
    MakeItem(group, 2, ITEM_FOCUSABLE);
    // Destroys the whole group from inside its own Enable call, at the moment its focused child is
    // asked to give up the focus; Enable must not rely on the group afterwards.
    recorder.OnNotify(NOTIFY_FOCUS_GOING, [&](const SNotify&) { control.DestroyItem(group); });
    ASSERT_TRUE(e->SetFocus(false));
    group->Enable(false);
    EXPECT_TRUE(root->GetChildren().empty());
    EXPECT_EQ(control.GetFocusItem(), nullptr);
}

} // namespace
