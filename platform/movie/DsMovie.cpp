// The movie object on FFmpeg: the demuxer reads through the platform's files, video and sound
// are decoded on the caller's thread as the clock asks for them, frames go through libswscale
// into the texture.
#include "platform/movie/DsMovie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/base/Clock.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace mirabu {

namespace {

struct SSoundFactory {
    std::mutex lock;
    MovieSoundOutputFactory factory = nullptr;
    void* user = nullptr;
};
SSoundFactory& SoundFactory() {
    static auto* f = new SSoundFactory();
    return *f;
}

constexpr int kIoBufferSize = 32768;
// Sound is decoded this far ahead of the clock.
constexpr INT64 kSoundLeadMs = 250;
// Packets a stream may hold back while the other is read ahead: a file that interleaves
// worse than this counts as broken.
constexpr size_t kMaxQueuedPackets = 4096;
// How far into a movie without a container header (a program stream) a sound stream may start
// and still be heard: the player reads this far ahead at most while it looks for one.
constexpr INT64 kSoundSearchMs = 7000;
constexpr HRESULT kNotAMovie = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
constexpr HRESULT kTooLarge = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

// Movies without a container header go through FFmpeg's stream-info search too
// (SetMovieStreamSearch).
std::atomic<bool> g_SearchAlways{false};
// Sound decoders keep their own formats and every frame goes through the resampler
// (SetMovieSoundConverted).
std::atomic<bool> g_ConvertAlways{false};
// Every texel of a new texture is cleared, sampled or not (SetMovieTextureClearedWhole).
std::atomic<bool> g_ClearWhole{false};

struct SFreeFormat {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct SFreeCodec {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SFreeFrame {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SFreePacket {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SFreeSws {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SFreeSwr {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SFreeIo {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
using PacketPtr = std::unique_ptr<AVPacket, SFreePacket>;
using FramePtr = std::unique_ptr<AVFrame, SFreeFrame>;

int ReadFromFile(void* opaque, std::uint8_t* buffer, int size) {
    DWORD read = 0;
    if (!ReadFile(static_cast<HANDLE>(opaque), buffer, static_cast<DWORD>(size), &read, nullptr)) {
        return AVERROR(EIO);
    }
    return read == 0 ? AVERROR_EOF : static_cast<int>(read);
}

std::int64_t SeekInFile(void* opaque, std::int64_t offset, int whence) {
    HANDLE file = static_cast<HANDLE>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
        LARGE_INTEGER size{};
        return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    const DWORD method = whence == SEEK_CUR   ? FILE_CURRENT
                         : whence == SEEK_END ? FILE_END
                                              : FILE_BEGIN;
    return SetFilePointerEx(file, distance, &position, method) ? position.QuadPart : -1;
}

// The pixel format libswscale writes for a texture format, and the bits to set afterwards
// (alpha of the formats libswscale has only without alpha).
bool OutputFormatOf(D3DFORMAT format, AVPixelFormat* out, WORD* alphaBits) {
    *alphaBits = 0;
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            *out = AV_PIX_FMT_BGRA;
            return true;
        case D3DFMT_R5G6B5:
            *out = AV_PIX_FMT_RGB565LE;
            return true;
        case D3DFMT_X1R5G5B5:
            *out = AV_PIX_FMT_RGB555LE;
            return true;
        case D3DFMT_A1R5G5B5:
            *out = AV_PIX_FMT_RGB555LE;
            *alphaBits = 0x8000;
            return true;
        case D3DFMT_X4R4G4B4:
            *out = AV_PIX_FMT_RGB444LE;
            return true;
        case D3DFMT_A4R4G4B4:
            *out = AV_PIX_FMT_RGB444LE;
            *alphaBits = 0xF000;
            return true;
        default:
            return false;
    }
}

DWORD EdgeFor(DWORD size) {
    DWORD edge = 1;
    while (edge < size) {
        edge <<= 1;
    }
    return edge;
}

class CDsMovie final : public IDsMovie {
public:
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT Open(IDirect3DDevice9* device, D3DFORMAT format, const WCHAR* path,
                 DWORD /*flags*/) override {
        Close();
        if (device == nullptr || path == nullptr) {
            return E_INVALIDARG;
        }
        if (!OutputFormatOf(format, &m_outFormat, &m_alphaBits)) {
            return D3DERR_INVALIDCALL;
        }
        m_file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file == INVALID_HANDLE_VALUE) {
            m_file = nullptr;
            return HRESULT_FROM_WIN32(GetLastError());
        }
        HRESULT hr = OpenStreams();
        if (SUCCEEDED(hr)) {
            D3DCAPS9 caps{};
            device->GetDeviceCaps(&caps);
            m_edge = EdgeFor(std::max<DWORD>(m_width, m_height));
            if (m_edge > caps.MaxTextureWidth || m_edge > caps.MaxTextureHeight) {
                hr = kTooLarge;
            }
        }
        if (SUCCEEDED(hr)) {
            m_device = device;
            m_device->AddRef();
            m_format = format;
            hr = CreateTexture();
        }
        if (SUCCEEDED(hr) && !m_next) {
            // The first picture shows before Play.
            hr = NextVideoFrame(&m_next) ? S_OK : kNotAMovie;
        }
        if (FAILED(hr)) {
            Close();
            return hr;
        }
        m_origin = m_next->best_effort_timestamp;
        m_nextIndex = 0;
        Advance(0);
        return S_OK;
    }

