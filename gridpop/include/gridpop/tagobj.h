// The popup record and the popup list. A CTagObject is one open popup: the
// fields of its request (kept as the 267-byte popup copy that heads its table
// description), the description once built, and its table dialog. The
// CTagList keeps the open popups in creation order and deletes them with it.
#pragma once

#include <cstdint>

#include "framework/oblist.h"
#include "framework/object.h"
#include "gridpop/tblsvc.h"
#include "win/types.h"

class CAgentSrv;
class CTblDlg;

namespace gridpop {

// The default instance of the agent object for a popup: 52 zero bytes, the
// start instance's slot byte at 4 and, when its index byte (49) is 2 or more,
// that byte less 1 in the 32-bit field at 35.
void vBuildDefaultInstance(const std::uint8_t* startInstance, std::uint8_t* out52);

// Assigns the agent object's target from a popup copy (profile query kind 3
// and the default instance above).
void vAssignPopupTarget(CAgentSrv& agent, const PopupCopyRef& popup);

}  // namespace gridpop

class CTagObject : public CObject {
  DECLARE_DYNAMIC(CTagObject)
 public:
  // From a received request block whose fields were terminated.
  explicit CTagObject(const std::uint8_t* request);
  // Closes its dialog and frees its description and encode table.
  ~CTagObject() override;
  CTagObject(const CTagObject&) = delete;
  CTagObject& operator=(const CTagObject&) = delete;

  // Opens the popup with the shared agent object; `path` is the description
  // file. FALSE (the message, if any, shown) when it cannot be opened.
  BOOL bCreate(CAgentSrv* pAgent, const char* path);

  // Whether the popup's dialog window is gone (purged at the next tick).
  BOOL bDialogGone() const;

  WORD wOwnerId() const { return gridpop::PopupCopyRef(const_cast<std::uint8_t*>(m_popup)).owner_id(); }
  gridpop::PopupCopyRef popup() { return gridpop::PopupCopyRef(m_popup); }
  HGLOBAL hDescription() const { return m_hDescription; }
  CTblDlg* pDialog() const { return m_pDialog; }

 private:
  std::uint8_t m_popup[gridpop::kPopupCopySize] = {};
  HGLOBAL m_hDescription;
  CTblDlg* m_pDialog = nullptr;
};

class CTagList : public CObList {
  DECLARE_DYNAMIC(CTagList)
 public:
  CTagList() : CObList(10) {}
  // Deletes every popup in the list.
  ~CTagList() override;

  // Removes and deletes every popup of the owner; the number closed.
  int iDestroyOwner(WORD ownerId);
  // Removes and deletes every popup whose dialog window is gone.
  int iPurgeClosed();
};
