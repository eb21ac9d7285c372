/*
 * Keeps byte-string keys and values in an open-addressing hash table. Add copies each record into
 * append-only blocks and stores the record's place and its 32-bit hash in a power-of-two slot
 * array, probing linearly from hash & mask. Find follows the same probe sequence until it reaches
 * an empty slot. Grow doubles the slots before they would be more than half full, so every probe
 * ends at an empty slot.
 */
#include "engine/passtable.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace qv {

namespace {

// A record: the key's length and the value's, then the key's bytes and the
// value's, padded to the next four bytes.
constexpr std::size_t kHead = 2 * sizeof(std::uint32_t);

std::uint32_t ReadLength(const char* at) {
  std::uint32_t n;
  std::memcpy(&n, at, sizeof n);
  return n;
}

std::uint32_t Hash32(std::string_view key) {
  const std::uint64_t h = std::hash<std::string_view>()(key);
  // Folds the 64-bit hash into the 32 bits a slot keeps beside the place.
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

const char* TPassTable::Record(std::uint32_t place) const {
  // A place holds the block index above bit 16 and the offset below it. Offsets fit because a
  // record only joins a block at Used, which stays under 64 KiB.
  return Blocks[place >> 16].get() + (place & 0xFFFFu);
}

std::optional<std::string_view> TPassTable::Find(std::string_view key) const {
  if (Slots.empty()) return std::nullopt;
  const std::uint32_t hash = Hash32(key);
  const std::size_t mask = Slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t s = Slots[i];
    if (s == 0) return std::nullopt;
    // Comparing the stored hash first skips most foreign records without reading their bytes.
    if (static_cast<std::uint32_t>(s) != hash) continue;
    const char* r = Record(static_cast<std::uint32_t>(s >> 32));
    if (ReadLength(r) == key.size() && std::memcmp(r + kHead, key.data(), key.size()) == 0)
      return std::string_view(r + kHead + key.size(), ReadLength(r + sizeof(std::uint32_t)));
  }
}

std::string_view TPassTable::Add(std::string_view key, std::string_view value) {
  const std::size_t need = kHead + key.size() + value.size();
  if (need >= (std::size_t{1} << 30)) throw std::length_error("pass table: key and value too long");
  // Padding keeps every record's lengths four-byte aligned: a 3-byte key with a 2-byte value needs
  // 13 bytes and takes 16.
  const std::size_t padded = (need + 3) & ~std::size_t{3};
  // Growing before the insert keeps the load at most one half: the 513th key doubles 1024 slots to
  // 2048.
  if ((Count + 1) * 2 > Slots.size()) Grow();

  // A record longer than a block gets a block of its own.
  std::size_t block = Blocks.size();
  std::size_t at = 0;
  if (!Blocks.empty() && padded <= LastBlockSize - Used) {
    block = Blocks.size() - 1;
    at = Used;
  }
  if (block == Blocks.size()) {
    // The block index must fit the 16 bits a place gives it.
    if (Blocks.size() >= 0xFFFF) throw std::length_error("pass table: too many blocks");
    // The very first record starts past four unused bytes: no record's place
    // and hash together make an empty slot.
    at = Blocks.empty() ? 4 : 0;
    const std::size_t size = std::max(kBlockBytes, at + padded);
    Blocks.push_back(std::make_unique<char[]>(size));
    LastBlockSize = size;
    BlockBytes += size;
  }
  char* r = Blocks[block].get() + at;
  const auto keyLength = static_cast<std::uint32_t>(key.size());
  const auto valueLength = static_cast<std::uint32_t>(value.size());
  std::memcpy(r, &keyLength, sizeof keyLength);
  std::memcpy(r + sizeof keyLength, &valueLength, sizeof valueLength);
  if (!key.empty()) std::memcpy(r + kHead, key.data(), key.size());
  if (!value.empty()) std::memcpy(r + kHead + key.size(), value.data(), value.size());
  if (block == Blocks.size() - 1) Used = at + padded;

  const std::uint32_t hash = Hash32(key);
  const std::size_t mask = Slots.size() - 1;
  std::size_t i = hash & mask;
  while (Slots[i] != 0) i = (i + 1) & mask;
  const std::uint64_t place = (static_cast<std::uint64_t>(block) << 16) | at;
  Slots[i] = (place << 32) | hash;
  ++Count;
  return {r + kHead + key.size(), value.size()};
}

void TPassTable::Grow() {
  std::vector<std::uint64_t> slots(Slots.empty() ? 1024 : Slots.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::uint64_t s : Slots) {
    if (s == 0) continue;
    // Reinsertion uses the hash kept in the slot, so no key is read or hashed again.
    std::size_t i = static_cast<std::uint32_t>(s) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = s;
  }
  Slots.swap(slots);
}

std::size_t TPassTable::Bytes() const {
  return BlockBytes + Slots.capacity() * sizeof(std::uint64_t);
}

void TPassTable::Clear() {
  Blocks.clear();
  LastBlockSize = 0;
  BlockBytes = 0;
  Used = 0;
  // Swapping with an empty vector frees the slots' memory, which clear() would keep.
  std::vector<std::uint64_t>().swap(Slots);
  Count = 0;
}

}  // namespace qv