    HRESULT Play() override {
        if (!m_formatContext) {
            return E_FAIL;
        }
        if (!m_playing) {
            if (m_sound) {
                // The sound the first moments need is there before the stream starts.
                PumpSound(m_positionMs + kSoundLeadMs);
                m_sound->SetPlaying(true);
            }
            m_playing = true;
            m_startMs = timeGetTime() - static_cast<DWORD>(m_positionMs);
        }
        return S_OK;
    }

    HRESULT Stop() override {
        if (m_playing) {
            m_positionMs = Position();
            m_playing = false;
            if (m_sound) {
                m_sound->SetPlaying(false);
            }
        }
        return S_OK;
    }

    bool IsEnded() override {
        return m_formatContext && m_videoEnded && !m_next && Position() >= m_endMs;
    }

    HRESULT SetVolume(LONG volume) override {
        // The stream's own volume: a change is heard at once, not after the sound decoded ahead.
        m_volume = std::clamp<LONG>(volume, -10000, 0);
        if (m_sound) {
            m_sound->SetVolume(m_volume);
        }
        return S_OK;
    }

    HRESULT GetFrameInfo(SDsMovieFrameInfo* info) override {
        if (info == nullptr) {
            return E_INVALIDARG;
        }
        if (!m_formatContext) {
            return E_FAIL;
        }
        *info = {m_width, m_height, m_edge};
        return S_OK;
    }

    HRESULT Update() override {
        if (!m_formatContext) {
            return E_FAIL;
        }
        const INT64 now = Position();
        Advance(now);
        if (m_sound) {
            PumpSound(now + kSoundLeadMs);
            m_sound->Update();
        }
        return m_broken ? kNotAMovie : S_OK;
    }

    HRESULT GetTexture(IDirect3DTexture9** texture) override {
        if (texture == nullptr) {
            return E_INVALIDARG;
        }
        *texture = m_texture;
        if (m_texture == nullptr) {
            return E_FAIL;
        }
        m_texture->AddRef();
        return S_OK;
    }

    HRESULT OnLostDevice() override {
        if (m_texture != nullptr) {
            m_texture->Release();
            m_texture = nullptr;
        }
        return S_OK;
    }

    HRESULT OnResetDevice() override {
        if (!m_formatContext || m_texture != nullptr) {
            return S_OK;
        }
        const HRESULT hr = CreateTexture();
        if (SUCCEEDED(hr) && m_current) {
            m_uploaded = Upload(m_current.get());
        }
        return hr;
    }

private:
    ~CDsMovie() override { Close(); }

    INT64 Position() const {
        return m_playing ? static_cast<INT64>(timeGetTime() - m_startMs) : m_positionMs;
    }

