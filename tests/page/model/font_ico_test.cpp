// The icon names and their look-ups (pictures are tested with the platform).
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "page/model/font_ico.h"

namespace {

// Walks the list by index and feeds each name back through getFontIco, so both look-ups must yield
// the same pointer. Indexes -1 and 720 lie just outside 0 to 719 and give null.
TEST(FontIco, NamesInPickerOrder) {
  TFontIco icons;
  EXPECT_EQ(icons.count(), 720);
  ASSERT_NE(icons.getFontIcoByIndex(0), nullptr);
  EXPECT_EQ(icons.getFontIcoByIndex(0)->class_name, "a_rrow_squa_re_down");
  EXPECT_EQ(icons.getFontIcoByIndex(719)->class_name, "yuyan");
  EXPECT_EQ(icons.getFontIcoByIndex(720), nullptr);
  EXPECT_EQ(icons.getFontIcoByIndex(-1), nullptr);
  std::set<std::string> seen;
  for (int32_t i = 0; i < icons.count(); ++i) {
    const PTFontIcoUnit unit = icons.getFontIcoByIndex(i);
    EXPECT_TRUE(seen.insert(unit->class_name).second) << unit->class_name;
    EXPECT_EQ(icons.getFontIco(unit->class_name), unit);
    EXPECT_EQ(unit->ico, nullptr);  // names only without a loader
  }
}

TEST(FontIco, LookUps) {
  TFontIco icons;
  const PTFontIcoUnit angle = icons.getFontIco("angle_down");
  ASSERT_NE(angle, nullptr);
  struct Case {
    const char* name;
    PTFontIcoUnit found;
    bool exists;
  };
  // Exists accepts just the stored key, while getFontIco also takes hyphens for underscores and
  // one leading "fa-" or "fa_": "fa-angle-down" finds angle_down although Exists says false. Case
  // and spaces count, and a second "fa-" is not stripped.
  const Case cases[] = {
      {"fa-angle-down", angle, false},
      {"angle-down", angle, false},
      {"angle_down", angle, true},
      {"fa_angle_down", angle, false},
      {"fa-Angle-Down", nullptr, false},
      {"Angle_Down", nullptr, false},
      {" angle_down", nullptr, false},
      {"", nullptr, false},
      {"fa-", nullptr, false},
      {"arrow_do_mn", icons.getFontIcoByIndex(59), true},  // misspelt keys are the keys
      {"fa-fa-angle-down", nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(icons.getFontIco(c.name), c.found) << c.name;
    EXPECT_EQ(icons.Exists(c.name), c.exists) << c.name;
  }
}

TEST(FontIco, AMissingPictureNamesItsKey) {
  int asked = 0;
  try {
    // The throw comes out of the constructor, so no object exists afterwards and the counter has
    // to live outside it.
    TFontIco icons([&](const std::string& key) -> TIcoPicture {
      ++asked;
      if (key == "address_card") return {nullptr, nullptr};
      return {reinterpret_cast<QImage*>(&asked), [](QImage*) {}};  // stands for a picture, never freed
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("address_card"), std::string::npos) << e.what();
  }
  // Loading stops at the first key without a picture: three keys got one, and address_card was the
  // fourth call.
  EXPECT_EQ(asked, 4);
}

TEST(FontIco, GlobalSetUpAndTearDown) {
  EXPECT_EQ(g_fontIco, nullptr);
  InitFontIco();
  ASSERT_NE(g_fontIco, nullptr);
  EXPECT_TRUE(g_fontIco->Exists("yuyan"));
  FinalizeFontIco();
  EXPECT_EQ(g_fontIco, nullptr);
  // A second tear-down with the pointer already null must do no harm.
  FinalizeFontIco();
}

}  // namespace
