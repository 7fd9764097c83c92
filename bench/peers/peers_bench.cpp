// Side-by-side speed of zuclr and the peer libraries (OpenCV on one thread,
// libyuv) in one process, on the same random images (fixed seed) at
// 1920x1080 and 4096x4096. Every case is timed by Google Benchmark as the
// median of 5 repetitions; the table at the end gives Mpixel/s of zuclr and
// of the peer, their ratio, and zuclr against memcpy of the same traffic
// (a converter reading S and writing D bytes per pixel is set against a
// memcpy of (S + D) / 2 bytes per pixel, which reads and writes as many).
//
// The zuclr side goes through the public entry, as applications call it:
// Zu_ClrConvertDirect for the handle-less pairs and Zu_ClrConvert on a
// built-in handle where a parameter record matters (GCR, CIELab tables,
// YUV layouts).
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../side_by_side.h"
#include "zuclr.h"

namespace {

using namespace zuclr::bench;


struct Case {
    std::string name, peerName;
    Side zuclr, peer;  // peer.run empty: no peer
    bool big = true;   // also timed at 4096x4096
    // Two-step pairs: the peer column is the rate of the two one-step cases
    // run one after the other.
    std::string step1, step2;
    // The speed goal: zuclr at least `target` times the peer column, or times
    // memcpy of the same traffic where the case has no peer (vsMemcpy).
    double target = 1.0;
    bool vsMemcpy = false;
    // Whether the converter's per-pixel arithmetic is integer (fixed point,
    // tables, byte moves) rather than IEEE double formulas.
    bool integer = true;
};

// Every integer converter is also held to half the rate of memcpy of its
// traffic at 4096 x 4096, where both are bound by memory. The converters
// defined by double-precision formulas are shown against the mark but not
// held to it.
constexpr double kBigMemcpyMark = 0.5;

// Cases whose converter (or one of whose two steps) computes per pixel in
// IEEE double precision.
bool DoubleFormula(const std::string& name) {
    static const char* const kNames[] = {
        "RgbToCmyk",  "RgbToHsi", "HsiToRgb",         "RgbToLab (formula)", "LabToRgb (formula)",
        "RgbToXyz",   "XyzToRgb", "RgbToYuv",         "RgbToYiq",           "RgbToYcbcrSigned",
        "YcbcrSignedToRgb", "Yuy2ToCmyk", "HlsToYiq"};
    for (const char* n : kNames)
        if (name.rfind(n, 0) == 0) return true;
    return false;
}


template <typename T>
void RandomReals(std::vector<uint8_t>& v, T lo, T hi) {
    std::mt19937 rng(20261223);
    std::uniform_real_distribution<T> d(lo, hi);
    T* p = reinterpret_cast<T*>(v.data());
    for (size_t i = 0; i < v.size() / sizeof(T); ++i) p[i] = d(rng);
}

// ---- zuclr sides ----------------------------------------------------------------

Side Direct(int32_t from, int32_t to, double srcBpp, double dstBpp, Fill fill = {}) {
    return {srcBpp, dstBpp,
            [=](const uint8_t* s, uint8_t* d, int w, int h) {
                Zu_ClrConvertDirect(from, to, s, d, w, h, 0, 0);
            },
            fill};
}

ConversionParams BuiltinBlock() {
    ConversionParams p;
    std::memset(&p, 0, sizeof(p));
    p.structSize = sizeof(ConversionParams);
    p.method = CLRMETHOD_BUILTIN;
    p.flags = CLRMETHOD_BUILTIN;
    return p;
}

// A built-in handle made once and kept for the whole run.
Side Handle(int32_t from, int32_t to, double srcBpp, double dstBpp, ConversionParams p) {
    ClrHandle* h = nullptr;
    if (Zu_ClrInit(&h, from, to, &p) != CLR_SUCCESS) {
        std::fprintf(stderr, "handle %d -> %d not created\n", from, to);
        std::exit(1);
    }
    return {srcBpp, dstBpp, [h](const uint8_t* s, uint8_t* d, int w, int hgt) {
                Zu_ClrConvert(h, s, d, w, hgt, 0, 0);
            }, {}};
}

Side CmykHandle(int32_t from, int32_t to, double srcBpp, double dstBpp, int32_t gcr) {
    static std::vector<std::unique_ptr<CmykParams>> keep;
    keep.push_back(std::make_unique<CmykParams>(CmykParams{sizeof(CmykParams), gcr, 1}));
    ConversionParams p = BuiltinBlock();
    p.cmykParams = keep.back().get();
    return Handle(from, to, srcBpp, dstBpp, p);
}

Side LabHandle(int32_t from, int32_t to) {
    static LabParams lab{sizeof(LabParams), 0x3f, 0, 100, 128, 255, 128, 255};
    ConversionParams p = BuiltinBlock();
    p.labParams = &lab;
    return Handle(from, to, 3, 3, p);
}

Side YuvLayoutHandle(bool planar) {
    static int32_t yuy2[] = {0, 2, 1, 3};
    static int32_t planeOrder[] = {0};
    static YuvParams y[2];
    YuvParams& p = y[planar];
    p.structSize = sizeof(YuvParams);
    p.uHorzFactor = p.vHorzFactor = 2;
    p.uVertFactor = p.vVertFactor = planar ? 2 : 1;
    p.layout = planar ? planeOrder : yuy2;
    p.macroPixels = 2;
    p.planar = planar ? 1 : 0;
    ConversionParams c = BuiltinBlock();
    c.yuvParams = &p;
    return Handle(CLRSPACE_YUV, CLRSPACE_RGB, planar ? 1.5 : 2, 3, c);
}

// ---- peer sides ---------------------------------------------------------------------

Side Cv(int code, int srcCh, int dstCh, bool f32 = false) {
    const int depth = f32 ? CV_32F : CV_8U;
    const double e = f32 ? 4 : 1;
    Fill fill;
    if (f32) fill = [](std::vector<uint8_t>& v) { RandomReals<float>(v, 0.0f, 1.0f); };
    return {srcCh * e, dstCh * e,
            [=](const uint8_t* s, uint8_t* d, int w, int h) {
                cv::Mat in(h, w, CV_MAKETYPE(depth, srcCh), const_cast<uint8_t*>(s));
                cv::Mat out(h, w, CV_MAKETYPE(depth, dstCh), d);
                cv::cvtColor(in, out, code);
            },
            fill};
}

Side Yuv(double srcBpp, double dstBpp, Run run) { return {srcBpp, dstBpp, std::move(run), {}}; }

Side YuvToArgb(int (*fn)(const uint8_t*, int, uint8_t*, int, int, int)) {
    return Yuv(2, 4, [fn](const uint8_t* s, uint8_t* d, int w, int h) { fn(s, w * 2, d, w * 4, w, h); });
}

Side ArgbToYuy2() {
    return Yuv(4, 2, [](const uint8_t* s, uint8_t* d, int w, int h) {
        libyuv::ARGBToYUY2(s, w * 4, d, w * 2, w, h);
    });
}

Side I420ToRgb24() {
    return Yuv(1.5, 3, [](const uint8_t* s, uint8_t* d, int w, int h) {
        const uint8_t* u = s + size_t(w) * h;
        const uint8_t* v = u + size_t(w / 2) * (h / 2);
        libyuv::I420ToRGB24(s, w, u, w / 2, v, w / 2, d, w * 3, w, h);
    });
}

Side Rgb24ToI420() {
    return Yuv(3, 1.5, [](const uint8_t* s, uint8_t* d, int w, int h) {
        uint8_t* u = d + size_t(w) * h;
        uint8_t* v = u + size_t(w / 2) * (h / 2);
        libyuv::RGB24ToI420(s, w * 3, d, w, u, w / 2, v, w / 2, w, h);
    });
}

// ---- the cases ---------------------------------------------------------------------

std::vector<Case> Cases() {
    const Fill xyzUnit = [](std::vector<uint8_t>& v) { RandomReals<double>(v, 0.0, 1.0); };
    const int RGB = CLRSPACE_RGB;
    std::vector<Case> c;
    auto add = [&](std::string name, Side z, std::string peerName = "", Side peer = {}) {
        c.push_back({std::move(name), std::move(peerName), std::move(z), std::move(peer), true, "", ""});
        return &c.back();
    };
    // Cases without a peer, held to a share of memcpy.
    auto mem = [&](std::string name, Side z, double share) {
        Case* k = add(std::move(name), std::move(z));
        k->target = share;
        k->vsMemcpy = true;
    };
    add("SwapRgbBgr", Direct(RGB, CLRSPACE_BGR, 3, 3), "OpenCV RGB2BGR", Cv(cv::COLOR_RGB2BGR, 3, 3));
    mem("RgbToCmy", Direct(RGB, CLRSPACE_CMY, 3, 3), 0.5);
    mem("CmyToRgb", Direct(CLRSPACE_CMY, RGB, 3, 3), 0.5);
    mem("RgbToCmyk GCR 175", Direct(RGB, CLRSPACE_CMYK, 3, 4), 0.5);
    mem("CmykToRgb GCR 175", Direct(CLRSPACE_CMYK, RGB, 4, 3), 0.5);
    mem("RgbToCmyk GCR 500", CmykHandle(RGB, CLRSPACE_CMYK, 3, 4, 500), 0.25);
    mem("CmykToRgb GCR 500", CmykHandle(CLRSPACE_CMYK, RGB, 4, 3, 500), 0.25);
    add("RgbToHsv", Direct(RGB, CLRSPACE_HSV, 3, 3), "OpenCV RGB2HSV", Cv(cv::COLOR_RGB2HSV, 3, 3));
    add("HsvToRgb", Direct(CLRSPACE_HSV, RGB, 3, 3), "OpenCV HSV2RGB", Cv(cv::COLOR_HSV2RGB, 3, 3));
    add("RgbToHls", Direct(RGB, CLRSPACE_HLS, 3, 3), "OpenCV RGB2HLS", Cv(cv::COLOR_RGB2HLS, 3, 3));
    add("HlsToRgb", Direct(CLRSPACE_HLS, RGB, 3, 3), "OpenCV HLS2RGB", Cv(cv::COLOR_HLS2RGB, 3, 3));
    add("RgbToHsi", Direct(RGB, CLRSPACE_HSI, 3, 3), "OpenCV RGB2HSV", Cv(cv::COLOR_RGB2HSV, 3, 3));
    add("HsiToRgb", Direct(CLRSPACE_HSI, RGB, 3, 3), "OpenCV HSV2RGB", Cv(cv::COLOR_HSV2RGB, 3, 3));
    add("RgbToLab (formula)", Direct(RGB, CLRSPACE_LAB, 3, 3), "OpenCV RGB2Lab", Cv(cv::COLOR_RGB2Lab, 3, 3));
    add("LabToRgb (formula)", Direct(CLRSPACE_LAB, RGB, 3, 3), "OpenCV Lab2RGB", Cv(cv::COLOR_Lab2RGB, 3, 3));
    // The fixed-point tables: twice the peer.
    add("RgbToLabFixed", LabHandle(RGB, CLRSPACE_LAB), "OpenCV RGB2Lab", Cv(cv::COLOR_RGB2Lab, 3, 3))->target = 2.0;
    add("LabToRgbFixed", LabHandle(CLRSPACE_LAB, RGB), "OpenCV Lab2RGB", Cv(cv::COLOR_Lab2RGB, 3, 3))->target = 2.0;
    add("RgbToXyz", Direct(RGB, CLRSPACE_XYZ, 3, 24), "OpenCV 32F RGB2XYZ", Cv(cv::COLOR_RGB2XYZ, 3, 3, true));
    add("XyzToRgb", Direct(CLRSPACE_XYZ, RGB, 24, 3, xyzUnit), "OpenCV 32F XYZ2RGB", Cv(cv::COLOR_XYZ2RGB, 3, 3, true));
    add("RgbToYuv", Direct(RGB, CLRSPACE_YUV, 3, 3), "OpenCV RGB2YUV", Cv(cv::COLOR_RGB2YUV, 3, 3));
    add("YuvToRgb", Direct(CLRSPACE_YUV, RGB, 3, 3), "OpenCV YUV2RGB", Cv(cv::COLOR_YUV2RGB, 3, 3));
    add("RgbToYiq", Direct(RGB, CLRSPACE_YIQ, 3, 3), "OpenCV RGB2YUV", Cv(cv::COLOR_RGB2YUV, 3, 3));
    add("YiqToRgb", Direct(CLRSPACE_YIQ, RGB, 3, 3), "OpenCV YUV2RGB", Cv(cv::COLOR_YUV2RGB, 3, 3));
    add("RgbToYcbcrSigned", Direct(RGB, CLRSPACE_YCBCR_SIGNED, 3, 3), "OpenCV RGB2YUV", Cv(cv::COLOR_RGB2YUV, 3, 3));
    add("YcbcrSignedToRgb", Direct(CLRSPACE_YCBCR_SIGNED, RGB, 3, 3), "OpenCV YUV2RGB", Cv(cv::COLOR_YUV2RGB, 3, 3));
    add("RgbToYcck", Direct(RGB, CLRSPACE_YCCK, 3, 4), "OpenCV RGB2YUV", Cv(cv::COLOR_RGB2YUV, 3, 3));
    add("YcckToRgb", Direct(CLRSPACE_YCCK, RGB, 4, 3), "OpenCV YUV2RGB", Cv(cv::COLOR_YUV2RGB, 3, 3));
    add("Yuy2ToRgb", Direct(CLRSPACE_YUY2, RGB, 2, 3), "libyuv YUY2ToARGB", YuvToArgb(libyuv::YUY2ToARGB));
    add("UyvyToRgb", Direct(CLRSPACE_UYVY, RGB, 2, 3), "libyuv UYVYToARGB", YuvToArgb(libyuv::UYVYToARGB));
    add("RgbToYuy2", Direct(RGB, CLRSPACE_YUY2, 3, 2), "libyuv ARGBToYUY2", ArgbToYuy2());
    add("RgbToUyvy", Direct(RGB, CLRSPACE_UYVY, 3, 2), "libyuv ARGBToYUY2", ArgbToYuy2());
    add("Y41pToRgb", Direct(CLRSPACE_Y41P, RGB, 1.5, 3), "libyuv YUY2ToARGB", YuvToArgb(libyuv::YUY2ToARGB));
    add("RgbToY41p", Direct(RGB, CLRSPACE_Y41P, 3, 1.5), "libyuv ARGBToYUY2", ArgbToYuy2());
    add("Yvu9ToRgb", Direct(CLRSPACE_YVU9, RGB, 1.125, 3), "libyuv I420ToRGB24", I420ToRgb24());
    add("RgbToYvu9", Direct(RGB, CLRSPACE_YVU9, 3, 1.125), "libyuv RGB24ToI420", Rgb24ToI420());
    // The general layout walk, recognising the common layouts: half of
    // libyuv's fixed-layout decoders.
    add("YuvLayoutToRgb YUY2", YuvLayoutHandle(false), "libyuv YUY2ToARGB", YuvToArgb(libyuv::YUY2ToARGB))->target = 0.5;
    add("YuvLayoutToRgb 4:2:0", YuvLayoutHandle(true), "libyuv I420ToRGB24", I420ToRgb24())->target = 0.5;
    // Two-step pairs against their two one-step converters.
    auto two = [&](std::string name, int32_t from, int32_t to, double s, double d, std::string a,
                   std::string b) {
        Case* k = add(name, Direct(from, to, s, d));
        k->peerName = "one-step sum";
        k->step1 = a;
        k->step2 = b;
        k->target = 1.0 / 1.3;  // within 1.3 x the sum of the two one-step times
    };
    two("CmykToHsv", CLRSPACE_CMYK, CLRSPACE_HSV, 4, 3, "CmykToRgb GCR 175", "RgbToHsv");
    two("Yuy2ToCmyk", CLRSPACE_YUY2, CLRSPACE_CMYK, 2, 4, "Yuy2ToRgb", "RgbToCmyk GCR 175");
    two("YuvToCmy", CLRSPACE_YUV, CLRSPACE_CMY, 3, 3, "YuvToRgb", "RgbToCmy");
    two("HlsToYiq", CLRSPACE_HLS, CLRSPACE_YIQ, 3, 3, "HlsToRgb", "RgbToYiq");
    // XYZ pixels of doubles: 400 MB a frame at 4096x4096; timed at the small
    // size only.
    for (Case& k : c) {
        if (k.name.find("Xyz") != std::string::npos) k.big = false;
        k.integer = !DoubleFormula(k.name);
    }
    return c;
}


}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    const std::vector<Case> cases = Cases();
    for (Size sz : kSizes)
        for (const Case& k : cases) {
            if (!k.big && sz.w > 1920) continue;
            Register("zuclr " + k.name + " " + Tag(sz), k.zuclr, sz);
            if (k.peer.run) Register("peer " + k.name + " " + Tag(sz), k.peer, sz);
            RegisterMemcpy((k.zuclr.srcBpp + k.zuclr.dstBpp) / 2, sz);
        }
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::fputc('\n', stderr);

    std::printf(
        "| Case | Size | zuclr Mpixel/s | Peer | Peer Mpixel/s | zuclr/peer | zuclr/memcpy | Target | Met "
        "| %.1f x memcpy at 4096 |\n",
        kBigMemcpyMark);
    std::printf("|---|---|---:|---|---:|---:|---:|---|---|---|\n");
    int targets = 0, met = 0, marks = 0, marksMet = 0;
    for (Size sz : kSizes)
        for (const Case& k : cases) {
            if (!k.big && sz.w > 1920) continue;
            const double z = gMedian["zuclr " + k.name + " " + Tag(sz)];
            if (!(z > 0)) continue;  // left out by a filter
            double p = 0;
            if (k.peer.run) p = gMedian["peer " + k.name + " " + Tag(sz)];
            if (!k.step1.empty()) {
                const double a = gMedian["zuclr " + k.step1 + " " + Tag(sz)];
                const double b = gMedian["zuclr " + k.step2 + " " + Tag(sz)];
                if (a > 0 && b > 0) p = 1.0 / (1.0 / a + 1.0 / b);
            }
            const double m = gMedian[MemcpyKey((k.zuclr.srcBpp + k.zuclr.dstBpp) / 2, sz)];
            const double vsPeer = p > 0 ? z / p : 0, vsMem = m > 0 ? z / m : 0;
            const double reached = k.vsMemcpy ? vsMem : vsPeer;
            std::string goal = "-", ok = "-";
            if (reached > 0) {
                goal = Fmt(k.target, "%.2f") + (k.vsMemcpy ? " x memcpy" : k.step1.empty() ? " x peer" : " x one-step sum");
                ok = reached >= k.target ? "yes" : "no";
                ++targets;
                met += reached >= k.target;
            }
            std::string mark = "-";
            if (sz.w > 1920 && vsMem > 0 && !k.integer) {
                mark = vsMem >= kBigMemcpyMark ? "(yes, double)" : "(no, double)";
            } else if (sz.w > 1920 && vsMem > 0) {
                mark = vsMem >= kBigMemcpyMark ? "yes" : "no";
                ++marks;
                marksMet += vsMem >= kBigMemcpyMark;
            }
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", k.name.c_str(), Tag(sz).c_str(),
                        Fmt(z / 1e6, "%.0f").c_str(), k.peerName.empty() ? "-" : k.peerName.c_str(),
                        Fmt(p / 1e6, "%.0f").c_str(), Fmt(vsPeer, "%.2f").c_str(), Fmt(vsMem, "%.2f").c_str(),
                        goal.c_str(), ok.c_str(), mark.c_str());
        }
    std::printf("\nTargets met: %d of %d rows; %.1f x memcpy at 4096 x 4096: %d of %d integer-converter rows.\n", met, targets,
                kBigMemcpyMark, marksMet, marks);
    return 0;
}