    // When picture n is due, in ms from the first. A movie with a frame rate is timed by it
    // (program streams do not time-stamp every picture); others by their time stamps.
    INT64 FrameTimeMs(const AVFrame* frame, INT64 index) const {
        if (m_frameRate.num > 0 && m_frameRate.den > 0) {
            return av_rescale(index, INT64{1000} * m_frameRate.den, m_frameRate.num);
        }
        const AVStream* stream = m_formatContext->streams[m_videoIndex];
        const INT64 pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE || m_origin == AV_NOPTS_VALUE) {
            return 0;
        }
        return av_rescale_q(pts - m_origin, stream->time_base, AVRational{1, 1000});
    }

    HRESULT OpenStreams() {
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
        AVIOContext* io = buffer != nullptr ? avio_alloc_context(buffer, kIoBufferSize, 0, m_file,
                                                                 ReadFromFile, nullptr, SeekInFile)
                                            : nullptr;
        if (io == nullptr) {
            av_free(buffer);
            return E_OUTOFMEMORY;
        }
        m_io.reset(io);
        AVFormatContext* format = avformat_alloc_context();
        if (format == nullptr) {
            return E_OUTOFMEMORY;
        }
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
            return kNotAMovie; // avformat_open_input frees the context on failure
        }
        m_formatContext.reset(format);
        // The player times a movie by its pictures and ends it at the last one: the length
        // FFmpeg would estimate from the time stamps at the file's end (a second read of up to
        // the whole file) is never asked for.
        format->skip_estimate_duration_from_pts = 1;
        m_packet.reset(av_packet_alloc());
        if (!m_packet) {
            return E_OUTOFMEMORY;
        }
        if ((format->ctx_flags & AVFMTCTX_NOHEADER) != 0 && !g_SearchAlways.load()) {
            return FindStreams();
        }
        if (avformat_find_stream_info(format, nullptr) < 0) {
            return kNotAMovie;
        }
        m_videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_videoIndex < 0 || !OpenDecoder(m_videoIndex, &m_video)) {
            return kNotAMovie;
        }
        const AVStream* video = format->streams[m_videoIndex];
        m_frameRate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
        m_width = static_cast<DWORD>(m_video->width);
        m_height = static_cast<DWORD>(m_video->height);
        if (m_width == 0 || m_height == 0 || m_video->pix_fmt == AV_PIX_FMT_NONE) {
            return kNotAMovie;
        }
        const int audio =
            av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, m_videoIndex, nullptr, 0);
        if (audio >= 0 && OpenDecoder(audio, &m_audio)) {
            m_audioIndex = audio;
            OpenSoundOutput();
        }
        return S_OK;
    }

    // A container without a header (a program stream) names its streams only as their packets
    // come. FFmpeg's stream-info search would read several seconds of them and decode the first
    // frames of each stream with decoders of its own; the player instead takes the first video
    // and sound streams that appear, decodes their first frames with its own decoders, and keeps
    // every packet read for them queued. The first picture gives the size and pixel format, the
    // video decoder the frame rate (the sequence header's), the first sound frame the sound's
    // format; that frame is written first when the sound starts.
    HRESULT FindStreams() {
        m_findingStreams = true;
        {
            std::lock_guard<std::mutex> lock(SoundFactory().lock);
            m_lookForSound = SoundFactory().factory != nullptr;
        }
        while (m_videoIndex < 0 && avio_tell(m_formatContext->pb) < m_formatContext->probesize &&
               ReadPacket()) {
        }
        const bool picture = m_videoIndex >= 0 && NextVideoFrame(&m_next);
        if (!picture) {
            m_findingStreams = false;
            return kNotAMovie;
        }
        m_width = static_cast<DWORD>(m_next->width);
        m_height = static_cast<DWORD>(m_next->height);
        m_frameRate = m_video->framerate;
        if (m_width == 0 || m_height == 0 || m_next->format == AV_PIX_FMT_NONE) {
            m_findingStreams = false;
            return kNotAMovie;
        }
        // A sound stream that starts a little after the pictures.
        const INT64 firstPts = m_next->best_effort_timestamp;
        while (m_lookForSound && m_audioIndex < 0 && !SoundSearchDone(firstPts) && ReadPacket()) {
        }
        FramePtr first;
        if (m_audioIndex >= 0 && NextSoundFrame(&first)) {
            OpenSoundOutput();
        }
        m_findingStreams = false;
        if (m_audioIndex >= 0) {
            if (m_sound) {
                m_heldSound = std::move(first);
            } else {
                m_audioPackets.clear();
                m_audio.reset();
                m_audioIndex = -1;
            }
        }
        return S_OK;
    }

