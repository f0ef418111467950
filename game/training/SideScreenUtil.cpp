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
        levels[k] = values[k] < 3 ? 0 : 3;
    }
}

HRESULT RebuildFromPicture(CSZTexture* target, CSTexture* picture) {
    if (target == nullptr || picture == nullptr || target->GetVideo() == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = CopyTextureRect(target->GetTexture(), 0, 0, picture->GetTexture(), nullptr);
    if (SUCCEEDED(hr)) {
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
