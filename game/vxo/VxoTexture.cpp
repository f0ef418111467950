/*
 * Keeps a fixed-size pool of texture records, addressed by index, and loads PNG images from the
 * player's image archive into them. The array is made by the first allocation and does not move
 * until ReleaseVxoTexturePool, so record pointers hold until then. Allocation picks an index,
 * loading fills that record's image and sizes, and inUse decides whether the index may be given
 * out again.
 */
#include "game/vxo/VxoTexture.h"

#include <new>

#include "common/utilitys/DataFile.h"
#include "common/utilitys/PngUtility.h"
#include "common/utilitys/Utility.h"
#include "game/vxo/VxoPlay.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"

namespace {

VxoTextureRecord* g_records = nullptr;
// High-water mark: indices below it can be looked up, and resetting records does not lower it.
DWORD g_handedOut = 0;

} // namespace

INT32 g_VxoShadowRecord = -1;
CVTexture* g_VxoShadowTexture = nullptr;

void VxoTextureRecord::Reset() {
    image.Release();
    name.clear();
    width = height = textureSize = 0;
    loadedSize = {};
    deviceSlot = -1;
    deviceCreated = false;
    inUse = false;
}

INT32 VxoTextureSizeFor(INT32 width, INT32 height) {
    const INT64 side = width > height ? width : height;
    // Smallest power of two that holds the longer side: 100 x 300 gives 512, 256 x 256 stays 256,
    // and 0 x 0 gives 1.
    for (INT64 size = 1; size <= (INT64{1} << 30); size <<= 1) {
        if (size >= side)
            return static_cast<INT32>(size);
    }
    return -1;
}

INT32 AllocVxoTextureRecord() {
    if (!g_records) {
        g_records = new (std::nothrow) VxoTextureRecord[VXO_TEXTURE_RECORDS];
        if (!g_records)
            return -1;
    }
    // Freed records are reused before the mark grows. inUse is not set here, so a record stays on
    // offer to the next call until it is set.
    for (DWORD i = 0; i < g_handedOut; ++i) {
        if (!g_records[i].inUse)
            return static_cast<INT32>(i);
    }
    if (g_handedOut >= VXO_TEXTURE_RECORDS) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CTestVXOPlay::LoadTexture",
                      u"テクスチャー確保できません。最大を超えました。");
        return -1;
    }
    return static_cast<INT32>(g_handedOut++);
}

VxoTextureRecord* GetVxoTextureRecord(INT32 index) {
    // A negative index, such as the -1 of a failed allocation, gives null without a message.
    if (index < 0)
        return nullptr;
    if (!g_records || static_cast<DWORD>(index) >= g_handedOut) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CTestVXOPlay::GetTextureRecord",
                      u"テクスチャインデックスが最大より大きいです。");
        return nullptr;
    }
    return &g_records[index];
}

HRESULT LoadVxoTextureRecord(INT32 index, const WCHAR* name) {
    VxoTextureRecord* record = GetVxoTextureRecord(index);
    if (!record || !name || !name[0]) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    const WCHAR* archive = CTestVXOPlay::GetImageArchive();
    CPartialFile file;
    HRESULT hr = OpenDataFile(&file, archive, name, nullptr);
    // A missing image falls back to "!.png"; if that fails too, the record is left untouched.
    if (FAILED(hr))
        hr = OpenDataFile(&file, archive, u"!.png", nullptr);
    if (FAILED(hr))
        return hr;
    SIZE size = {};
    hr = LoadPngForSTexture(&record->image, &size, file.GetNativeHandle(), 0, name, 0, true,
                            nullptr, nullptr);
    file.Close();
    if (FAILED(hr)) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CTestTexture::LoadFile",
                      u"テクスチャのロードに失敗しました。\n FileName = %s \n", name);
        return hr;
    }
    record->width = size.cx;
    record->height = size.cy;
    record->textureSize = VxoTextureSizeFor(size.cx, size.cy);
    return S_OK;
}

void ResetAllVxoTextureRecords() {
    if (!g_records)
        return;
    // The array and the mark stay, so known indices still resolve, now to empty records.
    for (DWORD i = 0; i < VXO_TEXTURE_RECORDS; ++i)
        g_records[i].Reset();
}

void ReleaseVxoTexturePool() {
    delete[] g_records;
    g_records = nullptr;
    g_handedOut = 0;
}
