// Glyphs of the text fields: rasterising and packing a screenful of characters into the glyph
// cache, and drawing cached characters (three quads each) through the character renderer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/directgraphics/DirectGraphics.h"
#include "common/textcontrol/FontTable.h"
#include "common/textcontrol/TextCharaImage.h"
#include "common/textcontrol/TextField.h"
#include "common/textcontrol/TextFieldCharRender.h"
#include "common/textcontrol/TextFieldUtility.h"
#include "platform/d3d/SoftD3D.h"
#include "platform/gdi/WinGdi.h"
#include "platform/window/WinUser.h"

namespace {

// The number of glyphs behind the per-item rates. CTextScene makes one image for each character
// that ScreenfulOfText returns, so the text has to come out at exactly this length for the rates
// to be per glyph.
constexpr int kChars = 200;

// 200 characters of a scenario line: kana, then kanji.
std::u16string ScreenfulOfText() {
    std::u16string text;
    // Hiragana from U+3042 to U+3093 are 82 code points, small and voiced forms included, so the
    // range and the size limit end together. The katakana loop below adds another 82, which makes
    // 164.
    for (char16_t c = u'あ'; c <= u'ん' && text.size() < 82; ++c) {
        text += c;
    }
    for (char16_t c = u'ア'; c <= u'ン' && text.size() < 164; ++c) {
        text += c;
    }
    // The last 36 characters step 37 code points at a time, from U+4E00 to U+530F (35 steps of 37
    // are 1295). No character repeats, so each one costs a glyph of its own.
    for (char16_t c = u'一'; text.size() < kChars; c = static_cast<char16_t>(c + 37)) {
        text += c;
    }
    return text;
}

LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A device object on the software device, a 24-pixel gothic font and the text's glyphs in the
// default style (level 5, edge 1, shadow 1, 1).
class CTextScene : public ICharTextureClient {
public:
    // Builds everything the benchmarks share, outside their timed loops. The order matters:
    // device, font and style come first, then the rendered images, then the vectors that
    // RefreshAll writes to, and last the cache, whose first Update packs the glyphs.
    CTextScene() {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &WindowProc;
        wc.lpszClassName = u"TextBench";
        RegisterClassExW(&wc);
        m_window = CreateWindowExW(0, u"TextBench", u"text", 0x02CB0000, 0, 0, 800, 600, nullptr,
                                   nullptr, nullptr, nullptr);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = 800;
        p.BackBufferHeight = 600;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = m_window;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D16;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        const DWORD styles[2] = {0x02CB0000, 0};
        graphics.SetWindowStyles(0, styles);
        ok = SUCCEEDED(graphics.CreateDevice(m_d3d, 0, D3DDEVTYPE_HAL, m_window, 0x24, &p,
                                             D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0, 0,
                                             D3DMULTISAMPLE_NONE));
        font = CreateFontW(24, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0,
                           u"ＭＳ ゴシック");
        InitCharStyle(&style, 0);
        const std::u16string text = ScreenfulOfText();
        for (char16_t code : text) {
            auto image = std::make_unique<CTextCharaImage>();
            image->SetCode(code);
            // After one failure the && skips further rendering, but the image is still stored, so
            // the vectors keep their 200 entries.
            ok = ok && image->Render(font, nullptr, &style);
            images.push_back(std::move(image));
        }
        // RefreshAll writes these by image index without growing them, so they need their full
        // size before cache.Update() runs below.
        records.resize(images.size());
        textures.resize(images.size());
        positions.resize(images.size());
        const UINT sizes[] = {512, 512};
        ok = ok && SUCCEEDED(cache.Create(&graphics, 2, sizes)) && SUCCEEDED(cache.Attach(this)) &&
             SUCCEEDED(cache.Update()) && SUCCEEDED(render.Initialize(1024, 30));
    }
    // Releases in reverse: the cache and renderer go while the device still exists, the images
    // before the font they were rendered from, and the window last, after the device that was
    // created on it.
    ~CTextScene() {
        cache.Release();
        render.Reset();
        images.clear();
        DeleteObject(font);
        graphics.ReleaseDevice();
        m_d3d->Release();
        DestroyWindow(m_window);
    }
    // Not copyable: the cache was attached to this very object, and the destructor releases raw
    // handles that two copies would both release.
    CTextScene(const CTextScene&) = delete;
    CTextScene& operator=(const CTextScene&) = delete;

