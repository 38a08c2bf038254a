/*
 * Keeps picture records in one shared table and gives out HPIC handles for them. Lookups return a
 * copy, so a caller's record stays usable after its handle is destroyed, and a desktop reset
 * empties the table.
 */
#include <memory>

#include "win/handle_table.h"
#include "win/testing.h"
#include "win/vbx.h"

namespace win {
namespace {

HandleTable<VbxPicture>& Pictures() {
  static HandleTable<VbxPicture> pictures;  // desktop-wide, as the control libraries' data was
  return pictures;
}

const bool kResetHook = [] {
  testing::AddResetHook([] { Pictures() = HandleTable<VbxPicture>(); });
  return true;
}();

}  // namespace

HPIC VbxCreatePicture(const VbxPicture& picture) {
  // Other types and zero handles get the null HPIC, and nothing is stored.
  if ((picture.type != kPictureBitmap && picture.type != kPictureIcon) || picture.handle == 0) return HPIC();
  return HPIC(Pictures().Add(std::make_unique<VbxPicture>(picture)));
}

std::optional<VbxPicture> VbxGetPicture(HPIC picture) {
  const VbxPicture* found = Pictures().Find(picture.value());
  return found ? std::optional<VbxPicture>(*found) : std::nullopt;
}

void VbxDestroyPicture(HPIC picture) { Pictures().Remove(picture.value()); }

}  // namespace win
