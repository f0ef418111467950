/*
 * Renders a numbered test pattern and an optional sine tone, encodes them with libavcodec and
 * muxes the result into a string in memory. MakeMovie checks the spec and hands it to a fresh
 * CWriter, which opens the muxer and encoders, feeds them picture by picture with the sound kept
 * level, and then writes the trailer. The encoders, streams and muxer context are members shared
 * by those steps, so the steps work only in that order. PatternColor is the one definition of the
 * picture, used for drawing here and callable by a test that checks decoded pixels.
 */
#include "tools/moviegen/MovieGen.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/Text.h"

namespace moviegen {

namespace {

constexpr std::uint32_t kLit = 0xFFFFFF;
constexpr std::uint32_t kDark = 0x101060;

// The FFmpeg free functions take a pointer to the pointer and null it. Here that is the deleter's
// own parameter, so the unique_ptr's stored pointer is not touched.
struct SFreeCodec {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SFreeFrame {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SFreePacket {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, SFreeCodec>;
using FramePtr = std::unique_ptr<AVFrame, SFreeFrame>;
using PacketPtr = std::unique_ptr<AVPacket, SFreePacket>;

// The muxer writes into memory.
int WriteBytes(void* opaque, std::uint8_t* data, int size) {
    // opaque is the output string given to avio_alloc_context. There is no seek callback, so bytes
    // are only ever appended.
    static_cast<std::string*>(opaque)->append(reinterpret_cast<const char*>(data),
                                              static_cast<size_t>(size));
    return size;
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// Converts PatternColor to planar YUV 4:2:0, adding 0.5 before the cast to round. kLit gives luma
// 16 + 0.859 * 255 = 235, and kDark gives 37.58, stored as 38. Rows are addressed through
// linesize, which may be wider than the picture because of padding.
void FillPattern(AVFrame* f, int n, int width, int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = PatternColor(n, x, y, width, height);
            const double r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            // BT.601, limited range.
            const double luma = 16 + 0.257 * r + 0.504 * g + 0.098 * b;
            f->data[0][y * f->linesize[0] + x] = static_cast<std::uint8_t>(luma + 0.5);
            // One chroma sample serves a 2x2 block and is taken from its top left pixel. Even
            // sizes make the half-size planes cover the picture exactly.
            if (y % 2 == 0 && x % 2 == 0) {
                const double cb = 128 - 0.148 * r - 0.291 * g + 0.439 * b;
                const double cr = 128 + 0.439 * r - 0.368 * g - 0.071 * b;
                f->data[1][(y / 2) * f->linesize[1] + x / 2] = static_cast<std::uint8_t>(cb + 0.5);
                f->data[2][(y / 2) * f->linesize[2] + x / 2] = static_cast<std::uint8_t>(cr + 0.5);
            }
        }
    }
}

// Holds one movie's encoding state from opening to trailer. The output and error strings belong to
// the caller and must outlive Run. The streams belong to m_format, so they are plain pointers and
// are not freed separately.
class CWriter {
public:
    bool Run(const SMovieSpec& spec, std::string* out, std::string* error) {
        m_spec = spec;
        m_out = out;
        m_error = error;
        return Open() && WriteAll() && Finish();
    }
    // Also cleans up after an Open that failed half way, hence the null checks. The I/O buffer is
    // freed through pb because avio may have replaced the one allocated in Open, and
    // avio_context_free does not free it. pb goes before m_format, which holds the pointer to it.
    ~CWriter() {
        if (m_format != nullptr) {
            if (m_format->pb != nullptr) {
                av_freep(&m_format->pb->buffer);
                avio_context_free(&m_format->pb);
            }
            avformat_free_context(m_format);
        }
    }

private:
    // Returning false lets callers write "return Fail(...)" or "r >= 0 || Fail(...)". A code of 0
    // means there is no FFmpeg error text to append.
    bool Fail(const std::string& what, int code = 0) {
        *m_error = code != 0 ? what + ": " + AvError(code) : what;
        return false;
    }

