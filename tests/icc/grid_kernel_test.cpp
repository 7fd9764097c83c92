// The ICC row kernel: the AVX2 twin against the scalar reference on every
// 3-channel input and a large CMYK sample, the reference's geometry on grids
// of known functions, and agreement with the engine's own 8-bit transforms
// on large samples.
#include <algorithm>
#include <cmath>
#include <random>

#include "convert/simd.h"
#include "icc/grid_kernel.h"
#include "icc/icc_bridge.h"
#include "icc_support.h"

namespace {

using namespace icctest;
using zuclr::GridKernel;

struct Made {
    zuclr::IccTransform* t = nullptr;
    explicit Made(int32_t inFormat, int32_t outFormat) {
        EXPECT_EQ(zuclr::CreateIccTransform(inFormat, outFormat, {CLRWHITE_D50, 0, 0}, false,
                                            nullptr, nullptr, &t),
                  CLR_SUCCESS);
    }
    ~Made() { zuclr::DeleteIccTransform(t); }
};

// Every 3-byte pixel.
Bytes EveryRgb() {
    Bytes v((size_t{1} << 24) * 3);
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        v[i * 3] = static_cast<uint8_t>(i >> 16);
        v[i * 3 + 1] = static_cast<uint8_t>(i >> 8);
        v[i * 3 + 2] = static_cast<uint8_t>(i);
    }
    return v;
}

// 2^24 random CMYK pixels, then every value of each channel with the other
// three at the grid's edges and next to them.
Bytes CmykSample() {
    Bytes v((size_t{1} << 24) * 4);
    std::mt19937 rng(13);
    for (size_t i = 0; i < v.size(); i += 4) {
        const uint32_t r = static_cast<uint32_t>(rng());
        for (int c = 0; c < 4; ++c) v[i + c] = static_cast<uint8_t>(r >> (8 * c));
    }
    const uint8_t edges[] = {0, 1, 16, 17, 127, 128, 238, 254, 255};
    for (int sweep = 0; sweep < 4; ++sweep)
        for (uint8_t a : edges)
            for (uint8_t b : edges)
                for (uint8_t d : edges)
                    for (int x = 0; x < 256; ++x) {
                        uint8_t px[4];
                        const uint8_t others[3] = {a, b, d};
                        for (int c = 0, o = 0; c < 4; ++c)
                            px[c] = c == sweep ? static_cast<uint8_t>(x) : others[o++];
                        v.insert(v.end(), px, px + 4);
                    }
    return v;
}

// Runs the scalar reference and the twin over src in rows of width pixels
// (the last row shorter) and expects the same bytes.
void ExpectTwinsAgree(const GridKernel& k, const Bytes& src, uint32_t width) {
    const size_t count = src.size() / k.inputs;
    Bytes a(count * k.outputs), b(count * k.outputs);
    for (size_t p = 0; p < count; p += width) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(width, count - p));
        zuclr::GridRowScalar(k, src.data() + p * k.inputs, a.data() + p * k.outputs, n);
        zuclr::GridRowAvx2(k, src.data() + p * k.inputs, b.data() + p * k.outputs, n);
    }
    if (a == b) return;
    size_t i = 0;
    while (a[i] == b[i]) ++i;
    const size_t px = i / k.outputs;
    FAIL() << "pixel " << px << " (input " << int{src[px * k.inputs]} << " "
           << int{src[px * k.inputs + 1]} << " " << int{src[px * k.inputs + 2]}
           << "): twin byte " << int{b[i]} << ", reference " << int{a[i]};
}

bool HaveAvx2() { return zuclr::HasAvx2(); }

TEST(IccKernelTwin, EveryThreeChannelInputOfTheBuiltinGrids) {
    if (!HaveAvx2()) GTEST_SKIP() << "no AVX2";
    const Bytes every = EveryRgb();
    // Four outputs; BGR input with signed CIELab output; signed CIELab
    // input with BGR output; three outputs.
    const int32_t formats[][2] = {{zuclr::kTypeRgb8, zuclr::kTypeCmyk8},
                                  {zuclr::kTypeBgr8, zuclr::kTypeLab8},
                                  {zuclr::kTypeLab8, zuclr::kTypeBgr8},
                                  {zuclr::kTypeCmy8, zuclr::kTypeRgb8}};
    for (const auto& f : formats) {
        SCOPED_TRACE(std::to_string(f[0]) + " -> " + std::to_string(f[1]));
        Made m(f[0], f[1]);
        ASSERT_NE(m.t, nullptr);
        ExpectTwinsAgree(zuclr::IccTransformKernel(m.t), every, 4093);
    }
}

