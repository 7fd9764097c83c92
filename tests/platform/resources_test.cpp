/*
 * Checks resource lookup by type and id against a small linked-in table, including the distinct
 * error codes for an unknown id and an unknown type.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/resources.h"

extern "C" const zuclr_resource_entry zuclr_fixture_table[];
extern "C" const unsigned zuclr_fixture_count;

namespace zuclr {
namespace {

TEST(Resources, FindsEmbeddedBytesByTypeAndId) {
    ResourceData d{};
    ASSERT_EQ(FindResourceIn(zuclr_fixture_table, zuclr_fixture_count, "TEST", 7, &d), 1);
    ASSERT_EQ(d.size, 23u);
    // The size counts the 22 characters and the newline, but no terminating zero.
    EXPECT_EQ(std::memcmp(d.data, "zuclr resource fixture\n", 23), 0);
    ASSERT_EQ(FindResourceIn(zuclr_fixture_table, zuclr_fixture_count, "TEST", 9, &d), 1);
    ASSERT_EQ(d.size, 1000u);
    EXPECT_EQ(d.data[0], 0xAA);
    EXPECT_EQ(d.data[999], 0xAA);
    // Same id under another type is another resource.
    ASSERT_EQ(FindResourceIn(zuclr_fixture_table, zuclr_fixture_count, "OTHER", 7, &d), 1);
    EXPECT_EQ(d.size, 1000u);
}

TEST(Resources, MissingResourcesGiveOperatingSystemCodes) {
    ResourceData d{};
    EXPECT_EQ(FindResourceIn(zuclr_fixture_table, zuclr_fixture_count, "TEST", 8, &d),
              kErrorResourceNameNotFound);
    EXPECT_EQ(FindResourceIn(zuclr_fixture_table, zuclr_fixture_count, "NONE", 7, &d),
              kErrorResourceTypeNotFound);
    // Success is 1, so any larger result is an error code; the exact one is left open here.
    EXPECT_GT(FindModuleResource("NONE", 1, &d), 1);
}

}  // namespace
}  // namespace zuclr
