/*
 * Checks that Guid reads its text form with or without braces, writes it in upper case, and
 * converts to and from 16 bytes.
 */
#include "platform/guid.h"

#include <gtest/gtest.h>

namespace qorvane {
namespace {

TEST(Guid, ParsesWithAndWithoutBracesAndFormatsUpperCase) {
  const auto a = Guid::parse("{5a215226-3289-4156-894a-5c557cdf9664}");
  const auto b = Guid::parse("5A215226-3289-4156-894A-5C557CDF9664");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->data1, 0x5A215226U);
  EXPECT_EQ(a->data2, 0x3289U);
  EXPECT_EQ(a->data4[7], 0x64U);
  EXPECT_EQ(a->to_string(), "5A215226-3289-4156-894A-5C557CDF9664");
}

TEST(Guid, BytesAreInMemoryOrder) {
  const Guid g = guid_literal("63610682-5070-49AB-B8CC-B3855E8D221D");
  // The first three fields are stored low byte first, so 63610682 becomes 82 06 61 63; the last
  // eight bytes keep their text order.
  const auto bytes = g.to_bytes();
  const std::array<std::uint8_t, 16> expected{0x82, 0x06, 0x61, 0x63, 0x70, 0x50, 0xAB, 0x49,
                                              0xB8, 0xCC, 0xB3, 0x85, 0x5E, 0x8D, 0x22, 0x1D};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(Guid::from_bytes(bytes.data()), g);
}

TEST(Guid, RejectsMalformedText) {
  // In turn: empty, one digit short, a plus for a hyphen, an unclosed brace, a non-hex G.
  for (const char* text :
       {"", "5A215226-3289-4156-894A-5C557CDF966", "5A215226+3289-4156-894A-5C557CDF9664",
        "{5A215226-3289-4156-894A-5C557CDF9664", "5A215226-3289-4156-894A-5C557CDF966G"}) {
    EXPECT_FALSE(Guid::parse(text)) << text;
  }
}

}  // namespace
}  // namespace qorvane
