/*
 * Runs the adventure message window: it builds the textures, the UI item and the two texts,
 * applies a skin to three window renders, then places, fades, updates and draws them. Initialize
 * has to succeed before ApplySkin, which refuses an empty texture list, and Layout does nothing
 * until ApplySkin has stored a skin. In each frame the update task steps a state table that drives
 * the current motion, then the texts and faces, and the draw task paints the windows whose flag
 * bits are set. The texts call back into the style procedures here, which read the skin and scene
 * settings through the window pointer passed as their user value.
 */
#include "common/windowcontrol/AdvWindowWork.h"

#include <new>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/Texture.h"
#include "common/savecontrol/SystemInf.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/windowcontrol/AdvWindowMotion.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/Logger.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")
#define LOG_HR(hr) LogPrintfHr(hr, SRCLOC, LogLevelError, u"error")

namespace {

// Initialize passes a count of 2 together with this array, so the two have to change together.
constexpr UINT kGlyphCacheSides[2] = {512, 512};
constexpr WORD kMessageTextItem = 100;
constexpr WORD kNameTextItem = 200;
// This colour and the edge colour below repeat the defaults of SSceneTextSettings. A change here
// needs the same change there, or null settings and fresh settings would look different.
constexpr DWORD kTextColour = 0xFFFFFF;
constexpr DWORD kEdgeColour = 0x99373E;

// The user value is the this pointer that Initialize hands to both texts, so it has to be cast
// back to exactly this class and not to one of its bases.
CTWork_AdvWindow* WindowOf(UINT_PTR user) {
    return reinterpret_cast<CTWork_AdvWindow*>(user);
}

// The block both style procedures fill from a skin window's text style.
void FillSkinBlock(const SSkinTextStyle& style, DWORD faceId, INT32 size, WORD rubySize,
                   DWORD colour, DWORD edge, SAdvTextContext* context, SAdvTextSkinBlock* skin) {
    context->firstWord = 0;
    // The context gets the skin's unscaled font size, while the block gets the size the caller
    // worked out. With a style size of 24 at 150 percent, this field is 24 and skin->size is 36.
    context->defaultSize = static_cast<INT16>(style.textFontSize);
    context->defaultColor = kTextColour;
    skin->faceId = faceId;
    skin->size = static_cast<INT16>(size);
    skin->rubySize = rubySize;
    skin->weight = style.textFontWeight;
    skin->charSpace = style.charSpace;
    skin->lineSpace = style.lineSpace;
    skin->align = static_cast<BYTE>(style.charAline);
    skin->faceColor = colour;
    skin->shadowColor = edge;
    skin->quality = g_SystemInf.GetTextAntialiasMode();
}

// Style callback of the message text. The face may be overridden by the info pack, size and
// colours follow the scene settings, and the rest comes from the message skin. It fails without a
// pack or a message skin, so the message cannot be styled before ApplySkin.
HRESULT MessageStyleProc(SAdvTextContext* context, SAdvTextSkinBlock* skin, UINT_PTR user) {
    CTWork_AdvWindow* window = WindowOf(user);
    const CAdvTextInfoPack* pack = window->GetInfoPack();
    if (pack == nullptr) {
        return LOG_HR(HR_INVALID_DATA);
    }
    const SMessageWindowSkin* message = window->GetSkinState()->message;
    if (message == nullptr || message->info == nullptr) {
        return LOG_HR(HR_MISSING_OBJECT);
    }
    const SSkinTextStyle& style = message->info->TextStyle();
    const SSceneTextSettings* settings = window->GetTextSettings();
    // A skin value of -1 in the pack means no override, and the skin's own face is used.
    const DWORD face =
        pack->m_SkinValue != -1 ? static_cast<DWORD>(pack->m_SkinValue) : style.fontFace;
    // Multiplying before dividing keeps the percentage from being rounded away; the result is cut
    // to a whole number. Size 25 at 110 percent is 2750 / 100, which gives 27.
    const INT32 size =
        static_cast<INT32>(style.textFontSize * GetSceneTextSizePercent(settings) / 100);
    FillSkinBlock(style, face, size, style.rubyFontSize, GetSceneTextColour(settings),
                  GetSceneTextEdgeColour(settings), context, skin);
    return S_OK;
}

// Style callback of the name text. It uses neither the info pack nor the scene settings: the size
// is the skin's own, the ruby size is 0 and the colours are fixed, so changing the scene's text
// settings leaves the name as it is.
HRESULT NameStyleProc(SAdvTextContext* context, SAdvTextSkinBlock* skin, UINT_PTR user) {
    const SNameWindowSkin* name = WindowOf(user)->GetSkinState()->name;
    if (name == nullptr || name->info == nullptr) {
        return LOG_HR(HR_MISSING_OBJECT);
    }
    const SSkinTextStyle& style = name->info->TextStyle();
    FillSkinBlock(style, style.fontFace, style.textFontSize, 0, kTextColour, kEdgeColour, context,
                  skin);
    return S_OK;
}

// Both texts use this to turn the block filled above into the style of a character. Shadow and
// edge share one colour, because FillSkinBlock stores the edge colour in shadowColor.
HRESULT GlyphStyleProc(STextCharStyle* style, const SAdvTextContext*, const SAdvTextSkinBlock* skin,
                       UINT_PTR) {
    style->faceColor = skin->faceColor;
    // One system setting switches both effects together. With it off no effect bit is set, though
    // the offsets, colours and alphas below are still filled in.
    style->effectFlags = g_SystemInf.IsTextDecoration() ? CHAR_EFFECT_SHADOW | CHAR_EFFECT_EDGE : 0;
    style->quality = skin->quality;
    style->shadowX = 2;
    style->shadowY = 2;
    style->shadowColor = skin->shadowColor;
    style->shadowAlpha = 200;
    style->edgeX = 1;
    style->edgeY = 1;
    style->edgeColor = skin->shadowColor;
    style->edgeAlpha = 256;
    // This is the block's size, so for the message the scaled size arrives here and not the skin's
    // plain one.
    style->fixedHeight = static_cast<WORD>(skin->size);
    return S_OK;
}

// With character colours switched off, each key gives the same value with all bits set, which lies
// outside the 24-bit colours used elsewhere here.
DWORD ColourKeyProc(DWORD colorKey, UINT_PTR) {
    if (g_SystemInf.IsCharacterTextColour()) {
        return g_SystemInf.GetCharacterColour(colorKey, false);
    }
    return 0xFFFFFFFF;
}

} // namespace

