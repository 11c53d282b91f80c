/*
 * Calls the cache's checksum and expects the standard CRC-32 check value.
 */
#include <gtest/gtest.h>
#include "cache/disk_save.h"
TEST(DiskSmoke, Builds) { EXPECT_EQ(CashDiskCrc32("123456789", 9), 0xCBF43926u); }
