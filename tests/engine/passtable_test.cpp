// The table a localising pass keeps its look-ups in.
#include "engine/passtable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

// Enough keys to grow the slots many times over and fill many blocks, among
// them the empty key, keys that are prefixes of others, and one key larger
// than a block.
TEST(PassTable, KeepsEveryKeyAndValueThroughGrowthUntilCleared) {
  std::vector<std::pair<std::string, std::string>> kept;
  kept.emplace_back("", "empty key");
  kept.emplace_back("a", "");
  kept.emplace_back(std::string(200000, 'k'), std::string(70000, 'v'));
  for (int i = 0; i < 60000; ++i)
    kept.emplace_back("http://h/d/p" + std::to_string(i) + ".html", std::to_string(i * 7));
  TPassTable table;
  EXPECT_FALSE(table.Find("a"));
  std::vector<std::string_view> given;
  for (const auto& [key, value] : kept) given.push_back(table.Add(key, value));
  EXPECT_EQ(table.Size(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // What Add gave is still in place after every later Add.
    ASSERT_EQ(given[i], kept[i].second) << i;
    const auto found = table.Find(kept[i].first);
    ASSERT_TRUE(found) << i;
    EXPECT_EQ(*found, kept[i].second) << i;
    EXPECT_EQ(found->data(), given[i].data()) << i;
  }
  for (const char* missing : {"aa", "http://h/d/p1.htm", "http://h/d/p60000.html", "k"})
    EXPECT_FALSE(table.Find(missing)) << missing;
  EXPECT_GT(table.Bytes(), 270000u);

  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_FALSE(table.Find(""));
  EXPECT_FALSE(table.Find("http://h/d/p1.html"));
  EXPECT_EQ(table.Add("http://h/d/p1.html", "again"), "again");
  EXPECT_EQ(table.Find("http://h/d/p1.html").value_or(""), "again");
}

}  // namespace
}  // namespace qv
