#include "launcher/ui/kit/qr_card.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::launcher::ui {
namespace {

// The error-correction level written into the format bits beside the top
// left finder: 0 M, 1 L, 2 H, 3 Q.
int format_ecc(const QrMatrix& m) {
  int data = 0;
  for (int i = 14; i >= 10; --i) data = (data << 1) | (m.dark(14 - i, 8) ? 1 : 0);
  return (data ^ (0x5412 >> 10)) >> 3;
}

TEST(QrCardTest, EncodesAtLevelMInTheSmallestVersion) {
  struct Row {
    std::string text;
    int width;
  };
  const Row rows[] = {
      // 30 bytes fit version 3 even at level Q: a boosted code would say Q.
      {"https://id.tavrin.test/d?c=AB", 29},
      {"https://id.tavrin.test/activate?user_code=WDJB-MJHT", 33},  // 51 bytes: version 4
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto matrix = encode_qr(row.text);
    ASSERT_TRUE(matrix);
    EXPECT_EQ(matrix->width, row.width);
    EXPECT_EQ(matrix->modules.size(), static_cast<std::size_t>(row.width * row.width));
    EXPECT_EQ(format_ecc(*matrix), 0) << "level M";
  }
  EXPECT_EQ(qr_card_px(*encode_qr(rows[1].text)), 246);
}

TEST(QrCardTest, ATextTooLongForAnyVersionGivesNoCode) { EXPECT_FALSE(encode_qr(std::string(3000, 'x'))); }

}  // namespace
}  // namespace tavrin::launcher::ui
