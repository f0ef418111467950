/*
 * Turns the statements of a skin definition into changes to the skin database. Constant tables
 * pair a statement name with an argument pattern, a handler and, for blocks, a nested table;
 * GetSkinRootTable gives out the outermost one. Opening handlers set the current skin or window,
 * or reset a pending record in SSkinParseState; the handlers inside the block fill that record,
 * and the end handler passes it on to the skin or window. The order of open, fill and close
 * therefore matters, and the guards return a failure when the needed skin or window is not open.
 */
#include "common/windowcontrol/AdvWindowSkinGrammar.h"

#include <cstdarg>
#include <string_view>

#include "common/utilitys/DataFile.h"
#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "lib/app/Logger.h"

namespace {

using AdvWindow::CSkinDatabase;
using Tokens = CDefTokenVector;

// Token 0 is the statement's own name and the arguments count from 1. Handlers shared by several
// statements use the name to tell which one was written.
const WCHAR* Name(const Tokens* tokens) {
    return tokens->At(0).text;
}

const WCHAR* Arg(const Tokens* tokens, DWORD index) {
    return tokens->At(index).text;
}

// A refused argument: logged, and the statement fails as damaged data.
HRESULT Refuse(const SSrcLocation* at, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    LogVPrintf(at, HR_NONE, LogLevelError, format, args);
    va_end(args);
    // One result for each refusal, so a caller can return this call directly. ReadPart ignores it
    // instead, to carry on with its other checks.
    return HR_RECORD_CHECK;
}

// ---- Guards.

SSkinParseState* State(void* context, HRESULT* hr) {
    // Load passes its own CSkinDatabase pointer as the context, so the cast back must name exactly
    // that class. A parse state exists from the start of Load, which makes null here mean that no
    // load is under way.
    SSkinParseState* state =
        context != nullptr ? static_cast<CSkinDatabase*>(context)->GetParseState() : nullptr;
    if (state == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        *hr = HR_MISSING_OBJECT;
    }
    return state;
}

// Guard for statements directly inside a skin block and for wait icons, which belong to the skin
// and not to a window. It writes hr just on failure, so handlers start with S_OK and return hr
// when they get null.
SSkinParseState* SkinState(void* context, HRESULT* hr) {
    SSkinParseState* state = State(context, hr);
    if (state != nullptr && state->skin == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        *hr = E_FAIL;
        return nullptr;
    }
    return state;
}

// Guard for statements inside a message, name or face window. It tests the window pointer alone;
// OnSkin and OnWindowEnd clear that pointer, so a window does not stay current into the next skin.
SSkinParseState* WindowState(void* context, HRESULT* hr) {
    SSkinParseState* state = State(context, hr);
    if (state != nullptr && state->window == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        *hr = E_FAIL;
        return nullptr;
    }
    return state;
}

// ---- Argument readers.

struct SKeyword {
    const WCHAR* name;
    DWORD value;
};

// Exact, case-sensitive search; the array size comes from the template, so a table can grow
// without a separate count. On a miss value keeps its content, which lets the readers leave their
// target untouched when they refuse a word. The text must not be null, because it goes straight
// into a string view.
template <size_t N> bool Lookup(const SKeyword (&table)[N], const WCHAR* text, DWORD* value) {
    const std::u16string_view wanted(text);
    for (const SKeyword& entry : table) {
        if (wanted == entry.name) {
            *value = entry.value;
            return true;
        }
    }
    return false;
}

INT32 Decimal(const Tokens* tokens, DWORD index) {
    return DefFileDecimalValue(Arg(tokens, index));
}

HRESULT ReadInt16(const Tokens* tokens, DWORD index, INT16* out) {
    const INT32 value = Decimal(tokens, index);
    // Tested while still 32 bits wide, since the cast would wrap: 32768 would become -32768.
    // Negative values such as -1 pass, so a feed time can be written back to its preset.
    if (value < -32768 || value > 32767) {
        return Refuse(SRCLOC, u"%s : 無効な値です。", Name(tokens));
    }
    *out = static_cast<INT16>(value);
    return S_OK;
}

HRESULT ReadNonNegative(const Tokens* tokens, DWORD index, INT32* out) {
    const INT32 value = Decimal(tokens, index);
    // Zero is accepted. The target is written after the test, so a refused value leaves the
    // earlier one in place.
    if (value < 0) {
        return Refuse(SRCLOC, u"%s : 不の値は指定できません。", Name(tokens));
    }
    *out = value;
    return S_OK;
}

HRESULT ReadFontSize(const Tokens* tokens, DWORD index, WORD* out) {
    const INT32 value = Decimal(tokens, index);
    // The upper bound is that of a signed 16-bit value although the target is a WORD. Zero is
    // refused, unlike in ReadNonNegative.
    if (value < 1 || value > 32767) {
        return Refuse(SRCLOC, u"%s : サイズは %u ～ %u の範囲で指定してください。", Name(tokens),
                      1u, 32767u);
    }
    *out = static_cast<WORD>(value);
    return S_OK;
}

// "Default" and "Mincho" give the same value, which is also what OnText presets. A change of the
// default must be made in both places.
constexpr SKeyword kFontFaces[] = {{u"Default", 2}, {u"Gothic", 0}, {u"Mincho", 2}};

HRESULT ReadFontFace(const Tokens* tokens, DWORD index, DWORD* out) {
    if (!Lookup(kFontFaces, Arg(tokens, index), out)) {
        return Refuse(SRCLOC, u"%s : \"%s\" は無効なフォントフェイスです。", Name(tokens),
                      Arg(tokens, index));
    }
    return S_OK;
}

// "Default" equals "SemiBold" at 600, the same weight that OnText presets for text and ruby. Keep
// the two in step, or leaving the statement out will differ from writing "Default".
constexpr SKeyword kFontWeights[] = {{u"Default", 600},    {u"DontCare", 0},   {u"Thin", 100},
                                     {u"ExtraLight", 200}, {u"Light", 300},    {u"Normal", 400},
                                     {u"Medium", 500},     {u"SemiBold", 600}, {u"Bold", 700},
                                     {u"ExtraBold", 800},  {u"Heavy", 900}};

HRESULT ReadFontWeight(const Tokens* tokens, DWORD index, WORD* out) {
    DWORD value = 0;
    if (!Lookup(kFontWeights, Arg(tokens, index), &value)) {
        return Refuse(SRCLOC, u"%s : \"%s\" は無効なフォントウェイトです。", Name(tokens),
                      Arg(tokens, index));
    }
    *out = static_cast<WORD>(value);
    return S_OK;
}

constexpr SKeyword kCharAlignments[] = {
    {u"Start", 56}, {u"Center", 57}, {u"End", 58}, {u"Distribute", 59}};

HRESULT ReadCharAlignment(const Tokens* tokens, DWORD index, WORD* out) {
    DWORD value = 0;
    if (!Lookup(kCharAlignments, Arg(tokens, index), &value)) {
        return Refuse(SRCLOC, u"%s : \"%s\" は無効な文字揃え指定です。", Name(tokens),
                      Arg(tokens, index));
    }
    *out = static_cast<WORD>(value);
    return S_OK;
}

constexpr SKeyword kOpacityKinds[] = {{u"Base", SkinOpacityBase}, {u"Frame", SkinOpacityFrame}};

// Takes either a number or a keyword in one DWORD. Numbers from 0 to 255 are shifted up by
// SkinOpacityFixed, so "128" is stored as SkinOpacityFixed + 128, while "Base" and "Frame" store
// their own constants. A number of 256 or more is refused and not clamped.
HRESULT ReadOpacity(const Tokens* tokens, DWORD index, DWORD* out) {
    const WCHAR* text = Arg(tokens, index);
    if (IsDigitString(text)) {
        const INT32 value = DefFileDecimalValue(text);
        if (value > 255) {
            return Refuse(SRCLOC, u"%s : \"%s\" は無効な不透明度です。", Name(tokens), text);
        }
        *out = static_cast<DWORD>(value) + SkinOpacityFixed;
        return S_OK;
    }
    if (!Lookup(kOpacityKinds, text, out)) {
        return Refuse(SRCLOC, u"%s : \"%s\" は無効な不透明属性です。", Name(tokens), text);
    }
    return S_OK;
}

constexpr SKeyword kBlends[] = {{u"Normal", 0}, {u"Add", 1}, {u"Sub", 2}, {u"Multi", 3}};

HRESULT ReadBlend(const Tokens* tokens, DWORD index, DWORD* out) {
    if (!Lookup(kBlends, Arg(tokens, index), out)) {
        return Refuse(SRCLOC, u"%s : \"%s\" は無効な合成方法です。", Name(tokens),
                      Arg(tokens, index));
    }
    return S_OK;
}

constexpr SKeyword kAnchorKinds[] = {
    {u"Begin", SkinAnchorBegin}, {u"Center", SkinAnchorCenter}, {u"End", SkinAnchorEnd}};

// Reads a keyword and the number right after it, so index must leave room for one more argument. A
// refused keyword returns before the offset is read and leaves both fields as they were.
HRESULT ReadAnchor(const Tokens* tokens, DWORD index, SSkinAnchor* out) {
    if (!Lookup(kAnchorKinds, Arg(tokens, index), &out->kind)) {
        return Refuse(SRCLOC, u"%s : \"%s\" は無効な指定です。", Name(tokens), Arg(tokens, index));
    }
    out->offset = Decimal(tokens, index + 1);
    return S_OK;
}

HRESULT ReadOrigin(const Tokens* tokens, SSkinAnchor* out) {
    SSkinAnchor x;
    SSkinAnchor y;
    // Two keyword and number pairs: the first pass reads arguments 1 and 2 into x, the second
    // reads 3 and 4 into y. "Center 0 End -10" gives a centre anchor with offset 0 and an end
    // anchor with offset -10.
    for (DWORD i = 0; i < 2; ++i) {
        SSkinAnchor& anchor = i == 0 ? x : y;
        if (!Lookup(kAnchorKinds, Arg(tokens, 1 + i * 2), &anchor.kind)) {
            return Refuse(SRCLOC, u"%s : \"%s\" は無効な原点指定です。", Name(tokens),
                          Arg(tokens, 1 + i * 2));
        }
        anchor.offset = Decimal(tokens, 2 + i * 2);
    }
    // Stored once both halves have been accepted, so a bad second keyword cannot leave a new x
    // beside an old y.
    out[0] = x;
    out[1] = y;
    return S_OK;
}

// No range check: negative numbers reach the caller unchanged, as offsets and positions need.
// Callers that need limits must apply them to the results.
void ReadPair(const Tokens* tokens, INT32* first, INT32* second) {
    *first = Decimal(tokens, 1);
    *second = Decimal(tokens, 2);
}

struct SImageArgs {
    INT32 image;
    INT32 x;
    INT32 y;
    INT32 w;
    INT32 h;
};

HRESULT ReadImage(const Tokens* tokens, SImageArgs* out) {
    SImageArgs args = {Decimal(tokens, 1), Decimal(tokens, 2), Decimal(tokens, 3),
                       Decimal(tokens, 4), Decimal(tokens, 5)};
    // The image number and the two size values must not be negative, while x and y are let through
    // with any sign. The output is filled after the test, so a refusal leaves the caller's values
    // alone.
    if (args.image < 0 || args.w < 0 || args.h < 0) {
        return Refuse(SRCLOC, u"%s : 不の値は指定できません。", Name(tokens));
    }
    *out = args;
    return S_OK;
}

constexpr SKeyword kHorizontalSizings[] = {
    {u"Fixed", SkinSizingHFixed}, {u"Stretch", SkinSizingHStretch}, {u"Wrap", SkinSizingHWrap}};
constexpr SKeyword kVerticalSizings[] = {
    {u"Fixed", SkinSizingVFixed}, {u"Stretch", SkinSizingVStretch}, {u"Wrap", SkinSizingVWrap}};

// Every check runs and logs before the statement fails.
HRESULT ReadPart(const Tokens* tokens, SSkinPolyPart* out) {
    bool ok = true;
    const INT32 x = Decimal(tokens, 1);
    const INT32 y = Decimal(tokens, 2);
    // Zero is allowed for both. From here on a failed check just clears ok, so one run of the load
    // can report a bad position and two bad sizing words of the same statement together.
    if (x < 0 || y < 0) {
        Refuse(SRCLOC, u"%s : サイズに不の値は指定できません。", Name(tokens));
        ok = false;
    }
    DWORD horizontal = 0;
    if (!Lookup(kHorizontalSizings, Arg(tokens, 3), &horizontal)) {
        Refuse(SRCLOC, u"%s : \"%s\" は無効なサイジング指定です。", Name(tokens), Arg(tokens, 3));
        ok = false;
    }
    DWORD vertical = 0;
    if (!Lookup(kVerticalSizings, Arg(tokens, 4), &vertical)) {
        Refuse(SRCLOC, u"%s : \"%s\" は無効なサイジング指定です。", Name(tokens), Arg(tokens, 4));
        ok = false;
    }
    // The output is written when each check has passed. The two sizing choices are then merged
    // with OR into one field, so the horizontal and vertical constants must not share bits.
    if (!ok) {
        return HR_RECORD_CHECK;
    }
    *out = {x, y, horizontal | vertical};
    return S_OK;
}

// The position of the statement's name in names, or -1.
template <size_t N> int NameIndex(const Tokens* tokens, const WCHAR* const (&names)[N]) {
    const std::u16string_view name(Name(tokens));
    // The order of the caller's list matters, since several handlers use the result as an array
    // subscript or a case number. Moving a name in such a list sends its value to another field.
    for (size_t i = 0; i < N; ++i) {
        if (name == names[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Takes the source location as a parameter so that the log points at the caller and not at this
// helper.
HRESULT AlreadyDefined(const SSrcLocation* at, const Tokens* tokens) {
    return Refuse(at, u"%s : 既に定義されています。", Name(tokens));
}

// A once-only statement of the open skin: its flag, or the refusal when it was seen.
HRESULT ClaimOnce(SSkinParseState* state, DWORD flag, const Tokens* tokens) {
    // The flag is set as soon as the block or statement begins, before its content is read. OnSkin
    // clears the flags, so the same statement may appear once in each skin.
    if ((state->skinFlags & flag) != 0) {
        return AlreadyDefined(SRCLOC, tokens);
    }
    state->skinFlags |= flag;
    return S_OK;
}

// ---- Root and skin block.

HRESULT OnSkin(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = State(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    auto* database = static_cast<CSkinDatabase*>(context);
    // This test adds a message that names the statement. The refusal itself comes from AddSkin
    // below, which finds the same name and returns null with E_FAIL.
    if (database->FindSkin(Arg(tokens, 1), nullptr) >= 0) {
        LogPrintf(SRCLOC, LogLevelError, u"%s : 既に定義されています。", Name(tokens));
    }
    HRESULT added = E_FAIL;
    CSkinDatabase::CSkinData* skin = database->AddSkin(Arg(tokens, 1), &added);
    if (skin == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        // Hands on a more exact error, such as one from copying the default skin, and otherwise
        // E_FAIL. The result is a failure in each case, so a null skin cannot be reported as
        // success.
        return FAILED(added) && added != E_FAIL ? added : E_FAIL;
    }
    // The pointer stays usable while the block is open because the database keeps its skins in a
    // list. The window, the pending wait icon kind and the once-only flags start afresh; the name
    // plate sizes are not reset here.
    state->skin = skin;
    state->window = nullptr;
    state->waitIconKind = kSkinWaitIconNone;
    state->skinFlags = 0;
    return S_OK;
}

constexpr SKeyword kSkinOptions[] = {{u"NameExist", SkinOptionNameExist},
                                     {u"FaceExist", SkinOptionFaceExist}};

HRESULT OnSkinOption(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // Collected in a local first, so an unknown word leaves the skin's option as it was. A
    // statement states the full set: "NameExist" alone passes just that flag, and no words at all
    // pass 0.
    DWORD option = 0;
    for (DWORD i = 1; i < tokens->GetCount(); ++i) {
        DWORD flag = 0;
        if (!Lookup(kSkinOptions, Arg(tokens, i), &flag)) {
            return Refuse(SRCLOC, u"%s : %s は無効なフラグです。", Name(tokens), Arg(tokens, i));
        }
        option |= flag;
    }
    state->skin->SetOption(option);
    return S_OK;
}

HRESULT OnDefaultPosition(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    INT32 x = 0;
    INT32 y = 0;
    ReadPair(tokens, &x, &y);
    state->skin->SetDefaultPosition(x, y);
    return S_OK;
}

HRESULT OnImageSet(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    hr = ClaimOnce(state, SkinBlockImageSet, tokens);
    if (FAILED(hr)) {
        return hr;
    }
    // The name goes to two places: the database gathers the distinct names of the whole file, and
    // the skin keeps its own. The index returned by the database is not needed here.
    static_cast<CSkinDatabase*>(context)->AddImageSetName(Arg(tokens, 1));
    return state->skin->SetImageSetName(Arg(tokens, 1));
}

HRESULT OnMessageWindow(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    hr = ClaimOnce(state, SkinBlockMessageWindow, tokens);
    if (FAILED(hr)) {
        return hr;
    }
    // The window lives inside the skin, so the statements that follow change the skin directly.
    // Clearing windowFlags lets each window have a "Text" block of its own.
    state->window = &state->skin->MessageWindow();
    state->windowFlags = 0;
    return S_OK;
}

HRESULT OnNameWindow(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    hr = ClaimOnce(state, SkinBlockNameWindow, tokens);
    if (FAILED(hr)) {
        return hr;
    }
    state->window = &state->skin->NameWindow();
    state->windowFlags = 0;
    // The size values carry over from the load's previous name plate.
    state->namePosition[0] = {};
    // Both anchors are cleared because OnNameWindowEnd applies them even when the block has no
    // "Position" statement; otherwise the plate would take the position of the skin before it.
    state->namePosition[1] = {};
    return S_OK;
}

HRESULT OnFaceWindow(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    hr = ClaimOnce(state, SkinBlockFaceWindow, tokens);
    if (FAILED(hr)) {
        return hr;
    }
    state->window = &state->skin->FaceWindow();
    state->windowFlags = 0;
    // Position and origin are cleared for the same reason as in the name window: the end handler
    // passes them on whether or not the block wrote them.
    state->facePosition[0] = state->facePosition[1] = {};
    state->faceOrigin[0] = state->faceOrigin[1] = {};
    return S_OK;
}

HRESULT OnSkinEnd(const Tokens*, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // From here SkinState refuses statements until the next "Skin" opens. The skin itself needs no
    // further step, as its values were set while its blocks were read.
    state->skin = nullptr;
    return S_OK;
}

// ---- Window blocks.

HRESULT OnWindowSize(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    SIZE size = {};
    INT32 w = 0;
    INT32 h = 0;
    ReadPair(tokens, &w, &h);
    size = {w, h};
    static constexpr const WCHAR* kNames[] = {u"MinSize", u"MaxSize", u"DefaultSize"};
    // One handler serves three statements. The message window table lists all three, the face
    // window table just "DefaultSize". The numbers are passed on without a check, and the result
    // of the setter becomes that of the statement.
    switch (NameIndex(tokens, kNames)) {
        case 0:
            return state->window->SetMinSize(&size);
        case 1:
            return state->window->SetMaxSize(&size);
        case 2:
            return state->window->SetDefaultSize(&size);
        default:
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_FAIL;
    }
}

// Shared closing step: the end handler of the message window, and the last step of the name and
// face windows. It asks for an open skin and not for an open window, so closing twice does no
// harm.
HRESULT OnWindowEnd(const Tokens*, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    state->window = nullptr;
    return S_OK;
}

HRESULT OnNamePosition(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    // Goes to the parse state first; the skin receives it in OnNameWindowEnd. A refused origin
    // leaves the cleared anchors in place.
    return state == nullptr ? hr : ReadOrigin(tokens, state->namePosition);
}

HRESULT OnNameSize(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // This order is the layout of nameSize, and OnNameWindowEnd reads it by number: 0 is the left
    // margin and 4 the height. Change both together.
    static constexpr const WCHAR* kNames[] = {u"LeftMargin", u"RightMargin", u"WidthMin",
                                              u"WidthMax", u"Height"};
    const int index = NameIndex(tokens, kNames);
    if (index < 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    state->nameSize[index] = Decimal(tokens, 1);
    return S_OK;
}

HRESULT OnNameWindowEnd(const Tokens* tokens, DWORD mode, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    AdvWindow::CSkinInfo* skin = state->skin;
    // The anchors come first because their setter can fail; the sizes then follow and the window
    // is closed last. The margins, widths and height are set even if the block left them out:
    // after a plate with Height 40, one without the statement also gets 40. The first plate of a
    // load falls back to 0.
    hr = skin->SetNameWindowPosition(&state->namePosition[0], &state->namePosition[1]);
    if (FAILED(hr)) {
        return hr;
    }
    skin->SetNameLeftMargin(state->nameSize[0]);
    skin->SetNameRightMargin(state->nameSize[1]);
    skin->SetNameMinWidth(state->nameSize[2]);
    skin->SetNameMaxWidth(state->nameSize[3]);
    skin->SetNameHeight(state->nameSize[4]);
    return OnWindowEnd(tokens, mode, context);
}

HRESULT OnFacePosition(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    return state == nullptr ? hr : ReadOrigin(tokens, state->facePosition);
}

HRESULT OnFaceOrigin(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    return state == nullptr ? hr : ReadOrigin(tokens, state->faceOrigin);
}

HRESULT OnFaceWindowEnd(const Tokens* tokens, DWORD mode, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // Position before origin, and the window is closed after both have been accepted. An error
    // returns with the window still current.
    hr = state->skin->SetFaceWindowPosition(&state->facePosition[0], &state->facePosition[1]);
    if (SUCCEEDED(hr)) {
        hr = state->skin->SetFaceOrigin(&state->faceOrigin[0], &state->faceOrigin[1]);
    }
    return FAILED(hr) ? hr : OnWindowEnd(tokens, mode, context);
}

// ---- Wait icons.

constexpr const WCHAR* kWaitIconNames[] = {
    u"Push",       u"Break",      u"PageEnd",    u"Auto",        u"Skip",
    u"Fast",       u"Voice",      u"HiddenPush", u"HiddenBreak", u"HiddenPageEnd",
    u"HiddenAuto", u"HiddenSkip", u"HiddenFast", u"HiddenVoice"};

HRESULT OnWaitIcon(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    const std::u16string_view name(Arg(tokens, 1));
    int index = -1;
    // Position in the name list carries two facts: the first seven names are the plain icons and
    // the next seven their hidden forms in the same order. New names must keep that pairing, and
    // the counts 14 and 7 must follow.
    for (int i = 0; i < 14; ++i) {
        if (name == kWaitIconNames[i]) {
            index = i;
        }
    }
    if (index < 0) {
        return Refuse(SRCLOC, u"%s : %s は無効な名前です。", Name(tokens), Arg(tokens, 1));
    }
    // "HiddenAuto" is at position 10, so plain is false, kind is 10 % 7 = 3 and the flag is 0x800
    // << 3 = 0x4000. "Auto" at position 3 has the same kind with 0x10 << 3 = 0x80. Plain flags run
    // from 0x10 to 0x400 and hidden ones from 0x800 to 0x20000, just below SkinBlockFaceWindow.
    const bool plain = index < 7;
    const DWORD kind = static_cast<DWORD>(index % 7);
    const DWORD flag = (plain ? SkinBlockFirstWaitIcon : SkinBlockFirstHiddenWaitIcon) << kind;
    // A second block is read like the first and replaces it at its end.
    if ((state->skinFlags & flag) != 0) {
        LogPrintf(SRCLOC, LogLevelError, u"%s : %s は既に定義されています。", Name(tokens),
                  Arg(tokens, 1));
    }
    // The pending icon starts from the skin's current values, so statements left out of the block
    // keep them. Frame and interval are the exception: they are set to 1 and 100 for a block
    // without an "Animation" part.
    state->skin->GetWaitIcon(plain, kind, &state->waitIcon);
    state->waitIcon.frame = 1;
    state->waitIcon.interval = 100;
    state->skinFlags |= flag;
    state->waitIconPlain = plain ? 1 : 0;
    // Both halves of the key are kept because OnWaitIconEnd needs them to store the icon in the
    // right slot.
    state->waitIconKind = kind;
    return S_OK;
}

// The words form three groups that use separate hex digits, so one from each can be joined by OR:
// "Window HCenter VBottom" gives 0x1 | 0x100 | 0x20 = 0x121. "Screen", "HLeft" and "VTop" are 0
// and just spell out what holds without them.
constexpr SKeyword kWaitIconOptions[] = {{u"Screen", 0}, {u"Window", 1},      {u"TextEnd", 2},
                                         {u"HLeft", 0},  {u"HCenter", 0x100}, {u"HRight", 0x200},
                                         {u"VTop", 0},   {u"VCenter", 0x10},  {u"VBottom", 0x20}};

HRESULT OnWaitIconOption(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // Drops the value copied from the skin, so the statement replaces the whole option. The bits
    // go directly into the pending icon, which reaches the skin when the block ends.
    state->waitIcon.option = 0;
    for (DWORD i = 1; i < tokens->GetCount(); ++i) {
        DWORD value = 0;
        if (!Lookup(kWaitIconOptions, Arg(tokens, i), &value)) {
            return Refuse(SRCLOC, u"%s : \"%s\" は無効な指定です。", Name(tokens), Arg(tokens, i));
        }
        state->waitIcon.option |= value;
    }
    return S_OK;
}

HRESULT OnWaitIconMargin(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    static constexpr const WCHAR* kNames[] = {u"Left", u"Top"};
    const int index = NameIndex(tokens, kNames);
    // The table sends just "Left" and "Top" here, matching the list above. The fallback to 0 keeps
    // the subscript inside areaMargin.
    return ReadAnchor(tokens, 1, &state->waitIcon.areaMargin[index < 0 ? 0 : index]);
}

HRESULT OnWaitIconOpacity(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    return state == nullptr ? hr : ReadOpacity(tokens, 1, &state->waitIcon.opacity);
}

HRESULT OnWaitIconBlend(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    return state == nullptr ? hr : ReadBlend(tokens, 1, &state->waitIcon.blend);
}

HRESULT OnWaitIconImage(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // Read into a local, so a refused statement changes none of the icon's five image fields.
    SImageArgs args = {};
    hr = ReadImage(tokens, &args);
    if (FAILED(hr)) {
        return hr;
    }
    SWaitIconSkin& icon = state->waitIcon;
    icon.image = static_cast<DWORD>(args.image);
    icon.srcX = args.x;
    icon.srcY = args.y;
    icon.srcW = args.w;
    icon.srcH = args.h;
    return S_OK;
}

HRESULT OnWaitIconAnimation(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    static constexpr const WCHAR* kNames[] = {u"Frame", u"Interval", u"NextCell"};
    const int index = NameIndex(tokens, kNames);
    // Read before the name is examined, since two of the three statements need just this number.
    // "NextCell" takes the default branch and reads argument 1 again together with argument 2,
    // without a range check.
    const INT32 value = Decimal(tokens, 1);
    switch (index) {
        case 0:
            if (value < 1 || value > 32767) {
                return Refuse(SRCLOC, u"%s : フレーム数は 1 ～ %u の範囲内で指定してください。",
                              Name(tokens), 32767u);
            }
            state->waitIcon.frame = static_cast<WORD>(value);
            return S_OK;
        case 1:
            if (value < 1 || value > 32767) {
                return Refuse(SRCLOC, u"%s : 表示時間は数は 1 ～ %u の範囲内で指定してください。",
                              Name(tokens), 32767u);
            }
            state->waitIcon.interval = static_cast<WORD>(value);
            return S_OK;
        default:
            ReadPair(tokens, &state->waitIcon.nextCell[0], &state->waitIcon.nextCell[1]);
            return S_OK;
    }
}

HRESULT OnWaitIconEnd(const Tokens*, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = SkinState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // Until this call the skin still has its former icon. Storing by plain or hidden form and kind
    // is what makes a repeated block replace the earlier one.
    hr = state->skin->SetWaitIcon(state->waitIconPlain != 0, state->waitIconKind, &state->waitIcon);
    if (FAILED(hr)) {
        return hr;
    }
    // Marks that no icon is pending; the value 8 lies outside the kinds 0 to 6.
    state->waitIconKind = kSkinWaitIconNone;
    state->waitIconPlain = 1;
    return S_OK;
}

// ---- "Text" blocks.

HRESULT OnText(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // The flag belongs to the window and not to the skin, so the message window and the name
    // window can each have one "Text" block.
    if ((state->windowFlags & kSkinWindowHasText) != 0) {
        return AlreadyDefined(SRCLOC, tokens);
    }
    state->windowFlags |= kSkinWindowHasText;
    SSkinTextStyle& style = state->textStyle;
    // Starts from the window's present style, then overrides the weights, the font face and the
    // feed times. Margins, font sizes, line and character spacing and alignment keep the window's
    // values unless the block writes them.
    state->window->GetTextStyle(&style);
    style.textFontWeight = 600;
    style.rubyFontWeight = 600;
    style.fontFace = 2;
    // -1 marks the three feed times as not given; OnTextStatement can overwrite them with
    // "CharFeedTime" and "PageFeedTime".
    style.charFeedTime = -1;
    style.pageFeedTimeBase = -1;
    style.pageFeedTimePerChar = -1;
    return S_OK;
}

HRESULT OnTextStatement(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    SSkinTextStyle& style = state->textStyle;
    static constexpr const WCHAR* kNames[] = {u"AreaMargin",     u"FontFace",     u"TextFontSize",
                                              u"TextFontWeight", u"RubyFontSize", u"RubyFontWeight",
                                              u"LineSpace",      u"LineHeight",   u"CharSpace",
                                              u"CharAline",      u"CharFeedTime", u"PageFeedTime"};
    // The case numbers are positions in the list above. Each reader writes straight into the
    // pending style and reports its own refusal, so most branches simply return its result.
    switch (NameIndex(tokens, kNames)) {
        case 0:
            for (DWORD i = 0; i < 4; ++i) {
                style.areaMargin[i] = Decimal(tokens, 1 + i);
            }
            return S_OK;
        case 1:
            return ReadFontFace(tokens, 1, &style.fontFace);
        case 2:
            return ReadFontSize(tokens, 1, &style.textFontSize);
        case 3:
            return ReadFontWeight(tokens, 1, &style.textFontWeight);
        case 4:
            return ReadFontSize(tokens, 1, &style.rubyFontSize);
        case 5:
            return ReadFontWeight(tokens, 1, &style.rubyFontWeight);
        case 6:
            return ReadInt16(tokens, 1, &style.lineSpace);
        case 7: {
            const WCHAR* text = Arg(tokens, 1);
            // The word "Default" becomes -1. Anything else must be a digit string below 32768, so
            // 32767 is the largest height and 32768 is refused before the cast to 16 bits could
            // turn it negative.
            if (std::u16string_view(text) == u"Default") {
                style.lineHeight = -1;
                return S_OK;
            }
            if (!IsDigitString(text)) {
                return Refuse(SRCLOC, u"%s : \"%s\" は無効な指定です。", Name(tokens), text);
            }
            const INT32 value = DefFileDecimalValue(text);
            if (value >= 32768) {
                return Refuse(SRCLOC, u"%s : 0 ～ %u の範囲内で指定してください。", Name(tokens),
                              32767u);
            }
            style.lineHeight = static_cast<INT16>(value);
            return S_OK;
        }
        case 8:
            return ReadInt16(tokens, 1, &style.charSpace);
        case 9:
            return ReadCharAlignment(tokens, 1, &style.charAline);
        case 10:
            return ReadInt16(tokens, 1, &style.charFeedTime);
        case 11: {
            INT16 base = 0;
            INT16 perChar = 0;
            // Both numbers are read into locals first. If the second is out of range, the style
            // keeps its former pair and not a mix of old and new.
            hr = ReadInt16(tokens, 1, &base);
            if (SUCCEEDED(hr)) {
                hr = ReadInt16(tokens, 2, &perChar);
            }
            if (FAILED(hr)) {
                return hr;
            }
            style.pageFeedTimeBase = base;
            style.pageFeedTimePerChar = perChar;
            return S_OK;
        }
        default:
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_FAIL;
    }
}

HRESULT OnTextEnd(const Tokens*, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    // Hands the finished style to the window in one step; statements before this point touched
    // just the pending copy.
    return state == nullptr ? hr : state->window->SetTextStyle(&state->textStyle);
}

// ---- Layer blocks.

HRESULT OnVariable(const Tokens*, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // A layer starts from the defaults of its type, unlike a text style, which starts from the
    // window. Nothing from the layer before it carries over. No once-only flag is involved, so a
    // window may hold several layers.
    state->variableLayer = SSkinVariableLayer();
    return S_OK;
}

HRESULT OnFixed(const Tokens*, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // Fixed layers have a pending record of their own, so opening one does not disturb the
    // variable layer record.
    state->fixedLayer = SSkinFixedLayer();
    return S_OK;
}

HRESULT OnVariableStatement(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    SSkinVariableLayer& layer = state->variableLayer;
    static constexpr const WCHAR* kNames[] = {u"MaxSize", u"MinSize", u"Opacity", u"Blend",
                                              u"Image"};
    // The sizes are stored with any sign, while opacity, blend and image are checked by their
    // readers. "Image" is a single number here, as the places within the image come from the
    // "Parts" block.
    switch (NameIndex(tokens, kNames)) {
        case 0:
            ReadPair(tokens, &layer.maxSize[0], &layer.maxSize[1]);
            return S_OK;
        case 1:
            ReadPair(tokens, &layer.minSize[0], &layer.minSize[1]);
            return S_OK;
        case 2:
            return ReadOpacity(tokens, 1, &layer.opacity);
        case 3:
            return ReadBlend(tokens, 1, &layer.blend);
        case 4: {
            INT32 image = 0;
            hr = ReadNonNegative(tokens, 1, &image);
            // The signed value is converted after it was found to be 0 or more, so the cast cannot
            // turn a negative number into a huge image number.
            if (SUCCEEDED(hr)) {
                layer.image = static_cast<DWORD>(image);
            }
            return hr;
        }
        default:
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_FAIL;
    }
}

HRESULT OnVariableMargin(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    static constexpr const WCHAR* kNames[] = {u"Left", u"Top", u"Right", u"Bottom"};
    const int index = NameIndex(tokens, kNames);
    // The subscript is the place in kNames: "Left" is 0, "Top" 1, "Right" 2 and "Bottom" 3. The
    // table lists exactly these names, and the fallback keeps the subscript in range.
    return ReadAnchor(tokens, 1, &state->variableLayer.areaMargin[index < 0 ? 0 : index]);
}

HRESULT OnVariableFrame(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    static constexpr const WCHAR* kNames[] = {u"Left",   u"Right",   u"Top",
                                              u"Bottom", u"HCenter", u"VCenter"};
    // The frame order is left, right, top, bottom, which differs from the margins, where top comes
    // second. Do not share one name list between the two handlers.
    const int index = NameIndex(tokens, kNames);
    return ReadNonNegative(tokens, 1, &state->variableLayer.frame[index < 0 ? 0 : index]);
}

HRESULT OnVariablePart(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // The record's order of the parts.
    static constexpr const WCHAR* kNames[] = {u"TopLeft",     u"TopRight", u"BottomLeft",
                                              u"BottomRight", u"Top",      u"Bottom",
                                              u"Left",        u"Right",    u"Center"};
    // The subscript follows kNames and not the table: kPartsTable lists "Left" first, yet it is
    // stored in parts[6], after the four corners, the top and the bottom.
    const int index = NameIndex(tokens, kNames);
    return ReadPart(tokens, &state->variableLayer.parts[index < 0 ? 0 : index]);
}

HRESULT OnVariableStatusOffset(const Tokens*, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // Points the shared entry handler at this layer's array. The layer must stay where it is while
    // the block is open, which holds because it is a member of the parse state.
    state->statusOffsets = state->variableLayer.statusOffset;
    return S_OK;
}

HRESULT OnFixedStatusOffset(const Tokens*, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // The same step for the fixed layer; the choice of array is the one difference between the two
    // kinds of "StatusOffset" block.
    state->statusOffsets = state->fixedLayer.statusOffset;
    return S_OK;
}

HRESULT OnStatusOffsetEntry(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // Null means that no "StatusOffset" block is open, so there is no array to write to.
    if (state->statusOffsets == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    static constexpr const WCHAR* kNames[] = {u"Ready",       u"Select",        u"Hold",
                                              u"Disable",     u"CheckedReady",  u"CheckedSelect",
                                              u"CheckedHold", u"CheckedDisable"};
    const int index = NameIndex(tokens, kNames);
    INT32 x = 0;
    INT32 y = 0;
    ReadPair(tokens, &x, &y);
    // The four plain states fill 0 to 3 and the checked ones 4 to 7 in the same order, so
    // "CheckedHold" goes to 6. States that are not written keep the layer's default.
    state->statusOffsets[index < 0 ? 0 : index] = {x, y};
    return S_OK;
}

HRESULT OnStatusOffsetEnd(const Tokens*, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    // Detaches the entry handler from the layer, so a stray entry fails instead of changing a
    // layer that is already closed.
    state->statusOffsets = nullptr;
    return S_OK;
}

HRESULT OnVariableEnd(const Tokens*, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    // Layers are added when their block ends, so the window receives them in the order the file
    // closes them.
    return state == nullptr ? hr : state->window->AddLayer(&state->variableLayer);
}

HRESULT OnFixedStatement(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    SSkinFixedLayer& layer = state->fixedLayer;
    static constexpr const WCHAR* kNames[] = {u"Opacity", u"Blend", u"Image"};
    switch (NameIndex(tokens, kNames)) {
        case 0:
            return ReadOpacity(tokens, 1, &layer.opacity);
        case 1:
            return ReadBlend(tokens, 1, &layer.blend);
        case 2: {
            SImageArgs args = {};
            // A fixed layer names its source area directly, so this statement takes five numbers
            // where the variable layer takes one. They are copied over after the check, as a
            // group.
            hr = ReadImage(tokens, &args);
            if (FAILED(hr)) {
                return hr;
            }
            layer.image = static_cast<DWORD>(args.image);
            layer.srcX = args.x;
            layer.srcY = args.y;
            layer.srcW = args.w;
            layer.srcH = args.h;
            return S_OK;
        }
        default:
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_FAIL;
    }
}

HRESULT OnFixedMargin(const Tokens* tokens, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    if (state == nullptr) {
        return hr;
    }
    static constexpr const WCHAR* kNames[] = {u"Left", u"Top"};
    const int index = NameIndex(tokens, kNames);
    // Two sides just as for the wait icon, against four for a variable layer.
    return ReadAnchor(tokens, 1, &state->fixedLayer.areaMargin[index < 0 ? 0 : index]);
}

HRESULT OnFixedEnd(const Tokens*, DWORD, void* context) {
    HRESULT hr = S_OK;
    SSkinParseState* state = WindowState(context, &hr);
    // Uses the same pending and add sequence as the variable layer, so both kinds reach the window
    // in file order.
    return state == nullptr ? hr : state->window->AddLayer(&state->fixedLayer);
}

// ---- The tables.

#define END_BLOCK(handler)                                                                         \
    {kDefEndBlockName, u"", handler, nullptr}, {                                                   \
        nullptr, nullptr, nullptr, nullptr                                                         \
    }

// Inner tables come before the ones that refer to them, because a row holds the address of its
// nested table. This one serves both layer kinds. END_BLOCK supplies two rows, the closing
// statement with its handler and the all-null row that ends the table, so it must come last.
const SDefStatement kStatusOffsetTable[] = {
    {u"Ready", u"nn", OnStatusOffsetEntry, nullptr},
    {u"Select", u"nn", OnStatusOffsetEntry, nullptr},
    {u"Hold", u"nn", OnStatusOffsetEntry, nullptr},
    {u"Disable", u"nn", OnStatusOffsetEntry, nullptr},
    {u"CheckedReady", u"nn", OnStatusOffsetEntry, nullptr},
    {u"CheckedSelect", u"nn", OnStatusOffsetEntry, nullptr},
    {u"CheckedHold", u"nn", OnStatusOffsetEntry, nullptr},
    {u"CheckedDisable", u"nn", OnStatusOffsetEntry, nullptr},
    END_BLOCK(OnStatusOffsetEnd),
};

// A null end handler means there is nothing to do at the close: the margins are already in the
// pending layer, which is added when the surrounding block ends.
const SDefStatement kVariableMarginTable[] = {
    {u"Left", u"in", OnVariableMargin, nullptr},
    {u"Top", u"in", OnVariableMargin, nullptr},
    {u"Right", u"in", OnVariableMargin, nullptr},
    {u"Bottom", u"in", OnVariableMargin, nullptr},
    END_BLOCK(nullptr),
};

const SDefStatement kFrameTable[] = {
    {u"Left", u"n", OnVariableFrame, nullptr},
    {u"Right", u"n", OnVariableFrame, nullptr},
    {u"Top", u"n", OnVariableFrame, nullptr},
    {u"Bottom", u"n", OnVariableFrame, nullptr},
    {u"HCenter", u"n", OnVariableFrame, nullptr},
    {u"VCenter", u"n", OnVariableFrame, nullptr},
    END_BLOCK(nullptr),
};

// The row order is free, since OnVariablePart finds the slot by name. A new part needs a row here
// and a name there.
const SDefStatement kPartsTable[] = {
    {u"Left", u"nnii", OnVariablePart, nullptr},
    {u"Right", u"nnii", OnVariablePart, nullptr},
    {u"Top", u"nnii", OnVariablePart, nullptr},
    {u"Bottom", u"nnii", OnVariablePart, nullptr},
    {u"TopLeft", u"nnii", OnVariablePart, nullptr},
    {u"TopRight", u"nnii", OnVariablePart, nullptr},
    {u"BottomLeft", u"nnii", OnVariablePart, nullptr},
    {u"BottomRight", u"nnii", OnVariablePart, nullptr},
    {u"Center", u"nnii", OnVariablePart, nullptr},
    END_BLOCK(nullptr),
};

// Rows with a null handler and a nested table open a plain grouping block; its statements work on
// the layer that OnVariable has reset. "StatusOffset" does have a handler, because its entries
// need to be told which array to fill.
const SDefStatement kVariableTable[] = {
    {u"AreaMargin", u"", nullptr, kVariableMarginTable},
    {u"MaxSize", u"nn", OnVariableStatement, nullptr},
    {u"MinSize", u"nn", OnVariableStatement, nullptr},
    {u"Opacity", u"?", OnVariableStatement, nullptr},
    {u"Blend", u"i", OnVariableStatement, nullptr},
    {u"Image", u"n", OnVariableStatement, nullptr},
    {u"StatusOffset", u"", OnVariableStatusOffset, kStatusOffsetTable},
    {u"Frame", u"", nullptr, kFrameTable},
    {u"Parts", u"", nullptr, kPartsTable},
    END_BLOCK(OnVariableEnd),
};

const SDefStatement kFixedMarginTable[] = {
    {u"Left", u"in", OnFixedMargin, nullptr},
    {u"Top", u"in", OnFixedMargin, nullptr},
    END_BLOCK(nullptr),
};

const SDefStatement kFixedTable[] = {
    {u"AreaMargin", u"", nullptr, kFixedMarginTable},
    {u"Opacity", u"?", OnFixedStatement, nullptr},
    {u"Blend", u"i", OnFixedStatement, nullptr},
    {u"Image", u"nnnnn", OnFixedStatement, nullptr},
    {u"StatusOffset", u"", OnFixedStatusOffset, kStatusOffsetTable},
    END_BLOCK(OnFixedEnd),
};

// The patterns have one sign for each argument that the handler reads: "nnnn" goes with the four
// margins and "nn" with the two page feed times. Change the pattern and the handler together.
const SDefStatement kTextTable[] = {
    {u"AreaMargin", u"nnnn", OnTextStatement, nullptr},
    {u"FontFace", u"i", OnTextStatement, nullptr},
    {u"TextFontSize", u"n", OnTextStatement, nullptr},
    {u"TextFontWeight", u"i", OnTextStatement, nullptr},
    {u"RubyFontSize", u"n", OnTextStatement, nullptr},
    {u"RubyFontWeight", u"i", OnTextStatement, nullptr},
    {u"LineSpace", u"?", OnTextStatement, nullptr},
    {u"LineHeight", u"i", OnTextStatement, nullptr},
    {u"CharSpace", u"n", OnTextStatement, nullptr},
    {u"CharAline", u"i", OnTextStatement, nullptr},
    {u"CharFeedTime", u"n", OnTextStatement, nullptr},
    {u"PageFeedTime", u"nn", OnTextStatement, nullptr},
    END_BLOCK(OnTextEnd),
};

// The name window and the face window reuse the text and layer tables below this level, so a
// change to those tables affects each window that lists them.
const SDefStatement kMessageWindowTable[] = {
    {u"MinSize", u"nn", OnWindowSize, nullptr},
    {u"MaxSize", u"nn", OnWindowSize, nullptr},
    {u"DefaultSize", u"nn", OnWindowSize, nullptr},
    {u"Text", u"", OnText, kTextTable},
    {u"Variable", u"", OnVariable, kVariableTable},
    {u"Fixed", u"", OnFixed, kFixedTable},
    END_BLOCK(OnWindowEnd),
};

const SDefStatement kNameSizeTable[] = {
    {u"LeftMargin", u"n", OnNameSize, nullptr}, {u"RightMargin", u"n", OnNameSize, nullptr},
    {u"WidthMin", u"n", OnNameSize, nullptr},   {u"WidthMax", u"n", OnNameSize, nullptr},
    {u"Height", u"n", OnNameSize, nullptr},     END_BLOCK(nullptr),
};

// Has no size statements of the "MinSize" kind; the plate's measures come from the "Size" block
// and go to the skin when the window ends.
const SDefStatement kNameWindowTable[] = {
    {u"Position", u"inin", OnNamePosition, nullptr},
    {u"Size", u"", nullptr, kNameSizeTable},
    {u"Text", u"", OnText, kTextTable},
    {u"Variable", u"", OnVariable, kVariableTable},
    {u"Fixed", u"", OnFixed, kFixedTable},
    END_BLOCK(OnNameWindowEnd),
};

// Has no "Text" block, so OnText is not reached from a face window.
const SDefStatement kFaceWindowTable[] = {
    {u"Position", u"inin", OnFacePosition, nullptr}, {u"Face", u"inin", OnFaceOrigin, nullptr},
    {u"DefaultSize", u"nn", OnWindowSize, nullptr},  {u"Variable", u"", OnVariable, kVariableTable},
    {u"Fixed", u"", OnFixed, kFixedTable},           END_BLOCK(OnFaceWindowEnd),
};

const SDefStatement kWaitIconMarginTable[] = {
    {u"Left", u"in", OnWaitIconMargin, nullptr},
    {u"Top", u"in", OnWaitIconMargin, nullptr},
    END_BLOCK(nullptr),
};

const SDefStatement kAnimationTable[] = {
    {u"Frame", u"n", OnWaitIconAnimation, nullptr},
    {u"Interval", u"n", OnWaitIconAnimation, nullptr},
    {u"NextCell", u"nn", OnWaitIconAnimation, nullptr},
    END_BLOCK(nullptr),
};

// The handlers in this block work without an open window, because the block stands directly in the
// skin.
const SDefStatement kWaitIconTable[] = {
    {u"Option", u"*", OnWaitIconOption, nullptr},
    {u"AreaMargin", u"", nullptr, kWaitIconMarginTable},
    {u"Opacity", u"?", OnWaitIconOpacity, nullptr},
    {u"Blend", u"i", OnWaitIconBlend, nullptr},
    {u"Image", u"nnnnn", OnWaitIconImage, nullptr},
    {u"Animation", u"", nullptr, kAnimationTable},
    END_BLOCK(OnWaitIconEnd),
};

// The three windows are limited to one block each by ClaimOnce, as is "ImageSet". "Option" and
// "DefaultPosition" may be repeated, and a repeated "WaitIcon" is logged but still read.
const SDefStatement kSkinTable[] = {
    {u"Option", u"*", OnSkinOption, nullptr},
    {u"DefaultPosition", u"nn", OnDefaultPosition, nullptr},
    {u"ImageSet", u"s", OnImageSet, nullptr},
    {u"MessageWindow", u"", OnMessageWindow, kMessageWindowTable},
    {u"NameWindow", u"", OnNameWindow, kNameWindowTable},
    {u"FaceWindow", u"", OnFaceWindow, kFaceWindowTable},
    {u"WaitIcon", u"i", OnWaitIcon, kWaitIconTable},
    END_BLOCK(OnSkinEnd),
};

// The outermost level is not a block, so it has no closing statement and ends with the all-null
// row alone.
const SDefStatement kRootTable[] = {
    {u"Skin", u"s", OnSkin, kSkinTable},
    {nullptr, nullptr, nullptr, nullptr},
};

#undef END_BLOCK

} // namespace

// The table has static storage, so the pointer stays valid and the caller has nothing to release.
const SDefStatement* GetSkinRootTable() {
    return kRootTable;
}
