// The ICC methods' result codes, the YCCK route, the caller's rows and
// changes of a live handle.
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "convert/ycck.h"
#include "icc_support.h"

namespace {

using namespace icctest;

// The built-in profiles as files, so that the custom method can be given
// the same profiles.
std::string BuiltinFile(int32_t space) {
    // The path carries the profile's resource id and the process id, so the CMYK (107) and RGB
    // (105) files of one test do not clash, nor do those of test programs running at once. The
    // caller removes the file.
    const std::string path = "/tmp/zuclr_builtin_" + std::to_string(BuiltinId(space)) + "_" +
                             std::to_string(::getpid()) + ".icc";
    zuclr::ResourceData r{};
    EXPECT_EQ(zuclr::FindModuleResource("ICM", BuiltinId(space), &r), 1);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a caller can hand its path to the library.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(r.data), r.size);
    return path;
}

// A marker that is only compared, never dereferenced. Init stores it first, so a failing call that
// wrote null or a half-made handle to the caller's variable would show.
ClrHandle* const kUntouched = reinterpret_cast<ClrHandle*>(0x10);

// The block is taken by value so that a test can pass Block(...) directly and the library still
// gets an address. That address ends with the call.
int32_t Init(int32_t src, int32_t dst, ConversionParams block, ClrHandle** h) {
    *h = kUntouched;
    return Zu_ClrInit(h, src, dst, &block);
}

TEST(IccResults, PreparationFailures) {
    const std::string notProfile = "/tmp/zuclr_not_a_profile_" + std::to_string(::getpid());
    std::ofstream(notProfile) << std::string(4096, 'x');
    const std::string longName(260, 'a');
    // Each row is one Init that has to fail. The result codes tell apart a file that cannot be
    // used, a name that is too long, a profile on the wrong side and a pair of spaces the method
    // does not take.
    const struct {
        const char* what;
        int32_t src, dst;
        uint32_t flags;
        std::string in, out;
        int32_t result;
    } cases[] = {
        {"CMYK profile on the RGB side", CLRSPACE_RGB, CLRSPACE_CMYK, 4, kCmykFile, kCmykFile,
         CLR_ERR_PROFILE_SPACE_MISMATCH},
        {"CMYK profile on the BGR side", CLRSPACE_CMYK, CLRSPACE_BGR, 4, kCmykFile, kCmykFile,
         CLR_ERR_PROFILE_SPACE_MISMATCH},
        {"RGB profile on the CMYK side", CLRSPACE_CMYK, CLRSPACE_RGB, 4, kRgbFile, kRgbFile,
         CLR_ERR_PROFILE_SPACE_MISMATCH},
        {"missing input file", CLRSPACE_RGB, CLRSPACE_CMYK, 4, "/nonexistent/in.icc", kCmykFile,
         CLR_ERR_BAD_PROFILE},
        {"missing output file", CLRSPACE_RGB, CLRSPACE_CMYK, 4, kRgbFile, "/nonexistent/out.icc",
         CLR_ERR_BAD_PROFILE},
        {"not a profile", CLRSPACE_RGB, CLRSPACE_CMYK, 4, kRgbFile, notProfile, CLR_ERR_BAD_PROFILE},
        {"a folder", CLRSPACE_RGB, CLRSPACE_CMYK, 4, "/tmp", kCmykFile, CLR_ERR_BAD_PROFILE},
        {"name of 260 characters", CLRSPACE_RGB, CLRSPACE_CMYK, 4, longName, kCmykFile,
         CLR_ERR_BAD_FILE_NAME},
        {"YUV with custom profiles only", CLRSPACE_YUV, CLRSPACE_RGB, 4, kRgbFile, kRgbFile,
         CLR_ERR_UNSUPPORTED_SPACES},
        {"YCCK with custom profiles only", CLRSPACE_YCCK, CLRSPACE_RGB, 4, kCmykFile, kRgbFile,
         CLR_ERR_UNSUPPORTED_SPACES},
        {"built-in profiles for HSV", CLRSPACE_RGB, CLRSPACE_HSV, 1 | 2, "", "",
         CLR_ERR_UNSUPPORTED_SPACES},
        {"both methods, bad custom file", CLRSPACE_RGB, CLRSPACE_CMYK, 2 | 4, kRgbFile, notProfile,
         CLR_ERR_BAD_PROFILE},
    };
    for (const auto& c : cases) {
        // The names are left empty here and copied in below, because Block formats them with
        // snprintf, which would cut the long name to leave room for a NUL and so lose that case.
        ConversionParams block = Block(c.flags & 4 ? CLRMETHOD_CUSTOM_ICC : CLRMETHOD_BUILTIN,
                                       c.flags, nullptr, "", "");
        // The 260-character name fills its field without a NUL.
        std::memcpy(block.srcProfileName, c.in.data(), std::min<size_t>(c.in.size() + 1, 260));
        // Copying size() + 1 bytes takes the NUL of a short name along: "/tmp" copies 5 bytes. The
        // long name gives min(261, 260) = 260, which leaves its NUL out.
        std::memcpy(block.dstProfileName, c.out.data(), std::min<size_t>(c.out.size() + 1, 260));
        ClrHandle* h;
        EXPECT_EQ(Init(c.src, c.dst, block, &h), c.result) << c.what;
        // A failure has to leave the caller's handle variable as it was, whatever the code
        // returned.
        EXPECT_EQ(h, kUntouched) << c.what;
    }
    std::remove(notProfile.c_str());
}

