/*
 * Runs the PIN rule over a table of digit strings, short inputs and raw bytes.
 */
#include "core/pin_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace dremo {
namespace {

TEST(PinRule, AnyPairNotDescending) {
  struct Row {
    std::string pin;
    bool expected;
  };
  // The raw bytes pin the unsigned comparison: 0x80 then 0x7f is 128 then 127, a step down, while
  // 0x00 then 0xff must not wrap into one.
  const Row rows[] = {
      {"", false},       {"5", false},      {"98", false},     {"9876", false},  {"3210", false},
      {"987654", false}, {"10", false},     {"1234", true},    {"9875", true},   {"1111", true},
      {"123456", true},  {"986543", true},  {"098765", true},  {"01", true},     {"5432109", true},
      {"0/", false},     {"\x80\x7f", false}, {std::string("\x00\xff", 2), true}, {std::string("\x01\x00", 2), false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(any_pair_not_descending(r.pin), r.expected) << '"' << r.pin << '"';
  }
}

}  // namespace
}  // namespace dremo