    bool Open() {
        const AVOutputFormat* mux = av_guess_format("mpeg", nullptr, nullptr);
        if (mux == nullptr ||
            avformat_alloc_output_context2(&m_format, mux, nullptr, nullptr) < 0) {
            return Fail("no MPEG program stream muxer");
        }
        constexpr int kBufferSize = 65536;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
        m_format->pb =
            avio_alloc_context(buffer, kBufferSize, 1, m_out, nullptr, WriteBytes, nullptr);
        if (m_format->pb == nullptr) {
            // No context took ownership of the buffer, so it has to be freed here; the destructor
            // would find pb null.
            av_free(buffer);
            return Fail("out of memory");
        }
        m_format->flags |= AVFMT_FLAG_BITEXACT;
        if (m_spec.packSize > 0) {
            m_format->packet_size = static_cast<unsigned>(m_spec.packSize);
        }
        if (!OpenVideo(&m_video, m_spec.width, m_spec.height) ||
            (m_spec.toneHz > 0 && !OpenAudio(&m_audio, 2))) {
            return false;
        }
        if (!SetStreamParameters()) {
            return false;
        }
        // The second pair of encoders is opened before any output, so a shape they refuse fails
        // the movie at the start. A changeAt of 0, or at or past the last frame, leaves
        // m_changedVideo null, and WriteAll then never switches.
        if (m_spec.changeAt > 0 && m_spec.changeAt < m_spec.frames &&
            (!OpenVideo(&m_changedVideo, ChangedSize(m_spec.width),
                        ChangedSize(m_spec.height)) ||
             (m_spec.toneHz > 0 && !OpenAudio(&m_changedAudio, 1)))) {
            return false;
        }
        // With a fixed quantiser the encoder states no bit rate: the stream's rate is set high
        // enough that every picture arrives before it is due (and keeps its own time stamp).
        AVDictionary* options = nullptr;
        av_dict_set(&options, "muxrate", "20000000", 0);
        const int r = avformat_write_header(m_format, &options);
        // avformat_write_header leaves the options it did not consume in the dictionary, so it is
        // freed on success and failure alike.
        av_dict_free(&options);
        return r >= 0 || Fail("header", r);
    }

    // Half the size, rounded down to an even number as 4:2:0 needs: 320 gives 160, 242 gives 120,
    // and 16 is held at 16.
    static int ChangedSize(int size) { return std::max(16, size / 4 * 2); }

    bool OpenVideo(CodecPtr* out, int width, int height) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
        out->reset(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
        if (!*out) {
            return Fail("no MPEG-1 video encoder");
        }
        AVCodecContext* c = out->get();
        c->width = width;
        c->height = height;
        // One tick is one picture, so a picture's number serves directly as its time stamp.
        c->time_base = AVRational{1, m_spec.rate};
        c->framerate = AVRational{m_spec.rate, 1};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = 0; // key frames only
        c->max_b_frames = 0;
        c->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
        // With the QSCALE flag this fixes the quantiser at 2, scaled to the encoder's lambda
        // units.
        c->global_quality = FF_QP2LAMBDA * 2;
        // The size is in bits: 224 KiB.
        c->rc_buffer_size = 224 * 1024 * 8;
        c->rc_max_rate = 15000000;
        c->thread_count = 1;
        const int r = avcodec_open2(c, codec, nullptr);
        return r >= 0 || Fail("video encoder", r);
    }

    bool OpenAudio(CodecPtr* out, int channels) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
        out->reset(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
        if (!*out) {
            return Fail("no MP2 encoder");
        }
        AVCodecContext* c = out->get();
        c->sample_rate = m_spec.sampleRate;
        c->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&c->ch_layout, channels);
        // The encoder wants the total of all channels: the default is 192,000 for two channels and
        // 96,000 for one.
        c->bit_rate = static_cast<std::int64_t>(
                          m_spec.soundBitRate > 0 ? m_spec.soundBitRate : 96000) *
                      channels;
        c->time_base = AVRational{1, m_spec.sampleRate};
        c->flags |= AV_CODEC_FLAG_BITEXACT;
        c->thread_count = 1;
        const int r = avcodec_open2(c, codec, nullptr);
        return r >= 0 || Fail("audio encoder", r);
    }

    // The streams are described by the encoders they start with.
    bool SetStreamParameters() {
        m_videoStream = avformat_new_stream(m_format, nullptr);
        if (m_videoStream == nullptr ||
            avcodec_parameters_from_context(m_videoStream->codecpar, m_video.get()) < 0) {
            return Fail("video parameters");
        }
        // This is only a request. The muxer may choose another time base when the header is
        // written, which is why Encode rescales each packet.
        m_videoStream->time_base = m_video->time_base;
        if (!m_audio) {
            return true;
        }
        m_audioStream = avformat_new_stream(m_format, nullptr);
        if (m_audioStream == nullptr ||
            avcodec_parameters_from_context(m_audioStream->codecpar, m_audio.get()) < 0) {
            return Fail("audio parameters");
        }
        m_audioStream->time_base = m_audio->time_base;
        return true;
    }