TEST(IccResults, AbsentTransformsConvertNothing) {
    // Custom profiles with an empty name: the handle is made, without a
    // transform, and its conversions report -786 and write nothing.
    ClrHandle* h;
    // Both methods are asked for, since the end of the test switches this same handle to the
    // built-in one. Only the output name is empty.
    ASSERT_EQ(Init(CLRSPACE_RGB, CLRSPACE_CMYK,
                   Block(CLRMETHOD_CUSTOM_ICC, CLRMETHOD_CUSTOM_ICC | CLRMETHOD_BUILTIN, nullptr,
                         kRgbFile, ""),
                   &h),
              CLR_SUCCESS);
    EXPECT_EQ(h->customIccTransform, nullptr);
    // Two CMYK pixels of 4 bytes, matching the 6 bytes of RGB input. The fill value makes a stray
    // write visible.
    Bytes out(8, 0x5A);
    const Bytes in = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Zu_ClrConvert(h, in.data(), out.data(), 2, 1, 0, 0), CLR_ERR_INVALID_METHOD);
    EXPECT_EQ(out, Bytes(8, 0x5A));
    // The built-in method still converts.
    ConversionParams m = Block(CLRMETHOD_BUILTIN, CLRPARAM_METHOD);
    // In an update the flags say which fields of the block count, here the method alone.
    ASSERT_EQ(Zu_ClrSetConversionParams(h, &m), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrConvert(h, in.data(), out.data(), 2, 1, 0, 0), CLR_SUCCESS);
    EXPECT_NE(out, Bytes(8, 0x5A));
    Zu_ClrFree(h);
}

