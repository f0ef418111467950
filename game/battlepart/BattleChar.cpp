/*
 * Runs the model side of one battle fighter: fourteen motion slots filled by the fighter's own
 * script, with one current slot and an optional overlay played from them. Init binds the command
 * table to the script machine, and Setup then copies the character and runs one script label per
 * motion, during which AddScriptStep puts steps into the slot named by m_ScriptSlot. After that
 * SetMotion and SetOverlayMotion pick slots by index, Update advances them and the look setters
 * act on whichever are chosen. The three slot indices are the shared state: -1 means none, and
 * SlotAt turns any index out of range into null, which the methods treat as nothing to do.
 */
#include "game/battlepart/BattleChar.h"

#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleScriptCommands.h"
#include "game/battlepart/BattleTask.h"
#include "game/vgssceneutil/VGSElements.h"
#include "lib/app/Logger.h"

// Columns are label, slot, root switch, camera flag and fixed on screen. The label is looked up in
// the script as spelled here, so a changed spelling makes the jump fail and leaves that slot
// empty. Slots 2, 6 and 10 to 13 have no row and are not filled by this table. The cut-in differs
// from the rest: no root switch, and fixed on the screen.
const SBattleMotionLabel kBattleMotionLabels[8] = {
    {u"WaitVXO", 0, true, false, false},         {u"CommandWaitVXO", 1, true, false, false},
    {u"DefenceSkillVXO", 3, true, false, false}, {u"DamageVXO", 4, true, false, false},
    {u"DeadVXO", 5, true, false, false},         {u"CutinVXO", 7, false, false, true},
    {u"ConnectVXO", 8, true, false, false},      {u"RestertVXO", 9, true, false, false},
};

namespace {

constexpr const WCHAR* kTitle = u"CBattleChar";

// The script file of a character is the fourteenth table name of its definition.
constexpr DWORD kScriptTableName = 13;

} // namespace

// Splices node between this one and its successor. With A linked to C, A.InsertAfter(B) gives A,
// B, C. The old links of node are overwritten without being followed, so node must not be in a
// list when it is passed.
template <class T> HRESULT TMMLinker<T>::InsertAfter(T* node) {
    if (node == nullptr) {
        LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"TMMLinker - Invalid Argument.");
        return E_INVALIDARG;
    }
    node->m_pPrev = static_cast<T*>(this);
    // Must be read before m_pNext is replaced below, or the rest of the list would be lost.
    node->m_pNext = m_pNext;
    if (m_pNext != nullptr) {
        m_pNext->m_pPrev = node;
    }
    m_pNext = node;
    return S_OK;
}

// There is no list head to maintain, so joining the two neighbours is enough. Clearing both links
// makes a second call harmless, which Reset relies on for a fighter that was never linked.
template <class T> void TMMLinker<T>::UnlinkNode() {
    if (m_pPrev != nullptr) {
        m_pPrev->m_pNext = m_pNext;
    }
    if (m_pNext != nullptr) {
        m_pNext->m_pPrev = m_pPrev;
    }
    m_pPrev = m_pNext = nullptr;
}

// The member bodies live in this source file, so each list type used elsewhere needs its own
// instantiation line here to link.
template class TMMLinker<CBattleChar>;

// Also run by the destructor. Unlinking comes first so that no neighbour keeps a pointer to this
// fighter while its contents are torn down. The source character and the current skill are just
// forgotten here, not deleted.
void CBattleChar::Reset() {
    UnlinkNode();
    m_Picture.Release();
    m_ScreenX = m_ScreenY = 0;
    m_Hidden = 0;
    m_CurrentSlot = m_OverlaySlot = m_ScriptSlot = -1;
    // Finished jobs are collected; a clear requests no new loads.
    for (CBattleVXOCash& slot : m_Slots) {
        HRESULT hr = S_OK;
        slot.PollLoads(&hr, true);
        slot.Clear();
    }
    m_Flags = 0;
    m_TurnIndex = -1;
    m_Char.Clear();
    m_pSource = nullptr;
    m_pCurrentSkill = nullptr;
    m_ActionKind = 0;
    m_MotionSlot = -1;
    m_MotionMvPrio = m_MotionDrPrio = 0;
    m_Script.Reset();
}

