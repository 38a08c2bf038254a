/*
 * Turns one popup request into a table window and keeps the resulting tags in a list. bCreate
 * points the agent object at the device, finds the table section that suits the agent's names,
 * builds the description block from the popup copy and hands it to a new CTblDlg, which sends its
 * first request while it is being constructed. The tag owns both the dialog and the block, while
 * the dialog only borrows the block. A closed window leaves its tag in the list until iPurgeClosed
 * or iDestroyOwner deletes it.
 */
#include "gridpop/tagobj.h"

#include <cstring>
#include <string>

#include "agentsrv/agentsrv.h"
#include "corlan/corlan.h"
#include "gridpop/gpmsg.h"
#include "gridpop/tbldlg.h"
#include "gridpop/tblpopreq.h"
#include "gridpop/tblsvc.h"
#include "win/window.h"

namespace gridpop {

// Leaves the instance zero except for the slot and, for an index of 2 or more, the 32-bit field at
// offset 35, which gets the index less one: index 5 stores 4, while 0 and 1 both leave it at 0.
void vBuildDefaultInstance(const std::uint8_t* startInstance, std::uint8_t* out52) {
  std::memset(out52, 0, agentsrv::kMibInstanceSize);
  out52[agentsrv::kMiSlot] = startInstance[agentsrv::kMiSlot];
  std::uint8_t index = startInstance[agentsrv::kMiIndexByte];
  if (index >= 2) Set32(out52 + 35, DWORD(index - 1));
}

void vAssignPopupTarget(CAgentSrv& agent, const PopupCopyRef& popup) {
  std::uint8_t instance[agentsrv::kMibInstanceSize];
  vBuildDefaultInstance(popup.start_instance().data(), instance);
  std::string read(popup.read_community());
  // GRIDPOP sends no sets: the agent object never gets a write community.
  agent.vAssignNewTarget(popup.address_bytes(), read.c_str(), "", popup.device_type(), popup.aid(1), popup.aid(2),
                         popup.aid(3), 3, instance);
  std::memset(read.data(), 0, read.size());
}

}  // namespace gridpop

using namespace gridpop;

IMPLEMENT_DYNAMIC(CTagObject, CObject)
IMPLEMENT_DYNAMIC(CTagList, CObList)

CTagObject::CTagObject(const std::uint8_t* request) {
  vMakePopupCopy(request, m_popup);
  // The write community stays in the request block only (freed by the server).
  std::memset(m_popup + kPopWriteCommunity, 0, kPopCommunitySize);
}

CTagObject::~CTagObject() {
  // The dialog goes first because it works on m_hDescription without owning it. Its window may
  // still be open here, or may already have been closed by the user.
  if (m_pDialog) {
    if (::IsWindow(m_pDialog->GetSafeHwnd())) m_pDialog->DestroyWindow();
    delete m_pDialog;
    m_pDialog = nullptr;
  }
  if (m_hDescription) {
    if (auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(m_hDescription, __FILE__, __LINE__))) {
      // The encode table is a separate block whose handle is stored inside the description, so it
      // has to be freed before the description is.
      HGLOBAL table = PopupCopyRef(p).encode_table();
      if (table) corlan::TrackedFree(table, __FILE__, __LINE__);
      PopupCopyRef(p).set_encode_table(HGLOBAL());
      std::memset(p + kPopReadCommunity, 0, kPopCommunitySize);
      corlan::TrackedUnlock(m_hDescription, __FILE__, __LINE__);
    }
    corlan::TrackedFree(m_hDescription, __FILE__, __LINE__);
    m_hDescription = HGLOBAL();
  }
  std::memset(m_popup, 0, sizeof m_popup);
}