// The null test sits in these three accessors so that MessageStyleProc can pass on the window's
// settings pointer untested.
DWORD GetSceneTextSizePercent(const SSceneTextSettings* settings) {
    return settings != nullptr ? settings->sizePercent : 100;
}

DWORD GetSceneTextColour(const SSceneTextSettings* settings) {
    return settings != nullptr ? settings->colour : kTextColour;
}

DWORD GetSceneTextEdgeColour(const SSceneTextSettings* settings) {
    return settings != nullptr ? settings->edgeColour : kEdgeColour;
}

// Indexed by m_State, so the rows must keep the order of the State values: created, idle and none
// do nothing, the two started states share StepStarted, and the last one plays the motion.
const CTWork_AdvWindow::StateStep CTWork_AdvWindow::s_StateSteps[StateCount] = {
    [](CTWork_AdvWindow& w, DWORD ms) { return w.StepNothing(ms); },
    [](CTWork_AdvWindow& w, DWORD ms) { return w.StepNothing(ms); },
    [](CTWork_AdvWindow& w, DWORD ms) { return w.StepNothing(ms); },
    [](CTWork_AdvWindow& w, DWORD ms) { return w.StepStarted(ms); },
    [](CTWork_AdvWindow& w, DWORD ms) { return w.StepStarted(ms); },
    [](CTWork_AdvWindow& w, DWORD ms) { return w.StepMotion(ms); },
};

// Indexed by the motion kind, so the rows must keep the order of the Motion values. StartMotion
// checks the range before it looks up a row.
const CTWork_AdvWindow::MotionStarter CTWork_AdvWindow::s_MotionStarters[MotionKinds] = {
    [](CTWork_AdvWindow& w, DWORD ms) { return w.StartFadeIn(ms); },
    [](CTWork_AdvWindow& w, DWORD ms) { return w.StartShow(ms); },
    [](CTWork_AdvWindow& w, DWORD ms) { return w.StartFadeOut(ms); },
    [](CTWork_AdvWindow& w, DWORD ms) { return w.StartHide(ms); },
};