// Has to come before Setup, which runs labels on this script machine. It clears all battle flags,
// so IsSetUp is false until Setup succeeds again.
HRESULT CBattleChar::Init() {
    m_Flags = 0;
    m_TurnIndex = -1;
    const HRESULT hr =
        m_Script.InitWithScenarioVariables(BattleScriptCommandTable, kBattleScriptCommandCount);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Initialize Error");
    }
    return hr;
}

HRESULT CBattleChar::Setup(CCharData* source, DWORD /*flags*/) {
    if (source == nullptr) {
        LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    HRESULT hr = m_Char.Assign(source);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    m_pSource = source;
    hr = SetupMotions();
    if (FAILED(hr)) {
        return hr;
    }
    // Set last, so a failed copy, picture load or script run does not mark the fighter as set up.
    m_Flags |= BattleCharSetUp;
    return S_OK;
}

// Gives -1 without a definition.
INT32 CBattleChar::CharacterId() const {
    const SCharDefineData* define = m_Char.GetDefine();
    return define != nullptr ? define->id : -1;
}

// True also guarantees a definition, which is why callers read modelScaleVariant through GetDefine
// without a null test of their own.
bool CBattleChar::UsesVariant() const {
    return (m_Char.GetFlags() & 1) != 0 && m_Char.GetDefine() != nullptr;
}

HRESULT CBattleChar::SetupMotions() {
    const SCharDefineData* define = m_Char.GetDefine();
    m_Picture.Release();
    // A character without a definition or with an empty picture name is accepted and simply keeps
    // no picture.
    if (define != nullptr && define->pictureName[0] != 0) {
        HRESULT hr = m_Picture.LoadFromSource(u"btg.arc", u"bfc.kav", define->pictureName);
        if (SUCCEEDED(hr)) {
            hr = m_Picture.Realize();
        }
        if (FAILED(hr)) {
            BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
            return hr;
        }
    }
    // Done before the scripts run: SetScriptSlot clears each slot it selects, but ResetSlot
    // carries the side over, so the steps are added to a slot that already knows its side.
    for (CBattleVXOCash& slot : m_Slots) {
        slot.SetSide(GetSide());
    }
    CWork_Battle work;
    CTaskInfo* battleTask = GetBattleSlotTask(BattleSlotBattle);
    for (const SBattleMotionLabel& row : kBattleMotionLabels) {
        // Selecting the slot empties it and directs the steps added by the label's commands into
        // it.
        SetScriptSlot(row.slot);
        const HRESULT hr = RunScriptLabel(battleTask, &work, row.label);
        if (FAILED(hr)) {
            BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
            return hr;
        }
        // The slot is fetched after the run, once the label has added its steps. A skipped label
        // also arrives here, since it counts as success, and its empty slot still receives the
        // flags.
        if (CBattleVXOCash* slot = GetScriptSlot(); slot != nullptr) {
            slot->SetRootSwitchAll(row.rootSwitch);
            slot->SetCameraFlagAll(row.cameraFlag);
            slot->SetFlag(BattleVxoFixedOnScreen, row.fixedOnScreen);
        }
    }
    if (define != nullptr) {
        // The definition holds percentages: 80 becomes a scale of 0.8. It is applied to all
        // fourteen slots, including those without a label.
        const float scale =
            static_cast<float>(UsesVariant() ? define->modelScaleVariant : define->modelScale) /
            100.0f;
        for (CBattleVXOCash& slot : m_Slots) {
            slot.SetScale(scale, scale);
        }
    }
    return S_OK;
}

// Runs the script with this fighter published as the running character, and withdraws it on each
// way out after that point, so no later command finds a stale fighter. A null label skips the jump
// and runs from where the machine stands.
HRESULT CBattleChar::RunScriptLabel(CTaskInfo* battleTask, CWork_Battle* work, const WCHAR* label) {
    if (work == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    const SCharDefineData* define = m_Char.GetDefine();
    const WCHAR* file = define != nullptr ? define->tableNames[kScriptTableName] : u"";
    SetScriptRunningChar(this);
    // A label missing from the script is not an error: the motion is optional, so the skip is
    // logged and S_OK lets SetupMotions go on to the next row.
    if (label != nullptr && FAILED(m_Script.JumpToLabel(label, file, true))) {
        LogPrintf(SRCLOC, 1, u"Jump Scene Is Skip. [%s@%s]", label, file);
        SetScriptRunningChar(nullptr);
        return S_OK;
    }
    const HRESULT hr = m_Script.Run(battleTask, work);
    SetScriptRunningChar(nullptr);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Script Process Error. [%s@%s]",
                     label != nullptr ? label : u"", file);
    }
    return hr;
}

