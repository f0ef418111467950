// The drawn pieces of the save/load screen: pictures of its atlas, picture-set buttons, slot
// frames, slot contents and their three text lines, and the small drawing helpers defined with
// the screen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/directgraphics/Texture.h"
#include "common/textcontrol/TextField.h"
#include "common/textcontrol/TextFieldCharRender.h"
#include "common/windowcontrol/PolyWindow.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CSaveDataInfo2;
class CTexture;

// A rectangle of the atlas drawn at an offset from its owner's position.
struct SaveDataPicture {
    INT32 offsetX;
    INT32 offsetY;
    INT32 sourceX;
    INT32 sourceY;
    INT32 width;
    INT32 height;
    DWORD blend; // 0 normal, 1 add
};

struct SaveDataPictureSet {
    const SaveDataPicture* normal;
    const SaveDataPicture* focused;
    const SaveDataPicture* pressed;
    const SaveDataPicture* background;      // drawn while not focused
    const SaveDataPicture* focusBackground; // drawn while focused or pressed
    const SaveDataPicture* currentMark;     // drawn on the current page's tab
};

// A frame window of a slot frame: its place, size and draw mode, and its frame description
// (whose texture is replaced by the atlas).
struct SaveDataFrameWindow {
    INT32 x;
    INT32 y;
    INT32 width;
    INT32 height;
    DWORD drawMode;
    SPolyWindowDesc desc;
};

constexpr DWORD SAVEDATA_ELEMENT_FRAME = 196;  // points to a SaveDataFrameWindow
constexpr DWORD SAVEDATA_ELEMENT_PICTURE = 28; // points to a SaveDataPicture

struct SaveDataFrameElement {
    DWORD kind; // other kinds are skipped
    const void* data;
};

struct SaveDataFrameDesc {
    const SaveDataFrameElement* foreground;
    DWORD foregroundCount;
    const SaveDataFrameElement* highlight;
    DWORD highlightCount;
    const SaveDataFrameElement* background;
    DWORD backgroundCount;
};

// The face of a picture button; without a set it draws nothing.
class CSaveDataButtonB {
public:
    virtual ~CSaveDataButtonB() = default;
    HRESULT Draw(DWORD focusMode, bool disabled, INT32 x, INT32 y, INT32 width, INT32 height,
                 WORD alpha, WORD blink) const;

    const SaveDataPictureSet* m_pSet = nullptr;
    CVTexture* m_pAtlas = nullptr;
};

// A slot's frame: lists of frame windows and pictures drawn behind, on focus and in front.
class CSaveDataButton {
public:
    virtual ~CSaveDataButton() = default;
    HRESULT Setup(const SaveDataFrameDesc* desc, CVTexture* atlas);
    HRESULT Draw(DWORD focusMode, bool disabled, INT32 x, INT32 y, WORD alpha, WORD glow);

private:
    struct SElement {
        const SaveDataFrameElement* element;
        std::unique_ptr<CPolyWindow> window; // kind 196 only
    };
    HRESULT BuildList(std::vector<SElement>* list, const SaveDataFrameElement* elements,
                      DWORD count);
    HRESULT DrawList(std::vector<SElement>& list, INT32 x, INT32 y, WORD alpha, WORD glow);

    const SaveDataFrameDesc* m_pDesc = nullptr;
    CVTexture* m_pAtlas = nullptr;
    std::vector<SElement> m_Foreground;
    std::vector<SElement> m_Background;
    std::vector<SElement> m_Highlight;
};

// What one visible slot position shows: its thumbnail and three lines of text.
class CSaveDataContent {
public:
    CSaveDataContent() = default;
    virtual ~CSaveDataContent() { Release(); }
    CSaveDataContent(const CSaveDataContent&) = delete;
    CSaveDataContent& operator=(const CSaveDataContent&) = delete;

    HRESULT Initialize();
    // 0x80040203 without a video texture, else 1.
    HRESULT Upload();
    void Release();
    void ClearTexts();

    CSTexture m_Thumbnail;
    CVTexture* m_pThumbnailVideo = nullptr;
    CTextFieldCharTextureBuffer m_Glyphs;
    CTextField m_Fields[3];
};

// The three texts of a slot and their colour.
struct SSlotTexts {
    std::u16string lines[3];
    DWORD colour = 0xFFFFFF;
};
// "no.07 - はじめから" while the header is unknown; else the number, title and comment, the play
// time and the save date. Light green on the auto and quick pages, cyan for a clear-data save.
SSlotTexts MakeSlotTexts(const CSaveDataInfo2& info, const WCHAR* prefix, DWORD number,
                         bool autoOrQuick);
// The texts written into the three fields.
HRESULT FormatSlotTexts(const CSaveDataInfo2* info, CTextField* fields, const WCHAR* prefix,
                        DWORD number, bool autoOrQuick);

// Picture index (0..5) of table 0 or 1; null (logged) past the end.
const SaveDataPicture* GetSaveDataWindowPicture(DWORD index, DWORD table);
// A picture at (x, y) plus its offsets.
HRESULT DrawSaveDataPicture(const SaveDataPicture* picture, CTexture* atlas, INT32 x, INT32 y,
                            DWORD colour, WORD alpha);
