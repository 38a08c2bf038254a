// A desktop-owned table that hands out 16-bit handles for objects of one kind.
// A freed value is not handed out again until the table has gone round all the
// other values, so a stale handle stays stale for as long as possible; a lookup
// of a stale or never-issued handle finds nothing.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "win/types.h"

namespace win {

template <class T>
class HandleTable {
 public:
  // Handles are issued from [first, last]; first > 32 for instance and module
  // tables, since callers read 32 or below as a failure code.
  explicit HandleTable(WORD first = 1, WORD last = 0xFFFF) : first_(first), last_(last), next_(first) {}

  // Returns 0 when every value is in use.
  WORD Add(std::unique_ptr<T> object) {
    const DWORD span = DWORD(last_) - first_ + 1;
    for (DWORD tries = 0; tries < span; ++tries) {
      WORD candidate = next_;
      next_ = (next_ == last_) ? first_ : WORD(next_ + 1);
      if (entries_.find(candidate) == entries_.end()) {
        entries_.emplace(candidate, std::move(object));
        return candidate;
      }
    }
    return 0;
  }

  T* Find(WORD handle) const {
    auto it = entries_.find(handle);
    return it == entries_.end() ? nullptr : it->second.get();
  }

  // Removes the entry and hands the object back (null when the handle is stale).
  std::unique_ptr<T> Remove(WORD handle) {
    auto it = entries_.find(handle);
    if (it == entries_.end()) return nullptr;
    std::unique_ptr<T> object = std::move(it->second);
    entries_.erase(it);
    return object;
  }

  std::size_t size() const { return entries_.size(); }

  // Snapshot of the live handles in ascending order (safe to mutate the table
  // while walking the result).
  std::vector<WORD> Handles() const {
    std::vector<WORD> out;
    out.reserve(entries_.size());
    for (const auto& [h, _] : entries_) out.push_back(h);
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  WORD first_;
  WORD last_;
  WORD next_;
  std::unordered_map<WORD, std::unique_ptr<T>> entries_;
};

}  // namespace win