void CBattleChar::ResetOldSlots() {
    for (CBattleVXOCash* slot : {GetCurrentSlot(), GetOverlaySlot()}) {
        if (slot != nullptr) {
            slot->SetYaw(0);
            slot->SetPitch(0);
            slot->SetRoll(0);
        }
    }
}

// The slot must not be null. A slot already on its hold step is not rewound, just started.
HRESULT CBattleChar::RestartSlot(CBattleVXOCash* slot) {
    HRESULT hr = S_OK;
    if (!slot->IsHoldStep()) {
        hr = slot->RewindToHoldStep();
    }
    if (SUCCEEDED(hr)) {
        hr = slot->Start(true);
    }
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
    }
    return hr;
}

void CBattleChar::ResetOldScale() {
    if (UsesVariant()) {
        if (CBattleVXOCash* current = GetCurrentSlot(); current != nullptr) {
            const float scale = static_cast<float>(m_Char.GetDefine()->modelScaleVariant) / 100.0f;
            current->SetScale(scale, scale);
        }
    } else {
        for (CBattleVXOCash* old : {GetCurrentSlot(), GetOverlaySlot()}) {
            if (old != nullptr) {
                old->SetScaleX(1.0f);
                old->SetScaleY(1.0f);
            }
        }
    }
}

