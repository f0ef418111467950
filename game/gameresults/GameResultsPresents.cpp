/*
 * Shows the result stars page by page as a state machine driven by Update. Setup creates the
 * widgets and loads the pictures; BuildPage then fills the slots from the trial records and the
 * save flags, and picks either the reveal of new stars or normal input. Interact handles pointing,
 * idling and leaving, while OnButton sets the target page and state 6 and leaves the change to
 * Update. Draw works from the fields these leave behind. A change of picture starts a cross-fade
 * in one update and swaps the picture in a later one.
 */
#include "game/gameresults/GameResultsPresents.h"
#include "game/logo/FlowPart.h"

#include <algorithm>
#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/effectcontrol/transition/Trans_CrossFade.h"
#include "common/FrameStep.h"
#include "common/soundcontrol/SoundControl.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/DataChar.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

// The place in the table is the index into resultCounters, so the order must match the save: id 22
// stands seventh and gives 6, id 20 is absent and gives -1.
INT32 PresentsCounterIndex(DWORD resultId) {
    constexpr DWORD kCounted[] = {14, 15, 16, 17, 18, 19, 22, 23, 24, 26, 27};
    for (INT32 i = 0; i < INT32(std::size(kCounted)); ++i) {
        if (kCounted[i] == resultId) {
            return i;
        }
    }
    return -1;
}

// Centres the panel on the star, then applies fixed limits, the near one first. A star at x 0, 100
// wide, has its centre at 50, so the panel starts at 80. A panel whose right edge would reach 720
// is put at 498 outright. The vertical axis works the same way.
POINT PresentsPanelPosition(const SSZPart& star) {
    INT32 x = star.x + star.width / 2 - kPresentsPanel.width / 2;
    x = x <= 80 ? 80 : (x + kPresentsPanel.width >= 720 ? 498 : x);
    INT32 y = star.y + star.height / 2 - kPresentsPanel.height / 2;
    y = y <= 100 ? 100 : (y + kPresentsPanel.height >= 520 ? 392 : y);
    return POINT{x, y};
}

namespace {

constexpr WCHAR kArchive[] = u"gd.arc";
constexpr WCHAR kPicturesFile[] = u"GRPresents.kav";
constexpr WCHAR kMosaicFile[] = u"GRPresentsMosaic.kav";
constexpr UINT64 kLeavePressed = 0x2 | 0x100;
constexpr WORD kMosaicAlphaMin = 10;
constexpr DWORD kPulseOpen = 1;

constexpr SSZTextSetup kNameSetup{u"hoge", 256, 256, 24, 20, 30, 255, 0xFFFFFF};
constexpr SSZTextSetup kNumberSetup{u"きらめき～星", 256, 256, 16, 20, 5, 255, 0xFFFFFF};
constexpr SSZTextSetup kProgressSetup{u"残存", 256, 256, 24, 20, 90, 255, 0xFFFFFF};

CTaskWorkAlloc<CTWork_GRPresents> s_PresentsAlloc;

INT32 AnswerNothing(CTaskInfo*, DWORD, TaskMsgParam) {
    return 0;
}

// Pages count from 1 and slots from 0, so slot 3 of page 2 is entry PRESENTS_SLOTS + 3. Page 0
// would wrap round to a huge index.
const SSZPart& SlotPart(DWORD page, DWORD slot) {
    return kPresentsSlots[(page - 1) * PRESENTS_SLOTS + slot];
}

} // namespace