// A custom transform made from the built-in profiles' own bytes gives the
// built-in method's bytes; on a YCCK handle both ICC methods run through
// the CMYK stage.
TEST(IccYcck, BothMethodsConvertTheCmykStage) {
    // The files hold the same bytes the built-in ICC method reads, so the two methods can be
    // compared for equality and not just closeness.
    const std::string cmyk = BuiltinFile(CLRSPACE_CMYK), rgb = BuiltinFile(CLRSPACE_RGB);
    const Bytes ycck = Samples(4, 2000);
    ClrHandle *a, *b;
    // One handle gets both ICC methods. The custom names follow the sides of the conversion, and
    // the YCCK side takes the CMYK profile, because that is what the pixels are when they reach
    // the transform.
    ASSERT_EQ(Init(CLRSPACE_YCCK, CLRSPACE_BGR,
                   Block(CLRMETHOD_ICC, CLRMETHOD_ICC | CLRMETHOD_CUSTOM_ICC, nullptr, cmyk, rgb), &a),
              CLR_SUCCESS);
    ASSERT_NE(a->customIccTransform, nullptr);
    EXPECT_EQ(a->iccInFormat, 0x60021);
    EXPECT_EQ(a->iccOutFormat, 0x40419);
    const Bytes builtin = Convert(a, ycck, CLRSPACE_YCCK, CLRSPACE_BGR);
    ConversionParams m = Block(CLRMETHOD_CUSTOM_ICC, CLRPARAM_METHOD);
    ASSERT_EQ(Zu_ClrSetConversionParams(a, &m), CLR_SUCCESS);
    EXPECT_EQ(Convert(a, ycck, CLRSPACE_YCCK, CLRSPACE_BGR), builtin);

    // The ICC route is the CMYK transform after the YCbCr step.
    ASSERT_EQ(Init(CLRSPACE_CMYK, CLRSPACE_BGR, Block(CLRMETHOD_ICC, CLRMETHOD_ICC), &b), CLR_SUCCESS);
    Bytes cmykPixels(ycck.size());
    const int32_t w = static_cast<int32_t>(ycck.size() / 4);
    // Does the YCCK step by hand with the module's own tables, as one row without pads. Feeding
    // the result to a plain CMYK handle must give the same bytes as the YCCK handle did in one
    // call.
    zuclr::YcckToCmyk(zuclr::ModuleYccTables(), ycck.data(), cmykPixels.data(), w, 1, 0, 0);
    EXPECT_EQ(Convert(b, cmykPixels, CLRSPACE_CMYK, CLRSPACE_BGR), builtin);

    // And the other direction.
    ClrHandle* c;
    ASSERT_EQ(Init(CLRSPACE_RGB, CLRSPACE_YCCK, Block(CLRMETHOD_ICC, CLRMETHOD_ICC), &c), CLR_SUCCESS);
    const Bytes rgbPixels = Samples(3, 500);
    const Bytes out = Convert(c, rgbPixels, CLRSPACE_RGB, CLRSPACE_YCCK);
    // Convert starts from a zeroed buffer and checks the result code itself, so this adds that
    // something other than zeros was written.
    EXPECT_NE(out, Bytes(out.size(), 0));
    for (ClrHandle* h : {a, b, c}) Zu_ClrFree(h);
    std::remove(cmyk.c_str());
    std::remove(rgb.c_str());
}

TEST(IccRows, PadsAndInPlaceGiveTheBytesOfPackedRows) {
    // The pairs cover pixels that grow (3 to 4 bytes), shrink (4 to 3) and keep their size, which
    // matters for the in-place part.
    const Pair pairs[] = {{CLRSPACE_RGB, CLRSPACE_CMYK}, {CLRSPACE_CMYK, CLRSPACE_BGR},
                          {CLRSPACE_RGB, CLRSPACE_LAB},  {CLRSPACE_LAB, CLRSPACE_RGB}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::to_string(p.src) + " -> " + std::to_string(p.dst));
        ClrHandle* h;
        ASSERT_EQ(Init(p.src, p.dst, Block(CLRMETHOD_ICC, CLRMETHOD_ICC), &h), CLR_SUCCESS);
        // The pads differ so that mixing them up shows. For RGB to CMYK the source stride is 37 *
        // 3 + 5 = 116 and the output stride 37 * 4 + 3 = 151.
        const int32_t w = 37, rows = 11, srcPad = 5, dstPad = 3;
        const int inB = BytesOf(p.src), outB = BytesOf(p.dst);
        // The reference is converted as one long row without pads. Samples returns more than the w
        // * rows = 407 pixels needed; the rows below use the first 407.
        const Bytes packed = Samples(inB, w * rows), all = Convert(h, packed, p.src, p.dst);
        // The pads hold values of their own: reading a source pad as pixels would shift the
        // colours, and writing into an output pad would replace 0xCC.
        Bytes src((w * inB + srcPad) * rows, 0xEE), dst((w * outB + dstPad) * rows, 0xCC);
        for (int y = 0; y < rows; ++y)
            std::memcpy(&src[y * (w * inB + srcPad)], &packed[y * w * inB], w * inB);
        ASSERT_EQ(Zu_ClrConvert(h, src.data(), dst.data(), w, rows, srcPad, dstPad), CLR_SUCCESS);
        for (int y = 0; y < rows; ++y) {
            EXPECT_EQ(0, std::memcmp(&dst[y * (w * outB + dstPad)], &all[y * w * outB], w * outB)) << y;
            EXPECT_EQ(dst[y * (w * outB + dstPad) + w * outB], 0xCC) << "pad written in row " << y;
        }
        // In place with equal pads: each row is read before it is written.
        const int32_t pad = 2, stride = w * std::max(inB, outB) + pad;
        // The buffer is sized for the wider of the two layouts, since it holds the source rows
        // first and the output rows afterwards.
        Bytes buf(static_cast<size_t>(stride) * rows, 0);
        // For RGB to CMYK the strides are 113 and 150. Output row 1 fills bytes 150 to 297 and so
        // overlaps source rows 1 and 2, which means the order of the rows matters as well as the
        // order within a row.
        const int inStride = w * inB + pad, outStride = w * outB + pad;
        for (int y = 0; y < rows; ++y) std::memcpy(&buf[y * inStride], &packed[y * w * inB], w * inB);
        ASSERT_EQ(Zu_ClrConvert(h, buf.data(), buf.data(), w, rows, pad, pad), CLR_SUCCESS);
        for (int y = 0; y < rows; ++y)
            EXPECT_EQ(0, std::memcmp(&buf[y * outStride], &all[y * w * outB], w * outB)) << y;
        Zu_ClrFree(h);
    }
}

