#include "engine/graphics/default_font_interim.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DefaultFont, PrintsAnErrorOnlyWhenTheExecutableCannotBeRead) {
  const std::uint8_t image[] = {1, 2, 3, 4};
  struct Case {
    const std::uint8_t* image;
    std::int32_t length;
    bool error;
  };
  const Case cases[] = {{image, 4, false}, {nullptr, 0, true}, {image, 0, true}, {nullptr, 100, true}};
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadDefaultFontFromImage(c.image, c.length), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("ERROR") != std::string::npos, c.error) << out;
    if (c.error) {
      EXPECT_EQ(out,
                "port: default font: ERROR the mounted disc's DOL is unreadable; text that needs the default font is "
                "skipped\n");
    }
  }
}

}  // namespace