// Creates the task with its work and procs, then runs Setup. A slot that is already filled counts
// as success and starts nothing.
HRESULT StartResultsPresents(CTaskInfo* parent, CTaskInfo** slot, GsUIF::CControl* control,
                             GsUIF::CItem* parentItem, WORD itemId) {
    if (parent == nullptr) {
        return E_INVALIDARG;
    }
    if (slot != nullptr && *slot != nullptr) {
        return S_OK;
    }
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work = task != nullptr ? static_cast<CTWork_GRPresents*>(
                                       AttachTaskWork(task, ResultsPresentsReleaseProc,
                                                      &s_PresentsAlloc, &typeid(CTWork_GRPresents)))
                                 : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->SetMessageProc(AnswerNothing);
    task->MvPrio() = 1;
    task->SetMoveProc(ResultsPresentsMoveProc, nullptr);
    task->DrPrio() = PRESENTS_DRAW_PRIORITY;
    task->SetDrawProc(ResultsPresentsDrawProc, nullptr);
    AddTask(parent, task, 1);
    task->SetFlags(task->GetFlags() | TASKFLAG_STOP_ON_QUERY);
    task->Show();
    // Setup has to come after Show, because it hides the task again until the opening fade has
    // begun; a later Show would undo that.
    const HRESULT hr = work->Setup(task, control, parentItem, itemId);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        task->Stop();
        return hr;
    }
    return S_OK;
}

HRESULT StartResultsPresentsPage(const SGameMenuPageArgs& args) {
    return StartResultsPresents(args.parent, args.slot, args.control, args.parentItem, args.itemId);
}