    // Packs every glyph, as a text field does when its cache rebuilds.
    HRESULT RefreshAll(bool) override {
        // Entry i of records, textures and positions belongs to images[i], and Draw relies on that
        // pairing. The first glyph that fails ends the rebuild, and its error is returned to the
        // caller.
        for (size_t i = 0; i < images.size(); ++i) {
            if (!images[i]->BuildDrawRecord(&records[i])) {
                return E_FAIL;
            }
            const HRESULT hr = cache.Allocate(&records[i], &textures[i], &positions[i]);
            if (FAILED(hr)) {
                return hr;
            }
        }
        return S_OK;
    }
    CTextFieldCharTextureBuffer* GetCharTextureBuffer() const override { return m_bound; }
    void SetCharTextureBuffer(CTextFieldCharTextureBuffer* bound) override { m_bound = bound; }

    // 25 characters a row, 8 rows.
    bool Draw() {
        // When BeginScene fails there is no scene to close, so this returns without EndScene.
        if (FAILED(graphics.BeginScene())) {
            return false;
        }
        render.Begin();
        for (size_t i = 0; i < images.size(); ++i) {
            // Character 27 is column 2 of row 1, at x = 16 + 2 * 30 = 76 and y = 16 + 34 = 50. The
            // last, 199, lands at 736, 254, still inside the 800 x 600 back buffer.
            const float x = 16.0f + static_cast<float>(i % 25) * 30.0f;
            const float y = 16.0f + static_cast<float>(i / 25) * 34.0f;
            render.DrawChar(x, y, 12, 12, 1, 1, 0, images[i].get(), &records[i],
                            cache.GetTexture(textures[i]), positions[i].x, positions[i].y, 255);
        }
        // DrawChar is given no device; Flush is the call that gets it. Its result is kept, not
        // returned at once, so that EndScene also runs after a failed flush.
        const bool drawn = SUCCEEDED(render.Flush(&graphics, nullptr));
        graphics.EndScene();
        return drawn;
    }

