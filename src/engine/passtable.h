// A table of byte strings for the look-ups of one pass over a mirror: tens
// of thousands of short keys, each looked up again and again, none removed
// before the whole table goes.
//
// A node-based hash map walks from a bucket to the node before, to the node,
// to the key's own allocation, and keeps some hundred bytes of pointers and
// padding beside every entry. Here a look-up reads one slot of a flat array
// and one record, whose key and value lie side by side in blocks that never
// move; views handed out stay good until Clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qv {

class TPassTable {
 public:
  TPassTable() = default;
  TPassTable(const TPassTable&) = delete;
  TPassTable& operator=(const TPassTable&) = delete;
  TPassTable(TPassTable&&) noexcept = default;
  TPassTable& operator=(TPassTable&&) noexcept = default;

  // The value kept for key, or nullopt.
  std::optional<std::string_view> Find(std::string_view key) const;
  // Keeps a copy of value for key, which must not be in the table yet, and
  // gives the copy. Raises std::length_error for a key and value of 1 GiB or
  // more together, or when the table would hold more than 4 GiB.
  std::string_view Add(std::string_view key, std::string_view value);

  std::size_t Size() const { return Count; }
  // Bytes held for the keys and values, their records and the slots.
  std::size_t Bytes() const;
  // Drops every key and value; the views given out go with them.
  void Clear();

 private:
  // A slot is empty (0) or holds a record's place in its upper half and the
  // 32 bits of the key's hash that chose the slot in its lower half.
  const char* Record(std::uint32_t place) const;
  void Grow();

  static constexpr std::size_t kBlockBytes = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> Blocks;
  std::size_t LastBlockSize = 0;
  std::size_t BlockBytes = 0;  // of all blocks
  std::size_t Used = 0;        // bytes of the last block in use
  std::vector<std::uint64_t> Slots;
  std::size_t Count = 0;
};

}  // namespace qv