TEST(IccKernelTwin, LargeCmykSampleAndEveryChannelValue) {
    if (!HaveAvx2()) GTEST_SKIP() << "no AVX2";
    const Bytes sample = CmykSample();
    for (int32_t out : {zuclr::kTypeRgb8, zuclr::kTypeBgr8}) {
        Made m(zuclr::kTypeCmyk8, out);
        ASSERT_NE(m.t, nullptr);
        ExpectTwinsAgree(zuclr::IccTransformKernel(m.t), sample, 1021);
    }
}

// Short rows, every tail length, and in place where the output is no wider
// than the input.
TEST(IccKernelTwin, ShortRowsAndInPlace) {
    if (!HaveAvx2()) GTEST_SKIP() << "no AVX2";
    const int32_t formats[][2] = {{zuclr::kTypeRgb8, zuclr::kTypeCmyk8},
                                  {zuclr::kTypeLab8, zuclr::kTypeRgb8},
                                  {zuclr::kTypeCmyk8, zuclr::kTypeBgr8}};
    for (const auto& f : formats) {
        Made m(f[0], f[1]);
        ASSERT_NE(m.t, nullptr);
        const GridKernel& k = zuclr::IccTransformKernel(m.t);
        for (uint32_t width = 0; width <= 41; ++width) {
            SCOPED_TRACE(std::to_string(f[0]) + " width " + std::to_string(width));
            const Bytes src = Samples(k.inputs, 0);
            Bytes in(src.begin(), src.begin() + std::min<size_t>(src.size(), size_t{width} * k.inputs));
            in.resize(size_t{width} * k.inputs, 200);
            // A margin after the row that neither kernel may touch.
            Bytes a(size_t{width} * k.outputs + 32, 0xA5), b = a;
            zuclr::GridRowScalar(k, in.data(), a.data(), width);
            zuclr::GridRowAvx2(k, in.data(), b.data(), width);
            EXPECT_EQ(a, b);
            EXPECT_TRUE(std::all_of(a.end() - 32, a.end(), [](uint8_t v) { return v == 0xA5; }));
            if (k.outputs <= k.inputs) {
                Bytes inPlace = in;
                zuclr::GridRowAvx2(k, inPlace.data(), inPlace.data(), width);
                EXPECT_TRUE(std::equal(a.begin(), a.begin() + size_t{width} * k.outputs, inPlace.begin()));
                inPlace = in;
                zuclr::GridRowScalar(k, inPlace.data(), inPlace.data(), width);
                EXPECT_TRUE(std::equal(a.begin(), a.begin() + size_t{width} * k.outputs, inPlace.begin()));
            }
        }
    }
}

// A grid of an affine function of the node coordinates, different for each
// output channel: tetrahedral and linear interpolation reproduce it between
// the nodes, so every byte is the function at the byte's position within
// one level (the nodes' 16-bit rounding). Wrong strides, corners, weights,
// channel order or sign flips all miss by far more.
struct AffineGrid {
    std::vector<uint16_t> nodes;
    GridKernel k{};
    double coef[4][4];  // output channel, axis (in input byte order)
    AffineGrid(int inputs, int outputs, int points, bool swapFirstAndThird, uint8_t xorMask) {
        k.inputs = inputs;
        k.outputs = outputs;
        k.points = points;
        size_t total = 1;
        for (int c = 0; c < inputs; ++c) total *= points;
        for (int c = 0, stride = 1; c < inputs; ++c, stride *= points) k.stride[inputs - 1 - c] = stride;
        if (swapFirstAndThird) std::swap(k.stride[0], k.stride[2]);
        for (int c = 1; c < 3; ++c) k.inXor[c] = k.outXor[c] = xorMask;
        for (int o = 0; o < 4; ++o)
            for (int a = 0; a < 4; ++a) coef[o][a] = a < inputs ? ((o * 5 + a * 3) % 7 + 1) : 0;
        nodes.assign(total * 4, 0);
        for (size_t i = 0; i < total; ++i) {
            double pos[4] = {};
            for (int a = 0; a < inputs; ++a)  // axis of input byte a
                pos[a] = static_cast<double>((i / k.stride[a]) % points) / (points - 1);
            for (int o = 0; o < outputs; ++o)
                nodes[i * 4 + o] = static_cast<uint16_t>(std::lround(65535.0 * Value(o, pos)));
        }
        k.nodes = nodes.data();
    }
    double Value(int o, const double pos[4]) const {
        double sum = 0, all = 0;
        for (int a = 0; a < 4; ++a) sum += coef[o][a] * pos[a], all += coef[o][a];
        return sum / all;
    }
};