    // Whether the video read ahead reaches as far as a sound stream is looked for.
    bool SoundSearchDone(INT64 firstPts) const {
        if (m_videoPackets.empty()) {
            return false;
        }
        const AVPacket* last = m_videoPackets.back().get();
        const INT64 pts = last->pts != AV_NOPTS_VALUE ? last->pts : last->dts;
        if (pts != AV_NOPTS_VALUE && firstPts != AV_NOPTS_VALUE) {
            const AVRational base = m_formatContext->streams[m_videoIndex]->time_base;
            return av_rescale_q(pts - firstPts, base, AVRational{1, 1000}) >= kSoundSearchMs;
        }
        if (m_frameRate.num > 0 && m_frameRate.den > 0) {
            return av_rescale(static_cast<INT64>(m_videoPackets.size()),
                              INT64{1000} * m_frameRate.den, m_frameRate.num) >= kSoundSearchMs;
        }
        return false;
    }

    // While the streams are looked for: the first stream of each kind that appears with a
    // decoder becomes the movie's.
    void TakeStream(int index) {
        if (std::find(m_refused.begin(), m_refused.end(), index) != m_refused.end()) {
            return;
        }
        // The stream's decoder into `codec` and its index into `at`, or the stream refused.
        auto take = [&](std::unique_ptr<AVCodecContext, SFreeCodec>& codec, int& at) {
            if (OpenDecoder(index, &codec)) {
                at = index;
            } else {
                codec.reset();
                m_refused.push_back(index);
            }
        };
        const AVCodecParameters* par = m_formatContext->streams[index]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && m_videoIndex < 0) {
            take(m_video, m_videoIndex);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && m_audioIndex < 0 && m_lookForSound) {
            take(m_audio, m_audioIndex);
        }
    }

    bool OpenDecoder(int index, std::unique_ptr<AVCodecContext, SFreeCodec>* out) {
        const AVCodecParameters* par = m_formatContext->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (codec == nullptr) {
            return false;
        }
        out->reset(avcodec_alloc_context3(codec));
        if (!*out || avcodec_parameters_to_context(out->get(), par) < 0) {
            return false;
        }
        // One thread: decoding stays on the caller's thread and the same on every run.
        (*out)->thread_count = 1;
        // The sound output takes 16-bit interleaved samples: a decoder that can give them so
        // (MPEG audio's, instead of its planes) leaves nothing to convert.
        if (!g_ConvertAlways.load()) {
            (*out)->request_sample_fmt = AV_SAMPLE_FMT_S16;
        }
        return avcodec_open2(out->get(), codec, nullptr) >= 0;
    }

    void OpenSoundOutput() {
        MovieSoundOutputFactory factory = nullptr;
        void* user = nullptr;
        {
            std::lock_guard<std::mutex> lock(SoundFactory().lock);
            factory = SoundFactory().factory;
            user = SoundFactory().user;
        }
        const int rate = m_audio->sample_rate;
        if (factory == nullptr || rate <= 0 || m_audio->ch_layout.nb_channels <= 0) {
            return;
        }
        m_channels = std::min(m_audio->ch_layout.nb_channels, 2);
        m_soundRate = rate;
        if (!AsTheOutputTakes(m_audio->sample_fmt, m_audio->ch_layout, rate) &&
            !SetUpResampler(m_audio->ch_layout, m_audio->sample_fmt, rate)) {
            return;
        }
        m_sound.reset(factory(static_cast<DWORD>(rate), static_cast<DWORD>(m_channels), user));
        if (m_sound) {
            m_sound->SetVolume(m_volume);
        }
    }

