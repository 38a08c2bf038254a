// A CFile over a byte vector, so archive tests can state exact bytes.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/file.h"

class MemFile : public CFile {
 public:
  MemFile() = default;
  explicit MemFile(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}

  UINT Read(void* lpBuf, UINT nCount) override {
    std::size_t n = std::min<std::size_t>(nCount, bytes_.size() - pos_);
    if (n) std::memcpy(lpBuf, bytes_.data() + pos_, n);
    pos_ += n;
    return UINT(n);
  }
  void Write(const void* lpBuf, UINT nCount) override {
    const BYTE* p = static_cast<const BYTE*>(lpBuf);
    bytes_.insert(bytes_.end(), p, p + nCount);
  }
  DWORD GetLength() const override { return DWORD(bytes_.size()); }
  void Close() override {}
  void Abort() override {}

  const std::vector<BYTE>& bytes() const { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
  std::size_t pos_ = 0;
};

// Bytes from a mix of numbers and text pieces, for golden archive data.
inline void AppendText(std::vector<BYTE>& out, const char* text) {
  out.insert(out.end(), text, text + std::strlen(text));
}