    // Drains the encoders the movie started with and goes on with the changed ones.
    bool ChangeShape() {
        // The old encoders must be emptied before they are replaced, or packets they still hold
        // would be lost. The streams stay the same, so the new packets continue them.
        if (!Encode(m_video.get(), m_videoStream, nullptr) ||
            (m_audio && !Encode(m_audio.get(), m_audioStream, nullptr))) {
            return false;
        }
        m_video = std::move(m_changedVideo);
        if (m_audio) {
            m_audio = std::move(m_changedAudio);
        }
        return true;
    }

    // Sends one frame and writes every packet that is ready. A null frame starts draining, after
    // which this encoder accepts no more frames. EAGAIN means it wants more input and EOF that it
    // is empty, and both end the call normally.
    bool Encode(AVCodecContext* c, AVStream* stream, AVFrame* frame) {
        int r = avcodec_send_frame(c, frame);
        if (r < 0) {
            return Fail("encode", r);
        }
        PacketPtr packet(av_packet_alloc());
        for (;;) {
            r = avcodec_receive_packet(c, packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
                return true;
            }
            if (r < 0) {
                return Fail("encode", r);
            }
            av_packet_rescale_ts(packet.get(), c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so the same one can be
            // filled again. It also orders the packets of both streams by time.
            r = av_interleaved_write_frame(m_format, packet.get());
            if (r < 0) {
                return Fail("write", r);
            }
        }
    }

    // The size comes from the current encoder, not the spec, so calling this again after
    // ChangeShape gives a picture of the new size. The format and size must be set before the
    // buffer is allocated.
    bool MakePicture(FramePtr* picture) {
        picture->reset(av_frame_alloc());
        if (!*picture) {
            return Fail("out of memory");
        }
        (*picture)->format = AV_PIX_FMT_YUV420P;
        (*picture)->width = m_video->width;
        (*picture)->height = m_video->height;
        return av_frame_get_buffer(picture->get(), 0) >= 0 || Fail("out of memory");
    }

    // Needs an opened encoder, since frame_size is known only then; MP2 takes 1,152 samples for
    // each channel at a time.
    bool MakeSound(FramePtr* sound) {
        sound->reset(av_frame_alloc());
        if (!*sound) {
            return Fail("out of memory");
        }
        (*sound)->format = AV_SAMPLE_FMT_S16;
        (*sound)->nb_samples = m_audio->frame_size;
        (*sound)->sample_rate = m_spec.sampleRate;
        av_channel_layout_copy(&(*sound)->ch_layout, &m_audio->ch_layout);
        return av_frame_get_buffer(sound->get(), 0) >= 0 || Fail("out of memory");
    }

    bool WriteAll() {
        FramePtr picture;
        FramePtr sound;
        if (!MakePicture(&picture) || (m_audio && !MakeSound(&sound))) {
            return false;
        }
        // The tone lasts as long as the pictures (rounded up to whole sound frames).
        const std::int64_t totalSamples =
            static_cast<std::int64_t>(m_spec.frames) * m_spec.sampleRate / m_spec.rate;
        std::int64_t sample = 0;
        for (int n = 0; n < m_spec.frames; ++n) {
            // ChangeShape moves m_changedVideo away, so this branch runs once. Both frames are
            // then rebuilt to fit the new encoders.
            if (m_changedVideo && n == m_spec.changeAt) {
                if (!ChangeShape() || !MakePicture(&picture) || (m_audio && !MakeSound(&sound))) {
                    return false;
                }
            }
            // The encoder may still hold a reference to the previous picture's buffer; this copies
            // it if so, instead of drawing over it.
            if (av_frame_make_writable(picture.get()) < 0) {
                return Fail("out of memory");
            }
            FillPattern(picture.get(), n, picture->width, picture->height);
            picture->pts = n;
            if (!Encode(m_video.get(), m_videoStream, picture.get())) {
                return false;
            }
            // The sound is kept level with the end of picture n. At 30 fps and 44,100 Hz the first
            // picture ends at sample 1,470, so two frames of 1,152 are sent; the second ends at
            // 2,940 and needs one more.
            const std::int64_t until =
                static_cast<std::int64_t>(n + 1) * m_spec.sampleRate / m_spec.rate;
            while (m_audio && sample < until && sample < totalSamples) {
                if (av_frame_make_writable(sound.get()) < 0) {
                    return Fail("out of memory");
                }
                auto* pcm = reinterpret_cast<std::int16_t*>(sound->data[0]);
                const int channels = sound->ch_layout.nb_channels;
                for (int i = 0; i < sound->nb_samples; ++i) {
                    // The time runs from the start of the movie, so the sine continues without a
                    // jump across sound frames and across a change of shape.
                    const double t = static_cast<double>(sample + i) / m_spec.sampleRate;
                    const auto v = static_cast<std::int16_t>(
                        std::lround(16000.0 * std::sin(2 * M_PI * m_spec.toneHz * t)));
                    std::fill_n(pcm + channels * i, channels, v);
                }
                sound->pts = sample;
                sample += sound->nb_samples;
                if (!Encode(m_audio.get(), m_audioStream, sound.get())) {
                    return false;
                }
            }
        }
        // The final packets come out only when the encoders are drained, and this has to happen
        // before the trailer.
        return Encode(m_video.get(), m_videoStream, nullptr) &&
               (!m_audio || Encode(m_audio.get(), m_audioStream, nullptr));
    }

    bool Finish() {
        const int r = av_write_trailer(m_format);
        // Pushes what is still in the I/O buffer through WriteBytes; until then the output string
        // may lack its last bytes.
        avio_flush(m_format->pb);
        return r >= 0 || Fail("trailer", r);
    }

    SMovieSpec m_spec;
    std::string* m_out = nullptr;
    std::string* m_error = nullptr;
    AVFormatContext* m_format = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    CodecPtr m_video;
    CodecPtr m_audio;
    CodecPtr m_changedVideo;
    CodecPtr m_changedAudio;
};

} // namespace

// Frame 5 is binary 101, so columns 0 and 2 are lit, and its grey is 185. Eight columns hold eight
// bits, and 37 is odd, so both parts of the pattern repeat only after 256 frames.
std::uint32_t PatternColor(int frame, int x, int y, int width, int height) {
    if (y >= height - height / 4) {
        const std::uint32_t grey = static_cast<std::uint32_t>(frame * 37) & 0xFF;
        return grey << 16 | grey << 8 | grey;
    }
    const int column = x * 8 / width;
    return (frame >> column & 1) != 0 ? kLit : kDark;
}

// The centre is an odd sixteenth of the width: column 3 at 320x240 gives x = 7 * 320 / 16 = 140
// and y = 90, half way down the part above the band.
void PatternColumnCentre(int column, int width, int height, int* x, int* y) {
    *x = (2 * column + 1) * width / 16;
    *y = (height - height / 4) / 2;
}

void PatternBandCentre(int width, int height, int* x, int* y) {
    *x = width / 2;
    *y = height - height / 8;
}

bool MakeMovie(const SMovieSpec& spec, std::string* out, std::string* error) {
    const bool sizeOk = spec.width >= 16 && spec.width <= 4000 && spec.width % 2 == 0 &&
                        spec.height >= 16 && spec.height <= 4000 && spec.height % 2 == 0;
    // These are the whole-number frame rates that an MPEG-1 sequence header can state.
    const bool rateOk =
        spec.rate == 24 || spec.rate == 25 || spec.rate == 30 || spec.rate == 50 || spec.rate == 60;
    if (!sizeOk || !rateOk || spec.frames < 1 || spec.frames > 100000 || spec.toneHz < 0 ||
        spec.toneHz > 20000) {
        *error = "unusable size, rate, length or tone";
        return false;
    }
    if (spec.packSize != 0 && (spec.packSize < 20 || spec.packSize > 65536)) {
        *error = "unusable pack size";
        return false;
    }
    if (spec.soundBitRate < 0) {
        *error = "unusable sound bit rate";
        return false;
    }
    av_log_set_level(AV_LOG_ERROR);
    // Reached only once the spec is accepted, so a refused spec leaves *out as it was. A failure
    // later on can leave part of a movie in it.
    out->clear();
    CWriter writer;
    return writer.Run(spec, out, error);
}

bool WriteMovieFile(const SMovieSpec& spec, const std::string& path, std::string* error) {
    std::string bytes;
    // The whole movie is built in memory first, so a refused spec or a failed encode never touches
    // the file at path.
    if (!MakeMovie(spec, &bytes, error)) {
        return false;
    }
    if (!mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16(path), bytes)) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace moviegen
