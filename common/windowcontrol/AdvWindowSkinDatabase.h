// The window skin database: every named skin of the skin definition file and the names of the
// image sets they use. Loaded once by the skin job, read only afterwards.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/windowcontrol/AdvWindowSkinInfo.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// What the statement handlers keep between statements of one load.
struct SSkinParseState {
    AdvWindow::CSkinInfo* skin = nullptr;         // the open "Skin" block
    AdvWindow::CWindowSkinInfo* window = nullptr; // the open window block
    BYTE waitIconPlain = 1;                       // of the open "WaitIcon" block
    DWORD waitIconKind = kWaitIconKinds + 1;      // 8: none
    SWaitIconSkin waitIcon;
    SSkinAnchor namePosition[2];
    INT32 nameSize[5] = {}; // LeftMargin, RightMargin, WidthMin, WidthMax, Height
    SSkinAnchor facePosition[2];
    SSkinAnchor faceOrigin[2];
    SSkinVariableLayer variableLayer;
    SSkinFixedLayer fixedLayer;
    SSkinTextStyle textStyle;
    POINT* statusOffsets = nullptr; // of the pending layer while "StatusOffset" is open
    DWORD skinFlags = 0;
    DWORD windowFlags = 0;
};

constexpr DWORD kSkinWaitIconNone = kWaitIconKinds + 1;

// Once-only statements of a skin block.
enum : DWORD {
    SkinBlockImageSet = 0x1,
    SkinBlockMessageWindow = 0x2,
    SkinBlockNameWindow = 0x4,
    SkinBlockFirstWaitIcon = 0x10,        // Push; one bit per kind upwards
    SkinBlockFirstHiddenWaitIcon = 0x800, // HiddenPush
    SkinBlockFaceWindow = 0x40000,
};
constexpr DWORD kSkinWindowHasText = 0x1;

namespace AdvWindow {

class CSkinDatabase {
public:
    class CSkinData : public CSkinInfo {
    public:
        CSkinData() = default;
        ~CSkinData() override = default;
        const WCHAR* GetName() const { return m_Name; }
        HRESULT SetName(const WCHAR* name);

    private:
        WCHAR m_Name[kSkinNameMaxChars + 1] = {};
    };

    CSkinDatabase() = default;
    virtual ~CSkinDatabase() = default;
    CSkinDatabase(const CSkinDatabase&) = delete;
    CSkinDatabase& operator=(const CSkinDatabase&) = delete;

    HRESULT Load(HANDLE file, DWORD size, bool compiled);
    void Clear();

    // A copy of the default skin under that name; null (with *result) for a null, too long or
    // present name, or when the copy fails.
    CSkinData* AddSkin(const WCHAR* name, HRESULT* result = nullptr);
    // Exact, case-sensitive match: the index, or -1.
    INT32 FindSkin(const WCHAR* name, CSkinData** out) const;
    DWORD GetSkinCount() const { return static_cast<DWORD>(m_Skins.size()); }

    // Image-set names compare without regard to case; each is kept once, as first written.
    INT32 AddImageSetName(const WCHAR* name);
    INT32 FindImageSetIndex(const WCHAR* name) const;
    const WCHAR* GetImageSetNameAt(DWORD index) const;
    DWORD GetImageSetCount() const { return static_cast<DWORD>(m_ImageSetNames.size()); }

    // Present only while a load runs (and after a failed one).
    SSkinParseState* GetParseState() { return m_ParseState.get(); }

private:
    std::list<CSkinData> m_Skins;
    std::vector<std::u16string> m_ImageSetNames;
    CSkinInfo m_DefaultSkin;
    std::unique_ptr<SSkinParseState> m_ParseState;
};

} // namespace AdvWindow

// The one database of the program.
extern AdvWindow::CSkinDatabase g_SkinDatabase;

// Loads the data folder's "skin" (".dtax", else ".bin") into the database.
HRESULT LoadWindowSkin();
AdvWindow::CSkinDatabase::CSkinData* FindSkinData(const WCHAR* name);
INT32 FindSkinIndex(const WCHAR* name);