// Switches the current motion and carries the position over, so the fighter does not jump when the
// motion changes. An index outside 0 to 13 stops the current motion and leaves none. If stopping
// fails, the old slot stays current.
HRESULT CBattleChar::SetMotion(INT32 slot, bool restart) {
    // Both coordinate sets are handed on separately. They stay zero when there was no current
    // slot, so the first motion begins at the origin until SetPosition is called.
    INT32 main[3] = {}, sub[3] = {};
    if (CBattleVXOCash* current = GetCurrentSlot(); current != nullptr) {
        ResetOldSlots();
        const HRESULT hr = current->StopAndRewind();
        if (FAILED(hr)) {
            BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
            return hr;
        }
        current->GetPosition(&main[0], &main[1], &main[2], false);
        current->GetPosition(&sub[0], &sub[1], &sub[2], true);
    }
    if (slot < 0 || slot >= BattleMotionSlotCount) {
        m_CurrentSlot = -1;
        return S_OK;
    }
    // Both resets must precede the change of m_CurrentSlot: they act on the outgoing slot and the
    // overlay, so that slot does not keep its turn when it is chosen again.
    ResetOldSlots();
    ResetOldScale();
    m_CurrentSlot = slot;
    CBattleVXOCash* current = GetCurrentSlot();
    current->SetPosition(main[0], main[1], main[2], false);
    current->SetPosition(sub[0], sub[1], sub[2], true);
    if (restart) {
        const HRESULT hr = RestartSlot(current);
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Applies the remembered visibility again, so a motion started on a hidden fighter does not
    // show it.
    const HRESULT hr = SetHidden(m_Hidden != 0);
    if (FAILED(hr)) {
        return hr;
    }
    current->HangOwnSub(0);
    return S_OK;
}

// Replaces the overlay while the current motion stays chosen. An index outside 0 to 13 removes the
// overlay. Without keepPosition, or without a current slot, the new overlay is placed at the
// origin.
HRESULT CBattleChar::SetOverlayMotion(INT32 slot, bool restart, bool keepPosition) {
    if (CBattleVXOCash* overlay = GetOverlaySlot(); overlay != nullptr) {
        const HRESULT hr = overlay->StopAndRewind();
        if (FAILED(hr)) {
            BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
            return hr;
        }
    }
    if (slot < 0 || slot >= BattleMotionSlotCount) {
        m_OverlaySlot = -1;
        return S_OK;
    }
    INT32 p[3] = {};
    if (CBattleVXOCash* current = GetCurrentSlot(); keepPosition && current != nullptr) {
        current->GetPosition(&p[0], &p[1], &p[2], false);
    }
    // This also turns the current slot back to zero yaw, pitch and roll, so a turn meant to last
    // must be set again after starting an overlay.
    ResetOldSlots();
    ResetOldScale();
    m_OverlaySlot = slot;
    CBattleVXOCash* overlay = GetOverlaySlot();
    overlay->SetPosition(p[0], p[1], p[2], (m_Flags & BattleCharSubCoordinates) != 0);
    if (restart) {
        const HRESULT hr = RestartSlot(overlay);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return SetHidden(m_Hidden != 0);
}

HRESULT CBattleChar::Update(DWORD ms) {
    CBattleVXOCash* current = GetCurrentSlot();
    if (current == nullptr) {
        // 1 is a success code, so FAILED does not catch it. The overlay is not advanced either
        // when there is no current slot.
        return 1;
    }
    // The two waiting motions run at the character's own speed in percent: 16 ms at 150 becomes 24
    // ms, and 33 ms at 50 becomes 16 ms, as the division drops the fraction. The changed ms is
    // also what the overlay receives below.
    if (m_CurrentSlot == BattleMotionWait || m_CurrentSlot == BattleMotionCommandWait) {
        const SCharDefineData* define = m_Char.GetDefine();
        const INT64 speed = define != nullptr ? define->waitMotionSpeed : 100;
        ms = static_cast<DWORD>(static_cast<INT64>(ms) * speed / 100);
    }
    HRESULT hr = current->Advance(ms);
    if (SUCCEEDED(hr)) {
        if (CBattleVXOCash* overlay = GetOverlaySlot(); overlay != nullptr) {
            hr = overlay->Advance(ms);
        }
    }
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
    }
    return hr;
}

HRESULT CBattleChar::LeaveHoldStep() {
    CBattleVXOCash* current = GetCurrentSlot();
    return current != nullptr ? current->LeaveHoldStep() : S_OK;
}

HRESULT CBattleChar::StartCurrent(bool updateNow) {
    CBattleVXOCash* slot = GetCurrentSlot();
    return slot != nullptr ? slot->Start(updateNow) : 1;
}

HRESULT CBattleChar::StartOverlay(bool updateNow) {
    CBattleVXOCash* slot = GetOverlaySlot();
    return slot != nullptr ? slot->Start(updateNow) : 1;
}

// With overlayOnly the current slot is left as it is. Missing slots are skipped and the result is
// S_OK either way.
HRESULT CBattleChar::DetachPlayers(bool overlayOnly) {
    if (CBattleVXOCash* current = GetCurrentSlot(); !overlayOnly && current != nullptr) {
        current->LinkCurrentToWorld();
    }
    if (CBattleVXOCash* overlay = GetOverlaySlot(); overlay != nullptr) {
        overlay->LinkCurrentToWorld();
    }
    return S_OK;
}

// A missing slot counts as settled, so code that waits for the motion to end does not wait for one
// that was never set.
int CBattleChar::IsSettled(bool overlay) const {
    const CBattleVXOCash* slot = SlotAt(overlay ? m_OverlaySlot : m_CurrentSlot);
    return slot != nullptr ? slot->IsSettled() : 1;
}

// 1 when the step's main part has the hold flag without the loop flag. A part with both gives 0,
// while a missing slot, step or main part gives 1, so waiting code can go on.
int CBattleChar::IsHeld(bool overlay) const {
    const CBattleVXOCash* slot = SlotAt(overlay ? m_OverlaySlot : m_CurrentSlot);
    if (slot == nullptr || slot->GetCurrentStep() == nullptr ||
        slot->GetCurrentStep()->main == nullptr) {
        return 1;
    }
    const DWORD flags = slot->GetCurrentStep()->main->GetFlags();
    return (flags & BattleVxoHold) != 0 && (flags & BattleVxoLoop) == 0 ? 1 : 0;
}

// Walks all slots, not just the visible ones, so any slot chosen later already has the right
// state.
HRESULT CBattleChar::SetHidden(bool on) {
    for (CBattleVXOCash& slot : m_Slots) {
        if (on) {
            slot.Hide();
        } else {
            slot.Show();
        }
    }
    m_Hidden = on ? 1 : 0;
    return S_OK;
}

// Selecting is destructive: the steps already in slot n are dropped, so select once and then add
// all its steps. An index out of range selects nothing, and AddScriptStep then ignores its steps.
void CBattleChar::SetScriptSlot(INT32 n) {
    if (n >= 0 && n < BattleMotionSlotCount) {
        ResetSlot(n);
        m_ScriptSlot = n;
    } else {
        m_ScriptSlot = -1;
    }
}

void CBattleChar::ResetSlot(INT32 n) {
    CBattleVXOCash* slot = SlotAt(n);
    if (slot == nullptr) {
        return;
    }
    // Preload depth and side belong to the slot rather than to its steps, so they are saved across
    // Clear.
    const DWORD depth = slot->GetPreloadDepth();
    const INT32 side = slot->GetSide();
    slot->Clear();
    slot->SetPreloadDepth(depth);
    slot->SetSide(side);
}

// Adds a step to the slot being filled. Without one the step is dropped and S_OK returned, so a
// script may run with no target slot. The caller's main descriptor is modified.
HRESULT CBattleChar::AddScriptStep(SBattleVXODesc* mainDesc, const SBattleVXODesc* subDesc) {
    if (mainDesc == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    CBattleVXOCash* slot = GetScriptSlot();
    if (slot == nullptr) {
        return S_OK;
    }
    // The character id goes in the upper 16 bits and the slot in the lower: id 5 in slot 3 gives
    // 0x50003. The same motion of two characters with different ids thus gets different values.
    mainDesc->startId =
        (static_cast<DWORD>(CharacterId()) << 16) + static_cast<DWORD>(m_ScriptSlot);
    const HRESULT hr = slot->AddStep(mainDesc, subDesc);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
        return hr;
    }
    if (UsesVariant()) {
        const float scale = static_cast<float>(m_Char.GetDefine()->modelScaleVariant) / 100.0f;
        slot->SetScale(scale, scale);
    }
    return S_OK;
}

void CBattleChar::SetScriptSlotPreloadDepth(DWORD n) {
    if (CBattleVXOCash* slot = GetScriptSlot(); slot != nullptr) {
        slot->SetPreloadDepth(n);
    }
}

// Without all, just the slot being filled is preloaded, and having none is no error. With all, the
// first failure ends the loop and later slots are not requested.
HRESULT CBattleChar::PreloadSlots(bool all) {
    if (!all) {
        CBattleVXOCash* slot = GetScriptSlot();
        return slot != nullptr ? slot->PreloadTextures() : S_OK;
    }
    for (CBattleVXOCash& slot : m_Slots) {
        const HRESULT hr = slot.PreloadTextures();
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// Returns 1 when ready and 0 while loading or on an error. The two zeros differ through hr, which
// is written on a load failure alone, so the caller must set it to S_OK beforehand. An invalid
// index, including -1, returns 0 and leaves hr untouched.
int CBattleChar::PollSlotLoads(HRESULT* hr, INT32 which) {
    HRESULT result = S_OK;
    int ready = 0;
    if (which >= 0 && which < BattleMotionSlotCount) {
        ready = m_Slots[which].PollLoads(&result);
    } else if (which == -2) {
        ready = 1;
        for (CBattleVXOCash& slot : m_Slots) {
            // The loop goes on after a slot that is not ready, so the loads of all slots are
            // collected in the same call. One unfinished slot is enough to make the result 0.
            if (slot.PollLoads(&result) == 0) {
                ready = 0;
            }
            if (FAILED(result)) {
                break;
            }
        }
    } else {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return 0;
    }
    if (FAILED(result)) {
        if (hr != nullptr) {
            *hr = result;
        }
        BattleReport(SRCLOC, LogLevelError, result, kTitle, u"Error.");
        return 0;
    }
    return ready;
}

// Both pointers are optional: without a slot this just projects the point, and without a camera
// the stored screen position keeps its last value. The projection uses a fixed 800 by 600 screen,
// so GetScreenX and GetScreenY are in those units.
HRESULT CBattleChar::PlaceSlot(CBattleVXOCash* slot, INT32 x, INT32 y, INT32 z,
                               CVGSCamera* camera) {
    if (slot != nullptr) {
        slot->SetPosition(x, y, z, (m_Flags & BattleCharSubCoordinates) != 0);
    }
    if (camera != nullptr) {
        POINT p = {0, 0};
        INT32 inFront = 0;
        float distance = 0, depth = 0;
        camera->ProjectToScreen(&p, &inFront, &distance, &depth, static_cast<float>(x),
                                static_cast<float>(y), static_cast<float>(z), {800, 600}, nullptr);
        m_ScreenX = static_cast<float>(p.x);
        m_ScreenY = static_cast<float>(p.y);
    }
    return S_OK;
}

HRESULT CBattleChar::SetPosition(INT32 x, INT32 y, INT32 z, CVGSCamera* camera) {
    return PlaceSlot(GetCurrentSlot(), x, y, z, camera);
}

HRESULT CBattleChar::SetOverlayPosition(INT32 x, INT32 y, INT32 z, CVGSCamera* camera) {
    return PlaceSlot(GetOverlaySlot(), x, y, z, camera);
}

// Without a current slot the outputs are left untouched and S_OK is still returned, so callers
// must initialise them.
HRESULT CBattleChar::GetPosition(float* x, float* y, float* z) const {
    if (x == nullptr || y == nullptr || z == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    if (const CBattleVXOCash* slot = SlotAt(m_CurrentSlot); slot != nullptr) {
        INT32 p[3] = {};
        slot->GetPosition(&p[0], &p[1], &p[2], false);
        *x = static_cast<float>(p[0]);
        *y = static_cast<float>(p[1]);
        *z = static_cast<float>(p[2]);
    }
    return S_OK;
}

HRESULT CBattleChar::UpdateScreenPosition(CVGSCamera* camera) {
    if (camera == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    // Starts at zero because GetPosition may write nothing; the origin is then projected.
    float p[3] = {};
    GetPosition(&p[0], &p[1], &p[2]);
    return PlaceSlot(nullptr, static_cast<INT32>(p[0]), static_cast<INT32>(p[1]),
                     static_cast<INT32>(p[2]), camera);
}

// Gives 0, 0 when there is no current slot, step or main part. Both pointers are written at once
// and must not be null.
void CBattleChar::GetRootScreenPosition(INT32* x, INT32* y) const {
    *x = *y = 0;
    const CBattleVXOCash* slot = SlotAt(m_CurrentSlot);
    if (slot != nullptr && slot->GetCurrentStep() != nullptr &&
        slot->GetCurrentStep()->main != nullptr) {
        slot->GetCurrentStep()->main->GetRootScreenPosition(x, y);
    }
}

void CBattleChar::GetMarkerScreenPosition(INT32* x, INT32* y) const {
    *x = *y = 0;
    const CBattleVXOCash* slot = SlotAt(m_CurrentSlot);
    if (slot != nullptr && slot->GetCurrentStep() != nullptr &&
        slot->GetCurrentStep()->main != nullptr) {
        slot->GetCurrentStep()->main->GetMarkerScreenPosition(x, y);
    }
}

// Takes a plain function pointer, so the lambdas passed in cannot capture; the value travels as
// the second argument instead.
void CBattleChar::ForCurrentAndOverlay(void (*f)(CBattleVXOCash*, float), float value) {
    for (CBattleVXOCash* slot : {GetCurrentSlot(), GetOverlaySlot()}) {
        if (slot != nullptr) {
            f(slot, value);
        }
    }
}

void CBattleChar::SetAlpha(float a) {
    if (CBattleVXOCash* current = GetCurrentSlot(); current != nullptr) {
        current->SetAlpha(a);
    }
    if (CBattleVXOCash* overlay = GetOverlaySlot();
        overlay != nullptr && m_OverlaySlot != BattleMotionCutin) {
        overlay->SetAlpha(a);
    }
}

void CBattleChar::SetYaw(float deg) {
    ForCurrentAndOverlay([](CBattleVXOCash* s, float v) { s->SetYaw(static_cast<INT32>(v)); }, deg);
}

void CBattleChar::SetPitch(float deg) {
    ForCurrentAndOverlay([](CBattleVXOCash* s, float v) { s->SetPitch(static_cast<INT32>(v)); },
                         deg);
}

void CBattleChar::SetRoll(float deg) {
    ForCurrentAndOverlay([](CBattleVXOCash* s, float v) { s->SetRoll(static_cast<INT32>(v)); },
                         deg);
}

void CBattleChar::SetScaleX(float f) {
    ForCurrentAndOverlay([](CBattleVXOCash* s, float v) { s->SetScaleX(v); }, f);
}

void CBattleChar::SetScaleY(float f) {
    ForCurrentAndOverlay([](CBattleVXOCash* s, float v) { s->SetScaleY(v); }, f);
}

// Returns 0 when the viewport was set and 1 when there was no slot to set it on.
int CBattleChar::SetCutinViewport(bool overlay) {
    CBattleVXOCash* slot = overlay ? GetOverlaySlot() : GetCurrentSlot();
    if (slot == nullptr) {
        return 1;
    }
    slot->SetCutinViewport();
    return 0;
}

void CBattleChar::SetCurrentSkill(CSkillData* skill) {
    m_pCurrentSkill = skill;
    // Clearing the skill leaves the last chain list selected; RollChainSkill does not use it then,
    // because it returns early without a skill.
    if (skill != nullptr) {
        m_Char.GetChainAttacks()->SelectList(skill->GetData().identifier);
    }
}

// Null means no current skill, no chain rolled, or a rolled skill that is not usable. The result
// does not become the current skill: the caller has to pass it to SetCurrentSkill, otherwise the
// next roll uses the same list again.
CSkillData* CBattleChar::RollChainSkill() {
    if (m_pCurrentSkill == nullptr) {
        return nullptr;
    }
    CCAtackElementLoader* chains = m_Char.GetChainAttacks();
    // Selected again before each roll, so the roll does not depend on which list was selected
    // last.
    chains->SelectList(m_pCurrentSkill->GetData().identifier);
    const SSkillRate* next = chains->RollNextChain();
    if (next == nullptr) {
        return nullptr;
    }
    return m_Char.GetSkillCtrl()->FindUsableSkill(next->identifier);
}