    CGraphics graphics;
    HFONT font = nullptr;
    STextCharStyle style = {};
    std::vector<std::unique_ptr<CTextCharaImage>> images;
    std::vector<SGlyphDrawRecord> records;
    std::vector<DWORD> textures;
    std::vector<POINT> positions;
    CTextFieldCharTextureBuffer cache;
    CTextFieldCharRender render;
    // True only when device creation, the rendering of all glyphs and the setup of cache and
    // renderer succeeded.
    bool ok = false;

private:
    HWND m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
    // The buffer handed over through SetCharTextureBuffer. It is borrowed: the destructor here
    // does not release it.
    CTextFieldCharTextureBuffer* m_bound = nullptr;
};

// Built on the first call and shared by the benchmarks from then on, so what one of them leaves in
// the images or the cache is what the next one starts with.
CTextScene& Scene() {
    static CTextScene scene;
    return scene;
}

void BM_Text_Rasterize200(benchmark::State& state) {
    CTextScene& s = Scene();
    for (auto _ : state) {
        for (auto& image : s.images) {
            if (!image->Render(s.font, nullptr, &s.style)) {
                // This return leaves both loops at once; a skipped benchmark must not go on
                // iterating.
                state.SkipWithError("render failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kChars);
}

void BM_Text_Pack200(benchmark::State& state) {
    CTextScene& s = Scene();
    for (auto _ : state) {
        // Invalidate makes each Update a full rebuild through RefreshAll. Without it the
        // iterations would find the glyphs already packed.
        s.cache.Invalidate();
        if (FAILED(s.cache.Update())) {
            state.SkipWithError("rebuild failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kChars);
}

void BM_Text_RasterizeAndPack200(benchmark::State& state) {
    CTextScene& s = Scene();
    for (auto _ : state) {
        for (auto& image : s.images) {
            image->Render(s.font, nullptr, &s.style);
        }
        // Rendering comes before the rebuild because RefreshAll makes its draw records from the
        // images as they are at that moment.
        s.cache.Invalidate();
        if (FAILED(s.cache.Update())) {
            state.SkipWithError("rebuild failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kChars);
}

// 200 cached characters, 600 quads; range(0) 0 turns the rasteriser's fast paths off.
void BM_Text_DrawCached200(benchmark::State& state) {
    CTextScene& s = Scene();
    if (!s.ok) {
        state.SkipWithError("scene failed");
        return;
    }
    // This switch is global, not part of the scene. A failed draw therefore breaks out of the loop
    // instead of returning, so that the line after the loop turns the fast paths on again for
    // later benchmarks.
    mirabu::SetRasterFastPaths(state.range(0) != 0);
    for (auto _ : state) {
        if (!s.Draw()) {
            state.SkipWithError("draw failed");
            break;
        }
    }
    mirabu::SetRasterFastPaths(true);
    // Six vertices make a quad: 200 glyphs of three quads are 3600 vertices, so this reports 600.
    // The count is that of the last Draw.
    state.counters["quads"] = static_cast<double>(s.render.GetVertexCount() / 6);
}

// A full message through a text field: 200 characters in 8 rows of the default style, laid
// out, rasterised, packed into two 512 textures, uploaded and drawn.
class CFieldScene {
public:
    // Borrows the device of the given scene but has a cache of its own, so its packing leaves the
    // scene's glyphs alone.
    explicit CFieldScene(CTextScene& scene) : m_scene(scene) {
        const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        // The font table is global, so id 0 is registered only if nothing holds it yet.
        if (g_FontTable.Find(0) == nullptr) {
            g_FontTable.Register(&gothic, nullptr);
        }
        const UINT sizes[] = {512, 512};
        ok = SUCCEEDED(cache.Create(&scene.graphics, 2, sizes)) &&
             SUCCEEDED(field.Initialize(&scene.graphics, nullptr, nullptr, 1)) &&
             SUCCEEDED(field.SetSize(750, 300)) && SUCCEEDED(cache.Attach(&field));
        // 25 characters a row.
        const std::u16string text = ScreenfulOfText();
        for (size_t i = 0; i < text.size(); ++i) {
            // Breaks go in before characters 25, 50 and so on up to 175: seven of them, giving 8
            // rows and 207 characters in all. The test for i > 0 keeps an empty first row out.
            if (i > 0 && i % 25 == 0) {
                m_text.push_back(u'\n');
            }
            m_text.push_back(text[i]);
        }
    }
    // The field goes before the cache that was attached to it, and both before the borrowed
    // device.
    ~CFieldScene() {
        field.Uninitialize();
        cache.Release();
    }
    CFieldScene(const CFieldScene&) = delete;
    CFieldScene& operator=(const CFieldScene&) = delete;

    HRESULT SetText() {
        STextFormat format{};
        // The format only points into m_text, which does not change after the constructor.
        format.text = m_text.c_str();
        format.align = TEXT_ALIGN_DEFAULT;
        InitTextFormat(&format, 0);
        return field.SetText(&format);
    }
    bool Draw() {
        if (FAILED(m_scene.graphics.BeginScene())) {
            return false;
        }
        const bool drawn = SUCCEEDED(field.Draw(255));
        m_scene.graphics.EndScene();
        return drawn;
    }

    CTextField field;
    CTextFieldCharTextureBuffer cache;
    bool ok = false;

private:
    CTextScene& m_scene;
    std::u16string m_text;
};

// Scene() finishes its construction before this static does, so at exit it is destroyed later, and
// its device outlives the field.
CFieldScene& FieldScene() {
    static CFieldScene scene(Scene());
    return scene;
}

// Append (with rasterising), layout, pack, upload and draw.
void BM_TextField_FirstFrame(benchmark::State& state) {
    CFieldScene& s = FieldScene();
    if (!s.ok) {
        state.SkipWithError("field failed");
        return;
    }
    for (auto _ : state) {
        if (FAILED(s.SetText()) || !s.Draw()) {
            state.SkipWithError("first frame failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kChars);
}

// Where the first frame's time goes: the append alone, then layout, pack and upload.
void BM_TextField_Append(benchmark::State& state) {
    CFieldScene& s = FieldScene();
    for (auto _ : state) {
        if (FAILED(s.SetText())) {
            state.SkipWithError("append failed");
            return;
        }
    }
}

void BM_TextField_LayoutPackUpload(benchmark::State& state) {
    CFieldScene& s = FieldScene();
    for (auto _ : state) {
        // Works on the text the field already holds and sets none itself.
        if (FAILED(s.field.Refresh(true))) {
            state.SkipWithError("refresh failed");
            return;
        }
    }
}

// The cached field's Draw only.
void BM_TextField_SteadyFrame(benchmark::State& state) {
    CFieldScene& s = FieldScene();
    // One untimed SetText and Draw fill the cache, so the loop below sees only frames that reuse
    // it.
    if (FAILED(s.SetText()) || !s.Draw()) {
        state.SkipWithError("field failed");
        return;
    }
    for (auto _ : state) {
        if (!s.Draw()) {
            state.SkipWithError("draw failed");
            return;
        }
    }
}

// The library runs benchmarks in the order of registration. The two that call SetText stand before
// LayoutPackUpload, which needs their text.
BENCHMARK(BM_TextField_FirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextField_Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextField_LayoutPackUpload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextField_SteadyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Text_Rasterize200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Pack200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_RasterizeAndPack200)->Unit(benchmark::kMillisecond);
// Argument 1 runs with the fast paths on, 0 with them off.
BENCHMARK(BM_Text_DrawCached200)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a value already set in the environment. This has to come before
    // the benchmarks run, since the first call of Scene() opens the window.
    setenv("MIRABU_HEADLESS", "1", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