CTWork_AdvWindow::~CTWork_AdvWindow() {
    Terminate();
}

// Each step runs only while hr is still a success, so the first failure skips the rest and
// Terminate takes down whatever was already built.
HRESULT CTWork_AdvWindow::Initialize(CTaskInfo* task, const SAdvWindowCreateInfo* info) {
    if (task == nullptr || info == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (info->skinTextureCount == 0 || info->skinTextureSides == nullptr ||
        info->messageEntries == 0 || info->infoPack == nullptr || info->textSettings == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Releases what an earlier Initialize built; otherwise the pointers overwritten below would
    // leak.
    Terminate();
    HRESULT hr = m_SkinTextures.Create(&g_Graphics, info->skinTextureCount, info->skinTextureSides);
    if (SUCCEEDED(hr) && info->spareTextureSize != 0) {
        // The source has to exist before the video texture can be attached to it. Both pointers go
        // straight into members, so a failure halfway is still cleaned up by Terminate.
        m_SpareSource = new (std::nothrow) CSTexture;
        hr = m_SpareSource == nullptr
                 ? E_OUTOFMEMORY
                 : m_SpareSource->Create(&g_Graphics, info->spareTextureSize, 0);
        if (SUCCEEDED(hr)) {
            hr = g_Graphics.CreateVTexture(&m_SpareVideo, info->spareTextureSize, 1, 0, false,
                                           nullptr);
        }
        if (SUCCEEDED(hr)) {
            hr = m_SpareVideo->AttachSource(m_SpareSource);
        }
    }
    // The shift and the cast keep bits 16 to 23. An item word of 0x00010064 gives a text flag of 1
    // here and an item id of 100 below.
    const BYTE textFlag = static_cast<BYTE>(info->itemWord >> 16);
    // Without a control no item is made, and both texts are then initialised with a null control
    // and a null item.
    if (SUCCEEDED(hr) && info->control != nullptr) {
        m_Control = info->control;
        // The item carries this window twice, once as its own pointer and once converted to the
        // CDebugHierarchy base, since the two addresses can differ.
        const GsUIF::SItemDesc desc = {
            static_cast<WORD>(info->itemWord & 0xFFFF),
            0,
            0,
            0,
            800,
            600,
            0x20001,
            0x20000,
            0x20001,
            0x20000,
            reinterpret_cast<UINT_PTR>(this),
            reinterpret_cast<UINT_PTR>(static_cast<CDebugHierarchy*>(this)),
            0};
        hr = m_Control->CreateItem(&m_Item, info->parentItem, u"Item", &desc, nullptr);
        if (SUCCEEDED(hr)) {
            m_Item->SetInputLevel(0);
        }
    }
    if (SUCCEEDED(hr)) {
        // Made before the texts, because both take its address and share it.
        hr = m_GlyphCache.Create(&g_Graphics, 2, kGlyphCacheSides);
    }
    const auto user = reinterpret_cast<UINT_PTR>(this);
    if (SUCCEEDED(hr)) {
        hr = m_MessageText.Initialize(info->messageEntries, textFlag, m_Control, m_Item,
                                      kMessageTextItem, &m_GlyphCache, &MessageStyleProc,
                                      &GlyphStyleProc, &ColourKeyProc, user);
    }
    if (SUCCEEDED(hr)) {
        // One entry is enough for the name, as SetText gives it a single string.
        hr = m_NameText.Initialize(1, textFlag, m_Control, m_Item, kNameTextItem, &m_GlyphCache,
                                   &NameStyleProc, &GlyphStyleProc, &ColourKeyProc, user);
    }
    if (SUCCEEDED(hr)) {
        // Starting sizes only. Layout later fits the name field to the skin, but moves the message
        // text without resizing its field.
        hr = m_MessageText.GetTextField()->SetSize(800, 600);
    }
    if (SUCCEEDED(hr)) {
        hr = m_NameText.GetTextField()->SetSize(800, 600);
    }
    if (FAILED(hr)) {
        Terminate();
        return LOG_HR(hr);
    }
    m_Faces.Reset();
    // The task is stored only after every step has succeeded. Terminate hides the task it finds in
    // m_Task, so a failed Initialize does not hide the one passed in.
    m_Task = task;
    m_InfoPack = info->infoPack;
    m_TextSettings = info->textSettings;
    // Message and name are enabled, but opacity is 0 and input is off, so nothing is visible until
    // a fade or ShowNow raises the opacity.
    m_Flags |= FlagMessage | FlagName;
    SetAllOpacity(0, 0);
    EnableTextInput(false);
    return S_OK;
}

// Takes things down users first: the motion holds pointers to the renders and texts, the texts use
// the item and the glyph cache, and the renders use the skin textures. Pointers are set to null so
// that a second call finds nothing left to free.
void CTWork_AdvWindow::Terminate() {
    delete m_Motion;
    m_Motion = nullptr;
    m_MessageText.Terminate();
    m_NameText.Terminate();
    m_Faces.Clear();
    // The control created the item, so the item has to be destroyed through it, before m_Control
    // is cleared.
    if (m_Item != nullptr && m_Control != nullptr) {
        m_Control->DestroyItem(m_Item);
    }
    m_Item = nullptr;
    m_Control = nullptr;
    for (auto& render : m_Renders) {
        render.ReleaseLayers();
    }
    m_SkinTextures.DetachSources();
    m_SkinIndex = -1;
    // With message null again, Layout and SetSize treat the window as having no skin.
    m_Skin = {};
    if (m_Task != nullptr) {
        HideTask(m_Task);
    }
    m_SkinTextures.Release();
    m_GlyphCache.Release();
    // The video texture came from g_Graphics and goes back there, ahead of the source attached to
    // it, which this class allocated itself.
    if (m_SpareVideo != nullptr) {
        g_Graphics.DeleteVTexture(m_SpareVideo);
        m_SpareVideo = nullptr;
    }
    delete m_SpareSource;
    m_SpareSource = nullptr;
    m_Task = nullptr;
}

// Binds and uploads the pictures first, because the renders build their layers on that texture
// list. The index and the skin state are stored last, so a failed call leaves both as they were.
HRESULT CTWork_AdvWindow::ApplySkin(INT32 index, const SAdvWindowSkinState* skin) {
    if (skin == nullptr || skin->message == nullptr || skin->name == nullptr ||
        skin->face == nullptr || skin->waitIcons == nullptr || skin->hiddenWaitIcons == nullptr ||
        skin->images == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (m_SkinTextures.GetCount() == 0) {
        return LOG_HR(HR_MISSING_OBJECT);
    }
    HRESULT hr = m_SkinTextures.BindImageList(skin->images);
    if (SUCCEEDED(hr)) {
        hr = m_SkinTextures.Upload(false);
    }
    // Same order as m_Renders, so that index i pairs each window with its own render.
    const AdvWindow::CWindowSkinInfo* windows[3] = {skin->message->info, skin->name->info,
                                                    skin->face->info};
    for (DWORD i = 0; i < 3 && SUCCEEDED(hr); ++i) {
        hr = m_Renders[i].SetLayers(windows[i], &m_SkinTextures);
        if (SUCCEEDED(hr)) {
            hr = m_Renders[i].Layout();
        }
    }
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    m_Faces.SetSkin(skin->face);
    m_SkinIndex = index;
    // Copies the pointers but not the records behind them, so the skin data has to stay alive
    // while it is applied.
    m_Skin = *skin;
    return S_OK;
}

// Derives all placement from m_Position and m_Size: the message render takes them directly, and
// name and face are anchored to its edges. ApplySkin lays out the renders but does not call this,
// so the positions of a new skin take effect with the next call.
HRESULT CTWork_AdvWindow::Layout() {
    if (m_Skin.message == nullptr) {
        return S_OK; // nothing to place before a skin
    }
    HRESULT hr = m_Renders[0].SetPosition(&m_Position);
    if (SUCCEEDED(hr)) {
        hr = m_Renders[0].SetSize(&m_Size);
    }
    // Used as left, top, right, bottom: entries 0 and 1 shift the text, 2 and 3 count only towards
    // a field's size. A window at x 40 with a left margin of 16 puts the text at x 56.
    const INT32* margin = m_Skin.message->info->TextStyle().areaMargin;
    if (SUCCEEDED(hr)) {
        hr = m_MessageText.SetPosition(m_Position.x + margin[0], m_Position.y + margin[1]);
    }
    // Anchors are resolved against the near and far edge of each axis. A window at x 100 with
    // width 600 gives ResolveAnchor the edges 100 and 700.
    const INT32 right = m_Position.x + m_Size.cx;
    const INT32 bottom = m_Position.y + m_Size.cy;
    const SNameWindowSkin& name = *m_Skin.name;
    m_NamePosition = {ResolveAnchor(m_Position.x, right, name.position[0]),
                      ResolveAnchor(m_Position.y, bottom, name.position[1])};
    const INT32* nameMargin = name.info->TextStyle().areaMargin;
    if (SUCCEEDED(hr)) {
        hr = m_Renders[1].SetPosition(&m_NamePosition);
    }
    if (SUCCEEDED(hr)) {
        hr = m_NameText.SetPosition(m_NamePosition.x + nameMargin[0],
                                    m_NamePosition.y + nameMargin[1]);
    }
    // The name field is the plate's largest size less the margins on both sides: a widthMax of 240
    // with margins of 12 and 8 leaves 220.
    if (SUCCEEDED(hr)) {
        hr = m_NameText.GetTextField()->SetSize(name.widthMax - nameMargin[2] - nameMargin[0],
                                                name.height - nameMargin[3] - nameMargin[1]);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Renders[1].SetSize(&m_Size);
    }
    const SFaceWindowSkin& face = *m_Skin.face;
    // Kept in a member because Draw places the faces at the same point as their render.
    m_FacePosition = {ResolveAnchor(m_Position.x, right, face.position[0]),
                      ResolveAnchor(m_Position.y, bottom, face.position[1])};
    if (SUCCEEDED(hr)) {
        hr = m_Renders[2].SetPosition(&m_FacePosition);
    }
    // Runs last, once each render has its new position and size.
    for (DWORD i = 0; i < 3 && SUCCEEDED(hr); ++i) {
        hr = m_Renders[i].Layout();
    }
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    return S_OK;
}

HRESULT CTWork_AdvWindow::SetPosition(const POINT* position) {
    if (position == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Kept even without a skin. Layout then returns S_OK without placing anything, and the point
    // is used once a skin is there.
    m_Position = *position;
    return Layout();
}

HRESULT CTWork_AdvWindow::SetSize(const SIZE* size) {
    if (size == nullptr || size->cx < 0 || size->cy < 0) {
        // Only the skin knows the default size, so asking for it before ApplySkin fails, while an
        // explicit size is accepted and kept.
        if (m_Skin.message == nullptr) {
            return LOG_HR(E_FAIL);
        }
        // Read into a local first, so that a failure leaves m_Size unchanged.
        SIZE defaultSize = {};
        const HRESULT hr = m_Skin.message->info->GetDefaultSize(&defaultSize);
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
        m_Size = defaultSize;
    } else {
        m_Size = *size;
    }
    return Layout();
}

// Both arguments are checked before the running motion is touched, so a bad call does not cut it
// short.
HRESULT CTWork_AdvWindow::StartMotion(DWORD kind, const DWORD* duration) {
    if (kind >= MotionKinds) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (duration == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // m_Motion has to be empty here, because StartFade overwrites the pointer without deleting it.
    // S_FALSE, for no motion, passes this test.
    const HRESULT hr = FinishMotion();
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    return s_MotionStarters[kind](*this, *duration);
}

// Serves both fade directions. The motion works on the renders and texts through plain pointers;
// once Setup succeeds m_Motion owns it, and a failed Setup leaves flags and state unchanged.
HRESULT CTWork_AdvWindow::StartFade(bool fadeIn, DWORD duration) {
    auto* fade = new (std::nothrow) CAdvWindowMotion_Fade;
    if (fade == nullptr) {
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    SAdvWindowFadeSetup setup;
    setup.fadeIn = fadeIn ? 1 : 0;
    setup.duration = duration;
    setup.messageRender = &m_Renders[0];
    setup.nameRender = &m_Renders[1];
    setup.faceRender = &m_Renders[2];
    setup.messageText = &m_MessageText;
    setup.nameText = &m_NameText;
    const HRESULT hr = fade->Setup(&setup);
    if (FAILED(hr)) {
        delete fade;
        return LOG_HR(hr);
    }
    m_Motion = fade;
    if (fadeIn) {
        m_Flags |= FlagShown;
    } else {
        m_Flags &= ~FlagShown;
    }
    m_State = StateStarted;
    return S_OK;
}

HRESULT CTWork_AdvWindow::StartFadeIn(DWORD duration) {
    return StartFade(true, duration);
}

HRESULT CTWork_AdvWindow::StartShow(DWORD) {
    m_Flags |= FlagShown;
    m_State = StateStarted;
    return E_NOTIMPL;
}

HRESULT CTWork_AdvWindow::StartFadeOut(DWORD duration) {
    return StartFade(false, duration);
}

HRESULT CTWork_AdvWindow::StartHide(DWORD) {
    m_Flags &= ~FlagShown;
    m_State = StateStartedHide;
    return E_NOTIMPL;
}

// Brings an unfinished motion to its end and deletes it. S_FALSE reports that there was none, so
// callers test with FAILED and not against S_OK. When Finish fails the motion is kept. m_State is
// left alone, and StepMotion deals with the missing motion.
HRESULT CTWork_AdvWindow::FinishMotion() {
    if (m_Motion == nullptr) {
        return S_FALSE;
    }
    if (!m_Motion->IsFinished()) {
        const HRESULT hr = m_Motion->Finish();
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    delete m_Motion;
    m_Motion = nullptr;
    return S_OK;
}

// A motion that has finished but has not been deleted yet counts as not playing.
bool CTWork_AdvWindow::IsMotionPlaying() const {
    return m_Motion != nullptr && !m_Motion->IsFinished();
}

void CTWork_AdvWindow::SetAllOpacity(INT32 renders, INT32 texts) {
    for (auto& render : m_Renders) {
        render.SetOpacity(renders);
    }
    m_MessageText.SetOpacity(texts);
    m_NameText.SetOpacity(texts);
}

void CTWork_AdvWindow::EnableTextInput(bool on) {
    m_MessageText.EnableInput(on);
    m_NameText.EnableInput(on);
}

// Shows the window without a fade. The motion is ended first, so that it cannot overwrite the
// opacity set here.
HRESULT CTWork_AdvWindow::ShowNow() {
    HRESULT hr = FinishMotion();
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    SetAllOpacity(255, 255);
    hr = Layout();
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    EnableTextInput(true);
    // Set after Layout, so a failed layout does not switch drawing on.
    m_Flags |= FlagShown;
    if (m_Task != nullptr && (m_Task->GetFlags() & 0x1) != 0) {
        m_Task->Show();
    }
    return S_OK;
}

// The task itself keeps running; the window disappears because Draw returns early once FlagShown
// is clear.
HRESULT CTWork_AdvWindow::HideNow() {
    const HRESULT hr = FinishMotion();
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    SetAllOpacity(0, 0);
    EnableTextInput(false);
    m_Flags &= ~FlagShown;
    return S_OK;
}

// Takes one scenario line, with the name record first when there is one. The name is replaced by
// each line that has one, while the message is cleared here only at a new page.
HRESULT CTWork_AdvWindow::SetText(const SAdvWindowText& text) {
    // SetNewPage only raises a flag, so the old page stays up until the next line arrives and
    // clears it.
    if ((m_Flags & FlagNewPage) != 0) {
        m_MessageText.Clear();
        m_NameText.Clear();
        m_Flags &= ~(FlagNewPage | FlagName);
    }
    const BYTE* strings = text.strings;
    DWORD count = text.stringCount;
    HRESULT hr = S_OK;
    if (text.hasName) {
        if (strings == nullptr || count == 0) {
            LOG_ERROR();
            return E_INVALIDARG;
        }
        m_Flags |= FlagName;
        m_NameText.Clear();
        hr = m_NameText.SetDefaultAlignment(1);
        if (SUCCEEDED(hr)) {
            // The name is one string with a feed time of 0 and no font, ruby, link or indent data;
            // only the default colours are shared with the message.
            hr = m_NameText.SetText(0xFFFFFFFF, 1, strings, 0, 0, 0, nullptr, nullptr, nullptr,
                                    nullptr, text.defColors);
        }
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
        // A record is a 4-byte little-endian length followed by that many bytes. A name of length
        // 6 moves the pointer by 10, onto the first message string.
        strings += le::Load32(strings) + 4;
        --count;
    } else {
        // Clearing the flag is enough to drop the plate, since Draw and RelayoutText test it. The
        // old string stays in m_NameText.
        m_Flags &= ~FlagName;
    }
    m_Flags |= FlagMessage;
    hr = m_MessageText.SetFeedMode(text.feedMode);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    // A line may consist of a name alone; the message then keeps its text, with only the feed mode
    // changed.
    if (count == 0) {
        return S_OK;
    }
    m_MessageText.SetDefaultAlignment(0);
    DWORD feedTime = g_SystemInf.GetTextSpeed();
    // A charFeedTime of 0 or more overrides the player's text speed; a negative one leaves the
    // system setting in force.
    if (m_Skin.message != nullptr && m_Skin.message->info->TextStyle().charFeedTime >= 0) {
        feedTime = static_cast<DWORD>(m_Skin.message->info->TextStyle().charFeedTime);
    }
    hr = m_MessageText.SetText(text.voiceId, count, strings, text.scriptIndex, text.scriptCursor,
                               feedTime, text.fonts, text.ruby, text.links, text.indents,
                               text.defColors);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    return S_OK;
}

void CTWork_AdvWindow::ClearText() {
    m_MessageText.Clear();
    m_NameText.Clear();
    // With both flags clear, Draw skips the two windows as well as their texts until SetText
    // raises the flags again.
    m_Flags &= ~(FlagMessage | FlagName);
}

HRESULT CTWork_AdvWindow::RelayoutText() {
    HRESULT hr = S_OK;
    if ((m_Flags & FlagMessage) != 0) {
        hr = m_MessageText.Relayout(true);
    }
    if (SUCCEEDED(hr) && (m_Flags & FlagName) != 0) {
        hr = m_NameText.Relayout(true);
    }
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    return S_OK;
}

HRESULT CTWork_AdvWindow::SetPlainTextStyle(bool on, bool relayout) {
    for (CAdvText* text : {&m_MessageText, &m_NameText}) {
        text->SetPlainStyle(on);
        // The setting is passed on in either case, but the costlier relayout runs only on request
        // and only for a text whose applied style still differs.
        if (relayout && text->IsPlainStyleApplied() != on) {
            const HRESULT hr = text->Relayout(false);
            if (FAILED(hr)) {
                return LOG_HR(hr);
            }
        }
    }
    return S_OK;
}

// The results point into the applied skin and into this window, so they hold only as long as both
// do. A select of 0 takes the hidden table, anything else the normal one.
HRESULT CTWork_AdvWindow::GetWaitIconSkin(DWORD select, DWORD kind, const SWaitIconSkin** record,
                                          AdvWindow::CSkinVTextureList** textures) {
    if (kind >= kWaitIconKinds || record == nullptr || textures == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (m_Skin.waitIcons == nullptr || m_Skin.hiddenWaitIcons == nullptr) {
        return LOG_HR(HR_MISSING_OBJECT);
    }
    *record = select != 0 ? &m_Skin.waitIcons[kind] : &m_Skin.hiddenWaitIcons[kind];
    *textures = &m_SkinTextures;
    return S_OK;
}

HRESULT CTWork_AdvWindow::RequestTempRelease() {
    HRESULT hr = m_SkinTextures.RequestTempRelease();
    if (SUCCEEDED(hr)) {
        hr = m_GlyphCache.RequestTempRelease();
    }
    if (SUCCEEDED(hr)) {
        hr = m_Faces.RequestTempRelease();
    }
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    return S_OK;
}

HRESULT CTWork_AdvWindow::TempRestore() {
    HRESULT hr = m_SkinTextures.TempRestore();
    if (SUCCEEDED(hr)) {
        hr = m_GlyphCache.TempRestore();
    }
    if (SUCCEEDED(hr)) {
        hr = m_Faces.TempRestore();
    }
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    return S_OK;
}

HRESULT CTWork_AdvWindow::StepNothing(DWORD) {
    return S_OK;
}

// Uses up one update without passing on the elapsed time, so a motion first advances in the update
// after the one that follows its start.
HRESULT CTWork_AdvWindow::StepStarted(DWORD) {
    m_State = StateMotion;
    return S_OK;
}

HRESULT CTWork_AdvWindow::StepMotion(DWORD elapsedMs) {
    // ShowNow, HideNow or FinishMotion may have deleted the motion between updates without
    // changing the state, so the state is put right here.
    if (m_Motion == nullptr) {
        m_State = StateIdle;
        return S_OK;
    }
    HRESULT hr = m_Motion->Update(elapsedMs);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    if (m_Motion->IsFinished()) {
        m_State = StateIdle;
        // The motion has already finished, so this call only deletes it.
        hr = FinishMotion();
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    return S_OK;
}

HRESULT CTWork_AdvWindow::Update(DWORD elapsedMs) {
    // An out-of-range state uses the row of StateNone, which does nothing, so the lookup stays
    // inside the table. FlagShown is not tested, so texts and faces also advance while the window
    // is hidden.
    HRESULT hr = s_StateSteps[m_State < StateCount ? m_State : StateNone](*this, elapsedMs);
    if (SUCCEEDED(hr)) {
        hr = m_MessageText.Update(elapsedMs);
    }
    if (SUCCEEDED(hr)) {
        hr = m_NameText.Update(elapsedMs);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Faces.Update(elapsedMs);
    }
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    return S_OK;
}

HRESULT CTWork_AdvWindow::Draw() {
    if ((m_Flags & FlagShown) == 0) {
        return S_OK;
    }
    // One half-size copy of the scene is the backdrop of all three renders.
    RECT backdrop = {};
    // Taken before the first render is drawn, so no part of this window shows up in its own
    // backdrop.
    HRESULT hr = CaptureScreenHalfSize(g_ScreenTexture, &backdrop);
    if (SUCCEEDED(hr) && (m_Flags & FlagMessage) != 0) {
        hr = m_Renders[0].SetBackdrop(g_ScreenTexture, &backdrop);
        if (SUCCEEDED(hr)) {
            hr = m_Renders[0].Draw(&g_Graphics, nullptr);
        }
        if (SUCCEEDED(hr)) {
            hr = m_MessageText.Draw();
        }
    }
    if (SUCCEEDED(hr) && (m_Flags & FlagName) != 0) {
        hr = m_Renders[1].SetBackdrop(g_ScreenTexture, &backdrop);
        if (SUCCEEDED(hr)) {
            hr = m_Renders[1].Draw(&g_Graphics, nullptr);
        }
        if (SUCCEEDED(hr)) {
            hr = m_NameText.Draw();
        }
    }
    // The class never raises FlagFace itself; it arrives through SetFlags.
    if (SUCCEEDED(hr) && (m_Flags & FlagFace) != 0) {
        hr = m_Renders[2].SetBackdrop(g_ScreenTexture, &backdrop);
        if (SUCCEEDED(hr)) {
            hr = m_Renders[2].Draw(&g_Graphics, nullptr);
        }
        if (SUCCEEDED(hr)) {
            // The faces follow their render's opacity with a cap of 255, so 300 is passed on as
            // 255.
            const INT32 opacity = m_Renders[2].GetOpacity();
            hr = m_Faces.Draw(&g_Graphics, m_FacePosition.x, m_FacePosition.y,
                              static_cast<DWORD>(opacity > 255 ? 255 : opacity));
        }
    }
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    return S_OK;
}

CTaskResult AdvWindowTaskUpdate(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Update(g_FrameElapsedMs);
    }
    if (FAILED(hr)) {
        // Any failure in the window's update is recorded as the exit error, and the task reports
        // Error.
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

CTaskResult AdvWindowTaskDraw(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    // EndScene is called only after a successful BeginScene. If the scene cannot begin, this frame
    // is skipped and the task goes on.
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        work->Draw();
        g_Graphics.EndScene();
    }
    return CTaskResult::Continue;
}
