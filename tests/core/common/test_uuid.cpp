/*
 * Checks name-based version 5 UUIDs for the DNS namespace against known strings, including the
 * empty name, in lowercase hyphenated form.
 */
#include "common/uuid.h"

#include <gtest/gtest.h>

TEST(Uuid, Version5OfKnownNames) {
    // The DNS namespace of RFC 4122, appendix C.
    const orvane::uuid::Namespace dns{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                      0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    EXPECT_EQ(orvane::uuid::v5(dns, "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
    EXPECT_EQ(orvane::uuid::v5(dns, ""), "4ebd0208-8328-5d69-8c44-ec50939c0967");
}