TEST(IccKernelReference, InterpolatesAffineGridsExactly) {
    const struct {
        int inputs, outputs, points;
        bool swap;
        uint8_t xorMask;
    } cases[] = {{3, 3, 33, false, 0}, {3, 4, 33, true, 0}, {3, 3, 33, false, 0x80},
                 {4, 3, 16, false, 0}, {4, 4, 16, false, 0x80}, {3, 3, 2, false, 0}};
    std::mt19937 rng(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + " in, " + std::to_string(c.points) + " points");
        const AffineGrid g(c.inputs, c.outputs, c.points, c.swap, c.xorMask);
        Bytes src = Samples(c.inputs, 20000);
        const size_t count = src.size() / c.inputs;
        Bytes out(count * c.outputs);
        zuclr::GridRowScalar(g.k, src.data(), out.data(), static_cast<uint32_t>(count));
        int worst = 0;
        for (size_t p = 0; p < count; ++p) {
            double pos[4] = {};
            for (int a = 0; a < c.inputs; ++a) pos[a] = (src[p * c.inputs + a] ^ g.k.inXor[a]) / 255.0;
            for (int o = 0; o < c.outputs; ++o) {
                const int want = static_cast<int>(std::lround(255.0 * g.Value(o, pos)));
                const int got = out[p * c.outputs + o] ^ g.k.outXor[o];
                worst = std::max(worst, std::abs(got - want));
            }
        }
        EXPECT_LE(worst, 1);
    }
}

TEST(IccKernelReference, SixteenToEightBitsRoundsToNearest) {
    for (uint32_t x = 0; x <= 65535; ++x)
        ASSERT_EQ(zuclr::GridByte(x), static_cast<uint8_t>(std::lround(x / 257.0))) << x;
}

// The engine's own 8-bit transform of the same two profiles over large
// samples: every RGB pixel for RGB to CMYK, 2^22 random pixels otherwise;
// built-in profiles and Debian's.
TEST(IccKernelAgreement, LargeSamplesWithinOneLevelOfTheEngine) {
    const struct {
        Pair pair;
        bool everyPixel;
        const char *srcFile, *dstFile;  // null: built-in
    } cases[] = {{{CLRSPACE_RGB, CLRSPACE_CMYK}, true, nullptr, nullptr},
                 {{CLRSPACE_CMYK, CLRSPACE_RGB}, false, nullptr, nullptr},
                 {{CLRSPACE_CMY, CLRSPACE_BGR}, false, nullptr, nullptr},
                 {{CLRSPACE_BGR, CLRSPACE_CMY}, false, nullptr, nullptr},
                 {{CLRSPACE_BGR, CLRSPACE_CMYK}, false, kRgbFile, kCmykFile},
                 {{CLRSPACE_CMYK, CLRSPACE_RGB}, false, kCmykFile, kRgbFile}};
    for (const auto& c : cases) {
        const Pair& p = c.pair;
        const bool custom = c.srcFile != nullptr;
        SCOPED_TRACE(std::to_string(p.src) + " -> " + std::to_string(p.dst) + (custom ? " custom" : ""));
        Bytes src;
        if (c.everyPixel) {
            src = EveryRgb();
        } else {
            src.resize((size_t{1} << 22) * BytesOf(p.src));
            std::mt19937 rng(3);
            for (auto& b : src) b = static_cast<uint8_t>(rng());
        }
        ConversionParams block = custom ? Block(CLRMETHOD_CUSTOM_ICC, CLRMETHOD_CUSTOM_ICC, nullptr,
                                                c.srcFile, c.dstFile)
                                        : Block(CLRMETHOD_ICC, CLRMETHOD_ICC);
        ClrHandle* h = nullptr;
        ASSERT_EQ(Zu_ClrInit(&h, p.src, p.dst, &block), CLR_SUCCESS);
        const int32_t width = 4096;
        const int32_t rows = static_cast<int32_t>(src.size() / BytesOf(p.src) / width);
        Bytes ours(static_cast<size_t>(width) * rows * BytesOf(p.dst));
        ASSERT_EQ(Zu_ClrConvert(h, src.data(), ours.data(), width, rows, 0, 0), CLR_SUCCESS);
        Zu_ClrFree(h);
        cmsHTRANSFORM own =
            custom ? OwnTransform(cmsOpenProfileFromFile(c.srcFile, "r"), p.src,
                                  cmsOpenProfileFromFile(c.dstFile, "r"), p.dst)
                   : OwnTransform(OpenBuiltin(p.src), p.src, OpenBuiltin(p.dst), p.dst);
        ASSERT_NE(own, nullptr);
        Bytes theirs(ours.size());
        cmsDoTransform(own, src.data(), theirs.data(), static_cast<cmsUInt32Number>(width) * rows);
        cmsDeleteTransform(own);
        EXPECT_LE(MaxDifference(ours, theirs), 1);
    }
}

}  // namespace