TEST(IccUpdate, WhiteChangesRemakeTheTransform) {
    WhitePoint d65{CLRWHITE_D65, 0, 0}, bad{CLRWHITE_CUSTOM, 0.3, 0.0};
    const Bytes rgb = Samples(3, 500), cmyk = Samples(4, 500);
    ClrHandle *toCmyk, *toRgb, *fresh;
    // toCmyk gets one more method bit than the others, because the end of the test switches it to
    // the built-in method.
    ASSERT_EQ(Init(CLRSPACE_RGB, CLRSPACE_CMYK, Block(CLRMETHOD_ICC, CLRMETHOD_ICC | 1), &toCmyk), 1);
    ASSERT_EQ(Init(CLRSPACE_CMYK, CLRSPACE_RGB, Block(CLRMETHOD_ICC, CLRMETHOD_ICC), &toRgb), 1);
    // Made with D65 from the start, this is the reference for a handle that is changed to D65
    // later.
    ASSERT_EQ(Init(CLRSPACE_RGB, CLRSPACE_CMYK, Block(CLRMETHOD_ICC, CLRMETHOD_ICC, &d65), &fresh), 1);
    const Bytes before = Convert(toCmyk, rgb, CLRSPACE_RGB, CLRSPACE_CMYK);
    const Bytes back = Convert(toRgb, cmyk, CLRSPACE_CMYK, CLRSPACE_RGB);
    // Only the white is flagged, so the method 0 in this block must not take effect; the
    // conversions below still expect the ICC method.
    ConversionParams u = Block(0, CLRPARAM_WHITEPOINT, &d65);
    ASSERT_EQ(Zu_ClrSetConversionParams(toCmyk, &u), CLR_SUCCESS);
    ASSERT_EQ(Zu_ClrSetConversionParams(toRgb, &u), CLR_SUCCESS);
    const Bytes after = Convert(toCmyk, rgb, CLRSPACE_RGB, CLRSPACE_CMYK);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, Convert(fresh, rgb, CLRSPACE_RGB, CLRSPACE_CMYK));
    // The white bears on RGB to CMYK only, so CMYK to RGB has to give the same bytes after the
    // update.
    EXPECT_EQ(Convert(toRgb, cmyk, CLRSPACE_CMYK, CLRSPACE_RGB), back);

    // A remaking that fails leaves no transform: -786, nothing written, the
    // built-in method still usable.
    u.whitePoint = &bad;
    // The old transform is not kept when the new white (y = 0) is refused. The ICC method stays
    // selected, so conversions fail until the method or the white is changed.
    EXPECT_EQ(Zu_ClrSetConversionParams(toCmyk, &u), CLR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(toCmyk->iccTransform, nullptr);
    Bytes out(4, 0x77);
    EXPECT_EQ(Zu_ClrConvert(toCmyk, rgb.data(), out.data(), 1, 1, 0, 0), CLR_ERR_INVALID_METHOD);
    EXPECT_EQ(out, Bytes(4, 0x77));
    ConversionParams m = Block(CLRMETHOD_BUILTIN, CLRPARAM_METHOD);
    ASSERT_EQ(Zu_ClrSetConversionParams(toCmyk, &m), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrConvert(toCmyk, rgb.data(), out.data(), 1, 1, 0, 0), CLR_SUCCESS);
    for (ClrHandle* h : {toCmyk, toRgb, fresh}) Zu_ClrFree(h);
}

