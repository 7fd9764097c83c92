// The reference white and the PCS stage between two profiles.
#include <gtest/gtest.h>

#include <cmath>

#include "icc/pcs_stage.h"

namespace {

using zuclr::PcsSide;
using zuclr::Xyz;

// Ids 60 and 0 expect the same white as id 50, so an id outside the table must fall back to that
// row rather than fail.
TEST(ReferenceWhite, TableAndChromaticity) {
    const struct {
        int32_t id;
        double x, z;
    } rows[] = {{55, 0.956543, 0.920264}, {65, 0.950166, 1.08765}, {75, 0.94942, 1.22493},
                {93, 0.952988, 1.41274},  {50, 0.964294, 0.825104}, {60, 0.964294, 0.825104},
                {0, 0.964294, 0.825104}};
    for (const auto& r : rows) {
        const Xyz w = zuclr::ReferenceWhiteById(r.id);
        EXPECT_EQ(w.x, r.x) << r.id;
        EXPECT_EQ(w.y, 1.0) << r.id;
        EXPECT_EQ(w.z, r.z) << r.id;
    }
    Xyz w{};
    // The white is x/y, 1, (1-x-y)/y: 0.3457/0.3585 = 0.964296 and 0.2958/0.3585 = 0.825105.
    ASSERT_TRUE(zuclr::ReferenceWhiteFromXy(0.3457, 0.3585, &w));
    EXPECT_NEAR(w.x, 0.964296, 1e-6);
    EXPECT_NEAR(w.z, 0.825105, 1e-6);
    EXPECT_NEAR(w.x, zuclr::kD50.x, 3e-6);
    // Each pair breaks one condition: y zero, x zero, x + y = 1 (which leaves Z at 0), y negative,
    // and NaN, which a plain "value <= 0" test would let through.
    for (const auto& xy : {std::pair{0.3, 0.0}, {0.0, 0.3}, {0.5, 0.5}, {0.3, -0.1}, {NAN, 0.3}})
        EXPECT_FALSE(zuclr::ReferenceWhiteFromXy(xy.first, xy.second, &w)) << xy.first << " " << xy.second;
}

// After the two flags come the illuminant, the white point and the black point. The three triples
// differ, so a formula that picks the wrong one gives another number.
PcsSide Side(bool lab, bool absolute) {
    return {lab, absolute, {0.9642, 1.0, 0.8249}, {0.95, 1.0, 1.09}, {0.01, 0.012, 0.008}};
}

TEST(PcsStage, RowsOfTheTable) {
    const Xyz w = zuclr::ReferenceWhiteById(65);
    const PcsSide xyzRel = Side(false, false), labRel = Side(true, false), labAbs = Side(true, true);
    PcsSide xyzOut = xyzRel;
    xyzOut.illuminant = {0.96, 1.0, 0.82};

    // Only the output illuminant differs between the two sides, so the X scale is 0.96 / 0.9642,
    // about 0.9956.
    auto s = zuclr::MakePcsStage(xyzRel, xyzOut, w);  // I_out / I_in
    EXPECT_DOUBLE_EQ(s.m[0], 0.96 / 0.9642);
    EXPECT_DOUBLE_EQ(s.m[2], 0.82 / 0.8249);
    s = zuclr::MakePcsStage(xyzRel, labRel, w);  // W / I_in
    EXPECT_DOUBLE_EQ(s.m[0], w.x / 0.9642);
    EXPECT_DOUBLE_EQ(s.m[2], w.z / 0.8249);
    EXPECT_TRUE(s.encodeLab && !s.decodeLab);
    // With equal white and black points on both sides the Y scale cancels to 1. The X offset is
    // -0.950166 * 0.02 / 0.94, about -0.0202.
    s = zuclr::MakePcsStage(xyzRel, labAbs, w);
    EXPECT_DOUBLE_EQ(s.m[1], 1.0 * (1.0 - 0.012) / ((1.0 - 0.012) * 1.0));
    EXPECT_DOUBLE_EQ(s.o[0], -w.x * (0.01 + 0.01) / (0.95 - 0.01));
    s = zuclr::MakePcsStage(labRel, xyzOut, w);  // I_out / D50
    EXPECT_DOUBLE_EQ(s.m[0], 0.96 / zuclr::kD50.x);
    EXPECT_TRUE(s.decodeLab && !s.encodeLab);
    s = zuclr::MakePcsStage(labRel, labAbs, w);  // (WP_in - BP_in) / W, -BP_in
    EXPECT_DOUBLE_EQ(s.m[2], (1.09 - 0.008) / w.z);
    EXPECT_DOUBLE_EQ(s.o[2], -0.008);
    EXPECT_TRUE(zuclr::MakePcsStage(labRel, labRel, w).passThrough);

    // The white lands on W: the input illuminant becomes W's CIELab against
    // D50, and a CIELab value decoded and encoded again is unchanged.
    s = zuclr::MakePcsStage(xyzRel, labRel, w);
    const double white[3] = {0.9642, 1.0, 0.8249};
    double lab[3];
    zuclr::ApplyPcsStage(s, white, lab);
    EXPECT_NEAR(lab[0], 100.0, 1e-9);
    // Z is 1.08765 / 0.825104 = 1.318 times that of D50, its cube root is about 1.0965, and 200 *
    // (1 - 1.0965) gives b* near -19.3.
    EXPECT_LT(lab[2], -15.0);  // D65 is bluish against D50
    s = zuclr::MakePcsStage(labRel, xyzRel, w);
    const double in[3] = {50.0, 20.0, -30.0};
    double xyz[3], back[3];
    zuclr::ApplyPcsStage(s, in, xyz);
    // Encoding must use kD50 as W, not w: decoding scaled by illuminant / D50, and only D50 /
    // illuminant cancels that.
    zuclr::ApplyPcsStage(zuclr::MakePcsStage(xyzRel, labRel, zuclr::kD50), xyz, back);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], in[c], 1e-9);
}

}  // namespace
