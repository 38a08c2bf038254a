// One prepared SQLite statement of the station database, finalised at scope
// end. A statement that could not be prepared (or that the caller refused to
// prepare) binds nothing and steps to SQLITE_ERROR, so callers check once.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace devstore {

class Statement {
 public:
  Statement(sqlite3* db, const char* sql, bool prepare = true) {
    if (prepare && sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
  }
  Statement(sqlite3* db, const std::string& sql) : Statement(db, sql.c_str()) {}
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return st_ != nullptr; }
  Statement& Blob(int i, const void* p, std::size_t n) {
    if (st_) sqlite3_bind_blob(st_, i, p, int(n), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Text(int i, std::string_view s) {
    if (st_) sqlite3_bind_text(st_, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Int(int i, std::int64_t v) {
    if (st_) sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return st_ ? sqlite3_step(st_) : SQLITE_ERROR; }
  bool Run() { return Step() == SQLITE_DONE; }
  std::int64_t ColumnInt(int i) { return sqlite3_column_int64(st_, i); }
  std::vector<std::uint8_t> ColumnBlob(int i) {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st_, i));
    int n = sqlite3_column_bytes(st_, i);
    return p && n > 0 ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
  }
  // The column's bytes into out when it holds exactly `size` of them.
  bool ColumnBlob(int i, std::uint8_t* out, std::size_t size) {
    const void* p = sqlite3_column_blob(st_, i);
    if (!p || std::size_t(sqlite3_column_bytes(st_, i)) != size) return false;
    std::memcpy(out, p, size);
    return true;
  }
  std::string ColumnText(int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
    int n = sqlite3_column_bytes(st_, i);
    return p ? std::string(p, std::size_t(n)) : std::string();
  }

 private:
  sqlite3_stmt* st_ = nullptr;
};

}  // namespace devstore