// Builds the root item with its buttons, then loads pictures and labels. The state becomes 1 only
// when all of it succeeded; after a failure it stays 0, for which Update does nothing.
HRESULT CTWork_GRPresents::Setup(CTaskInfo* owner, GsUIF::CControl* widgets,
                                 GsUIF::CItem* parentItem, WORD itemId) {
    task = owner;
    control = widgets;
    // Nothing is drawn before the opening transition has captured the screen.
    task->Hide();
    pulse.SetPreset(1);
    pulse.SetMode(CCursorAnimation::ModeBlink);
    // The work's address travels through the widgets as user data and ResultsPresentsItemProc
    // casts it back. The items must therefore be destroyed before the work, which the release proc
    // does.
    const auto self = reinterpret_cast<UINT_PTR>(this);
    HRESULT hr = GsUIF::CreatePlainItem(&rootItem, control, parentItem, itemId, self, self,
                                        ResultsPresentsItemProc, self, 0);
    for (DWORD i = 0; SUCCEEDED(hr) && i < PRESENTS_BUTTONS; ++i) {
        const SSZPart& part = kPresentsButtons[i];
        GsUIF::SItemDesc desc{};
        desc.id = static_cast<WORD>(i);
        desc.flags = GsUIF::ITEM_FOCUSABLE;
        desc.x = part.x;
        desc.y = part.y;
        desc.width = part.width;
        desc.height = part.height;
        desc.navUp = GsUIF::NAV_PREVIOUS;
        desc.navDown = GsUIF::NAV_NEXT;
        desc.navLeft = GsUIF::NAV_PREVIOUS;
        desc.navRight = GsUIF::NAV_NEXT;
        desc.user1 = reinterpret_cast<UINT_PTR>(&buttons[i]);
        desc.user2 = self;
        GsUIF::CItem* item = nullptr;
        hr = control->CreateItem(&item, rootItem, GsUIF::FORMCLASS_BUTTON, &desc, nullptr);
        if (SUCCEEDED(hr)) {
            item->SetInputLevel(control->GetInputLevel(false));
        }
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // OnButton sets the state without looking at the current one, so input stays off until
    // Interact finds the opening fade finished.
    rootItem->Enable(false);
    for (SSlot& slot : slots) {
        slot = SSlot{};
    }
    controlsShown = true;
    hr = image.Load(kArchive, kPicturesFile, 0, u"image", this);
    if (SUCCEEDED(hr)) {
        // Picture 0 of this file is the one loaded into image, so a page's background has the page
        // number itself as index, while the mosaic file starts with page 1 at index 0.
        hr = background.Load(kArchive, kPicturesFile, currentPage, u"BG", this);
    }
    if (SUCCEEDED(hr)) {
        hr = mosaic.Load(kArchive, kMosaicFile, currentPage - 1, u"mosaic", this);
    }
    const SSZTextSetup* setups[] = {&kNameSetup, &kNumberSetup, &kProgressSetup};
    CSZText* labels[] = {&nameLabel, &numberLabel, &progressLabel};
    for (DWORD i = 0; i < 3 && SUCCEEDED(hr); ++i) {
        hr = labels[i]->SetupFrom(setups[i]);
        labels[i]->SetHighlight(true);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    state = 1;
    return S_OK;
}

// Switches to a page: pictures first, then the slots. When a picture cannot be loaded, currentPage
// and the slots keep their old values.
HRESULT CTWork_GRPresents::BuildPage(DWORD page) {
    HRESULT hr = background.Reload(kArchive, kPicturesFile, 0, 0, static_cast<INT32>(page));
    if (SUCCEEDED(hr)) {
        hr = mosaic.Reload(kArchive, kMosaicFile, 0, 0, static_cast<INT32>(page) - 1);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    currentPage = page;
    for (DWORD i = 0; i < PRESENTS_SLOTS; ++i) {
        slots[i] = SSlot{};
        newStars[i] = -1;
    }
    for (DWORD id = 1; id <= PRESENTS_RESULTS; ++id) {
        const STrialResult* record = FindTrialResult(static_cast<INT32>(id));
        if (record == nullptr) {
            continue;
        }
        // Each record gives its slot per page, counted from 1, and a number outside the range
        // means the star is not on this page. With 5 at index 2, the star takes slots[4] on page
        // 2.
        const INT32 number = record->pagePositions[page];
        if (number < 1 || number > INT32(PRESENTS_SLOTS)) {
            continue;
        }
        SSlot& slot = slots[number - 1];
        slot.id = id;
        const bool unlocked = g_GlobalSaveData.TestResultFlag(id);
        slot.covered = unlocked ? 0 : 1;
        if (unlocked && !g_GlobalSaveData.TestResultSeenFlag(id)) {
            // Marked as seen when the page is built, not when the flash ends, so a rebuild of the
            // page does not reveal the star again.
            g_GlobalSaveData.SetResultSeenFlag(id);
            newStars[number - 1] = static_cast<INT32>(id);
            newStarsPending = true;
        }
        slot.name = record->name;
        if (const INT32 counter = PresentsCounterIndex(id); counter >= 0) {
            slot.counter = g_GlobalSaveData.resultCounters[counter];
            slot.hasCounter = 1;
        }
    }
    if (newStarsPending) {
        rootItem->Enable(false);
        state = 8;
    } else {
        state = 3;
    }
    return S_OK;
}

bool CTWork_GRPresents::TransitionRuns() const {
    return IsTaskActive(transition);
}

// Stops a fade that is still running before starting the next, so the transition slot does not
// have to track two.
HRESULT CTWork_GRPresents::StartCrossFade() {
    StopTaskAndClearSlot(transition);
    transition = nullptr;
    const HRESULT hr =
        StartTransCrossFade(&transition, task, PRESENTS_TRANSITION_MS, task->DrPrio() + 10);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// One update of normal input, in which order matters: mouse movement clears the panel, the star
// search may bring it back, and a highlighted or held button hides it again.
HRESULT CTWork_GRPresents::Interact() {
    if (!TransitionRuns()) {
        rootItem->Enable(true);
    }
    const POINT now{g_Input.GetMouseX(), g_Input.GetMouseY()};
    if (now.x != previousMouse.x || now.y != previousMouse.y) {
        previousMouse = now;
        mouse = now;
        frame = 0;
        controlsShown = true;
        panelShown = false;
    } else {
        ++frame;
    }
    if (frame >= PRESENTS_IDLE_FRAMES) {
        controlsShown = false;
    }
    for (const SButton& button : buttons) {
        if (button.state == 1) {
            controlsShown = true;
        }
    }
    for (DWORD i = 0; i < PRESENTS_SLOTS; ++i) {
        const SSlot& slot = slots[i];
        if (slot.covered == 0) {
            continue;
        }
        const SSZPart& part = SlotPart(currentPage, i);
        // Unsigned differences let one comparison per axis test both edges. With the mouse at 90
        // and the part at 100 the result is 4294967286, far beyond the width, so the part is
        // skipped.
        const auto dx = static_cast<DWORD>(mouse.x - part.x);
        const auto dy = static_cast<DWORD>(mouse.y - part.y);
        if (dx >= static_cast<DWORD>(part.width) || dy >= static_cast<DWORD>(part.height)) {
            continue;
        }
        // The rectangle may be larger than the star's shape, so the mosaic pixel under the mouse
        // decides: alpha 9 misses, 10 hits.
        if (mosaic.GetPixelAlpha(static_cast<UINT>(part.sx) + dx, static_cast<UINT>(part.sy) + dy) <
            kMosaicAlphaMin) {
            continue;
        }
        // The loop runs on after a hit, so where stars overlap the last slot wins, which is also
        // the one Draw puts on top.
        panelShown = true;
        nameLabel.SetText(slot.name);
        pointedId = slot.id;
        pointedCounter = slot.counter;
        pointedSlot = i;
    }
    for (const SButton& button : buttons) {
        if (button.state == 1 || button.state == 2) {
            panelShown = false;
        }
    }
    if ((g_Input.GetPressedActions() & kLeavePressed) != 0 && !TransitionRuns()) {
        PlayStaticSe(4);
        const HRESULT hr = StartCrossFade();
        if (FAILED(hr)) {
            return hr;
        }
        state = 4;
    }
    return S_OK;
}

// Runs one step of the current state. States 1 and 2 open the screen, 3 takes input, 4 and 5 close
// it, 6 and 7 change the page, and 8 to 11 reveal new stars before returning to 3. Other values do
// nothing, which covers 0 before Setup has succeeded.
HRESULT CTWork_GRPresents::Update(DWORD elapsedMs) {
    pulse.Update(elapsedMs);
    switch (state) {
        case 1: {
            const HRESULT hr = StartCrossFade();
            if (FAILED(hr)) {
                return hr;
            }
            state = 2;
            return S_OK;
        }
        case 2:
            task->Show();
            return BuildPage(currentPage);
        case 3:
            return Interact();
        case 4:
            task->Hide();
            state = 5;
            return S_OK;
        case 5:
            // The fade was started with this task as its parent and a slot inside this work, so
            // the task stays alive, hidden, until the fade is over.
            if (!TransitionRuns()) {
                task->Stop();
            }
            return S_OK;
        case 6: {
            const HRESULT hr = StartCrossFade();
            if (FAILED(hr)) {
                return hr;
            }
            state = 7;
            return S_OK;
        }
        case 7:
            return BuildPage(targetPage);
        case 8:
            state = 9;
            return S_OK;
        case 9:
            if (++frame >= PRESENTS_REVEAL_WAIT_FRAMES) {
                frame = 0;
                state = 10;
            }
            return S_OK;
        case 10:
            ++frame;
            flashAlpha = 255.0f * std::min(float(frame) / float(PRESENTS_FLASH_IN_FRAMES), 1.0f);
            if (flashAlpha >= 255.0f) {
                PlayStaticSe(28);
                flashAlpha = 255.0f;
                frame = 0;
                // Draw stops painting the new stars' mosaic once this is false. Clearing it at
                // full white hides the moment they disappear.
                newStarsPending = false;
                state = 11;
            }
            return S_OK;
        case 11:
            ++frame;
            // Falls back to zero over 60 updates: 30 gives 127.5 and 59 gives 4.25, still above
            // the limit of 3, so update 60 ends the reveal.
            flashAlpha = std::clamp(
                255.0f * (1.0f - float(frame) / float(PRESENTS_FLASH_OUT_FRAMES)), 0.0f, 255.0f);
            if (flashAlpha <= 3.0f) {
                flashAlpha = 0.0f;
                frame = 0;
                rootItem->Enable(true);
                state = 3;
            }
            return S_OK;
        default:
            return S_OK;
    }
}

// Tracks the highlight of a button and turns a click or decision into a page change. Ids 0 and 1
// are the arrows, which wrap round at the first and last page.
void CTWork_GRPresents::OnButton(const GsUIF::SNotify* notify) {
    // The button form keeps its own data in the item's user data: the record rides in word 1.
    auto* button = reinterpret_cast<SButton*>(notify->item->GetDesc().user1);
    if (button == nullptr) {
        return;
    }
    const WORD id = notify->item->GetId();
    switch (notify->code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            button->state = 1;
            PlayStaticSe(0);
            break;
        case GsUIF::NOTIFY_PRESS:
            button->state = 2;
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
        case GsUIF::NOTIFY_FOCUS_LOST:
            button->state = 0;
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            if (id == 0) {
                targetPage = targetPage == 1 ? PRESENTS_PAGES : currentPage - 1;
                button->state = 1;
            } else if (id == 1) {
                targetPage = targetPage == PRESENTS_PAGES ? 1 : currentPage + 1;
                button->state = 1;
            } else {
                // Tabs follow the two arrows, so id 2 means page 1 and id 4 means page 3.
                targetPage = id - 1u;
            }
            PlayStaticSe(1);
            state = 6;
            break;
        default:
            break;
    }
}

// Draws the part once more, enlarged about its own centre, with half the pulse's value as opacity.
// A phase of 0.5 gives a scale of 1.1.
HRESULT CTWork_GRPresents::DrawPulse(CSZTexture* picture, const SSZPart& part) {
    const RECT source = SZPartSource(part);
    const float scale = 1.0f + 0.2f * pulse.GetPhase();
    return DrawTexture(&g_Graphics, nullptr, part.x + part.width / 2, part.y + part.height / 2,
                       picture->GetVideo(), &source, float(part.width / 2), float(part.height / 2),
                       scale, scale, 0.0f, 0xFFFFFF, static_cast<WORD>(pulse.GetValue() / 2), 1);
}

HRESULT CTWork_GRPresents::Draw() {
    const RECT whole{0, 0, 800, 600};
    HRESULT hr = background.Draw(0, 0, 255, &whole, 0);
    // Stars.
    for (DWORD i = 0; i < PRESENTS_SLOTS && SUCCEEDED(hr); ++i) {
        const SSZPart& part = SlotPart(currentPage, i);
        if (slots[i].covered != 0) {
            hr = mosaic.DrawPart(&part, 255, 0);
        }
        // A newly unlocked star already counts as uncovered, so its mosaic is painted here until
        // the flash has reached full white.
        if (SUCCEEDED(hr) && newStarsPending && newStars[i] >= 0) {
            DWORD holder = 0;
            for (DWORD k = 0; k < PRESENTS_SLOTS; ++k) {
                if (slots[k].id == static_cast<DWORD>(newStars[i])) {
                    holder = k;
                }
            }
            const SSZPart& held = SlotPart(currentPage, holder);
            hr = mosaic.DrawPart(&held, 255, 0);
            if (SUCCEEDED(hr)) {
                hr = DrawPulse(&mosaic, held);
            }
        }
    }
    if (SUCCEEDED(hr) && !newStarsPending && panelShown) {
        hr = DrawPulse(&mosaic, SlotPart(currentPage, pointedSlot));
    }
    // Controls: the page tabs, then the arrows.
    if (SUCCEEDED(hr) && controlsShown) {
        for (DWORD i = 2; i < PRESENTS_BUTTONS && SUCCEEDED(hr); ++i) {
            const SSZPart& part = kPresentsButtons[i];
            hr = image.DrawPart(&part, 128, 0);
            if (SUCCEEDED(hr) && buttons[i].state != 0) {
                hr = image.DrawPart(&part, 255, 0);
                if (SUCCEEDED(hr)) {
                    hr = DrawPulse(&image, part);
                }
            }
        }
        for (DWORD i = 0; i < 2 && SUCCEEDED(hr); ++i) {
            const SSZPart& part = kPresentsButtons[i];
            hr = image.DrawPart(&part, buttons[i].state != 0 ? 255 : 128, 0);
        }
    }
    // The panel of the pointed star.
    if (SUCCEEDED(hr) && panelShown) {
        const POINT at = PresentsPanelPosition(SlotPart(currentPage, pointedSlot));
        const INT32 x = at.x;
        const INT32 y = at.y;
        const RECT panel = SZPartSource(kPresentsPanel);
        hr = image.Draw(x, y, 255, &panel, 0);
        if (SUCCEEDED(hr)) {
            hr = nameLabel.Draw(x - 286, y + 30, 255, 0xFFFFFF);
        }
        WCHAR text[64] = {};
        if (SUCCEEDED(hr)) {
            mirabu::FormatW(text, 64, u"きらめき %d 番星", static_cast<INT32>(pointedId));
            numberLabel.SetTextString(text);
            hr = numberLabel.Draw(x - 286, y + 5, 255, 0xFFFFFF);
        }
        if (SUCCEEDED(hr) && slots[pointedSlot].hasCounter != 0) {
            mirabu::FormatW(text, 64, u"現在 %d", static_cast<INT32>(pointedCounter));
            progressLabel.SetTextString(text);
            hr = progressLabel.Draw(x - 286, y + 90, 255, 0xFFFFFF);
        }
    }
    if (SUCCEEDED(hr) && flashAlpha > 0.0f) {
        // The 100 x 100 square at (400, 300), grown about its centre.
        const INT32 half = static_cast<INT32>(50.0f * flashScale);
        // At the default scale of 10, half is 500 and the square runs from (-50, -150) to (950,
        // 850), which covers the whole 800 x 600 picture.
        const RECT square{450 - half, 350 - half, 450 + half, 350 + half};
        hr = DrawFillRect(&g_Graphics, &square, 0, 0, 1.0f, 1.0f, 0.0f, 0xFFFFFF,
                          static_cast<WORD>(flashAlpha), 0);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

CTaskResult ResultsPresentsMoveProc(CTaskInfo* task) {
    return FlowScreenMove<CTWork_GRPresents>(task);
}

CTaskResult ResultsPresentsDrawProc(CTaskInfo* task) {
    return FlowScreenDraw<CTWork_GRPresents, &CTWork_GRPresents::Draw>(task);
}

// Destroys the root item while the work still exists, since the widgets hold its address, and only
// then deletes the work. After a failed Setup rootItem may be null, and there is nothing to
// remove.
CTaskResult ResultsPresentsReleaseProc(CTaskInfo* task) {
    CTWork_GRPresents* work = nullptr;
    if (TaskWorkCast(&work, task->GetWork()) == S_OK && work->rootItem != nullptr &&
        work->control != nullptr) {
        work->control->DestroyItem(work->rootItem);
        work->rootItem = nullptr;
    }
    return DeleteWorkAndStop(task);
}

// Passes notifications from direct children of the root item, which are the buttons, to OnButton.
// Notifications from other items are answered with 0, and other messages go to the default proc.
DWORD ResultsPresentsItemProc(GsUIF::CItem* item, DWORD message, void* parameter,
                              UINT_PTR userData) {
    if (message != GsUIF::FM_NOTIFY || parameter == nullptr || userData == 0) {
        return GsUIF::DefaultItemProc(item, message, parameter, userData);
    }
    auto* work = reinterpret_cast<CTWork_GRPresents*>(userData);
    const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
    if (notify->item != nullptr && notify->item->GetParent() == work->rootItem) {
        work->OnButton(notify);
    }
    return 0;
}
