/*
 * Helpers shared by screens that put buttons and heroine pictures over another part. They reduce
 * affection to two levels, decode pictures from the archive, copy a decoded picture into a texture
 * that is already loaded, and build a root item with its buttons. Failures of the pictures and
 * buttons are logged here and returned as well.
 */
#include "game/training/SideScreenUtil.h"

#include "common/directgraphics/GsCopy.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "game/GameUtil.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

void GetHeroineAffectionLevels(INT32 levels[kSideScreenHeroines]) {
    int values[kSideScreenHeroines] = {};
    GetHeroineAffection(&values[0], &values[1], &values[2], &values[3]);
    for (DWORD k = 0; k < kSideScreenHeroines; ++k) {
        // Two levels only: an affection of 2 gives 0, while 3 or 7 gives 3. Callers can add the
        // result straight to an index as an offset.
        levels[k] = values[k] < 3 ? 0 : 3;
    }
}

HRESULT RebuildFromPicture(CSZTexture* target, CSTexture* picture) {
    if (target == nullptr || picture == nullptr || target->GetVideo() == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = CopyTextureRect(target->GetTexture(), 0, 0, picture->GetTexture(), nullptr);
    if (SUCCEEDED(hr)) {
        // The copy changes only the system texture, so nothing new is visible until this upload.
        hr = target->GetVideo()->Upload(true);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT LoadSideScreenPicture(CSTexture* texture, const WCHAR* container, DWORD index) {
    CArchiveReader file;
    HRESULT hr = OpenDataFile(&file, u"gd.arc", container, nullptr);
    if (SUCCEEDED(hr)) {
        hr = LoadKavPictureForSTexture(texture, nullptr, file.GetNativeHandle(), index, true, 0, 0,
                                       0, container, nullptr, 0);
    }
    file.Close();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

INT32 SideScreenAnswerNothing(CTaskInfo*, DWORD, TaskMsgParam) {
    return 0;
}

// The root is made first because the buttons are its children. A failure part way leaves the items
// made so far in place, and the caller removes them through *root.
HRESULT CreateSideScreenButtons(GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId,
                                GsUIF::ItemProc procedure, UINT_PTR work, const SSZPart* places,
                                DWORD count, WORD firstId, GsUIF::CItem** root,
                                SSideScreenButton* buttons) {
    HRESULT hr =
        GsUIF::CreatePlainItem(root, control, parentItem, itemId, work, work, procedure, work, 0);
    for (DWORD k = 0; k < count && SUCCEEDED(hr); ++k) {
        GsUIF::SItemDesc desc{};
        desc.id = static_cast<WORD>(firstId + k);
        desc.flags = GsUIF::ITEM_FOCUSABLE;
        desc.x = places[k].x;
        desc.y = places[k].y;
        desc.width = places[k].width;
        desc.height = places[k].height;
        // All four directions step through the buttons in the order of places, whatever their
        // position on the screen.
        desc.navUp = GsUIF::NAV_PREVIOUS;
        desc.navDown = GsUIF::NAV_NEXT;
        desc.navLeft = GsUIF::NAV_PREVIOUS;
        desc.navRight = GsUIF::NAV_NEXT;
        // The item keeps the address of its record, so the buttons array must outlive the items.
        // The places are only read during this call and may be local.
        desc.user1 = reinterpret_cast<UINT_PTR>(&buttons[k]);
        desc.user2 = work;
        hr = control->CreateItem(&buttons[k].item, *root, GsUIF::FORMCLASS_BUTTON, &desc, nullptr);
        if (SUCCEEDED(hr)) {
            buttons[k].item->SetInputLevel(control->GetInputLevel(false));
        }
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    (*root)->Enable(false);
    return S_OK;
}
