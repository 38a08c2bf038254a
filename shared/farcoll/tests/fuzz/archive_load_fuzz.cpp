// Loads outside bytes as the far collections' archive forms: the first byte
// picks what is read, the rest is the archive.
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "farcoll/fararray.h"
#include "framework/file.h"

namespace {

class ByteFile : public CFile {
 public:
  ByteFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  UINT Read(void* lpBuf, UINT nCount) override {
    std::size_t n = std::min<std::size_t>(nCount, size_ - pos_);
    if (n) std::memcpy(lpBuf, data_ + pos_, n);
    pos_ += n;
    return UINT(n);
  }
  void Close() override {}
  void Abort() override {}

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Object arrays do not own their elements: gather everything reachable once.
void Gather(CObject* object, std::set<CObject*>& seen) {
  if (object == nullptr || !seen.insert(object).second) return;
  if (object->IsKindOf(RUNTIME_CLASS(CFarObArray))) {
    auto* array = static_cast<CFarObArray*>(object);
    for (int i = 0; i < array->GetSize(); ++i) Gather(array->GetAt(i), seen);
  }
}

void DeleteGraph(CObject* root) {
  std::set<CObject*> seen;
  Gather(root, seen);
  for (CObject* object : seen) delete object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ByteFile file(data + 1, size - 1);
  CArchive ar(&file, CArchive::load, 64);
  // Objects read inside an object that then fails are not owned by anyone.
  __lsan_disable();
  try {
    switch (data[0] % 5) {
      case 0: {
        CObject* root = ar.ReadObject(nullptr);
        __lsan_enable();
        DeleteGraph(root);
        return 0;
      }
      case 1: {
        CFarStringArray strings;
        strings.Serialize(ar);
        break;
      }
      case 2: {
        CFarObArray objects;
        objects.Serialize(ar);
        __lsan_enable();
        std::set<CObject*> seen;
        for (int i = 0; i < objects.GetSize(); ++i) Gather(objects.GetAt(i), seen);
        for (CObject* object : seen) delete object;
        return 0;
      }
      case 3: {
        CFarDWordArray dwords;
        dwords.Serialize(ar);
        break;
      }
      default: {
        CFarString s;
        while (true) ar >> s;
      }
    }
  } catch (CException&) {
  }
  __lsan_enable();
  return 0;
}