    // Whether sound of this format, layout and rate is what the sound output takes: 16-bit
    // interleaved samples of its channels, in their usual order, at its rate.
    bool AsTheOutputTakes(int format, const AVChannelLayout& layout, int rate) const {
        if (g_ConvertAlways.load() || format != AV_SAMPLE_FMT_S16 || rate != m_soundRate ||
            layout.nb_channels != m_channels) {
            return false;
        }
        AVChannelLayout output{};
        av_channel_layout_default(&output, m_channels);
        return av_channel_layout_compare(&layout, &output) == 0;
    }

    // The resampler from the given input to the sound output's channels and rate, which stay
    // as the movie opened whatever its frames say later.
    bool SetUpResampler(const AVChannelLayout& layout, int format, int rate) {
        m_swr.reset();
        av_channel_layout_uninit(&m_swrLayout);
        m_swrFormat = AV_SAMPLE_FMT_NONE;
        m_swrRate = 0;
        if (layout.nb_channels <= 0 || rate <= 0 || format < 0 || format >= AV_SAMPLE_FMT_NB ||
            av_channel_layout_copy(&m_swrLayout, &layout) < 0) {
            return false;
        }
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, m_channels);
        SwrContext* swr = nullptr;
        if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, m_soundRate, &m_swrLayout,
                                static_cast<AVSampleFormat>(format), rate, 0, nullptr) < 0 ||
            swr_init(swr) < 0) {
            swr_free(&swr);
            av_channel_layout_uninit(&m_swrLayout);
            return false;
        }
        m_swr.reset(swr);
        m_swrFormat = format;
        m_swrRate = rate;
        return true;
    }

    // Reads one packet into its stream's queue; false at the end or on a broken file.
    bool ReadPacket() {
        if (m_demuxEnded) {
            return false;
        }
        if (m_findingStreams &&
            m_videoPackets.size() + m_audioPackets.size() >= kMaxQueuedPackets / 2) {
            return false; // as far as the streams are looked for
        }
        if (m_videoPackets.size() + m_audioPackets.size() >= kMaxQueuedPackets) {
            m_broken = true;
            m_demuxEnded = true;
            return false;
        }
        const int r = av_read_frame(m_formatContext.get(), m_packet.get());
        if (r < 0) {
            m_demuxEnded = true;
            return false;
        }
        PacketPtr packet(av_packet_alloc());
        if (!packet) {
            av_packet_unref(m_packet.get());
            m_demuxEnded = true;
            return false;
        }
        av_packet_move_ref(packet.get(), m_packet.get());
        if (m_findingStreams && packet->stream_index != m_videoIndex &&
            packet->stream_index != m_audioIndex) {
            TakeStream(packet->stream_index);
        }
        if (packet->stream_index == m_videoIndex) {
            m_videoPackets.push_back(std::move(packet));
        } else if (packet->stream_index == m_audioIndex && (m_sound || m_findingStreams)) {
            m_audioPackets.push_back(std::move(packet));
        }
        return true;
    }

    // The next decoded picture of the movie, or false at its end.
    bool NextVideoFrame(FramePtr* out) {
        return NextFrame(m_video.get(), m_videoPackets, m_videoDrained, out);
    }

    // The next frame `codec` decodes from `packets` (read on as they run out), or false at the
    // stream's end: drained, or a decoder failure (the stream ends there); a bad packet is
    // passed over.
    bool NextFrame(AVCodecContext* codec, std::deque<PacketPtr>& packets, bool& drained,
                   FramePtr* out) {
        FramePtr frame(av_frame_alloc());
        if (!frame) {
            return false;
        }
        for (;;) {
            const int r = avcodec_receive_frame(codec, frame.get());
            if (r >= 0) {
                *out = std::move(frame);
                return true;
            }
            if (r != AVERROR(EAGAIN)) {
                return false;
            }
            while (packets.empty() && ReadPacket()) {
            }
            if (packets.empty()) {
                if (drained) {
                    return false;
                }
                drained = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            PacketPtr packet = std::move(packets.front());
            packets.pop_front();
            avcodec_send_packet(codec, packet.get());
        }
    }

    // Shows the last picture due at `now` and keeps the one after it ready.
    void Advance(INT64 now) {
        while (m_next && FrameTimeMs(m_next.get(), m_nextIndex) <= now) {
            const INT64 start = FrameTimeMs(m_next.get(), m_nextIndex);
            m_current = std::move(m_next);
            m_uploaded = false;
            ++m_nextIndex;
            if (!NextVideoFrame(&m_next)) {
                m_next.reset();
                m_videoEnded = true;
            }
            // The last picture lasts until the next would have come.
            INT64 end = m_next ? FrameTimeMs(m_next.get(), m_nextIndex)
                               : FrameTimeMs(m_current.get(), m_nextIndex);
            if (end <= start) {
                end = start + 1;
            }
            m_endMs = std::max(m_endMs, end);
        }
        if (!m_uploaded && m_current && m_texture != nullptr) {
            m_uploaded = Upload(m_current.get());
        }
    }

    void PumpSound(INT64 until) {
        if (!m_sound) {
            return;
        }
        while (SoundMs() < until) {
            FramePtr frame = std::move(m_heldSound);
            if (!frame && !NextSoundFrame(&frame)) {
                return;
            }
            WriteSound(frame.get());
        }
    }

    // The next decoded sound frame, or false at the end of the sound.
    bool NextSoundFrame(FramePtr* out) {
        return NextFrame(m_audio.get(), m_audioPackets, m_audioDrained, out);
    }

    // Sound is timed by the samples written.
    INT64 SoundMs() const { return m_soundSamples * 1000 / m_soundRate; }

    void WriteSound(AVFrame* frame) {
        if (AsTheOutputTakes(frame->format, frame->ch_layout, frame->sample_rate)) {
            if (m_swr) {
                // What the resampler held of earlier frames is dropped, as a resampler set up
                // again for this frame would drop it.
                m_swr.reset();
                av_channel_layout_uninit(&m_swrLayout);
                m_swrFormat = AV_SAMPLE_FMT_NONE;
                m_swrRate = 0;
            }
            if (frame->nb_samples > 0) {
                m_sound->Write(reinterpret_cast<const std::int16_t*>(frame->data[0]),
                               static_cast<size_t>(frame->nb_samples));
                m_soundSamples += frame->nb_samples;
            }
            return;
        }
        // A stream may change its layout, rate or sample format from one frame to the next
        // (a damaged or spliced file): the resampler must read the planes this frame has.
        if (!m_swr || frame->format != m_swrFormat || frame->sample_rate != m_swrRate ||
            av_channel_layout_compare(&frame->ch_layout, &m_swrLayout) != 0) {
            if (!SetUpResampler(frame->ch_layout, frame->format, frame->sample_rate)) {
                return; // a frame no resampler takes is not heard
            }
        }
        const int capacity = swr_get_out_samples(m_swr.get(), frame->nb_samples);
        if (capacity <= 0) {
            return;
        }
        m_pcm.resize(static_cast<size_t>(capacity) * static_cast<size_t>(m_channels));
        auto* out = reinterpret_cast<std::uint8_t*>(m_pcm.data());
        const int n =
            swr_convert(m_swr.get(), &out, capacity,
                        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        if (n > 0) {
            m_sound->Write(m_pcm.data(), static_cast<size_t>(n));
            m_soundSamples += n;
        }
    }

    // Makes the texture. Only the texels a draw of the picture may read are cleared: those of
    // the picture until one is written there, and one texel around it, taken round the
    // texture's edges as wrapping addressing takes them (a filtered draw of the picture's
    // rectangle reads half a texel past it). The rest is never sampled.
    HRESULT CreateTexture() {
        IDirect3DTexture9* texture = nullptr;
        HRESULT hr = m_device->CreateTexture(m_edge, m_edge, 1, D3DUSAGE_DYNAMIC, m_format,
                                             D3DPOOL_DEFAULT, &texture, nullptr);
        if (FAILED(hr)) {
            return hr;
        }
        D3DLOCKED_RECT locked{};
        hr = texture->LockRect(0, &locked, nullptr, 0);
        if (FAILED(hr)) {
            texture->Release();
            return hr;
        }
        auto* bits = static_cast<std::uint8_t*>(locked.pBits);
        if (g_ClearWhole.load()) {
            ClearTexels(bits, locked.Pitch, 0, m_edge, 0, m_edge);
        } else {
            // Beside the picture: the column after it and the texture's last column.
            const DWORD columns[2] = {m_width % m_edge, m_edge - 1};
            // Below it: the row after it and the texture's last row, each as wide as the
            // picture and those two columns.
            const DWORD rows[2] = {m_height % m_edge, m_edge - 1};
            for (const DWORD x : columns) {
                if (x >= m_width) {
                    ClearTexels(bits, locked.Pitch, x, x + 1, 0, m_height);
                }
            }
            for (const DWORD y : rows) {
                if (y >= m_height) {
                    ClearTexels(bits, locked.Pitch, 0, m_width, y, y + 1);
                    for (const DWORD x : columns) {
                        if (x >= m_width) {
                            ClearTexels(bits, locked.Pitch, x, x + 1, y, y + 1);
                        }
                    }
                }
            }
        }
        texture->UnlockRect(0);
        m_texture = texture;
        m_pictureSet = g_ClearWhole.load();
        return S_OK;
    }

    // Texels [x0, x1) of rows [y0, y1) made black (with the format's alpha bits set).
    void ClearTexels(std::uint8_t* bits, INT pitch, DWORD x0, DWORD x1, DWORD y0, DWORD y1) const {
        const DWORD bytes = m_outFormat == AV_PIX_FMT_BGRA ? 4 : 2;
        for (DWORD y = y0; y < y1; ++y) {
            std::uint8_t* row = bits + static_cast<size_t>(y) * static_cast<size_t>(pitch);
            std::fill_n(row + x0 * bytes, (x1 - x0) * bytes, std::uint8_t{0});
            FillAlpha(row + x0 * bytes, x1 - x0);
        }
    }

    void FillAlpha(std::uint8_t* row, DWORD pixels) const {
        if (m_alphaBits == 0) {
            return;
        }
        auto* p = reinterpret_cast<WORD*>(row);
        for (DWORD x = 0; x < pixels; ++x) {
            p[x] = static_cast<WORD>(p[x] | m_alphaBits);
        }
    }

    // Puts the picture into the texture; false when the texture cannot be locked. A picture of
    // another size, or of a format the scaler does not take, is not shown: the texture keeps the
    // picture before it, or black.
    bool Upload(const AVFrame* frame) {
        SwsContext* sws = nullptr;
        if (frame->width == static_cast<int>(m_width) &&
            frame->height == static_cast<int>(m_height)) {
            sws = sws_getCachedContext(m_sws.release(), frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), frame->width,
                                       frame->height, m_outFormat, SWS_BILINEAR | SWS_ACCURATE_RND,
                                       nullptr, nullptr, nullptr);
            m_sws.reset(sws);
        }
        if (sws == nullptr && m_pictureSet) {
            return true;
        }
        D3DLOCKED_RECT locked{};
        if (FAILED(m_texture->LockRect(0, &locked, nullptr, 0))) {
            return false;
        }
        auto* bits = static_cast<std::uint8_t*>(locked.pBits);
        if (sws == nullptr) {
            ClearTexels(bits, locked.Pitch, 0, m_width, 0, m_height);
        } else {
            std::uint8_t* planes[4] = {bits, nullptr, nullptr, nullptr};
            int strides[4] = {locked.Pitch, 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
            for (DWORD y = 0; y < m_height; ++y) {
                FillAlpha(bits + static_cast<size_t>(y) * static_cast<size_t>(locked.Pitch),
                          m_width);
            }
        }
        m_texture->UnlockRect(0);
        m_pictureSet = true;
        return true;
    }

    void Close() {
        OnLostDevice();
        if (m_device != nullptr) {
            m_device->Release();
            m_device = nullptr;
        }
        m_sound.reset();
        m_swr.reset();
        av_channel_layout_uninit(&m_swrLayout);
        m_swrFormat = AV_SAMPLE_FMT_NONE;
        m_swrRate = 0;
        m_sws.reset();
        m_current.reset();
        m_next.reset();
        m_heldSound.reset();
        m_videoPackets.clear();
        m_audioPackets.clear();
        m_packet.reset();
        m_video.reset();
        m_audio.reset();
        m_formatContext.reset();
        m_io.reset();
        if (m_file != nullptr) {
            CloseHandle(m_file);
            m_file = nullptr;
        }
        m_videoIndex = m_audioIndex = -1;
        m_width = m_height = m_edge = 0;
        m_playing = m_videoEnded = m_videoDrained = m_audioDrained = false;
        m_demuxEnded = m_broken = m_uploaded = m_pictureSet = false;
        m_findingStreams = m_lookForSound = false;
        m_refused.clear();
        m_positionMs = m_endMs = m_soundSamples = 0;
        m_nextIndex = 0;
        m_frameRate = AVRational{0, 1};
    }

    std::atomic<ULONG> m_refs{1};
    HANDLE m_file = nullptr;
    std::unique_ptr<AVIOContext, SFreeIo> m_io;
    std::unique_ptr<AVFormatContext, SFreeFormat> m_formatContext;
    std::unique_ptr<AVCodecContext, SFreeCodec> m_video;
    std::unique_ptr<AVCodecContext, SFreeCodec> m_audio;
    std::unique_ptr<SwsContext, SFreeSws> m_sws;
    std::unique_ptr<SwrContext, SFreeSwr> m_swr;
    std::unique_ptr<IMovieSoundOutput> m_sound;
    PacketPtr m_packet;
    std::deque<PacketPtr> m_videoPackets;
    std::deque<PacketPtr> m_audioPackets;
    FramePtr m_current;
    FramePtr m_next;
    // The first sound frame, decoded while the streams were looked for and not yet written.
    FramePtr m_heldSound;
    std::vector<std::int16_t> m_pcm;
    // Streams whose decoder would not open, while the streams are looked for.
    std::vector<int> m_refused;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    int m_channels = 0;
    int m_soundRate = 1;
    // What the resampler was set up to read.
    AVChannelLayout m_swrLayout{};
    int m_swrFormat = AV_SAMPLE_FMT_NONE;
    int m_swrRate = 0;
    INT64 m_origin = 0;
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DTexture9* m_texture = nullptr;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    AVPixelFormat m_outFormat = AV_PIX_FMT_NONE;
    WORD m_alphaBits = 0;
    DWORD m_width = 0;
    DWORD m_height = 0;
    DWORD m_edge = 0;
    bool m_playing = false;
    bool m_videoEnded = false;
    bool m_videoDrained = false;
    bool m_audioDrained = false;
    bool m_demuxEnded = false;
    bool m_broken = false;
    bool m_uploaded = false;
    // The texture's picture texels hold a picture, or black, since it was made.
    bool m_pictureSet = false;
    bool m_findingStreams = false;
    bool m_lookForSound = false;
    DWORD m_startMs = 0;
    INT64 m_positionMs = 0;
    INT64 m_endMs = 0;
    INT64 m_soundSamples = 0;
    INT64 m_nextIndex = 0;
    AVRational m_frameRate{0, 1};
    LONG m_volume = 0; // kept from one Open to the next
};

} // namespace

void SetMovieStreamSearch(bool always) {
    g_SearchAlways = always;
}

void SetMovieSoundConverted(bool always) {
    g_ConvertAlways = always;
}

void SetMovieTextureClearedWhole(bool whole) {
    g_ClearWhole = whole;
}

void SetMovieSoundOutputFactory(MovieSoundOutputFactory factory, void* user) {
    std::lock_guard<std::mutex> lock(SoundFactory().lock);
    SoundFactory().factory = factory;
    SoundFactory().user = user;
}

} // namespace mirabu

HRESULT CreateDsMovie(DWORD version, IDsMovie** out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = nullptr;
    if (version != DSMOVIE_VERSION) {
        return E_NOTIMPL;
    }
    // FFmpeg's own remarks would go to standard error; a movie that fails says so by its result.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    auto* movie = new (std::nothrow) mirabu::CDsMovie();
    if (movie == nullptr) {
        return E_OUTOFMEMORY;
    }
    *out = movie;
    return S_OK;
}