// On FALSE the tag may already hold a description block; its destructor frees that, so the caller
// need only delete the tag.
BOOL CTagObject::bCreate(CAgentSrv* pAgent, const char* path) {
  if (!pAgent) return FALSE;
  PopupCopyRef popup(m_popup);
  vAssignPopupTarget(*pAgent, popup);
  if (popup.aid(1) == 0 || popup.aid(2) == 0 || popup.aid(3) == 0) {
    if (const int identified = pAgent->iIdentifyAgent(); identified != 0) {
      // A wait given up because the program is closing is no failure to report.
      if (identified != kAgentAbandoned) iShowGpMessage(HWND(), IDS_GP_CANNOT_IDENTIFY);
      return FALSE;
    }
    // Kept, so the dialog's requests and Validate do not identify again.
    LONG a1 = 0, a2 = 0, a3 = 0;
    pAgent->vGetAgentTriple(&a1, &a2, &a3);
    Set32(m_popup + kPopAid1, DWORD(a1));
    Set32(m_popup + kPopAid1 + 4, DWORD(a2));
    Set32(m_popup + kPopAid1 + 8, DWORD(a3));
  }
  char names[kAgentNamesSize] = {};
  pAgent->iGetAgentNames(names);
  std::string group(popup.group());
  char section[kPopGroupSize] = {};
  if (iFindTableSectionFromNames(group.c_str(), reinterpret_cast<const std::uint8_t*>(names), section,
                                 int(sizeof section), path) <= 0) {
    const std::string first(BoundedText(reinterpret_cast<const std::uint8_t*>(names) + 4, 80));
    const std::string second(BoundedText(reinterpret_cast<const std::uint8_t*>(names) + 84, 86));
    if (!bSectionExists(group.c_str(), path))
      vReportDescriptionFault(std::string(path) + ": no section [" + group + "] for the popup's group");
    else
      vReportDescriptionFault(std::string(path) + ": section [" + group + "] has no key \"" + first + ":" + second +
                              "\" nor \"" + first + ":*\" for the agent's profile names");
    iShowGpMessage(HWND(), IDS_GP_NO_MIB_DEFINITIONS);
    return FALSE;
  }
  int why = kDescOk;
  // Built from m_popup after the three aid values were stored there, so the dialog's copy carries
  // them too.
  m_hDescription = hBuildDescription(section, m_popup, path, &why);
  if (!m_hDescription) {
    if (why == kDescNoMemory) {
      iShowGpMessage(HWND(), IDS_GP_NO_MEMORY);
      return FALSE;
    }
    const std::string where = std::string(path) + ": ";
    if (!bSectionExists(section, path))
      vReportDescriptionFault(where + "no table section [" + section + "], which [" + group + "] names");
    else if (why == kDescBadTotalCols)
      vReportDescriptionFault(where + "section [" + section + "]: TotalCols is more than " +
                              std::to_string(kMaxColumns) + " columns");
    else
      vReportDescriptionFault(where + "section [" + section + "] needs TotalObjs and TotalCols, each a number above 0");
    iShowGpMessage(HWND(), IDS_GP_NO_MIB_DEFINITIONS);
    return FALSE;
  }
  m_pDialog = new CTblDlg(nullptr, pAgent, m_hDescription, section, path);
  // The constructor creates the window itself and has no result to return, so a failure shows only
  // as a missing window.
  if (!::IsWindow(m_pDialog->GetSafeHwnd())) {
    delete m_pDialog;
    m_pDialog = nullptr;
    iShowGpMessage(HWND(), IDS_GP_NO_MEMORY);
    return FALSE;
  }
  return TRUE;
}

BOOL CTagObject::bDialogGone() const {
  return !m_pDialog || !m_pDialog->GetSafeHwnd() || !::IsWindow(m_pDialog->GetSafeHwnd());
}

CTagList::~CTagList() {
  while (!IsEmpty()) delete static_cast<CTagObject*>(RemoveHead());
}

int CTagList::iDestroyOwner(WORD ownerId) {
  int closed = 0;
  POSITION pos = GetHeadPosition();
  while (pos) {
    // GetNext moves pos on before the node is removed, so the walk never stands on a deleted node.
    // With owners 4, 7, 4 and ownerId 4, two tags go and 2 is returned.
    POSITION here = pos;
    auto* tag = static_cast<CTagObject*>(GetNext(pos));
    if (tag->wOwnerId() != ownerId) continue;
    RemoveAt(here);
    delete tag;
    ++closed;
  }
  return closed;
}

int CTagList::iPurgeClosed() {
  int purged = 0;
  POSITION pos = GetHeadPosition();
  while (pos) {
    POSITION here = pos;
    auto* tag = static_cast<CTagObject*>(GetNext(pos));
    if (!tag->bDialogGone()) continue;
    RemoveAt(here);
    delete tag;
    ++purged;
  }
  return purged;
}
