// Threads and the ICC methods: conversions through one handle at once, and
// makings with different whites at once. scripts/tsan-icc runs these under
// ThreadSanitizer.
#include <thread>

#include "icc_support.h"

namespace {

using namespace icctest;

constexpr int kThreads = 8;

TEST(IccThreads, ConversionsThroughOneHandleGiveTheSameBytes) {
    // The YCCK pair adds the conversion to CMYK ahead of the transform, so that step is shared
    // between threads too.
    const Pair pairs[] = {{CLRSPACE_RGB, CLRSPACE_CMYK}, {CLRSPACE_LAB, CLRSPACE_BGR},
                          {CLRSPACE_YCCK, CLRSPACE_RGB}};
    for (const Pair& p : pairs) {
        ConversionParams block = Block(CLRMETHOD_ICC, CLRMETHOD_ICC);
        ClrHandle* h = nullptr;
        ASSERT_EQ(Zu_ClrInit(&h, p.src, p.dst, &block), CLR_SUCCESS);
        const Bytes in = Samples(BytesOf(p.src), 20000);
        // Converted before any thread starts, so it is the result without concurrency.
        const Bytes expected = Convert(h, in, p.src, p.dst);
        // Sized before the threads start, so the vector never moves its elements and each thread
        // writes to its own slot without a lock.
        std::vector<Bytes> got(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 4; ++round) {
                    Bytes out = Convert(h, in, p.src, p.dst);
                    if (round == 0 || out != got[t]) got[t] = std::move(out);
                }
            });
        // Joining comes before the results are read and the handle is freed, as the threads use
        // both by reference.
        for (auto& t : threads) t.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], expected) << p.src << " thread " << t;
        Zu_ClrFree(h);
    }
}

TEST(IccThreads, MakingsWithDifferentWhitesAtOnce) {
    // D65 stands in the list twice, so two threads also make the same white at once. The threads
    // hold pointers to these elements, so the list must not grow.
    std::vector<WhitePoint> whites = {{CLRWHITE_D50, 0, 0}, {CLRWHITE_D55, 0, 0},
                                      {CLRWHITE_D65, 0, 0}, {CLRWHITE_D75, 0, 0},
                                      {CLRWHITE_D93, 0, 0}, {CLRWHITE_CUSTOM, 0.31, 0.33},
                                      {CLRWHITE_CUSTOM, 0.3457, 0.3585}, {CLRWHITE_D65, 0, 0}};
    const Bytes in = Samples(3, 1000);
    // Runs a handle's whole life in the calling thread. An empty string picks the built-in
    // profiles and any other the two custom files; the text itself is not used as a name.
    auto make = [&](WhitePoint* w, const std::string& files) {
        ConversionParams block = files.empty()
                                     ? Block(CLRMETHOD_ICC, CLRMETHOD_ICC, w)
                                     : Block(CLRMETHOD_CUSTOM_ICC, CLRMETHOD_CUSTOM_ICC, w, kRgbFile, kCmykFile);
        ClrHandle* h = nullptr;
        EXPECT_EQ(Zu_ClrInit(&h, CLRSPACE_RGB, CLRSPACE_CMYK, &block), CLR_SUCCESS);
        Bytes out = Convert(h, in, CLRSPACE_RGB, CLRSPACE_CMYK);
        Zu_ClrFree(h);
        return out;
    };
    for (const std::string files : {"", "custom"}) {
        std::vector<Bytes> alone, together(whites.size());
        // The results made one after another are the reference for those made at once.
        for (auto& w : whites) alone.push_back(make(&w, files));
        std::vector<std::thread> threads;
        for (size_t i = 0; i < whites.size(); ++i)
            threads.emplace_back([&, i] { together[i] = make(&whites[i], files); });
        for (auto& t : threads) t.join();
        for (size_t i = 0; i < whites.size(); ++i) EXPECT_EQ(together[i], alone[i]) << files << " " << i;
        // D50 and D65 must differ, or the comparisons above would also pass if the white were
        // ignored.
        EXPECT_NE(alone[0], alone[2]);
    }
}

}  // namespace
