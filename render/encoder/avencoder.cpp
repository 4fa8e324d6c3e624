// The movie encoder: libavcodec's MPEG-1 video encoder behind slMovieEncoder
// (render/movie.h), installed by the library's entry function: called by the
// runner after loading the library as a module, or before main runs in a
// program that links it (linked/install.cpp).
#include <cstdarg>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "render/movie.h"
#include "util/error.h"

namespace {

constexpr int kBitRate = 800000;
constexpr int kGroupOfPictures = 10;
constexpr int kMaxBFrames = 1;
// Messages of libavcodec itself are detail: shown from this debug level on.
constexpr slMessageLevel kCodecMessageLevel = MSG_LOADING;

void codecLog(void *object, int level, const char *format, va_list arguments) {
    if (level > av_log_get_level()) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line(object, level, format, arguments, line, sizeof line, &prefix);
    slMessage(kCodecMessageLevel, "%s", line);
}

class AVMovieEncoder : public slMovieEncoder {
public:
    ~AVMovieEncoder() override {
        avcodec_free_context(&context_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
    }

    // Null after a message when the encoder cannot be found or opened.
    static std::unique_ptr<slMovieEncoder> make(int width, int height, int framesPerSecond) {
        av_log_set_callback(codecLog);
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
        if (!codec) {
            slMessage(MSG_ALWAYS, "cannot locate video encoding codec\n");
            return nullptr;
        }
        auto encoder = std::make_unique<AVMovieEncoder>();
        encoder->context_ = avcodec_alloc_context3(codec);
        encoder->frame_ = av_frame_alloc();
        encoder->packet_ = av_packet_alloc();
        if (!encoder->context_ || !encoder->frame_ || !encoder->packet_) {
            slMessage(MSG_ALWAYS, "error opening movie output codec\n");
            return nullptr;
        }
        AVCodecContext *c = encoder->context_;
        c->bit_rate = kBitRate;
        c->width = width;
        c->height = height;
        c->time_base = AVRational{1, framesPerSecond};
        c->framerate = AVRational{framesPerSecond, 1};
        c->gop_size = kGroupOfPictures;
        c->max_b_frames = kMaxBFrames;
        c->qcompress = 1.0f;
        c->qblur = 1.0f;
        c->global_quality = 0;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        // Normalised adaptive quantisation, once a codec flag, is now an
        // option of the MPEG encoders.
        av_opt_set(c->priv_data, "mpv_flags", "+naq", 0);
        if (avcodec_open2(c, codec, nullptr) < 0) {
            slMessage(MSG_ALWAYS, "error opening movie output codec\n");
            return nullptr;
        }
        AVFrame *f = encoder->frame_;
        f->format = AV_PIX_FMT_YUV420P;
        f->width = width;
        f->height = height;
        f->linesize[0] = width;
        f->linesize[1] = width / 2;
        f->linesize[2] = width / 2;
        return encoder;
    }

    long long encode(const unsigned char *yuv, long long pts, FILE *file) override {
        int sent;
        if (yuv) {
            // The frame's planes are not reference counted, so the encoder
            // copies them and the buffer is free for the next frame at once.
            const size_t pixels =
                static_cast<size_t>(context_->width) * static_cast<size_t>(context_->height);
            auto *planes = const_cast<unsigned char *>(yuv);
            frame_->data[0] = planes;
            frame_->data[1] = planes + pixels;
            frame_->data[2] = planes + pixels + pixels / 4;
            frame_->pts = pts;
            sent = avcodec_send_frame(context_, frame_);
        } else {
            // A null frame starts the drain: the held-back frames come out.
            sent = avcodec_send_frame(context_, nullptr);
        }
        if (sent < 0) return slMovieEncoderRefused;
        long long written = 0;
        bool failed = false;
        while (avcodec_receive_packet(context_, packet_) == 0) {
            const size_t size = static_cast<size_t>(packet_->size);
            if (fwrite(packet_->data, 1, size, file) != size) failed = true;
            written += packet_->size;
            av_packet_unref(packet_);
        }
        return failed ? slMovieWriteFailed : written;
    }

private:
    AVCodecContext *context_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVPacket *packet_ = nullptr;
};

}  // namespace

extern "C" void slInstallMovieModule() {
    slInstallMovieEncoder(AVMovieEncoder::make);
}