TEST(IccUpdate, NewProfileNamesRemakeTheCustomTransform) {
    const std::string press = BuiltinFile(CLRSPACE_CMYK);
    const Bytes rgb = Samples(3, 500);
    ClrHandle *h, *fresh;
    // h starts with the CMYK file that fresh does not use, so the update has a visible effect and
    // fresh shows what it should lead to.
    ASSERT_EQ(Init(CLRSPACE_RGB, CLRSPACE_CMYK, Block(CLRMETHOD_CUSTOM_ICC, 4, nullptr, kRgbFile, kCmykFile), &h), 1);
    ASSERT_EQ(Init(CLRSPACE_RGB, CLRSPACE_CMYK, Block(CLRMETHOD_CUSTOM_ICC, 4, nullptr, kRgbFile, press), &fresh), 1);
    const Bytes before = Convert(h, rgb, CLRSPACE_RGB, CLRSPACE_CMYK);
    // One flag covers both names, so the unchanged source name is given again.
    ConversionParams u = Block(0, CLRPARAM_PROFILES, nullptr, kRgbFile, press);
    ASSERT_EQ(Zu_ClrSetConversionParams(h, &u), CLR_SUCCESS);
    const Bytes after = Convert(h, rgb, CLRSPACE_RGB, CLRSPACE_CMYK);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, Convert(fresh, rgb, CLRSPACE_RGB, CLRSPACE_CMYK));
    // A name that cannot be read leaves no transform.
    ConversionParams gone = Block(0, CLRPARAM_PROFILES, nullptr, kRgbFile, "/nonexistent.icc");
    EXPECT_EQ(Zu_ClrSetConversionParams(h, &gone), CLR_ERR_BAD_PROFILE);
    EXPECT_EQ(h->customIccTransform, nullptr);
    Bytes out(4, 0x77);
    EXPECT_EQ(Zu_ClrConvert(h, rgb.data(), out.data(), 1, 1, 0, 0), CLR_ERR_INVALID_METHOD);
    EXPECT_EQ(out, Bytes(4, 0x77));
    // And the names that can be read make it again.
    ASSERT_EQ(Zu_ClrSetConversionParams(h, &u), CLR_SUCCESS);
    EXPECT_EQ(Convert(h, rgb, CLRSPACE_RGB, CLRSPACE_CMYK), after);
    // White and names together under the custom method.
    WhitePoint d65{CLRWHITE_D65, 0, 0};
    ConversionParams both = Block(0, CLRPARAM_PROFILES | CLRPARAM_WHITEPOINT, &d65, kRgbFile, kCmykFile);
    ASSERT_EQ(Zu_ClrSetConversionParams(h, &both), CLR_SUCCESS);
    // The names are those behind the first result again, so a difference can come only from D65.
    // An update that took the names but not the white would give the first bytes.
    EXPECT_NE(Convert(h, rgb, CLRSPACE_RGB, CLRSPACE_CMYK), before);
    Zu_ClrFree(h);
    Zu_ClrFree(fresh);
    std::remove(press.c_str());
}

}  // namespace
